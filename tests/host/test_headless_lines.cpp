// kaldo --headless on the demo plant's lines whose devices the station
// serves itself, played by the line simulator box by box: the label reader
// and serial scale of line 4 (pseudo-terminals), and the Aplipack controller
// of line 2 (loopback TCP). Every box of the script ends registered (entry
// row, log row and its label on the network printer) or rejected with its
// coded error row, and none twice.
#include "support/db_fixture.h"
#include "support/label_printer.h"
#include "support/linesim.h"
#include "support/query_text.h"

#include "db/formats.h"
#include "db/query.h"
#include "production/error_codes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

using kaldo::test::Impressora;
using kaldo::test::LineSim;
using kaldo::test::texto;
using namespace kaldo::production;   // the error codes

bool ate(const std::function<bool()> &cond, int ms = 60000)
{
    QDeadlineTimer limite(ms);
    while (!cond()) {
        if (limite.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One box of a script and what the station must make of it: the log row's
// message ("Gerado Lote Entrada" for a registered box).
struct Caixa {
    const char *linhaScript;
    QString mensagem;
};

const QString kRegistrada = kaldo::production::kMensagemLoteGerado;

// The Aplipack controller played by the test: it listens on loopback and
// writes to the station's newest call.
class ControladorAplipack : public QTcpServer {
public:
    ControladorAplipack()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                conexao = s;
                ++chamadas;
            }
        });
    }
    // Line 2 of the demo plant calls it.
    QString linhaDois() const
    {
        return QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', PORT_AUTOMATIZACAO = %1 "
                              "WHERE ID_LINHA_PRODUCAO = 2")
            .arg(serverPort());
    }
    QPointer<QTcpSocket> conexao;   // the station's newest call
    int chamadas = 0;
};

