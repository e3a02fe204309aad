// The label window of a registered box: the job read from the box's rows,
// the label drawn and marked as a preview, a register layout as its text,
// and the print button's reprint reaching the printer.
#include "db/query.h"
#include "labels/gera_etiqueta_testeira.h"
#include "production/f_preview_etiqueta.h"
#include "production/f_producao_automatizada.h"
#include "support/barcode_reader.h"
#include "support/db_fixture.h"
#include "support/label_printer.h"

#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QMessageBox>
#include <QTableView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace kaldo;
using production::EtiquetaDaCaixa;
using production::TF_PreviewEtiqueta;

namespace {

// Fixture of one registered box: a box row and the log row that points at it, added to the demo
// plant. The tests pass the log row's id 8001, not the box's 7001, to EtiquetaDaCaixa, which has
// to follow the link to the box.
class BoxLabelWindow : public test::DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        // Box 00000007001 of product 1001, registered by log row 8001.
        db->execute(QStringLiteral(
            "INSERT INTO KALDO_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, NUMERO_CAIXA, DATA_PRODUCAO, SEQUENCIAL_PRODUTO, PESO, "
            "TARA_TOTAL, QUANTIDADE, DATA_VALIDADE) VALUES (7001, '00000007001', TO_DATE('17/12/2026', 'DD/MM/YYYY'), 1, "
            "18.45, 0.8, 12, TO_DATE('31/01/2027', 'DD/MM/YYYY'))"));
        // ID_LOTE_ENTRADA 7001 ties this log row to the box inserted above. A log row without that
        // value counts as a rejection in the tests below.
        db->execute(QStringLiteral(
            "INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, ID_PRE_ETIQUETA, "
            "ID_LOTE_ENTRADA, DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (8001, 1, 990001, 7001, SYSDATE, "
            "'Gerado Lote Entrada', 1)"));
    }
};

TEST_P(BoxLabelWindow, TheBoxsLabelIsDrawnFromItsRowsMarkedAsAPreviewAndPrintsAsAReprint)
{
    // Its alvo() is given to the job as the printer port, so what the worker prints ends up in
    // impressora.etiquetas, where the test compares it.
    test::Impressora impressora;
    const labels::TEtiqueta etq = EtiquetaDaCaixa(8001, impressora.alvo(), QStringLiteral("ESTACAO-1"));
    EXPECT_EQ(etq.numeroCaixa, QStringLiteral("00000007001"));
    EXPECT_EQ(etq.codigoProduto, QStringLiteral("1001"));
    EXPECT_EQ(etq.idLayoutImpressao, 1);   // product 1001's material names layout 1
    EXPECT_DOUBLE_EQ(double(etq.pesoLiquido), 18.45);

    TF_PreviewEtiqueta janela(etq);
    EXPECT_TRUE(janela.lblTitulo->text().contains(QStringLiteral("PRÉ-VISUALIZAÇÃO")));
    EXPECT_TRUE(janela.lblTitulo->text().contains(QStringLiteral("203 dpi"))) << janela.lblTitulo->text().toStdString();
    // An ASSERT, because the lines below index etiquetas[0], which does not exist in an empty
    // list.
    ASSERT_EQ(janela.preview.etiquetas.size(), 1u);
    EXPECT_TRUE(janela.preview.etiquetas[0].warnings.empty());
    // A drawn layout has an image and no text box; the register layout's test checks the opposite
    // pair.
    EXPECT_EQ(janela.mmTexto, nullptr);
    ASSERT_NE(janela.lblImagem, nullptr);
    EXPECT_FALSE(janela.imagemMostrada().isNull());
    // The label holds the box's values, and its barcode reads as the box.
    const QString zpl = janela.preview.textos.value(0);
    // Weights are printed with three decimals and a decimal comma, so the row's 18.45 becomes
    // 18,450.
    EXPECT_TRUE(zpl.contains(QStringLiteral("Peso liquido 18,450 kg"))) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains(QStringLiteral("Validade 31/01/2027"))) << zpl.toStdString();
    // The barcode is decoded from the drawn image, not looked up in the label's text, so a bar
    // drawn wrongly fails here even when the text is right.
    const std::vector<test::ReadBarcode> lidas = test::readBarcodes(janela.preview.etiquetas[0].image);
    ASSERT_EQ(lidas.size(), 1u);
    EXPECT_EQ(lidas[0].text, "00000007001");

    // Imprimir: a reprint job of one label that only prints, run by a real
    // worker to the workstation's printer.
    std::vector<labels::TEtiqueta> pedidos;
    // Stands in for the window's own job creation and must be set before the click. It keeps a
    // copy of the job for the checks below and passes the job on, so the label is still printed.
    janela.criarEtq = [&](const labels::TEtiqueta &job) {
        pedidos.push_back(job);
        return labels::TGeraEtiquetaTesteira::CriarEtq(job, false);
    };
    EXPECT_TRUE(janela.btnImprimirClick()) << janela.lblSituacao->text().toStdString();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].reimpressao, 1);
    EXPECT_EQ(pedidos[0].qtdEtiquetas, 1);
    EXPECT_FALSE(pedidos[0].geraLoteEntrada);
    EXPECT_FALSE(pedidos[0].validaTesteira);
    EXPECT_EQ(pedidos[0].portaImpressora, impressora.alvo());
    // The worker prints on its own time, so the check is repeated for up to 10 seconds. On a
    // time-out the macro leaves the test, and etiquetas[0] below is not touched.
    QTRY_COMPARE_WITH_TIMEOUT(impressora.etiquetas.size(), 1, 10000);
    // Only line endings and outer blanks may differ between the printed label and the preview's
    // text. zpl is copied first because replace() changes the string it is called on.
    EXPECT_EQ(QString::fromUtf8(impressora.etiquetas[0]).trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QString(zpl).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
}

