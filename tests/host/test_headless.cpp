// kaldo --headless: the station without a screen, as servers and end-to-end
// tests run it, on the demo plant of each backend.
#include "support/db_fixture.h"
#include "host/torfresma_headless.h"

#include "db/plant_schema.h"

#include "db/database.h"
#include "db/query.h"
#include "support/pg_cluster.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

namespace {

// Every process these tests start takes its environment from here. A test that needs more settings
// adds them to its own copy, so nothing leaks into the next test.
QProcessEnvironment ambiente()
{
    return kaldo::test::ambienteHeadless();
}

// Runs each TEST_P on the backend that GetParam() names. The base fixture supplies the plant:
// `scratch` gives the URL handed to the station process, and `db` is the test's own connection for
// changing that plant before the station starts.
class Headless : public kaldo::test::DemoPlantTest {
protected:
    // Builds the arguments the runs have in common and puts the test's own after them. The line is
    // left to the caller, and so is the run time: without --seconds the station goes on until it
    // is sent a signal.
    QStringList argumentos(const QStringList &extra) const
    {
        QStringList a{QStringLiteral("--headless"), QStringLiteral("--db"), scratch->url(),
                      QStringLiteral("--station"), QStringLiteral("ESTACAO-DEMO")};
        // The demo registered the lines for the account that created it.
        if (GetParam() == kaldo::test::BackendKind::SQLite)
            a << QStringLiteral("--user") << QStringLiteral("tester");
        return a + extra;
    }
};

// Matches one whole output line and captures what follows the time stamp. "05/03/2024
// 10:20:30:123: Finalizando Processo" gives "Finalizando Processo". The milliseconds follow a
// colon, not a point, and spaces at the end of the message stay in the capture.
const QRegularExpression kLinha(QStringLiteral(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}: (.*)$)"));

// Strips the time stamps from a station's output. A line without one fails the test but does not
// end it, and adds an empty message, so the list keeps one entry for each non-empty line.
QStringList mensagens(const QString &saida)
{
    QStringList m;
    for (const QString &l : saida.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto match = kLinha.match(l);
        EXPECT_TRUE(match.hasMatch()) << l.toStdString();
        m << match.captured(1);
    }
    return m;
}

TEST_P(Headless, PrintsTheStartOfTheLoopAndStopsAfterItsSeconds)
{
    QProcess p;
    p.setProcessEnvironment(ambiente());
    // With --seconds 1 the station has to end by itself. The test sends no signal, and the wait
    // below only limits how long a hung run can last.
    p.start(QStringLiteral(KALDO_BIN), argumentos({QStringLiteral("--line"), QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("1")}));
    ASSERT_TRUE(p.waitForFinished(60000)) << p.errorString().toStdString();
    // The exit code means something only after a normal exit, so a crash is told apart first.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QString erros = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << erros.toStdString();
    // Only the station's own lines: none of Qt's remarks about the platform.
    for (const char *ruido : {"XDG_RUNTIME_DIR", "propagateSizeHints"})
        EXPECT_FALSE(erros.contains(QLatin1String(ruido))) << erros.toStdString();
    const QStringList m = mensagens(QString::fromUtf8(p.readAllStandardOutput()));
    // Two messages at least: first() and last() need a list that is not empty, and the opening and
    // closing messages must be different lines.
    ASSERT_GE(m.size(), 2);
    // The space at the end belongs to the message and is compared too.
    EXPECT_EQ(m.first(), QStringLiteral("Inicio Processo - Execute "));
    EXPECT_EQ(m.last(), QStringLiteral("Finalizando Processo"));
}

TEST_P(Headless, StopsCleanlyOnSigterm)
{
    // Any free port for the Torfresma server: a port another run holds
    // would stop the station at its start.
    db->execute(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = 0 WHERE ID_LINHA_PRODUCAO = 3"));
    QProcess p;
    p.setProcessEnvironment(ambiente());
    // No --seconds here, so the signal is what ends this run.
    p.start(QStringLiteral(KALDO_BIN), argumentos({QStringLiteral("--line"), QStringLiteral("3")}));
    ASSERT_TRUE(p.waitForStarted(10000));
    // Running once the loop's first line is out.
    QString saida;
    // Ends when the text is there, when the process has stopped, or when 60 seconds pass without
    // output. The pieces are gathered in `saida` because one read may end in the middle of a line.
    // The assertion after the loop tells success from the other two endings.
    while (!saida.contains(QStringLiteral("Inicio Processo")) && p.state() == QProcess::Running && p.waitForReadyRead(60000))
        saida += QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_TRUE(saida.contains(QStringLiteral("Inicio Processo"))) << p.readAllStandardError().toStdString();
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // Adds what was written after the loop stopped reading. Only the joined text has whole lines,
    // which mensagens() needs to find each time stamp.
    saida += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(mensagens(saida).last(), QStringLiteral("Finalizando Processo"));
}

TEST_P(Headless, ALineTheUserMayNotRunIsRefused)
{
    QProcess p;
    p.setProcessEnvironment(ambiente());
    p.start(QStringLiteral(KALDO_BIN), argumentos({QStringLiteral("--line"), QStringLiteral("99"), QStringLiteral("--seconds"), QStringLiteral("1")}));
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("production line 99")));
}