class HeadlessLines : public kaldo::test::DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        ASSERT_TRUE(impressora.isListening());
        // Boxes of these lines go to the home market (no separation lots);
        // error labels need a CUPS queue, box labels go to the printer.
        exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET IMPRIME_ETIQUETA_ERRO = 0"));
        exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = '%1' WHERE ESTACAO = 'ESTACAO-DEMO'")
                 .arg(impressora.alvo()));
    }
    void TearDown() override
    {
        if (estacao.state() != QProcess::NotRunning) {
            estacao.kill();
            estacao.waitForFinished(10000);
        }
        DemoPlantTest::TearDown();
    }

    void exec(const QString &sql) { db->execute(sql); }
    int linhasDoLog() { return texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRODUCAO_AUTOMATICA > 10000")).toInt(); }

    // The script of the boxes, in the simulator's format.
    QString script(const std::vector<Caixa> &caixas)
    {
        QFile f(pasta.filePath(QStringLiteral("caixas.txt")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const Caixa &c : caixas)
            f.write(QByteArray(c.linhaScript) + '\n');
        return f.fileName();
    }

    void iniciaEstacao(int linha, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *key : {"KALDO_SERVER_NAME", "KALDO_USER_NAME", "KALDO_PASSWORD", "KALDO_ROLE_PASSWORD", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(key));
        env.insert(QStringLiteral("KALDO_CONFIG"), pasta.filePath(QStringLiteral("nenhum.ini")));
        env.insert(QStringLiteral("TMPDIR"), pasta.path());
        env.insert(extra);
        estacao.setProcessEnvironment(env);
        estacao.setProcessChannelMode(QProcess::MergedChannels);
        QStringList a{QStringLiteral("--headless"), QStringLiteral("--db"), scratch->url(), QStringLiteral("--station"),
                      QStringLiteral("ESTACAO-DEMO"), QStringLiteral("--line"), QString::number(linha)};
        if (GetParam() == kaldo::test::BackendKind::SQLite)
            a << QStringLiteral("--user") << QStringLiteral("tester");
        estacao.start(QStringLiteral(KALDO_BIN), a);
        ASSERT_TRUE(estacao.waitForStarted(10000));
    }
    // The station's output so far, for failure messages.
    std::string saida()
    {
        saidaEstacao += QString::fromUtf8(estacao.readAll());
        return saidaEstacao.right(4000).toStdString();
    }

    // Cycles the station has begun (each empties the scale's text, so a
    // box released now is weighed with its own weight).
    int prontaParaLer()
    {
        saidaEstacao += QString::fromUtf8(estacao.readAll());
        return int(saidaEstacao.count(QStringLiteral(": ZeraVariaveisThread\n")));
    }

    // Releases the boxes one by one, each once the station has recorded
    // the one before and waits for the next.
    void jogaCaixas(LineSim &sim, const std::vector<Caixa> &caixas)
    {
        for (size_t i = 0; i < caixas.size(); ++i) {
            ASSERT_TRUE(ate([&] { return prontaParaLer() > int(i) || estacao.state() == QProcess::NotRunning; })) << saida();
            ASSERT_TRUE(sim.step()) << sim.output().toStdString();
            ASSERT_TRUE(ate([&] { return linhasDoLog() > int(i) || estacao.state() == QProcess::NotRunning; }))
                << "box " << i << " (" << caixas[i].linhaScript << ") was not recorded\n" << saida() << "\n"
                << sim.output().toStdString();
            ASSERT_EQ(estacao.state(), QProcess::Running) << saida();
        }
        sim.closeInput();
        EXPECT_EQ(sim.waitExit(), 0) << sim.output().toStdString();
    }
    void paraEstacao()
    {
        ::kill(pid_t(estacao.processId()), SIGTERM);
        ASSERT_TRUE(estacao.waitForFinished(60000));
        EXPECT_EQ(estacao.exitCode(), 0) << saida();
    }

    // What the plant holds of the run, checked against the script: one log
    // row per box with its message, and for every registered box its entry
    // row and its label, whose number and net weight are the entry row's.
    void confereRegistro(const std::vector<Caixa> &caixas, const QString &idTabelaPcp, int linha)
    {
        QStringList esperado;
        int registradas = 0;
        for (const Caixa &c : caixas) {
            esperado << c.mensagem;
            registradas += c.mensagem == kRegistrada;
        }
        EXPECT_EQ(texto(QStringLiteral("SELECT MENSAGEM_ERRO FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRODUCAO_AUTOMATICA > 10000 "
                                       "ORDER BY ID_PRODUCAO_AUTOMATICA")).toStdString(),
                  esperado.join(QLatin1Char('\n')).toStdString())
            << saida();
        // No pre-label registered twice.
        EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM (SELECT ID_PRE_ETIQUETA FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                       "WHERE MENSAGEM_ERRO = 'Gerado Lote Entrada' GROUP BY ID_PRE_ETIQUETA HAVING COUNT(*) > 1) X")),
                  QStringLiteral("0"));

        kaldo::db::TQuery entradas;
        entradas.setSQL(QStringLiteral(
            "SELECT E.NUMERO_CAIXA, E.PESO, E.ID_TABELA_PCP, E.ID_LINHA_PRODUCAO, E.NOME_TERMINAL, P.CODIGO_PRODUTO "
            "FROM KALDO_PCP.LOTE_ENTRADA E JOIN KALDO_PCP.PRODUCAO_AUTOMATICA A ON A.ID_LOTE_ENTRADA = E.ID_LOTE_ENTRADA "
            "JOIN KALDO_PCP.ITEM_TABELA_PCP I ON I.ID_ITEM_TABELA_PCP = E.ID_ITEM_TABELA_PCP "
            "JOIN KALDO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO "
            "WHERE A.MENSAGEM_ERRO = 'Gerado Lote Entrada' AND E.ID_LOTE_ENTRADA > 10000 ORDER BY E.ID_LOTE_ENTRADA"));
        entradas.open();
        ASSERT_TRUE(ate([&] { return impressora.etiquetas.size() >= registradas; }, 10000))
            << impressora.etiquetas.size() << " labels for " << registradas << " boxes";
        EXPECT_EQ(impressora.etiquetas.size(), registradas);
        int n = 0;
        for (entradas.first(); !entradas.eof(); entradas.next(), ++n) {
            const QString numero = entradas.fieldByName(QStringLiteral("NUMERO_CAIXA")).asString();
            SCOPED_TRACE(numero.toStdString());
            EXPECT_EQ(entradas.fieldByName(QStringLiteral("ID_TABELA_PCP")).asString(), idTabelaPcp);
            EXPECT_EQ(entradas.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger(), linha);
            EXPECT_EQ(entradas.fieldByName(QStringLiteral("NOME_TERMINAL")).asString(), QStringLiteral("ESTACAO-DEMO"));
            if (n >= impressora.etiquetas.size())
                continue;
            // The box's label (ZPL of the demo layout): its number in the
            // bar code, its product and its net weight as registered.
            const QString etiqueta = QString::fromUtf8(impressora.etiquetas[n]);
            const QString peso = QString::number(entradas.fieldByName(QStringLiteral("PESO")).asFloat(), 'f', 3)
                                     .replace(QLatin1Char('.'), QLatin1Char(','));
            for (const QString &parte : {QStringLiteral("^FD%1^FS").arg(numero),
                                         QStringLiteral("Produto %1 ").arg(entradas.fieldByName(QStringLiteral("CODIGO_PRODUTO")).asString()),
                                         QStringLiteral("Peso liquido %1 kg").arg(peso)})
                EXPECT_TRUE(etiqueta.contains(parte)) << parte.toStdString() << " not in\n" << etiqueta.toStdString();
        }
        EXPECT_EQ(n, registradas);
    }

    // Line 4's boxes through its label reader on COM2 and scale on COM3
    // (the simulator, one box at a time), the station started and stopped.
    void rodaLinhaLeitor(const std::vector<Caixa> &caixas)
    {
        const QString serial = pasta.filePath(QStringLiteral("serial"));
        ASSERT_TRUE(QDir().mkpath(serial));
        LineSim sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--serial-dir"), serial, QStringLiteral("--reader"), QStringLiteral("COM2"),
                               QStringLiteral("--scale"), QStringLiteral("COM3"), QStringLiteral("--script"), script(caixas),
                               QStringLiteral("--step"), QStringLiteral("--interval"), QStringLiteral("0")}))
            << sim.output().toStdString();
        ASSERT_TRUE(sim.waitReady()) << sim.output().toStdString();
        QProcessEnvironment env;
        env.insert(QStringLiteral("KALDO_SERIAL_DIR"), serial);
        iniciaEstacao(4, env);
        ASSERT_TRUE(sim.waitFor(QStringLiteral("CONNECTED"), 2)) << sim.output().toStdString() << saida();
        jogaCaixas(sim, caixas);
        paraEstacao();
    }

    QTemporaryDir pasta;
    Impressora impressora;
    QProcess estacao;
    QString saidaEstacao;
};