TEST_P(BoxLabelWindow, ARegisterLayoutIsShownAsItsTextInAFixedWidthFont)
{
    // Changed before the job is read, since EtiquetaDaCaixa takes the layout from the material's
    // row.
    db->execute(QStringLiteral("UPDATE KALDO_MAT.MATERIAL SET ID_LAYOUT_EXP = 2 WHERE CODIGO_MATERIAL = 1"));
    TF_PreviewEtiqueta janela(EtiquetaDaCaixa(8001, QStringLiteral("PRN"), QStringLiteral("ESTACAO-1")));
    EXPECT_FALSE(janela.preview.modelo);
    EXPECT_EQ(janela.lblImagem, nullptr);
    ASSERT_NE(janela.mmTexto, nullptr);
    // QFontInfo tells about the font really in use, while QFont gives the one asked for; a
    // proportional substitute would fail here.
    EXPECT_TRUE(QFontInfo(janela.mmTexto->font()).fixedPitch());
    const QString texto = janela.mmTexto->toPlainText();
    EXPECT_TRUE(texto.contains(QStringLiteral("A20,20,0,4,1,1,N,\"1001  PICANHA BOVINA RESFRIADA\""))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("18,450"))) << texto.toStdString();
}

TEST_P(BoxLabelWindow, ARowThatRegisteredNoBoxOrAProductWithoutLayoutSaysWhatIsMissing)
{
    // No ID_LOTE_ENTRADA is given, so the row stands for a reading that registered no box.
    db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                               "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (8002, 1, SYSDATE, 'ERROR_0001', 1)"));
    try {
        EtiquetaDaCaixa(8002, QStringLiteral("PRN"), QStringLiteral("ESTACAO-1"));
        // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the second
        // case still runs.
        ADD_FAILURE() << "a rejection has no label";
    } catch (const kaldo::Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("não registrou caixa"))) << e.message().toStdString();
    }
    // Row 8001 does have its box, which leaves the layout as the only thing missing.
    db->execute(QStringLiteral("UPDATE KALDO_MAT.MATERIAL SET ID_LAYOUT_EXP = NULL WHERE CODIGO_MATERIAL = 1"));
    try {
        EtiquetaDaCaixa(8001, QStringLiteral("PRN"), QStringLiteral("ESTACAO-1"));
        ADD_FAILURE() << "a product without layout has no label";
    } catch (const kaldo::Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("MATERIAL.ID_LAYOUT_EXP"))) << e.message().toStdString();
    }
}

KALDO_ON_BOTH_BACKENDS(BoxLabelWindow);