// Two stations on one plant read the same pre-labels at the same moment
// (an Aplipack controller that answers both with the same box): each
// pre-label becomes one registered box, the other station records it as
// a box already used.
TEST_P(Headless, TwoStationsReadingTheSameBoxesRegisterEachOnce)
{
    QTcpServer controlador;
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, 0));
    // The server owns these sockets as its children, so the plain pointers hold as long as
    // `controlador` lives.
    std::vector<QTcpSocket *> estacoes;
    // One signal may stand for several waiting connections, hence the inner loop. The handler runs
    // while events are processed, which `espera` below does.
    QObject::connect(&controlador, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = controlador.nextPendingConnection())
            estacoes.push_back(s);
    });
    for (const QString &sql : {
             QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', PORT_AUTOMATIZACAO = %1, "
                            "IMPRIME_ETIQUETA_ERRO = 0 WHERE ID_LINHA_PRODUCAO = 2").arg(controlador.serverPort()),
             QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_SEPARACAO_LOTE = 0"),
             QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = '/dev/null'")})
        db->execute(sql);

    std::vector<std::unique_ptr<QProcess>> processos;
    for (int i = 0; i < 2; ++i) {
        // A QProcess can be neither copied nor moved, so the vector holds pointers to them.
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(ambiente());
        p->start(QStringLiteral(KALDO_BIN), argumentos({QStringLiteral("--line"), QStringLiteral("2")}));
        ASSERT_TRUE(p->waitForStarted(10000));
        processos.push_back(std::move(p));
    }
    // Opens a new query at each call, so that polling sees rows the stations have added since the
    // last one. It returns the first column of the first row, which a COUNT(*) always has.
    auto conta = [&](const QString &sql) {
        kaldo::db::TQuery q;
        q.setSQL(sql);
        q.open();
        return q.fields(0).asInteger();
    };
    // Polls the condition for up to 60 seconds and processes events in between; without them no
    // connection would be accepted. The condition is tested once more at the end, so one that
    // comes true just at the limit still counts.
    auto espera = [&](const std::function<bool()> &cond) {
        QDeadlineTimer limite(60000);
        while (!cond() && !limite.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return cond();
    };
    // No reply goes out before both are connected, or the first boxes would reach one station only
    // and nothing would compete for them.
    ASSERT_TRUE(espera([&]() -> bool { return estacoes.size() == 2; })) << "both stations connect to the controller";

    constexpr int kCaixas = 8;
    for (int i = 0; i < kCaixas; ++i) {
        // For i = 0 this is "xxAP01001-001001010-18.20" and for i = 7 "xxAP01008-001001010-18.20".
        // The digits after AP are the pre-label looked up below as 1001 to 1008.
        const QByteArray resposta = QStringLiteral("xxAP0%1-001001010-18.20").arg(1001 + i).toLatin1();
        // The reply is queued on both sockets before either is flushed, so that it leaves for the
        // two stations as close together as possible.
        for (QTcpSocket *s : estacoes)
            s->write(resposta);
        for (QTcpSocket *s : estacoes)
            s->flush();
        const QString linhas =
            QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRE_ETIQUETA = %1").arg(1001 + i);
        // The next box waits until both stations have a row for this one, so each box is contested
        // by itself.
        EXPECT_TRUE(espera([&]() -> bool { return conta(linhas) >= 2; })) << "box " << i << ": both stations recorded it";
    }
    // Both stations are stopped before the final counts, so no row can be added while they are
    // checked.
    for (auto &p : processos) {
        ::kill(pid_t(p->processId()), SIGTERM);
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }

    for (int i = 0; i < kCaixas; ++i) {
        const int id = 1001 + i;
        // Exactly one: zero would be a box lost between the stations, two a box registered by
        // both.
        EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRE_ETIQUETA = %1 "
                                       "AND MENSAGEM_ERRO = 'Gerado Lote Entrada'").arg(id)), 1) << id;
        kaldo::db::TQuery linhas;
        linhas.setSQL(QStringLiteral("SELECT MENSAGEM_ERRO FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRE_ETIQUETA = %1").arg(id));
        linhas.open();
        QStringList mensagens;
        for (linhas.first(); !linhas.eof(); linhas.next())
            mensagens << linhas.fields(0).asString();
        // The other station's record is a rejection (as a rule "ERROR_0005",
        // the box already used).
        EXPECT_GE(mensagens.size(), 2) << id;
        for (const QString &m : mensagens)
            EXPECT_TRUE(m == QLatin1String("Gerado Lote Entrada") || m.startsWith(QLatin1String("ERROR_")))
                << id << ": " << mensagens.join(QStringLiteral(" | ")).toStdString();
    }
    // Counts the entry rows themselves, not the log. A second entry row that no log message tells
    // of would show here.
    EXPECT_EQ(conta(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > 10000")), kCaixas);
}

// The tests above run once for each backend. Those below are plain TESTs that set up their own
// plant.
KALDO_ON_BOTH_BACKENDS(Headless);

// The plant server restarted while a Torfresma line sends boxes, one of
// them during the restart: the station records every box (registered, or
// its failure once the server is back), registers none twice, and goes on
// with the next boxes (RESTART_AFTER_FAILURE).
TEST(HeadlessOutage, APlantServerRestartMidRunLosesNoBoxAndRegistersNoneTwice)
{
    // The test restarts this server, so it needs one of its own that no other test is connected
    // to.
    kaldo::test::ClusterProprio cluster;
    ASSERT_TRUE(cluster.ok());
    {
        QProcess init;
        init.setProcessEnvironment(ambiente());
        init.start(QStringLiteral(KALDO_BIN), {QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), cluster.url(),
                                               QStringLiteral("--demo")});
        ASSERT_TRUE(init.waitForFinished(120000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
    }
    // On this line the station listens and the test calls it. The listener only finds a free port
    // and is closed again, because the station must open that port itself.
    QTcpServer livre;
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
    const quint16 porta = livre.serverPort();
    livre.close();
    kaldo::db::TDatabase plant(QStringLiteral("Verificacao"));
    plant.setParams({QStringLiteral("SERVER NAME=") + cluster.url()});
    plant.open();
    plant.execute(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = %1, IMPRIME_ETIQUETA_ERRO = 0 "
                                 "WHERE ID_LINHA_PRODUCAO = 3").arg(porta));
    plant.execute(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_SEPARACAO_LOTE = 0"));
    plant.execute(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = '/dev/null'"));
    // Closed before the station starts and opened again after it has ended: a connection held
    // across the restart would be broken by it.
    plant.close();

    QProcess estacao;
    QProcessEnvironment env = ambiente();
    env.insert(QStringLiteral("KALDO_RESTART_AFTER_FAILURE"), QStringLiteral("1"));
    env.insert(QStringLiteral("KALDO_DB_RECOVERY_WAIT_S"), QStringLiteral("30"));
    estacao.setProcessEnvironment(env);
    estacao.start(QStringLiteral(KALDO_BIN), {QStringLiteral("--headless"), QStringLiteral("--db"), cluster.url(),
                                              QStringLiteral("--station"), QStringLiteral("ESTACAO-DEMO"), QStringLiteral("--line"),
                                              QStringLiteral("3")});
    ASSERT_TRUE(estacao.waitForStarted(10000));

    QTcpSocket controlador;
    auto espera = [](const std::function<bool()> &cond, int ms) {
        QDeadlineTimer limite(ms);
        while (!cond() && !limite.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return cond();
    };
    // A box and its answer; a connection the station closed is opened again
    // and the box sent again (the station ignores a box it already took).
    auto caixa = [&](int i) {
        // Box 0 gives "0000020010000002001R1012%24000g": the pre-label is padded to ten digits,
        // and the last number grows by one with each box. That number is joined on after arg(),
        // since a "%" followed by digits in the pattern would look like a placeholder.
        const QByteArray leitura =
            (QStringLiteral("000002001%1R1012%").arg(2001 + i, 10, 10, QLatin1Char('0')) + QString::number(24000 + i) +
             QLatin1Char('g')).toLatin1();
        // A failed connection uses up an attempt as well. With 3 seconds to connect and 5 to be
        // answered, six attempts take about 48 seconds at most.
        for (int tentativa = 0; tentativa < 6; ++tentativa) {
            if (controlador.state() != QAbstractSocket::ConnectedState) {
                // Brings the socket back to the unconnected state, whatever it was doing, since
                // connectToHost() needs it there.
                controlador.abort();
                controlador.connectToHost(QHostAddress::LocalHost, porta);
                if (!espera([&]() -> bool { return controlador.state() == QAbstractSocket::ConnectedState; }, 3000))
                    continue;
            }
            controlador.write(leitura);
            QByteArray resposta;
            // The result is not used, as the text of the answer decides below. Reading comes
            // before the state check, so an answer that arrived just before the station closed the
            // connection still counts.
            espera([&]() -> bool {
                resposta += controlador.readAll();
                return !resposta.isEmpty() || controlador.state() != QAbstractSocket::ConnectedState;
            }, 5000);
            if (!resposta.isEmpty())
                return QString::fromLatin1(resposta);
        }
        // No answer in six attempts. The empty text then fails the caller's comparison.
        return QString();
    };
    constexpr int kCaixas = 8;
    for (int i = 0; i < kCaixas; ++i) {
        if (i == 3) {
            // The server restarts while this box is on its way.
            std::thread reinicio([&] { EXPECT_TRUE(cluster.restart()); });
            // Gives the restart a head start, so that the box is sent while it is under way.
            QThread::msleep(50);
            // The answer is not checked, because both a success and a failure are allowed for this
            // box. The plant's rows are judged at the end instead.
            caixa(i);
            // The restart must be over before the next box, which has to be answered with success
            // again.
            reinicio.join();
            continue;
        }
        const QString resposta = caixa(i);
        EXPECT_EQ(resposta, QStringLiteral("200: Transação OK")) << "box " << i << ": " << resposta.toStdString();
    }
    ::kill(pid_t(estacao.processId()), SIGTERM);
    ASSERT_TRUE(estacao.waitForFinished(120000));

    plant.open();
    for (int i = 0; i < kCaixas; ++i) {
        const int id = 2001 + i;
        // N counts the pre-label's log rows and R those that say it was registered. A box refused
        // once and then registered gives N = 2 and R = 1.
        const kaldo::db::StatementResult r = plant.execute(
            QStringLiteral("SELECT COUNT(*) N, SUM(DECODE(MENSAGEM_ERRO, 'Gerado Lote Entrada', 1, 0)) R "
                           "FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRE_ETIQUETA = %1").arg(id));
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_GE(r.rows[0][0].toInt(), 1) << "pre-label " << id << " is on record";
        EXPECT_LE(r.rows[0][1].toInt(), 1) << "pre-label " << id << " registered once at most";
        // Box 3 may end with R = 0 or 1; the others were answered with success and must have
        // exactly 1.
        if (i != 3)
            EXPECT_EQ(r.rows[0][1].toInt(), 1) << "pre-label " << id << " registered";
    }
    plant.close();
}

// --headless --demo: the line simulators play the demo lines beside the
// station (the Aplipack controller on the demo plant's port 9102, the
// Asuan controller's OPC UA server on 9104), the station reads the first
// demo box of the line it runs, and the simulators stop with it.
TEST(HeadlessDemo, TheLineSimulatorsPlayTheDemoLinesAndStopWithTheStation)
{
    struct Caso {
        const char *linha;
        QString primeira;   // the reading of the line's first demo box, as the station logs it
    };
    // The expected reading is nine digits of product, ten of pre-label, then "R10" and the pieces:
    // 000001002, 0000001001, R10, 10. The text stops at "%", so what follows it in the log is not
    // compared.
    const Caso casos[] = {
        // Aplipack: pre-label AP01001 (key 1001) of product 1002 with 10
        // pieces, whatever its weight.
        {"2", QStringLiteral("Valor Retorno GetValue(PLC) valido: 0000010020000001001R1010%")},
        // Asuan: pre-label 5001 of product 1001 with 12 pieces, spelled
        // from the controller's 32 channels.
        {"1", QStringLiteral("Valor Retorno Balanca: 0000010010000005001R1012%")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.linha);
        // A new directory for each case, so the logs read below cannot be those of the case
        // before. It is declared ahead of the process and therefore outlives it.
        QTemporaryDir pasta;
        QProcessEnvironment env = ambiente();
        env.insert(QStringLiteral("TMPDIR"), pasta.path());
        env.insert(QStringLiteral("KALDO_DEMO_DB"), pasta.filePath(QStringLiteral("demo.db")));
        // An inherited value could place the serial ports elsewhere, and the check for COM2 under
        // `pasta` would then prove nothing.
        env.remove(QStringLiteral("KALDO_SERIAL_DIR"));
        env.remove(QStringLiteral("ClientName"));
        // The demo's dashboard on a free port (8080 by default).
        env.insert(QStringLiteral("KALDO_DEMO_DASHBOARD_LISTEN"), QStringLiteral("127.0.0.1:0"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KALDO_BIN), {QStringLiteral("--headless"), QStringLiteral("--demo"), QStringLiteral("--line"),
                                            QLatin1String(c.linha)});
        ASSERT_TRUE(p.waitForStarted(10000));
        QString saida;
        while (!saida.contains(c.primeira) && p.state() == QProcess::Running && p.waitForReadyRead(60000))
            saida += QString::fromUtf8(p.readAllStandardOutput());
        ASSERT_TRUE(saida.contains(c.primeira)) << saida.toStdString() << p.readAllStandardError().toStdString();
        // The plant dashboard serves the demo plant while the station runs.
        const auto endereco = QRegularExpression(QStringLiteral("the plant dashboard is at http://127\\.0\\.0\\.1:(\\d+)/")).match(saida);
        ASSERT_TRUE(endereco.hasMatch()) << saida.toStdString();
        // The dashboard was given port 0, so its real port is known only from the address the
        // station printed.
        const quint16 portaPainel = quint16(endereco.captured(1).toUInt());
        {
            QTcpSocket painel;
            painel.connectToHost(QHostAddress::LocalHost, portaPainel);
            ASSERT_TRUE(painel.waitForConnected(5000));
            painel.write("GET /api/lines HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray resposta;
            // The answer may come in several pieces, so reading goes on until the body's key has
            // arrived or nothing more comes for 10 seconds.
            while (!resposta.contains("\"lines\"") && painel.waitForReadyRead(10000))
                resposta += painel.readAll();
            EXPECT_TRUE(resposta.startsWith("HTTP/1.1 200")) << resposta.constData();
            EXPECT_TRUE(resposta.contains("\"id\":2")) << resposta.constData();
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // All three simulators must have run and stopped in both cases, whichever line the station
        // itself was running. One that was killed outright would not have "STOPPED" as its last
        // event.
        for (const char *linha : {"aplipack", "torfresma", "reader"}) {
            SCOPED_TRACE(linha);
            QFile log(pasta.filePath(QStringLiteral("kaldo-demo-linesim-%1.log").arg(QLatin1String(linha))));
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            const QStringList eventos = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_FALSE(eventos.isEmpty());
            EXPECT_TRUE(eventos.last().startsWith(QStringLiteral("STOPPED "))) << eventos.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(pasta.filePath(QStringLiteral("kaldo-demo-serial/COM2")))) << "the reader's port is gone";
        // The Asuan controller served its first box and is gone: nothing
        // listens on its port any more.
        QFile asuan(pasta.filePath(QStringLiteral("kaldo-demo-asuan.log")));
        ASSERT_TRUE(asuan.open(QIODevice::ReadOnly));
        const QByteArray eventos = asuan.readAll();
        EXPECT_TRUE(eventos.contains("READY opc.tcp://127.0.0.1:9104")) << eventos.constData();
        if (QLatin1String(c.linha) == QLatin1String("1")) {
            EXPECT_TRUE(eventos.contains("BOX 1 0000010010000005001R1012%")) << eventos.constData();
        }
        // A refusal and a timeout both count as nobody listening. The port is fixed, and the next
        // case needs it free for its own controller.
        QTcpSocket sonda;
        sonda.connectToHost(QHostAddress::LocalHost, 9104);
        EXPECT_FALSE(sonda.waitForConnected(2000)) << "the Asuan controller still serves";
        QTcpSocket sondaPainel;
        sondaPainel.connectToHost(QHostAddress::LocalHost, portaPainel);
        EXPECT_FALSE(sondaPainel.waitForConnected(2000)) << "the dashboard still serves";
    }
}

}  // namespace
