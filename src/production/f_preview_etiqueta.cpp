/*
 * Builds the label job of a box already registered, shows how that label prints and sends it again
 * on request. A double-click in the station's grid goes through EtiquetaDaCaixa, which fills the
 * job from the box's log row and its product's layout, and hands it to TF_PreviewEtiqueta. The
 * window renders the job once, when it is constructed, and keeps both job and rendering as
 * members. Printing takes the kept job, turns it into one that only prints through
 * EtiquetaReimpressao, runs it to its end and reports the outcome in the window.
 */
#include "production/f_preview_etiqueta.h"

#include "production/f_producao_automatizada.h"

#include "db/formats.h"
#include "db/query.h"
#include "labels/gera_etiqueta_testeira.h"
#include "platform/exception.h"
#include "platform/log.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kaldo::production {

namespace {

// The box, its product and line, by the log row that registered it.
const char *const kSqlCaixa = R"(SELECT LE.ID_LOTE_ENTRADA, LE.NUMERO_CAIXA, LE.DATA_PRODUCAO, LE.DATA_IMPRESSA,
       LE.DATA_VALIDADE, LE.PESO, LE.TARA_TOTAL, LE.TARA_EMBALAGEM, LE.TARA_CAIXA, LE.QUANTIDADE,
       LE.SEQUENCIAL_PRODUTO, LE.ID_IDIOMA, PR.CODIGO_PRODUTO, PA.ID_LINHA_PRODUCAO, LE.ID_TABELA_PCP
  FROM KALDO_PCP.PRODUCAO_AUTOMATICA PA
  JOIN KALDO_PCP.LOTE_ENTRADA LE ON LE.ID_LOTE_ENTRADA = PA.ID_LOTE_ENTRADA
  LEFT JOIN KALDO_VEN.PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = LE.SEQUENCIAL_PRODUTO
 WHERE PA.ID_PRODUCAO_AUTOMATICA = :ID_PRODUCAO_AUTOMATICA)";

// The layout the product's material names (the station's Q_Layout).
const char *const kSqlLayoutProduto = R"(SELECT LE.ID_LAYOUT_EXP
  FROM KALDO_VEN.PRODUTO P
  JOIN KALDO_MAT.MATERIAL M ON M.CODIGO_MATERIAL = P.CODIGO_MATERIAL
  JOIN KALDO_VEN.LAYOUT_EXP LE ON LE.ID_LAYOUT_EXP = M.ID_LAYOUT_EXP
 WHERE P.CODIGO_PRODUTO = :CODIGO_PRODUTO)";

// On screen a label is shown at 5 pixels to the millimetre (a 104 mm
// label is 520 pixels wide), whatever the printer's resolution.
constexpr double kPixelsPorMm = 5;

// The label as shown: scaled for the screen, framed, and marked across as
// a preview so that no one takes a screenshot of it for the label itself.
QImage marcaPreview(const QImage &etiqueta, int pontosPorMm)
{
    // Printer dots to screen pixels: at 8 dots/mm the scale is 5 / 8 = 0.625, so a label 800 dots
    // wide is drawn 500 pixels wide.
    const double escala = kPixelsPorMm / pontosPorMm;
    // The conversion to int cuts the fraction off; the lower bound keeps at least one pixel each
    // way for a very small label.
    const QSize tamanho(std::max(1, int(etiqueta.width() * escala)), std::max(1, int(etiqueta.height() * escala)));
    // Two pixels more each way: the label is drawn at (1, 1), so the grey fill stays visible as a
    // frame one pixel wide.
    QImage out(tamanho + QSize(2, 2), QImage::Format_RGB32);
    out.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRect(QPoint(1, 1), tamanho), etiqueta);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // The mark grows with the label: 400 pixels high gives letters of 50, and below 96 they stay
    // at 12.
    f.setPixelSize(std::max(12, tamanho.height() / 8));
    p.setFont(f);
    // Alpha 90 of 255: the label stays readable under the mark.
    p.setPen(QColor(200, 30, 30, 90));
    // The origin moves to the middle before the rotation, so the text turns about the label's
    // centre and not about its corner. The rectangle below is therefore centred on (0, 0), and
    // twice the image's width to give the text room.
    p.translate(out.width() / 2.0, out.height() / 2.0);
    p.rotate(-20);
    p.drawText(QRectF(-out.width(), -out.height() / 2.0, 2.0 * out.width(), out.height()), Qt::AlignCenter,
               QStringLiteral("PRÉ-VISUALIZAÇÃO"));
    return out;
}

