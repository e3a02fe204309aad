// The label of a registered box as it prints: the station opens it on a
// double-click of the box's row in the grid. A template layout is drawn by
// the label preview (labels/zpl_preview.h) at the workstation printer's
// resolution and marked as a preview; a register layout (a text file for a
// line printer) is shown as its text in a fixed-width font. "Imprimir"
// sends the label again as a reprint: a label job that only prints.
#pragma once

#include "labels/etiqueta.h"
#include "labels/label_preview.h"

#include <QDialog>
#include <QImage>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kaldo::labels {
class TGeraEtiquetaTesteira;
}

namespace kaldo::production {

// The label job of the box that row idProducaoAutomatica of
// KALDO_PCP.PRODUCAO_AUTOMATICA registered: its entry lot's values, its
// product's layout (the material's, as the station prints it) and the
// workstation's printer. Throws kaldo::Exception naming what is missing (a
// row that registered no box, a product without a layout).
labels::TEtiqueta EtiquetaDaCaixa(double idProducaoAutomatica, const QString &portaImpressora,
                                  const QString &nomeTerminal, const QString &dataBaseName = QStringLiteral("Data_Base"));

// The reprint job of a box's label: the same values, reimpressao = 1, one
// label, and nothing else done (no entry lot, no validation).
labels::TEtiqueta EtiquetaReimpressao(labels::TEtiqueta etiqueta);

class TF_PreviewEtiqueta : public QDialog {
    Q_OBJECT
public:
    using TCriadorEtiqueta = std::function<std::shared_ptr<labels::TGeraEtiquetaTesteira>(const labels::TEtiqueta &)>;

    // Renders the job's label (throws as PreviewLayout does).
    TF_PreviewEtiqueta(const labels::TEtiqueta &etiqueta, QWidget *parent = nullptr);

    // btnImprimirClick: the reprint job, run to its end; true when it
    // printed. The outcome is shown in lblSituacao.
    bool btnImprimirClick();

    // The image shown: the label with the preview's mark (template layouts).
    const QImage &imagemMostrada() const { return mostrada_; }

    labels::TEtiqueta etiqueta;
    labels::TPreviewEtiqueta preview;
    TCriadorEtiqueta criarEtq;   // empty: TGeraEtiquetaTesteira::CriarEtq

    QLabel *lblTitulo = nullptr;
    QLabel *lblImagem = nullptr;          // template layouts
    QPlainTextEdit *mmTexto = nullptr;    // register layouts
    QPlainTextEdit *mmAvisos = nullptr;   // what the preview does not draw
    QLabel *lblSituacao = nullptr;
    QPushButton *btnImprimir = nullptr;
    QPushButton *btnFechar = nullptr;

private:
    QImage mostrada_;
};

}  // namespace kaldo::production
