// The label window of a registered box: the job read from the box's rows,
// the label drawn and marked as a preview, a register layout as its text,
// and the print button's reprint reaching the printer.
#include "db/query.h"
#include "labels/gera_etiqueta_testeira.h"
#include "production/f_preview_etiqueta.h"
#include "support/barcode_reader.h"
#include "support/db_fixture.h"
#include "support/label_printer.h"

#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace kaldo;
using production::EtiquetaDaCaixa;
using production::TF_PreviewEtiqueta;

namespace {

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
        db->execute(QStringLiteral(
            "INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, ID_LOTE_ENTRADA, "
            "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (8001, 1, 7001, SYSDATE, 'Gerado Lote Entrada', 1)"));
    }
};

TEST_P(BoxLabelWindow, TheBoxsLabelIsDrawnFromItsRowsMarkedAsAPreviewAndPrintsAsAReprint)
{
    test::Impressora impressora;
    const labels::TEtiqueta etq = EtiquetaDaCaixa(8001, impressora.alvo(), QStringLiteral("ESTACAO-1"));
    EXPECT_EQ(etq.numeroCaixa, QStringLiteral("00000007001"));
    EXPECT_EQ(etq.codigoProduto, QStringLiteral("1001"));
    EXPECT_EQ(etq.idLayoutImpressao, 1);   // product 1001's material names layout 1
    EXPECT_DOUBLE_EQ(double(etq.pesoLiquido), 18.45);

    TF_PreviewEtiqueta janela(etq);
    EXPECT_TRUE(janela.lblTitulo->text().contains(QStringLiteral("PRÉ-VISUALIZAÇÃO")));
    EXPECT_TRUE(janela.lblTitulo->text().contains(QStringLiteral("203 dpi"))) << janela.lblTitulo->text().toStdString();
    ASSERT_EQ(janela.preview.etiquetas.size(), 1u);
    EXPECT_TRUE(janela.preview.etiquetas[0].warnings.empty());
    EXPECT_EQ(janela.mmTexto, nullptr);
    ASSERT_NE(janela.lblImagem, nullptr);
    EXPECT_FALSE(janela.imagemMostrada().isNull());
    // The label holds the box's values, and its barcode reads as the box.
    const QString zpl = janela.preview.textos.value(0);
    EXPECT_TRUE(zpl.contains(QStringLiteral("Peso liquido 18,450 kg"))) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains(QStringLiteral("Validade 31/01/2027"))) << zpl.toStdString();
    const std::vector<test::ReadBarcode> lidas = test::readBarcodes(janela.preview.etiquetas[0].image);
    ASSERT_EQ(lidas.size(), 1u);
    EXPECT_EQ(lidas[0].text, "00000007001");

    // Imprimir: a reprint job of one label that only prints, run by a real
    // worker to the workstation's printer.
    std::vector<labels::TEtiqueta> pedidos;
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
    QTRY_COMPARE_WITH_TIMEOUT(impressora.etiquetas.size(), 1, 10000);
    EXPECT_EQ(QString::fromUtf8(impressora.etiquetas[0]).trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QString(zpl).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
}

TEST_P(BoxLabelWindow, ARegisterLayoutIsShownAsItsTextInAFixedWidthFont)
{
    db->execute(QStringLiteral("UPDATE KALDO_MAT.MATERIAL SET ID_LAYOUT_EXP = 2 WHERE CODIGO_MATERIAL = 1"));
    TF_PreviewEtiqueta janela(EtiquetaDaCaixa(8001, QStringLiteral("PRN"), QStringLiteral("ESTACAO-1")));
    EXPECT_FALSE(janela.preview.modelo);
    EXPECT_EQ(janela.lblImagem, nullptr);
    ASSERT_NE(janela.mmTexto, nullptr);
    EXPECT_TRUE(QFontInfo(janela.mmTexto->font()).fixedPitch());
    const QString texto = janela.mmTexto->toPlainText();
    EXPECT_TRUE(texto.contains(QStringLiteral("A20,20,0,4,1,1,N,\"1001  PICANHA BOVINA RESFRIADA\""))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("18,450"))) << texto.toStdString();
}

TEST_P(BoxLabelWindow, ARowThatRegisteredNoBoxOrAProductWithoutLayoutSaysWhatIsMissing)
{
    db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                               "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (8002, 1, SYSDATE, 'ERROR_0001', 1)"));
    try {
        EtiquetaDaCaixa(8002, QStringLiteral("PRN"), QStringLiteral("ESTACAO-1"));
        ADD_FAILURE() << "a rejection has no label";
    } catch (const kaldo::Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("não registrou caixa"))) << e.message().toStdString();
    }
    db->execute(QStringLiteral("UPDATE KALDO_MAT.MATERIAL SET ID_LAYOUT_EXP = NULL WHERE CODIGO_MATERIAL = 1"));
    try {
        EtiquetaDaCaixa(8001, QStringLiteral("PRN"), QStringLiteral("ESTACAO-1"));
        ADD_FAILURE() << "a product without layout has no label";
    } catch (const kaldo::Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("MATERIAL.ID_LAYOUT_EXP"))) << e.message().toStdString();
    }
}

KALDO_ON_BOTH_BACKENDS(BoxLabelWindow);

}  // namespace