// Line 4: the workstation's label reader on COM2 and its scale on COM3.
// The weighing window is shortened: a box without a weight waits for all
// of it.
TEST_P(HeadlessLines, ReaderAndScaleLineRegistersAndRejectsBoxes)
{
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET TIMEOUT_PESAGEM = 1500 WHERE ID_LINHA_PRODUCAO = 4"));
    // A pre-label the laboratory marked as a sample and has not collected.
    exec(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET AMOSTRA = 'S' WHERE ID_PRE_ETIQUETA = 4009"));
    // Liver (3001) goes to the line's generic order 103; pre-labels 4001,
    // 4003, 4004, 4006 and 4007 are printed for it.
    // The scale goes on sending a box's weight until the next label: a
    // silent scale shows on the first box, before any weight was sent.
    const std::vector<Caixa> caixas{
        {"3001 4003 10 10.90 silence", ERROR_0002},
        {"3001 4001 10 10.85", kRegistrada},
        {"3001 4001 10 10.80", ERROR_0005},
        {"3001 4099 10 10.80", ERROR_0004},
        {"1002 4004 10 20.80", ERROR_0006},
        {"3001 4004 10 10.70 unstable garbage", kRegistrada},
        {"3001 4006 10 35.00", ERROR_0009},
        {"3001 4009 10 10.80", ERROR_0018},
        {"3001 4007 10 10.95 repeat", kRegistrada},
    };
    ASSERT_NO_FATAL_FAILURE(rodaLinhaLeitor(caixas));
    confereRegistro(caixas, QStringLiteral("103"), 4);
}

// Hamburger (4001) is sold at its standard weight of 12 kg: a box weighed
// within its band is registered at 12 kg, and one below T2 (11.700 kg)
// is told at once in the monitoring log; one exactly on T2 is not.
TEST_P(HeadlessLines, AStandardWeightBoxBelowT2IsRegisteredAndToldAtOnce)
{
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET TIMEOUT_PESAGEM = 1500 WHERE ID_LINHA_PRODUCAO = 4"));
    // Gross weights; the box's tare on this line is 0.625 kg.
    const std::vector<Caixa> caixas{
        {"4001 4002 10 12.275", kRegistrada},   // 11.650 net
        {"4001 4005 10 12.325", kRegistrada},   // 11.700 net: on T2
    };
    ASSERT_NO_FATAL_FAILURE(rodaLinhaLeitor(caixas));
    const auto valores = [this](const char *coluna) {
        QStringList v;
        for (const QString &t : texto(QStringLiteral("SELECT %1 FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > 10000 "
                                                     "ORDER BY ID_LOTE_ENTRADA").arg(QLatin1String(coluna)))
                                    .split(QLatin1Char('\n')))
            v << QString::number(QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), 'f', 3);
        return v.join(QLatin1Char(' '));
    };
    EXPECT_EQ(valores("PESO"), QStringLiteral("12.000 12.000"));
    EXPECT_EQ(valores("PESO_PADRAO_REAL"), QStringLiteral("11.650 11.700"));
    const QString numero = texto(QStringLiteral("SELECT MIN(NUMERO_CAIXA) FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > 10000"));
    const QString out = QString::fromStdString(saida());
    const QString aviso = QString::fromUtf8("ATENÇÃO! Caixa abaixo de T2: caixa %1, produto 4001, pesada 11,650 kg, "
                                            "T2 = Qn - 2 TNE = 11,700 kg (Qn 12,000 kg, TNE 0,150 kg)").arg(numero);
    // In the monitoring log and in the module's log.
    EXPECT_EQ(saidaEstacao.count(aviso), 2) << out.toStdString();
    EXPECT_EQ(saidaEstacao.count(QString::fromUtf8("ATENÇÃO! Caixa abaixo de T2")), 2) << out.toStdString();
}