// The usual name of a print head's resolution: 24 dots/mm is 600 dpi, 12 is 300, and whatever else
// comes reads as 203, the name for 8 dots/mm.
QString dpi(int pontosPorMm)
{
    return pontosPorMm == 24 ? QStringLiteral("600") : pontosPorMm == 12 ? QStringLiteral("300") : QStringLiteral("203");
}

}  // namespace

// Two statements: the box by its log row, then the layout by the product code the first one gave.
// The printer's port is only trimmed, not checked, so an empty one still gives a job that can be
// previewed.
labels::TEtiqueta EtiquetaDaCaixa(double idProducaoAutomatica, const QString &portaImpressora,
                                  const QString &nomeTerminal, const QString &dataBaseName)
{
    db::TQuery caixa(dataBaseName);
    caixa.setSQL(QString::fromUtf8(kSqlCaixa));
    caixa.paramByName(QStringLiteral("ID_PRODUCAO_AUTOMATICA")).setAsFloat(idProducaoAutomatica);
    caixa.open();
    // The entry lot is an inner join, so a log row without a lot gives no row here, just as an
    // unknown key does. The product is a left join: a box whose product is missing passes this
    // test and is refused at the layout below.
    if (caixa.isEmpty())
        throw kaldo::Exception(QStringLiteral("A linha %1 da produção automática não registrou caixa (sem lote de entrada): "
                                              "não há etiqueta para mostrar.")
                                   .arg(db::floatToStr(idProducaoAutomatica)));
    const auto campo = [&](const char *nome) { return caixa.fieldByName(QString::fromLatin1(nome)).asVariant(); };
    labels::TEtiqueta etq{};
    etq.idLoteEntrada = campo("ID_LOTE_ENTRADA");
    etq.numeroCaixa = campo("NUMERO_CAIXA").toString();
    // A null date stays null instead of being converted to some day.
    const auto data = [](const db::Variant &v) { return v.isNull() ? v : db::Variant::fromDate(v.toDateTime()); };
    const auto num = [&](const char *nome) {   // Null as 0, as the box's record has it
        const db::Variant v = campo(nome);
        return v.isNull() ? 0.0 : v.toDouble();
    };
    etq.dataProducao = data(campo("DATA_PRODUCAO"));
    // A lot without a print date takes its production date.
    etq.dataImpressa = campo("DATA_IMPRESSA").isNull() ? etq.dataProducao : data(campo("DATA_IMPRESSA"));
    etq.dataValidade = data(campo("DATA_VALIDADE"));
    etq.pesoLiquido = num("PESO");
    etq.taraEmbalagem = num("TARA_EMBALAGEM");
    etq.taraCaixa = num("TARA_CAIXA");
    // Gross is net plus TARA_TOTAL, not plus the two separate tares: PESO 20.0 and TARA_TOTAL 0.85
    // give 20.85, whatever TARA_EMBALAGEM and TARA_CAIXA hold.
    etq.pesoBruto = etq.pesoLiquido + num("TARA_TOTAL");
    etq.qtdPC = int32_t(num("QUANTIDADE"));
    etq.sequencialProduto = num("SEQUENCIAL_PRODUTO");
    etq.codigoProduto = campo("CODIGO_PRODUTO").toString();
    etq.idLinhaProducao = int32_t(num("ID_LINHA_PRODUCAO"));
    etq.idTabelaPcp = campo("ID_TABELA_PCP");
    etq.idIdioma = campo("ID_IDIOMA");
    etq.portaImpressora = portaImpressora.trimmed();
    etq.nomeTerminal = nomeTerminal;
    etq.qtdEtiquetas = 1;

    db::TQuery layout(dataBaseName);
    layout.setSQL(QString::fromUtf8(kSqlLayoutProduto));
    layout.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(etq.codigoProduto);
    layout.open();
    // No row means that the product, its material or the layout the material names was not found.
    // That, a null and a key of 0 or less all end in the same exception, so a job that is returned
    // has a positive layout key.
    const db::Variant idLayout = layout.isEmpty() ? db::Variant::null() : layout.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asVariant();
    if (idLayout.isNull() || idLayout.toDouble() <= 0)
        throw kaldo::Exception(QStringLiteral("O produto %1 da caixa %2 não tem layout de etiqueta (KALDO_MAT.MATERIAL.ID_LAYOUT_EXP).")
                                   .arg(etq.codigoProduto, etq.numeroCaixa));
    etq.idLayoutImpressao = idLayout.toDouble();
    return etq;
}