// The station: a double-click on the box's row of the grid opens its label.
class StationBoxLabel : public BoxLabelWindow {
protected:
    void SetUp() override
    {
        BoxLabelWindow::SetUp();
        // The host's session works for company 1; the workstation prints at 300 dpi.
        db->execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(1); END;"));
        // Resolution '2' is the one the test expects as 300 dpi and 12 dots per mm.
        db->execute(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET RESOLUCAO_IMPRESSORA_ZEBRA = '2' WHERE ESTACAO = 'ESTACAO-DEMO'"));
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                   "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (8002, 1, SYSDATE, 'ERROR_0001', 1)"));
        // Names the workstation whose parameters were just updated, and is set before the window
        // is created.
        qputenv("ClientName", "ESTACAO-DEMO");
        janela = std::make_unique<production::TF_ProducaoAutomatizada>();
        // A plain pointer to the window; janela remains the owner.
        production::F_ProducaoAutomatizada = janela.get();
        janela->resize(1280, 800);
        // The mouse events and cell positions used below need a window that is shown and laid out.
        janela->show();
    }
    void TearDown() override
    {
        // The window goes first, while the database is still there. Then the global pointer is
        // cleared so it does not dangle, and the variable is removed so later tests in the process
        // do not see it.
        janela.reset();
        production::F_ProducaoAutomatizada = nullptr;
        qunsetenv("ClientName");
        BoxLabelWindow::TearDown();
    }
    // The grid's row whose column "Número" (or "Mensagem") shows text.
    int linhaCom(int coluna, const QString &texto)
    {
        QAbstractItemModel *m = janela->cxGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, coluna).data().toString() == texto)
                return r;
        // No row shows the text; callers check for this before they click.
        return -1;
    }
    void duploClique(int linha)
    {
        QTableView *grade = janela->cxGrid1;
        const QModelIndex i = grade->model()->index(linha, 2);
        // visualRect gives viewport coordinates, so the row is scrolled into view first and the
        // clicks go to the viewport, not to the table itself.
        grade->scrollTo(i);
        const QPoint centro = grade->visualRect(i).center();
        // An operator's double-click: a click, then the second one.
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro);
        QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, centro);
    }
    std::unique_ptr<production::TF_ProducaoAutomatizada> janela;
};

TEST_P(StationBoxLabel, ADoubleClickOnARegisteredBoxShowsItsLabelAtTheWorkstationsResolution)
{
    const int todas = janela->DBLookupComboBox1->findData(0.0);
    ASSERT_GE(todas, 0);
    janela->DBLookupComboBox1->setCurrentIndex(todas);
    // setCurrentIndex does not emit activated, which Qt keeps for the user's choice, so the test
    // emits it.
    emit janela->DBLookupComboBox1->activated(todas);
    janela->btnatualizarClick();
    const int caixa = linhaCom(9, QStringLiteral("00000007001"));
    const int rejeicao = linhaCom(10, QStringLiteral("ERROR_0001"));
    ASSERT_GE(caixa, 0);
    ASSERT_GE(rejeicao, 0);

    // Clicked before the box, while no preview exists yet; afterwards findChild could find the
    // box's window instead.
    duploClique(rejeicao);   // a rejection has no label
    EXPECT_EQ(janela->findChild<TF_PreviewEtiqueta *>(), nullptr);

    duploClique(caixa);
    TF_PreviewEtiqueta *preview = janela->findChild<TF_PreviewEtiqueta *>();
    // If the station answered with a message, its text is reported before the ASSERT below ends
    // the test.
    if (auto *m = janela->findChild<QMessageBox *>(QStringLiteral("msgPreviewEtiqueta")))
        ADD_FAILURE() << m->text().toStdString();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->etiqueta.numeroCaixa, QStringLiteral("00000007001"));
    EXPECT_EQ(preview->etiqueta.portaImpressora, QStringLiteral("TSPRN"));   // the workstation's printer
    EXPECT_EQ(preview->preview.resolucao, QStringLiteral("2"));
    // 300 dpi is 300 / 25.4 = 11.8 dots per mm, taken as 12.
    EXPECT_EQ(preview->preview.pontosPorMm, 12);
    EXPECT_TRUE(preview->lblTitulo->text().contains(QStringLiteral("300 dpi (12 pontos/mm)"))) << preview->lblTitulo->text().toStdString();
    ASSERT_EQ(preview->preview.etiquetas.size(), 1u);
    // One pixel per printer dot: 104 mm x 12 = 1248 pixels.
    EXPECT_EQ(preview->preview.etiquetas[0].image.width(), 104 * 12);
    const std::vector<test::ReadBarcode> lidas = test::readBarcodes(preview->preview.etiquetas[0].image);
    ASSERT_EQ(lidas.size(), 1u);
    EXPECT_EQ(lidas[0].text, "00000007001");
    // KALDO_SCREENSHOT_DIR: the station and its label window as the operator sees them.
    if (const QString pasta = qEnvironmentVariable("KALDO_SCREENSHOT_DIR"); !pasta.isEmpty()) {
        QDir().mkpath(pasta);
        janela->grab().save(pasta + QStringLiteral("/station.png"));
        preview->grab().save(pasta + QStringLiteral("/station-label-preview.png"));
    }
    preview->close();
}

// The derived fixture needs its own line, as googletest does not carry over the base suite's
// instantiation.
KALDO_ON_BOTH_BACKENDS(StationBoxLabel);

}  // namespace