// Line 2: the Aplipack controller the station calls, with the pre-labels'
// identifiers; its generic order 101 takes contrafile (1002) and picanha
// (1001).
TEST_P(HeadlessLines, AplipackLineRegistersAndRejectsBoxes)
{
    const std::vector<Caixa> caixas{
        {"1002 AP01001 10 16.75", kRegistrada},
        {"1002 AP01001 10 16.80", ERROR_0005},
        {"1001 AP01003 10 18.80 split", kRegistrada},
        {"1002 AP09999 10 16.70", ERROR_0004},
        {"1002 AP01004 10 19.70 noread", ERROR_0023},
        {"2001 AP01005 10 17.90", ERROR_0006},
        {"1002 AP01004 10 60.00", ERROR_0009},
        {"1002 AP01007 10 15.80 repeat", kRegistrada},
    };
    LineSim sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--aplipack-port"), QStringLiteral("0"), QStringLiteral("--script"), script(caixas),
                           QStringLiteral("--step"), QStringLiteral("--interval"), QStringLiteral("0")}))
        << sim.output().toStdString();
    ASSERT_TRUE(sim.waitReady()) << sim.output().toStdString();
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', PORT_AUTOMATIZACAO = %1 "
                        "WHERE ID_LINHA_PRODUCAO = 2")
             .arg(sim.readyPort(QStringLiteral("aplipack"))));
    iniciaEstacao(2);
    ASSERT_TRUE(sim.waitFor(QStringLiteral("CONNECTED"), 1)) << sim.output().toStdString() << saida();
    jogaCaixas(sim, caixas);
    paraEstacao();
    confereRegistro(caixas, QStringLiteral("101"), 2);
}

