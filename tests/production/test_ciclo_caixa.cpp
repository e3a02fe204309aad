// The box cycle through the real reader thread on the demo plant, both
// backends: its loop, the Torfresma controller over loopback TCP (the
// station is its server), the box labels going to a network label printer
// played by the test, and the rows the plant keeps.
#include "db/formats.h"
#include "db/query.h"
#include "production/error_codes.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"
#include "support/db_fixture.h"
#include "production/estacao_teste.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <map>
#include <mutex>

using namespace kaldo;
using namespace kaldo::production;

using namespace kaldo::production::teste;

namespace {

constexpr int kLinhaTorfresma = 3;

class CicloCaixa : public test::DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        qputenv("TMPDIR", temporaria.path().toUtf8());
        exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = 0, IMPRIME_ETIQUETA_ERRO = 0 "
                            "WHERE ID_LINHA_PRODUCAO = %1").arg(kLinhaTorfresma));
        // The line's order exports to a destination that separates lots;
        // the lot test switches it back on.
        separacaoLotes(false);
        // The production day is the calendar day, whatever the time the
        // tests run at: the demo's order 102 and its lots are of the day
        // the plant was made (TRUNC(SYSDATE)), and with the demo's day
        // starting at 05:00 a box read before then belongs to the day
        // before.
        exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETROS SET HORA_INICIO_DIA = NULL"));
    }
    void separacaoLotes(bool ligada)
    {
        exec(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_SEPARACAO_LOTE = %1 WHERE ID_DESTINO_ABATE = 2")
                 .arg(ligada ? 1 : 0));
    }
    void TearDown() override
    {
        if (thread) {
            thread->Terminate();
            EXPECT_TRUE(ate([&] { return thread->Finished(); }));
            thread.reset();
        }
        QApplication::processEvents();
        qunsetenv("TMPDIR");
        DemoPlantTest::TearDown();
    }
    // Starts the station on the Torfresma line, its labels going to
    // `impressora`, and connects the controller.
    void inicia(const QString &impressora)
    {
        exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = '%1' WHERE ESTACAO = 'ESTACAO-DEMO'")
                 .arg(impressora));
        janela.seleciona(kLinhaTorfresma);
        thread = TThreadLeitura::Create(std::make_unique<VistaEstacao>(janela), &status);
        thread->esperaLeitura = std::chrono::milliseconds(200);
        ASSERT_NE(thread->ssServerAutomatizacao, nullptr);
        ASSERT_TRUE(thread->ssServerAutomatizacao->isListening());
        thread->Start();
        controlador.connectToHost(QHostAddress::LocalHost, thread->ssServerAutomatizacao->serverPort());
        ASSERT_TRUE(ate([&] { return controlador.state() == QAbstractSocket::ConnectedState; }));
    }
    // One box from the controller and the station's whole answer to it.
    QString caixa(const QByteArray &leitura, int respostas = 1)
    {
        const uint64_t antes = thread->ciclos();
        controlador.write(leitura);
        QByteArray resposta;
        EXPECT_TRUE(ate([&] {
            resposta += controlador.readAll();
            return thread->ciclos() > antes && resposta.count(':') >= respostas;
        })) << leitura.constData() << " answered " << resposta.constData() << "\n"
             << janela.log().join(QLatin1Char('\n')).toStdString();
        return QString::fromLatin1(resposta);
    }

    QTemporaryDir temporaria;
    Janela janela;
    QLineEdit status;
    QTcpSocket controlador;
    std::shared_ptr<TThreadLeitura> thread;
};

}  // namespace

