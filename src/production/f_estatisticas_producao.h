// TF_EstatisticasProducao: the production statistics of the station's line
// (or of every line) for a production day, for the supervisor and the
// quality manager beside the line: boxes read, registered and rejected,
// the rejections as a Pareto, net weights per product, the giveaway of the
// products sold at a standard weight with a histogram of their weights
// against Qn, T1 and T2, the verdict of each batch under the
// average-quantity rules, the shifts and the boxes per hour. Printed, or
// written to PDF, through the report preview.
//
// Every figure comes from the statistics layer (src/stats), so the window,
// `kaldo stats` and the plant dashboard agree. Main thread only. The
// figures of one day take a few statements on the shared session (tens of
// milliseconds at a busy line's day); they are read when the window opens,
// on F5 and every STATS_REFRESH_S seconds (default 30, 0: never) while it
// is shown.
#pragma once

#include "dialogs/report.h"
#include "stats/statistics.h"

#include <QColor>
#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace kaldo::dialogs {
class TF_Preview;
}

namespace kaldo::production {

namespace graficos {
class TGrafico;
}

// What the window shows: a plant connection, a line (none: every line) and
// a production day.
struct TAlvoEstatisticas {
    QString databaseName;
    std::optional<int64_t> linha;
    QString descricaoLinha;   // "4 - LINHA LEITOR", or "TODAS"
    int64_t empresa = 1;      // whose day-start hour counts when no line is given
    QDate dia;
};

// A table of the statistics as text, the same on the screen and on paper.
struct TTabelaEstatisticas {
    QStringList cabecalho;
    std::vector<int> alinhamento;      // Qt::Alignment of each column
    std::vector<double> larguras;      // relative widths on paper
    std::vector<QStringList> linhas;
    std::vector<QColor> cores;         // background of each row (invalid: none)
};

// The figures the window and its report show, from the statistics layer.
struct TFigurasEstatisticas {
    stats::Report dia;                               // by shift; lines, batches, throughput
    std::vector<stats::ProductFigures> produtos;     // by product over the whole filter
    QString aviso;                                   // a SHIFTS setting that could not be used
};

// Texts shared by the window, its report and the tests.
QString TextoVeredito(const stats::Verdict &v);
QString RotuloLote(const stats::Batch &b);
TTabelaEstatisticas TabelaProdutos(const TFigurasEstatisticas &f);
TTabelaEstatisticas TabelaLotes(const TFigurasEstatisticas &f);
TTabelaEstatisticas TabelaTurnos(const TFigurasEstatisticas &f);

// Reads the figures of a production day. Throws kaldo::Exception when a
// statement fails.
TFigurasEstatisticas CalculaEstatisticas(const TAlvoEstatisticas &alvo);

class TF_EstatisticasProducao : public QDialog {
    Q_OBJECT
public:
    explicit TF_EstatisticasProducao(const TAlvoEstatisticas &alvo, QWidget *parent = nullptr);
    ~TF_EstatisticasProducao() override;

    // Reads the figures of the day shown again (F5). On a failure the
    // window keeps its last figures and says what failed.
    void Atualizar();
    // The report preview of what the window shows (Ctrl+P).
    void Imprimir();
    // Writes the report as a PDF file; false with a message on a failure.
    bool SalvarPdf(const QString &arquivo);

    const TFigurasEstatisticas &figuras() const { return figuras_; }
    // Why the last reading failed; empty when it worked.
    const QString &falha() const { return falha_; }
    report::TReport &relatorio() { return relatorio_; }
    // Runs once the report's preview shows (tests close it).
    std::function<void(dialogs::TF_Preview &)> aoMostrarRelatorio;

    // --- Controls ----------------------------------------------------------
    QDateEdit *edtDia = nullptr;
    QLabel *lblPeriodo = nullptr;
    QLabel *lblLidas = nullptr, *lblRegistradas = nullptr, *lblRejeitadas = nullptr, *lblFalhas = nullptr,
           *lblLiquido = nullptr, *lblSobrepeso = nullptr, *lblConformidade = nullptr;
    graficos::TGrafico *grPareto = nullptr, *grHistograma = nullptr, *grPorHora = nullptr;
    QComboBox *cbProdutoPadrao = nullptr;
    QTabWidget *abas = nullptr;
    QTableWidget *tbProdutos = nullptr, *tbLotes = nullptr, *tbTurnos = nullptr;
    QPushButton *btnAtualizar = nullptr, *btnImprimir = nullptr, *btnPdf = nullptr, *btnFechar = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void criarControles();
    void montaRelatorio();
    void mostraFiguras();
    void mostraHistograma();
    void preencheTabela(QTableWidget *t, const TTabelaEstatisticas &tabela);
    const stats::StandardWeight *padraoEscolhido() const;

    TAlvoEstatisticas alvo_;
    TFigurasEstatisticas figuras_;
    QString falha_;
    QTimer *atualizacao_ = nullptr;
    report::TReport relatorio_;
};

}  // namespace kaldo::production