// Line 2 with the test's own Aplipack controller: replies the controller
// garbles, each followed by a good one. A reply that is a reply but holds
// nonsense is refused with its rejection row; what is no reply at all (an
// empty line, a line past the bound, junk without line ends) is dropped
// with a log line; in every case the station goes on and registers the
// next good reply.
TEST_P(HeadlessLines, AplipackRepliesWithNonsenseAreRefusedAndTheNextIsRegistered)
{
    struct Caso {
        const char *nome;
        QByteArray malformada;
        QString mensagem;     // its row; empty: none
        QString noLog;        // what the station's output says of it
        QByteArray seguinte;  // the good reply after it
        bool novaConexao = false;   // sent on a new connection, without line ends
    };
    const QByteArray lixoBinario("\xff\xfe" "JUNK\x00\x01\x80" "-" "\x90\x91\x92\x93\x94\x95" "\x00\x00\x00" "-" "\x1b\x1b\x1b\x1b\x1b", 25);
    const std::vector<Caso> casos{
        {"letters where the weight stands", "00AP01001-001002010-ZZ.ZZ\r\n", ERROR_0002, {}, "00AP01001-001002010-16.75\r\n"},
        {"an empty line", "\r\n", {}, {}, "00AP01003-001002010-16.80\r\n"},
        {"a 100 KB line", QByteArray(100 * 1024, '9') + "\r\n", {}, QStringLiteral("mensagem de 102400 caracteres descartada"),
         "00AP01004-001002010-16.70\r\n"},
        {"binary junk", lixoBinario + "\r\n", ERROR_0001, {}, "00AP01006-001002010-16.65\r\n"},
        {"1 MB without a line end", QByteArray(1 << 20, 'Z') + "\r\n", {}, QStringLiteral("mensagem de 1048576 caracteres descartada"),
         "00AP01007-001002010-16.60\r\n"},
        {"1 MB without any line end on a new connection", QByteArray(1 << 20, 'Z'), {},
         QStringLiteral("o controlador enviou texto sem mensagem reconhecível"), "00AP01008-001002010-16.55", true},
    };
    ControladorAplipack controlador;
    ASSERT_TRUE(controlador.isListening());
    exec(controlador.linhaDois());
    QPointer<QTcpSocket> &conexao = controlador.conexao;
    int &chamadas = controlador.chamadas;
    iniciaEstacao(2);
    ASSERT_TRUE(ate([&] { return chamadas == 1 && prontaParaLer() >= 1; })) << saida();
    auto envia = [&](const QByteArray &bytes) {
        ASSERT_TRUE(conexao && conexao->state() == QAbstractSocket::ConnectedState) << saida();
        conexao->write(bytes);
        ASSERT_TRUE(ate([&] { return !conexao || conexao->bytesToWrite() == 0; })) << saida();
    };

    std::vector<Caixa> esperadas;
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.novaConexao) {
            const int antes = chamadas;
            conexao->disconnectFromHost();
            ASSERT_TRUE(ate([&] { return chamadas == antes + 1; })) << "the station calls again\n" << saida();
            envia(c.malformada);
            ASSERT_TRUE(ate([&] { return chamadas == antes + 2; })) << "the station calls again after junk\n" << saida();
        } else {
            envia(c.malformada);
        }
        if (!c.mensagem.isEmpty())
            esperadas.push_back({c.nome, c.mensagem});
        envia(c.seguinte);
        esperadas.push_back({c.seguinte.constData(), kRegistrada});
        ASSERT_TRUE(ate([&] { return linhasDoLog() >= int(esperadas.size()) || estacao.state() != QProcess::Running; }))
            << saida();
        ASSERT_EQ(estacao.state(), QProcess::Running) << saida();
        if (!c.noLog.isEmpty()) {
            EXPECT_TRUE(ate([&] {
                saida();
                return saidaEstacao.contains(c.noLog);
            })) << c.noLog.toStdString() << " not in\n" << saida();
        }
    }
    paraEstacao();
    confereRegistro(esperadas, QStringLiteral("101"), 2);
    // The refused replies' rows name no pre-label: their positions hold none.
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRODUCAO_AUTOMATICA > 10000 "
                                   "AND MENSAGEM_ERRO <> 'Gerado Lote Entrada' AND ID_PRE_ETIQUETA IS NOT NULL")),
              QStringLiteral("0"));
}