// Every reading of a Torfresma line gets its answer; a good box is
// registered with its entry row, log row and label, each rejection leaves
// its row, and a garbled reading is refused without ending the station.
TEST_P(CicloCaixa, TorfresmaBoxesAreRegisteredOrRejectedAndAnswered)
{
    Impressora impressora;
    inicia(impressora.alvo());

    const QString ok = QStringLiteral("200: Transação OK");
    auto nok = [](const QString &erro) { return QStringLiteral("400: ") + erro; };
    struct Caso {
        const char *nome;
        QByteArray leitura;
        QString resposta;
    };
    const std::vector<Caso> casos{
        {"a good box", "0000020010000002001R1012%24500g", ok},
        // (the controller repeats a message only for a new box: an identical
        // one is ignored)
        {"its pre-label again", "0000020010000002001R1012%24400g", nok(ERROR_0005)},
        {"a pre-label that does not exist", "0000020010000099999R1012%24500g", nok(ERROR_0004)},
        {"no weight", "0000020010000002002R1012%00000g", nok(ERROR_0002)},
        {"a weight that is no number", "0000020010000002002R1012%2x500g", nok(ERROR_0002)},
        {"a product code that is no number", "00000A0010000002002R1012%24500g", nok(ERROR_0001)},
        {"a pre-label that is no number", "00000200100000020X2R1012%24500g", nok(ERROR_0001)},
        {"pieces that are no number", "0000020010000002002R10x2%24500g", nok(ERROR_0010)},
        {"fewer pieces than the product allows", "0000020010000002002R1000%24500g", nok(ERROR_0011)},
        {"heavier than the product allows", "0000020010000002002R1012%60000g", nok(ERROR_0009)},
        {"an unknown product", "0000099990000002002R1012%24500g", nok(ERROR_0006)},
        {"another good box", "0000020010000002002R1012%24000g", ok},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(caixa(c.leitura), c.resposta) << c.nome;
    EXPECT_FALSE(thread->Finished()) << "no reading ends the station";
    EXPECT_FALSE(janela.erro.load());

    // The log of the run, in order: one row per reading.
    QStringList esperado;
    for (const Caso &c : casos)
        esperado << (c.resposta == ok ? kMensagemLoteGerado : c.resposta.mid(5)) + QLatin1Char('|') + QString::fromLatin1(c.leitura);
    EXPECT_EQ(texto(QStringLiteral("SELECT MENSAGEM_ERRO, STRING_PLC FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                   "WHERE ID_PRODUCAO_AUTOMATICA > 10000 ORDER BY ID_PRODUCAO_AUTOMATICA")),
              esperado.join(QLatin1Char('\n')));
    // Which rows name a pre-label: not one that does not exist or is no number.
    EXPECT_EQ(texto(QStringLiteral("SELECT NVL(TO_CHAR(ID_PRE_ETIQUETA), '-') FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                   "WHERE ID_PRODUCAO_AUTOMATICA > 10000 ORDER BY ID_PRODUCAO_AUTOMATICA")),
              QStringLiteral("2001\n2001\n-\n2002\n2002\n2002\n-\n2002\n2002\n2002\n2002\n2002"));

    // Two boxes: entry rows with the net weight (less the box's tare) and
    // the order's item, log rows pointing at them, two labels printed with
    // their numbers.
    EXPECT_EQ(texto(QStringLiteral(
                  "SELECT E.NUMERO_CAIXA, E.QUANTIDADE, E.ID_TABELA_PCP, E.ID_ITEM_TABELA_PCP, E.ID_LINHA_PRODUCAO, "
                  "E.NOME_TERMINAL, E.ORIGEM, A.ID_PRE_ETIQUETA "
                  "FROM KALDO_PCP.LOTE_ENTRADA E JOIN KALDO_PCP.PRODUCAO_AUTOMATICA A ON A.ID_LOTE_ENTRADA = E.ID_LOTE_ENTRADA "
                  "WHERE E.ID_LOTE_ENTRADA > 10000 ORDER BY E.ID_LOTE_ENTRADA")),
              QStringLiteral("00010001001|12|102|1021|3|ESTACAO-DEMO|P|2001\n"
                             "00010002001|12|102|1021|3|ESTACAO-DEMO|P|2002"));
    const QString pesos = texto(QStringLiteral(
        "SELECT E.PESO + E.TARA_TOTAL FROM KALDO_PCP.LOTE_ENTRADA E WHERE E.ID_LOTE_ENTRADA > 10000 ORDER BY 1 DESC"));
    const QStringList brutos = pesos.split(QLatin1Char('\n'));
    ASSERT_EQ(brutos.size(), 2);
    EXPECT_DOUBLE_EQ(std::round(db::strToFloat(brutos[0]) * 1000), 24500) << "net weight plus tare is the gross weight";
    EXPECT_DOUBLE_EQ(std::round(db::strToFloat(brutos[1]) * 1000), 24000);
    ASSERT_TRUE(ate([&] { return impressora.etiquetas.size() == 2; })) << impressora.etiquetas.size();
    EXPECT_TRUE(impressora.etiquetas[0].contains("00010001001")) << impressora.etiquetas[0].constData();
    EXPECT_TRUE(impressora.etiquetas[1].contains("00010002001")) << impressora.etiquetas[1].constData();
    EXPECT_TRUE(janela.log().contains(QStringLiteral("Gerado Numero Caixa:00010001001")));
    // The order resolution's staged list stays as the last resolution
    // left it (committed with it): the last box's order.
    EXPECT_EQ(texto(QStringLiteral("SELECT NUMERO FROM KALDO.CLAUSULA_IN WHERE CHAVE = 9")), QStringLiteral("102"));
}

// A registered box whose label the printer does not take: the controller
// hears "200" for the box and then "400" for its label, and the log keeps
// the box with its entry row and the label failure beside it.
TEST_P(CicloCaixa, ALabelFailureAfterRegistrationAnswers200Then400)
{
    QTcpServer fechada;
    fechada.listen(QHostAddress::LocalHost, 0);
    const quint16 porta = fechada.serverPort();
    fechada.close();   // nothing listens there any more
    inicia(QStringLiteral("tcp://127.0.0.1:%1").arg(porta));

    EXPECT_EQ(caixa("0000020010000002003R1012%24500g", 2),
              QStringLiteral("200: Transação OK400: ") + ERROR_9992);
    EXPECT_EQ(texto(QStringLiteral("SELECT A.MENSAGEM_ERRO, A.ID_PRE_ETIQUETA, E.NUMERO_CAIXA FROM KALDO_PCP.PRODUCAO_AUTOMATICA A "
                                   "JOIN KALDO_PCP.LOTE_ENTRADA E ON E.ID_LOTE_ENTRADA = A.ID_LOTE_ENTRADA "
                                   "WHERE A.ID_PRODUCAO_AUTOMATICA > 10000 ORDER BY A.ID_PRODUCAO_AUTOMATICA")),
              kMensagemLoteGerado + QStringLiteral("|2003|00010001001\n") + ERROR_9992 + QStringLiteral("|2003|00010001001"));
    // The pre-label is used: reading it again is a used box, not a new one.
    EXPECT_EQ(caixa("0000020010000002003R1012%24400g"), QStringLiteral("400: ") + ERROR_0005);
}

// A box number that cannot be made (the company prints the factory code
// and the line has none) rejects the box: nothing of it is registered and
// no label is printed.
TEST_P(CicloCaixa, ABoxWithoutANumberIsRejectedAndNotRegistered)
{
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET CODIGO_FABRICA = NULL WHERE ID_LINHA_PRODUCAO = %1")
             .arg(kLinhaTorfresma));
    Impressora impressora;
    inicia(impressora.alvo());
    EXPECT_EQ(caixa("0000020010000002004R1012%24500g"), QStringLiteral("400: ") + ERROR_9999);
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > 10000")),
              QStringLiteral("0"));
    EXPECT_EQ(texto(QStringLiteral("SELECT MENSAGEM_ERRO, NVL(TO_CHAR(ID_LOTE_ENTRADA), '-') FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                   "WHERE ID_PRODUCAO_AUTOMATICA > 10000")),
              ERROR_9999 + QStringLiteral("|-"));
    EXPECT_TRUE(impressora.etiquetas.isEmpty());
    const QStringList log = janela.log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.startsWith(QStringLiteral("Número da caixa não gerado: ")); }))
        << log.join('\n').toStdString();
    // The pre-label stays free for a box with a number.
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET CODIGO_FABRICA = '001' WHERE ID_LINHA_PRODUCAO = %1").arg(kLinhaTorfresma));
    EXPECT_EQ(caixa("0000020010000002004R1012%24400g"), QStringLiteral("200: Transação OK"));
}

// An export destination that separates lots and collects samples (900 kg
// lots, the first box a sample, two more spread over the lot): the first
// box of the day opens a lot and is set aside as its sample, the next ones
// join the lot and are registered; the lot carries their weight and the
// pre-labels their place in it.
TEST_P(CicloCaixa, LotSeparationSetsTheFirstBoxAsideAndRegistersTheNext)
{
    separacaoLotes(true);
    // Pre-labels printed for the product the boxes hold (the lot figures
    // count the pre-labels of the product).
    exec(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET SEQUENCIAL_PRODUTO = "
                        "(SELECT SEQUENCIAL_PRODUTO FROM KALDO_VEN.PRODUTO WHERE CODIGO_PRODUTO = '2001') "
                        "WHERE ID_PRE_ETIQUETA BETWEEN 2005 AND 2007"));
    Impressora impressora;
    inicia(impressora.alvo());
    EXPECT_EQ(caixa("0000020010000002005R1012%24500g"), QStringLiteral("400: ") + ERROR_0020);
    EXPECT_EQ(caixa("0000020010000002006R1012%24000g"), QStringLiteral("200: Transação OK"));
    EXPECT_EQ(caixa("0000020010000002007R1012%24300g"), QStringLiteral("200: Transação OK"));
    // Net weights: gross less the box's 0.22 kg tare.
    EXPECT_EQ(texto(QStringLiteral("SELECT SEQUENCIA_LOTE, SITUACAO, ROUND(PESO_PRODUZIDO, 3), TOTAL_AMOSTRAS FROM KALDO_PCP.LOTE_SEPARACAO "
                                   "WHERE DATA_LOTE = TRUNC(SYSDATE)")),
              QStringLiteral("1|A|72,14|4"));
    EXPECT_EQ(texto(QStringLiteral("SELECT P.ID_PRE_ETIQUETA, P.SEQUENCIA_ETIQUETA, P.AMOSTRA, ROUND(P.PESO_LIQUIDO, 3) "
                                   "FROM KALDO_PCP.PRE_ETIQUETA P JOIN KALDO_PCP.LOTE_SEPARACAO L ON L.ID_LOTE_SEPARACAO = P.ID_LOTE_SEPARACAO "
                                   "WHERE L.DATA_LOTE = TRUNC(SYSDATE) ORDER BY 2")),
              QStringLiteral("2005|1|S|24,28\n2006|2|N|23,78\n2007|3|N|24,08"));
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > 10000")), QStringLiteral("2"));
}

// Between midnight and the company's day start a box belongs to the day
// before: the boxes of a night shift still fill one lot of that day (and
// only its first is set aside as a sample), although they join it on
// another calendar day.
TEST_P(CicloCaixa, LotSeparationBeforeTheDayStartKeepsTheBoxesInTheLotOfTheDayBefore)
{
    separacaoLotes(true);
    exec(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET SEQUENCIAL_PRODUTO = "
                        "(SELECT SEQUENCIAL_PRODUTO FROM KALDO_VEN.PRODUTO WHERE CODIGO_PRODUTO = '2001') "
                        "WHERE ID_PRE_ETIQUETA BETWEEN 2005 AND 2007"));
    // The day starts at 23:59: the boxes are weighed before it (but in the
    // last minute of a day, when the case is the daytime one above).
    exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETROS SET HORA_INICIO_DIA = TO_DATE('30/12/1899 23:59', 'DD/MM/YYYY HH24:MI')"));
    exec(QStringLiteral("UPDATE KALDO_PCP.TABELA_PCP SET DATA_PROGRAMACAO = DATA_PROGRAMACAO - 1 WHERE ID_TABELA_PCP = 102"));
    Impressora impressora;
    inicia(impressora.alvo());
    EXPECT_EQ(caixa("0000020010000002005R1012%24500g"), QStringLiteral("400: ") + ERROR_0020);
    EXPECT_EQ(caixa("0000020010000002006R1012%24000g"), QStringLiteral("200: Transação OK"));
    EXPECT_EQ(caixa("0000020010000002007R1012%24300g"), QStringLiteral("200: Transação OK"));
    EXPECT_EQ(texto(QStringLiteral("SELECT SEQUENCIA_LOTE, SITUACAO, ROUND(PESO_PRODUZIDO, 3) FROM KALDO_PCP.LOTE_SEPARACAO")),
              QStringLiteral("1|A|72,14"));
    EXPECT_EQ(texto(QStringLiteral("SELECT P.ID_PRE_ETIQUETA, P.SEQUENCIA_ETIQUETA, P.AMOSTRA FROM KALDO_PCP.PRE_ETIQUETA P "
                                   "WHERE P.ID_LOTE_SEPARACAO IS NOT NULL ORDER BY 2")),
              QStringLiteral("2005|1|S\n2006|2|N\n2007|3|N"));
}