// Works on its own copy, so the caller's job keeps its settings. Each switch is set here whatever
// the job came with; a step added to the label job that does more than print has to be turned off
// here too.
labels::TEtiqueta EtiquetaReimpressao(labels::TEtiqueta etq)
{
    etq.reimpressao = 1;
    etq.imprimeTesteira = true;
    etq.geraLoteEntrada = false;
    etq.validaTesteira = false;
    etq.validaPcPrdRastreabilidade = false;
    etq.atualizaPrateleira = false;
    etq.validaPeso = false;
    etq.atualizaLoteAbate = 0;
    etq.idLayoutImpressaoSecundaria = 0;
    etq.qtdEtiquetas = 1;
    return etq;
}

// The kind of layout decides which controls exist: a template creates lblImagem and leaves mmTexto
// null, a register layout does the opposite. Code that uses either pointer must test it first.
TF_PreviewEtiqueta::TF_PreviewEtiqueta(const labels::TEtiqueta &etq, QWidget *parent) : QDialog(parent), etiqueta(etq)
{
    setObjectName(QStringLiteral("F_PreviewEtiqueta"));
    setWindowTitle(QStringLiteral("Etiqueta da caixa %1").arg(etq.numeroCaixa));
    // Rendered before the controls are made, because preview.modelo chooses between them; an
    // exception leaves the constructor and no window comes to be.
    preview = labels::PreviewLayout(etq, etq.idLayoutImpressao, QString(), 0);

    auto *layout = new QVBoxLayout(this);
    lblTitulo = new QLabel(this);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    QFont negrito = lblTitulo->font();
    negrito.setBold(true);
    lblTitulo->setFont(negrito);
    layout->addWidget(lblTitulo);

    QStringList avisos;
    if (preview.modelo) {
        // The arg() call with several arguments takes strings only, so the number goes in through
        // a second call, which fills the marker left, %4.
        lblTitulo->setText(QStringLiteral("PRÉ-VISUALIZAÇÃO · caixa %1 · layout %2 · impressora de %3 dpi (%4 pontos/mm)")
                               .arg(etq.numeroCaixa, db::floatToStr(etq.idLayoutImpressao), dpi(preview.pontosPorMm))
                               .arg(preview.pontosPorMm));
        auto *area = new QScrollArea(this);
        lblImagem = new QLabel(area);
        lblImagem->setObjectName(QStringLiteral("lblImagem"));
        // With no label rendered the image stays null, its width and height count as 0 and the
        // area is merely empty.
        if (!preview.etiquetas.empty())
            mostrada_ = marcaPreview(preview.etiquetas.front().image, preview.pontosPorMm);
        lblImagem->setPixmap(QPixmap::fromImage(mostrada_));
        area->setWidget(lblImagem);
        area->setAlignment(Qt::AlignCenter);
        // 24 pixels of margin around the image, up to 900 x 600; a larger label is scrolled. An
        // image 502 pixels wide asks for 526.
        area->setMinimumSize(std::min(900, mostrada_.width() + 24), std::min(600, mostrada_.height() + 24));
        layout->addWidget(area, 1);
        // Warnings of every label are listed, numbered from 1, including those of labels that are
        // not shown.
        for (size_t i = 0; i < preview.etiquetas.size(); ++i)
            for (const labels::zpl::Warning &w : preview.etiquetas[i].warnings)
                avisos << QStringLiteral("Etiqueta %1: %2").arg(i + 1).arg(w.text());
        if (preview.etiquetas.size() > 1)
            avisos.prepend(QStringLiteral("O layout imprime %1 etiquetas; a primeira é mostrada.").arg(preview.etiquetas.size()));
    } else {
        lblTitulo->setText(QStringLiteral("PRÉ-VISUALIZAÇÃO · caixa %1 · layout de registros %2 (texto enviado à impressora)")
                               .arg(etq.numeroCaixa, db::floatToStr(etq.idLayoutImpressao)));
        mmTexto = new QPlainTextEdit(this);
        mmTexto->setObjectName(QStringLiteral("mmTexto"));
        mmTexto->setReadOnly(true);
        mmTexto->setLineWrapMode(QPlainTextEdit::NoWrap);
        mmTexto->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        mmTexto->setPlainText(preview.textos.join(QLatin1Char('\n')));
        mmTexto->setMinimumSize(640, 240);
        layout->addWidget(mmTexto, 1);
    }
    mmAvisos = new QPlainTextEdit(this);
    mmAvisos->setObjectName(QStringLiteral("mmAvisos"));
    mmAvisos->setReadOnly(true);
    mmAvisos->setPlainText(avisos.join(QLatin1Char('\n')));
    mmAvisos->setMaximumHeight(90);
    mmAvisos->setVisible(!avisos.isEmpty());
    layout->addWidget(mmAvisos);

    auto *botoes = new QHBoxLayout;
    lblSituacao = new QLabel(this);
    lblSituacao->setObjectName(QStringLiteral("lblSituacao"));
    botoes->addWidget(lblSituacao, 1);
    btnImprimir = new QPushButton(QStringLiteral("Imprimir"), this);
    btnImprimir->setObjectName(QStringLiteral("btnImprimir"));
    btnFechar = new QPushButton(QStringLiteral("Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    botoes->addWidget(btnImprimir);
    botoes->addWidget(btnFechar);
    layout->addLayout(botoes);
    connect(btnImprimir, &QPushButton::clicked, this, [this] { btnImprimirClick(); });
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
}

// falha gathers the ways a reprint can fail: no job created, the job's own failure, a job that
// ended without printing, an exception. Only when it is still empty at the end does the method
// return true. The window stays open either way, and another click sends another label.
bool TF_PreviewEtiqueta::btnImprimirClick()
{
    const labels::TEtiqueta job = EtiquetaReimpressao(etiqueta);
    QString falha;
    try {
        std::shared_ptr<labels::TGeraEtiquetaTesteira> worker =
            criarEtq ? criarEtq(job) : labels::TGeraEtiquetaTesteira::CriarEtq(job, false);
        if (!worker)
            falha = QStringLiteral("o trabalho de etiqueta não foi criado");
        else {
            // The job's results are read only after it has ended; before that, falha and
            // etiquetaImpressa could still change.
            labels::AguardaProcessoTerminado(worker);
            falha = worker->falha();
            // The job's own message comes first; this one covers a job that reports no failure and
            // yet printed nothing.
            if (falha.isEmpty() && !worker->etiquetaImpressa)
                falha = QStringLiteral("a etiqueta não foi impressa");
        }
    } catch (const std::exception &e) {
        falha = QString::fromUtf8(e.what());
    }
    if (!falha.isEmpty()) {
        platform::logError(QStringLiteral("reimpressão da etiqueta da caixa ") + etiqueta.numeroCaixa, falha);
        lblSituacao->setText(QStringLiteral("Falha na reimpressão: ") + falha);
        return false;
    }
    lblSituacao->setText(QStringLiteral("Etiqueta da caixa %1 enviada à impressora %2.").arg(etiqueta.numeroCaixa, etiqueta.portaImpressora));
    return true;
}

// Returns the window shown, or null for a rejection, a row outside the grid or a failure. The
// window deletes itself on closing, so the pointer holds only until then.
TF_PreviewEtiqueta *TF_ProducaoAutomatizada::cxGrid1DblClick(int linha)
{
    // The range is tested first, so that value() is asked only for a row the grid holds.
    if (linha < 0 || linha >= MainTable.recordCount() || MainTable.value(linha, QStringLiteral("numero_caixa")).isNull())
        return nullptr;   // a rejection: no box, no label
    // Stays empty when the workstation has no row of production parameters; the label is shown all
    // the same.
    QString porta;
    if (Q_ParametrosProducao.active() && !Q_ParametrosProducao.isEmpty())
        porta = Q_ParametrosProducao.fieldByName(QStringLiteral("PORTA_IMPRESSORA_1")).asString();
    try {
        const labels::TEtiqueta etq =
            EtiquetaDaCaixa(MainTable.value(linha, QStringLiteral("id_producao_automatica")).toDouble(), porta, nomeEstacao());
        auto *janela = new TF_PreviewEtiqueta(etq, this);
        janela->setAttribute(Qt::WA_DeleteOnClose);
        janela->show();
        return janela;
    } catch (const std::exception &e) {
        // Failures of the statements and of the rendering both end here, logged and shown, and do
        // not reach the event loop. open() returns at once, so this handler does not wait for the
        // operator's answer.
        const QString texto = QString::fromUtf8(e.what());
        platform::logError(QStringLiteral("pré-visualização da etiqueta"), texto);
        auto *caixa = new QMessageBox(QMessageBox::Warning, QStringLiteral("Etiqueta da caixa"),
                                      QStringLiteral("A etiqueta não pôde ser mostrada: ") + texto, QMessageBox::Ok, this);
        caixa->setObjectName(QStringLiteral("msgPreviewEtiqueta"));
        caixa->setAttribute(Qt::WA_DeleteOnClose);
        caixa->open();
        return nullptr;
    }
}

}  // namespace kaldo::production