// The reader thread is handed over to a fresh one every second while the
// Aplipack controller sends its replies, each as a hand-over begins: the
// station keeps the controller's connection across the hand-over (the
// controller is called once), so no reply sent meanwhile is lost.
TEST_P(HeadlessLines, AplipackRepliesSentWhileTheThreadIsHandedOverAreRegistered)
{
    ControladorAplipack controlador;
    ASSERT_TRUE(controlador.isListening());
    exec(controlador.linhaDois());
    QPointer<QTcpSocket> &conexao = controlador.conexao;
    int &chamadas = controlador.chamadas;
    QProcessEnvironment env;
    env.insert(QStringLiteral("KALDO_THREAD_RESTART_INTERVAL_S"), QStringLiteral("1"));
    iniciaEstacao(2, env);
    ASSERT_TRUE(ate([&] { return chamadas == 1; })) << saida();
    auto reinicios = [&] {
        saida();
        return int(saidaEstacao.count(QStringLiteral(": Reiniciando Processo\n")));
    };
    std::vector<Caixa> esperadas;
    const char *const respostas[] = {"00AP01001-001002010-16.75", "00AP01003-001002010-16.80", "00AP01004-001002010-16.70",
                                     "00AP01006-001002010-16.65", "00AP01007-001002010-16.60"};
    for (const char *resposta : respostas) {
        SCOPED_TRACE(resposta);
        const int antes = reinicios();
        ASSERT_TRUE(ate([&] { return reinicios() > antes || estacao.state() != QProcess::Running; })) << saida();
        ASSERT_TRUE(conexao && conexao->state() == QAbstractSocket::ConnectedState) << saida();
        conexao->write(resposta);
        esperadas.push_back({resposta, kRegistrada});
        ASSERT_TRUE(ate([&] { return linhasDoLog() >= int(esperadas.size()) || estacao.state() != QProcess::Running; }))
            << "the reply sent at the hand-over was not registered\n" << saida();
    }
    EXPECT_GE(reinicios(), int(std::size(respostas)));
    EXPECT_EQ(chamadas, 1) << "the controller's connection was closed at a hand-over\n" << saida();
    paraEstacao();
    confereRegistro(esperadas, QStringLiteral("101"), 2);
}

// A device the station cannot set up (the workstation's label reader is not
// there): the station does not run, and the program ends with a failure
// status and the message naming the device and what to check as its last
// line.
TEST_P(HeadlessLines, ADeviceThatCannotBeSetUpStopsTheStationWithItsMessage)
{
    const QString serial = pasta.filePath(QStringLiteral("sem-portas"));
    ASSERT_TRUE(QDir().mkpath(serial));
    QProcessEnvironment env;
    env.insert(QStringLiteral("KALDO_SERIAL_DIR"), serial);
    iniciaEstacao(4, env);
    ASSERT_TRUE(estacao.waitForFinished(60000)) << saida();
    EXPECT_NE(estacao.exitCode(), 0);
    saida();
    const QStringList linhas = saidaEstacao.trimmed().split(QLatin1Char('\n'));
    EXPECT_EQ(linhas.last().toStdString(),
              QStringLiteral("kaldo --headless: Leitor de etiquetas da estação \"ESTACAO-DEMO\": a porta \"COM2\" não abriu. "
                             "Verifique PORTA_LEITOR da estação, se o leitor está conectado e se outro programa usa a porta.")
                  .toStdString());
    EXPECT_FALSE(saidaEstacao.contains(QStringLiteral("Inicio Processo - Execute"))) << "the station did not run";
    EXPECT_EQ(linhasDoLog(), 0);
}

KALDO_ON_BOTH_BACKENDS(HeadlessLines);

}  // namespace