KALDO_ON_BOTH_BACKENDS(CicloCaixa);

// Lot rules that refuse a box, through the loop: a pre-label set aside as
// a sample and not yet collected ("ERROR_0018"), and a destination whose
// lot is the whole order refusing the box that would pass the order's
// weight ("ERROR_0021"). Liver of line 3 goes to order 108 and its export
// destination 3 (pre-labels 3001..).
TEST_P(CicloCaixa, LotRulesRefuseTheBoxAndAnswer400)
{
    exec(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET CONTROLE_LOTE_POR_OP = 1, UTILIZA_COLETA_LOTE = 0 "
                        "WHERE ID_DESTINO_ABATE = 3"));
    exec(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET QUANTIDADE_PRODUZIR = 25 WHERE ID_ITEM_TABELA_PCP = 1081"));
    exec(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET AMOSTRA = 'S', DATA_COLETA_AMOSTRA = NULL WHERE ID_PRE_ETIQUETA = 3009"));
    Impressora impressora;
    inicia(impressora.alvo());
    auto leitura = [](int preEtiqueta) {
        return QStringLiteral("000003001%1R1010%10850g").arg(preEtiqueta, 10, 10, QLatin1Char('0')).toLatin1();
    };
    EXPECT_EQ(caixa(leitura(3009)), QStringLiteral("400: ") + ERROR_0018);
    EXPECT_EQ(caixa(leitura(3001)), QStringLiteral("200: Transação OK"));
    EXPECT_EQ(caixa(leitura(3002)), QStringLiteral("200: Transação OK"));
    EXPECT_EQ(caixa(leitura(3003)), QStringLiteral("400: ") + ERROR_0021);
    EXPECT_EQ(texto(QStringLiteral("SELECT MENSAGEM_ERRO, ID_PRE_ETIQUETA FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                   "WHERE ID_PRODUCAO_AUTOMATICA > 10000 ORDER BY ID_PRODUCAO_AUTOMATICA")),
              ERROR_0018 + QStringLiteral("|3009\n") + kMensagemLoteGerado + QStringLiteral("|3001\n") + kMensagemLoteGerado +
                  QStringLiteral("|3002\n") + ERROR_0021 + QStringLiteral("|3003"));
    // The refused box joined no lot; the lot holds the order's two boxes.
    EXPECT_EQ(texto(QStringLiteral("SELECT ID_PRE_ETIQUETA FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_LOTE_SEPARACAO IS NOT NULL "
                                   "AND ID_PRE_ETIQUETA BETWEEN 3001 AND 3020 ORDER BY 1")),
              QStringLiteral("3001\n3002"));
    ASSERT_TRUE(ate([&] { return impressora.etiquetas.size() == 2; }));
}

// A line that prints error labels: a rejected box's label (the line's
// error layout, a template) goes to the workstation's printer with the
// rejection, the reading and the log row's key, before the controller hears
// the answer; a registered box's label follows it.
TEST_P(CicloCaixa, ARejectedBoxPrintsItsErrorLabel)
{
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET IMPRIME_ETIQUETA_ERRO = 1 WHERE ID_LINHA_PRODUCAO = %1")
             .arg(kLinhaTorfresma));
    Impressora impressora;
    inicia(impressora.alvo());
    EXPECT_EQ(caixa("0000020010000099999R1012%24500g"), QStringLiteral("400: ") + ERROR_0004);
    ASSERT_TRUE(ate([&] { return impressora.etiquetas.size() == 1; }))
        << "no error label\n" << janela.log().join(QLatin1Char('\n')).toStdString();
    const QString id = texto(QStringLiteral("SELECT ID_PRODUCAO_AUTOMATICA FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                            "WHERE ID_PRODUCAO_AUTOMATICA > 10000"));
    const QString etiqueta = QString::fromUtf8(impressora.etiquetas.front());
    for (const QString &parte : {QStringLiteral("^FD%1^FS").arg(ERROR_0004),
                                 QStringLiteral("^FDLeitura 0000020010000099999R1012%24500g^FS"),
                                 QStringLiteral("^FD%1^FS").arg(id)})
        EXPECT_TRUE(etiqueta.contains(parte)) << parte.toStdString() << " not in\n" << etiqueta.toStdString();

    EXPECT_EQ(caixa("0000020010000002008R1012%24500g"), QStringLiteral("200: Transação OK"));
    ASSERT_TRUE(ate([&] { return impressora.etiquetas.size() == 2; }));
    EXPECT_TRUE(impressora.etiquetas[1].contains("^FDCOSTELA BOVINA CONGELADA^FS")) << impressora.etiquetas[1].constData();
}
