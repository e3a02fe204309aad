// The reader thread's device reading against real devices: the label reader
// and the scale on socat pseudo-terminals, the Aplipack and Torfresma
// controllers over TCP on loopback, the demo plant on both backends; then
// the same reading against the line simulator (kaldo-linesim) playing the
// demo plant's workstations and lines from scripts with faults.
#include "db/query.h"
#include "devices/leitura.h"
#include "devices/rotinas.h"
#include "production/error_codes.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"
#include "support/db_fixture.h"
#include "support/janela_estacao.h"
#include "support/linesim.h"
#include "support/pty_pair.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <thread>

using namespace kaldo;
using namespace kaldo::production;

namespace {

// Serves the main thread's events until the condition holds, for at most 60 s. It has to run on
// the main thread, because the test's own sockets and servers live there and make progress just
// while events are processed. The condition is tried first, so one that already holds returns at
// once.
bool ate(const std::function<bool()> &cond)
{
    QDeadlineTimer limite(60000);
    while (!cond()) {
        if (limite.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The window as the thread sees it, with the station's statements.
class Janela : public teste::JanelaEstacao {
public:
    // The station name selects the rows of PARAMETRO_BALANCA that the thread sets its devices up
    // from; tests of the demo workstations replace it before calling cria.
    Janela() { nomeEstacao = QStringLiteral("EST-TESTE"); }
};
using teste::Vista;

// The thread's reading routine, called from a thread of the test's own
// while the main thread serves the devices.
class Leitor : public TThreadLeitura {
public:
    using TThreadLeitura::TThreadLeitura;
    // The bare routine, for callers that must not process events while it runs or that want to
    // terminate it in the middle of its wait.
    QString leituraCrua() { return LeituraDispositivo(); }
    struct Resultado {
        QString leitura, erro;
    };
    // The reading runs on a worker while this thread keeps serving events, since a test device on
    // this thread could not send anything if it blocked. vERRO is copied on the worker right after
    // the reading, so text and error belong together. An exception of the reading comes out of
    // get().
    Resultado le()
    {
        auto f = std::async(std::launch::async, [this] {
            Resultado r;
            r.leitura = LeituraDispositivo();
            r.erro = vERRO;
            return r;
        });
        EXPECT_TRUE(ate([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return f.get();
    }
    // The reading, or nothing when none comes within `ms` (the wait is then
    // ended by Terminate: the thread reads no more).
    std::optional<Resultado> leAte(int ms)
    {
        auto f = std::async(std::launch::async, [this] {
            Resultado r;
            r.leitura = LeituraDispositivo();
            r.erro = vERRO;
            return r;
        });
        QDeadlineTimer limite(ms);
        while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready && !limite.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more after the loop, so a reading that finished just as the time ran out is
        // still returned and not thrown away.
        if (f.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            return f.get();
        Terminate();
        // The worker uses this object, so its end is awaited before returning, and its result is
        // dropped. After this path the Leitor is of no use for another reading.
        ate([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        f.get();
        return std::nullopt;
    }
};

class LeituraDispositivo : public test::DemoPlantTest {
protected:
    // The base comes first because exec needs its database. The folder for the serial ports is set
    // before a test builds a Leitor, which opens its ports while it is constructed. Warnings go
    // into avisos, so a test can demand that there were none. Pre-label 456 carries the identifier
    // ABC1234, which is how an Aplipack reply with that identifier becomes 0000000456 in a
    // reading.
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        qputenv("KALDO_SERIAL_DIR", portas.path().toUtf8());
        qputenv("TMPDIR", temporaria.path().toUtf8());
        anterior = devices::setAvisoDispositivo([this](const QString &t) { avisos << t; });
        exec(QStringLiteral("INSERT INTO KALDO_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, SEQUENCIAL_PRODUTO, ID_LINHA_PRODUCAO, ID_ALFA) "
                            "VALUES (456, 1, 2, 'ABC1234')"));
    }
    // The threads go first, while the window, the database and the port folder they use still
    // exist. The warning handler holds a pointer to this fixture, so the earlier one is put back
    // before the fixture is destroyed.
    void TearDown() override
    {
        for (auto &t : threads) {
            t->DesconectarThread();
            t.reset();
        }
        QApplication::processEvents();
        devices::setAvisoDispositivo(anterior);
        qunsetenv("KALDO_SERIAL_DIR");
        qunsetenv("TMPDIR");
        DemoPlantTest::TearDown();
    }
    void exec(const QString &sql)
    {
        db::TQuery q;
        q.setSQL(sql);
        q.execSQL();
    }
    // Workstation EST-TESTE: its reader on COM2 ("<" label ">"), its
    // default scale item a serial scale on COM3 (STX weight ETX); line 4
    // weighs for 1.5 s.
    void estacaoSerial()
    {
        // Start code 2, end code 3, length 6, weight from position 2 and three decimals: from STX
        // E012345 ETX the parser takes 012345, which is 12.345 kg and appears in a reading as
        // 12345g.
        exec(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, PORTA, "
                            "BITS_SEGUNDOS, BITS_DADOS, BITS_PARADA, PARIDADE, CONTROLE_FLUXO, INICIO_STRING, FIM_STRING, "
                            "TAMANHO_STRING, POSICOES_PESO, NUMERO_DECIMAIS, SLEEP, PORTA_LEITOR, BITS_SEGUNDOS_LEITOR, "
                            "BITS_DADOS_LEITOR, BITS_PARADA_LEITOR, PARIDADE_LEITOR, CONTROLE_FLUXO_LEITOR, "
                            "STRING_INICIO_LEITOR, STRING_FIM_LEITOR) VALUES (500, 1, 'EST-TESTE', 'COM3', 9600, 8, 1, "
                            "'NENHUM', 'NENHUM', 2, 3, 6, 2, 3, 0, 'COM2', 9600, 8, 1, 'NENHUM', 'NENHUM', '<', '>')"));
        // The item refers to parameter row 500 and is marked PADRAO, which makes it the scale the
        // station sets up. Tests that need another kind of scale update this item.
        exec(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, ID_PARAMETRO_BALANCA, "
                            "ID_BALANCA, PADRAO, PORTA, COMUNICACAO) VALUES (500, 500, 100, 1, 'COM3', 'S')"));
        exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET TIMEOUT_PESAGEM = 1500 WHERE ID_LINHA_PRODUCAO = 4"));
    }
    // The pseudo-terminals of EST-TESTE's reader (COM2) and scale (COM3)
    // and its rows (estacaoSerial).
    void portasSeriais()
    {
        leitorPty.emplace(portas.path(), QStringLiteral("COM2"));
        balancaPty.emplace(portas.path(), QStringLiteral("COM3"));
        ASSERT_TRUE(leitorPty->pronto() && balancaPty->pronto());
        estacaoSerial();
    }
    // Fixes the line and its conveyor in the window first, as the constructor reads them to choose
    // the devices; a device that cannot be set up makes it throw. The returned reference stays
    // good when more threads are added, since the vector moves pointers and not the objects.
    Leitor &cria(int linha, const QString &esteira)
    {
        janela.linhaFixa(linha, esteira);
        threads.push_back(std::make_shared<Leitor>(std::make_unique<Vista>(janela), nullptr));
        // A short wait between looks for a reading keeps the tests quick.
        threads.back()->esperaLeitura = std::chrono::milliseconds(200);
        return *threads.back();
    }

    QTemporaryDir portas, temporaria;
    QStringList avisos;
    devices::TAvisoDispositivo anterior;
    // Declared before threads, so it outlives them: each Leitor holds a Vista of this window.
    Janela janela;
    std::vector<std::shared_ptr<Leitor>> threads;
    std::optional<test::PtyPair> leitorPty, balancaPty;
};

// A null leitura means the label itself is expected back, without a weight. When balancaEnvia is
// false the scale sends nothing for that row.
struct CasoSerial {
    const char *nome;
    QByteArray etiqueta;
    bool balancaEnvia;
    QString leitura;
    QString erro;
};

}  // namespace

TEST_P(LeituraDispositivo, leitorEBalancaSeriais)
{
    ASSERT_NO_FATAL_FAILURE(portasSeriais());
    test::PtyPair &leitor = *leitorPty, &balanca = *balancaPty;
    Leitor &t = cria(4, QStringLiteral("Serial"));
    ASSERT_TRUE(avisos.isEmpty()) << avisos.join(QLatin1Char('|')).toStdString();

    // A label has 25 characters: product in 9, pre-label in 10, then six more. In 000000001
    // 0000000006 12 03% the pre-label is 6; the zeroed row has 0000000000 there and the missing
    // one 0000009999. A label of 24 or 26 characters gives the zeroed reading, with the text
    // received after the error. The refused rows have a silent scale and still do not end in
    // ERROR_0002, the error for a missing weight.
    const CasoSerial casos[] = {
        {"peso 12.345 por último", "000000001000000000612 03%", true, "000000001000000000612 03%12345g", {}},
        {"balança calada", "000000001000000000612 03%", false, {}, ERROR_0002},
        {"etiqueta de 24", "000000001000000000612 03", false, devices::kLeituraZerada,
         ERROR_0019 + QStringLiteral(": 000000001000000000612 03")},
        {"etiqueta de 26", "000000001000000000612 03%%", false, devices::kLeituraZerada,
         ERROR_0019 + QStringLiteral(": 000000001000000000612 03%%")},
        {"pré-etiqueta zerada", "000000001000000000012 03%", false, QStringLiteral("000000001000000000012 03%"), ERROR_0001},
        {"pré-etiqueta inexistente", "000000001000000999912 03%", false, QStringLiteral("000000001000000999912 03%"), ERROR_0004},
    };
    for (const CasoSerial &c : casos) {
        SCOPED_TRACE(c.nome);
        // What the scale sent for the previous box has arrived and is reset.
        QDeadlineTimer escoa(300);
        while (!escoa.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Cleared after the wait and not before it, or a late frame of the previous row would put
        // its weight back and the silent scale would seem to have answered.
        t.ZeraVariaveisThread();
        std::atomic<bool> parar{false};
        std::thread escala;
        if (c.balancaEnvia) {
            escala = std::thread([&] {
                // The first frame shows 11.000 and the following ones 12.345, so the expected
                // 12345g proves that the weight is the latest one and not the first to arrive. The
                // literal is split after \x02 because a hexadecimal escape goes on for as long as
                // hexadecimal digits follow, and E is one.
                balanca.escreve("\x02" "E011000" "\x03");
                while (!parar.load()) {
                    balanca.escreve("\x02" "E012345" "\x03");
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        }
        // The text before "<" belongs to no label and must not show up in the reading.
        ASSERT_TRUE(leitor.escreve("lixo<" + c.etiqueta + ">"));
        const Leitor::Resultado r = t.le();
        // The sender is stopped and joined before the comparisons, so it writes nothing into the
        // next row.
        parar = true;
        if (escala.joinable())
            escala.join();
        const QString esperado = c.leitura.isNull() ? QString::fromLatin1(c.etiqueta) : c.leitura;
        EXPECT_EQ(r.leitura, esperado);
        EXPECT_EQ(r.erro, c.erro);
    }
}

// A label the reader reads while the box before is still being handled
// (between one cycle's reading and the next cycle) is the next reading; the
// same label read again during its own cycle is the same box, taken once.
// The scale's text from before the weighing is not the next box's weight.
TEST_P(LeituraDispositivo, etiquetaLidaDuranteOCicloAnteriorEhAProximaLeitura)
{
    ASSERT_NO_FATAL_FAILURE(portasSeriais());
    test::PtyPair &leitor = *leitorPty, &balanca = *balancaPty;
    Leitor &t = cria(4, QStringLiteral("Serial"));
    ASSERT_TRUE(avisos.isEmpty()) << avisos.join(QLatin1Char('|')).toStdString();
    // Both labels have the same product, 000003001; they differ in the pre-label, 0000004001
    // against 0000004003, so the two boxes are told apart by that alone.
    const QByteArray primeira = "000003001000000400112 10%";
    const QByteArray segunda = "000003001000000400312 10%";

    std::atomic<bool> parar{false};
    // Shared with the sending thread, which reads it for each frame. Five digits after "E0" fill
    // the seven characters the layout expects, so a new value here must keep five digits.
    std::atomic<int> peso{12345};
    std::thread escala([&] {
        while (!parar.load()) {
            balanca.escreve("\x02" "E0" + QByteArray::number(peso.load()) + "\x03");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(leitor.escreve("<" + primeira + ">"));
    const Leitor::Resultado r1 = t.le();
    EXPECT_EQ(r1.leitura, QString::fromLatin1(primeira) + QStringLiteral("12345g"));
    EXPECT_TRUE(r1.erro.isEmpty());

    // The first box is being handled: the reader reads it again, then the
    // next box's label, and the scale shows the next box.
    ASSERT_TRUE(leitor.escreve("<" + primeira + "><" + segunda + ">"));
    // The window's last text from the reader is the second label once both have arrived. Waiting
    // for it makes sure that the repeat and the new label came before the next cycle begins, which
    // is the situation under test.
    ASSERT_TRUE(ate([&] { return janela.caixas.vRetornoComPortLeitor.read() == QString::fromLatin1(segunda); }));
    peso = 13579;
    QDeadlineTimer escoa(200);   // the scale's frames of the first box have arrived
    while (!escoa.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);

    // The clearing at the start of a cycle must spare a label already waiting in the queue: the
    // second one was received before this call and is expected right after it.
    t.ZeraVariaveisThread();   // as the next cycle begins
    // Bounded to 15 s, since a lost label would otherwise leave the reading waiting for a text
    // that does not come again.
    const std::optional<Leitor::Resultado> r2 = t.leAte(15000);
    parar = true;
    escala.join();
    ASSERT_TRUE(r2.has_value()) << "the label read during the cycle before was lost";
    // 13579g shows that the new weighing ignored the 12.345 frames received while the first box
    // was being handled.
    EXPECT_EQ(r2->leitura, QString::fromLatin1(segunda) + QStringLiteral("13579g"));
    EXPECT_TRUE(r2->erro.isEmpty()) << r2->erro.toStdString();
    // An empty queue shows that the repeated label is not left behind to be taken as a third box.
    EXPECT_TRUE(janela.caixas.filaComPortLeitor.pop() == std::nullopt) << "the repeat of the first label was dropped";
}

// The devices live on a thread of their own: a box is read and weighed
// while the main thread (the window) is busy and serves no event at all.
TEST_P(LeituraDispositivo, leituraEPesagemNaoDependemDaJanela)
{
    ASSERT_NO_FATAL_FAILURE(portasSeriais());
    test::PtyPair &leitor = *leitorPty, &balanca = *balancaPty;
    Leitor &t = cria(4, QStringLiteral("Serial"));
    ASSERT_TRUE(avisos.isEmpty()) << avisos.join(QLatin1Char('|')).toStdString();
    std::atomic<bool> parar{false};
    std::thread escala([&] {
        while (!parar.load()) {
            balanca.escreve("\x02" "E012345" "\x03");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const QByteArray etiqueta = "000003001000000400112 10%";
    ASSERT_TRUE(leitor.escreve("<" + etiqueta + ">"));
    // Uses leituraCrua and not le(), because le() serves events while it waits and would hide a
    // reading that depends on the main thread.
    auto f = std::async(std::launch::async, [&t] {
        Leitor::Resultado r;
        r.leitura = t.leituraCrua();
        r.erro = t.vERRO;
        return r;
    });
    // The main thread blocks here, as a window busy with a long repaint.
    const bool lida = f.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    parar = true;
    escala.join();
    // If the reading did need the main thread, events are served from here on so that it can end
    // after Terminate. The failure is reported afterwards, once no worker is using t.
    if (!lida) {
        t.Terminate();
        ate([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }
    ASSERT_TRUE(lida) << "the reading waited for the main thread";
    const Leitor::Resultado r = f.get();
    EXPECT_EQ(r.leitura, QString::fromLatin1(etiqueta) + QStringLiteral("12345g"));
    EXPECT_TRUE(r.erro.isEmpty()) << r.erro.toStdString();
}

// The workstation's default scale item is serial; another item of its list
// (listed last) is a network scale: the station sets up the default item's
// scale, not the last one listed.
TEST_P(LeituraDispositivo, balancaDaEstacaoEhADoItemPadraoNaoAUltimaDaLista)
{
    ASSERT_NO_FATAL_FAILURE(portasSeriais());
    QTcpServer outra;
    ASSERT_TRUE(outra.listen(QHostAddress::LocalHost, 0));
    // PADRAO is 0 and the item points at a server that really listens, so a wrong choice would
    // show as a connection and not just as a failed call.
    exec(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, ID_PARAMETRO_BALANCA, "
                        "ID_BALANCA, PADRAO, IP, IP_PORTA, COMUNICACAO) VALUES (501, 500, 100, 0, '127.0.0.1', %1, 'I')")
             .arg(outra.serverPort()));
    Leitor &t = cria(4, QStringLiteral("Serial"));
    // Both items are in the list; the following lines show that the parameters in use come from
    // item 500 alone.
    EXPECT_EQ(t.FListaDeBalanca.size(), 2u);
    EXPECT_EQ(t.parametroPeriferico.balancaComunicacao, QStringLiteral("S"));
    EXPECT_EQ(t.parametroPeriferico.PortaComunicacao, QStringLiteral("COM3"));
    EXPECT_EQ(t.parametroPeriferico.id_parametro_balanca_item.toString(), QStringLiteral("500"));
    EXPECT_TRUE(t.ComPortBalanca && t.ComPortBalanca->isOpen());
    // Gives a connection that had been started the chance to arrive, as the check after it would
    // otherwise pass too early.
    QApplication::processEvents();
    EXPECT_FALSE(outra.hasPendingConnections()) << "the other item's network scale is not called";
}

// A device that cannot be set up stops the construction with a message that
// names it and what to check; the devices made so far are released.
TEST_P(LeituraDispositivo, dispositivoQueNaoPodeSerPreparadoImpedeAEstacao)
{
    // item is the SET part of an update on the default scale item, with %1 standing for the closed
    // port, or null to leave the item serial. noMotivo lists the parts the message must contain:
    // the device, the port and the column to check.
    struct Caso {
        const char *nome;
        bool leitor, balanca;   // the pseudo-terminals that exist
        const char *item;       // the default scale item's change
        int linha;
        QString esteira;
        QStringList noMotivo;
    };
    QTcpServer ocupada;   // a port another program holds
    ASSERT_TRUE(ocupada.listen(QHostAddress::Any, 0));
    // Listening on port 0 lets the system choose a free one; closing the server afterwards leaves
    // a port number where a connection is refused.
    QTcpServer fechada;   // a port nobody listens on
    ASSERT_TRUE(fechada.listen(QHostAddress::LocalHost, 0));
    const quint16 portaFechada = fechada.serverPort();
    fechada.close();
    const Caso casos[] = {
        {"leitor sem porta", false, true, nullptr, 4, QStringLiteral("Serial"),
         {QStringLiteral("Leitor de etiquetas da estação \"EST-TESTE\""), QStringLiteral("\"COM2\""), QStringLiteral("PORTA_LEITOR")}},
        {"balança serial sem porta", true, false, nullptr, 4, QStringLiteral("Serial"),
         {QStringLiteral("Balança da estação \"EST-TESTE\" (item 500)"), QStringLiteral("\"COM3\""), QStringLiteral("PORTA do item")}},
        {"balança de rede que não responde", true, true, "COMUNICACAO = 'I', PORTA = NULL, IP = '127.0.0.1', IP_PORTA = %1", 4,
         QStringLiteral("Serial"),
         {QStringLiteral("Balança de rede da estação \"EST-TESTE\" (item 500)"), QStringLiteral("127.0.0.1:%1").arg(portaFechada)}},
        {"balança de comunicação desconhecida", true, true, "COMUNICACAO = 'X'", 4, QStringLiteral("Serial"),
         {QStringLiteral("comunicação \"X\" desconhecida"), QStringLiteral("COMUNICACAO do item")}},
        {"porta do Torfresma ocupada", true, true, nullptr, 3, QStringLiteral("Torfresma"),
         {QStringLiteral("Controlador Torfresma da linha 3"), QStringLiteral("porta %1").arg(ocupada.serverPort()),
          QStringLiteral("PORT_AUTOMATIZACAO")}},
    };
    estacaoSerial();
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = %1 WHERE ID_LINHA_PRODUCAO = 3").arg(ocupada.serverPort()));
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Made anew for each row and gone at its end, so the port a row leaves out is really
        // missing.
        std::optional<test::PtyPair> leitor, balanca;
        if (c.leitor)
            leitor.emplace(portas.path(), QStringLiteral("COM2"));
        if (c.balanca)
            balanca.emplace(portas.path(), QStringLiteral("COM3"));
        // Puts the item back to the serial scale first, since each row changes the same database
        // and would otherwise inherit the change of the row before.
        exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA_ITEM SET COMUNICACAO = 'S', PORTA = 'COM3', IP = NULL, IP_PORTA = NULL "
                            "WHERE ID_PARAMETRO_BALANCA_ITEM = 500"));
        // arg is called just when the text has a %1, because Qt warns about an argument without a
        // place for it.
        if (c.item)
            exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA_ITEM SET %1 WHERE ID_PARAMETRO_BALANCA_ITEM = 500")
                     .arg(QString::fromLatin1(c.item).contains(QLatin1String("%1")) ? QString::fromLatin1(c.item).arg(portaFechada)
                                                                                    : QString::fromLatin1(c.item)));
        avisos.clear();
        janela.linhaFixa(c.linha, c.esteira);
        QString motivo;
        try {
            // Built here and not through cria, so the exception can be caught around the
            // constructor and no unfinished thread enters the fixture's list.
            Leitor t(std::make_unique<Vista>(janela), nullptr);
            ADD_FAILURE() << "the construction went on";
        } catch (const EConstrucaoAbortada &e) {
            motivo = e.message();
        }
        for (const QString &parte : c.noMotivo)
            EXPECT_TRUE(motivo.contains(parte)) << parte.toStdString() << " not in: " << motivo.toStdString();
        EXPECT_TRUE(motivo.contains(QStringLiteral("Verifique"))) << motivo.toStdString();
        EXPECT_FALSE(avisos.isEmpty()) << "the operator is warned";
        // Released: the serial ports that did open can be opened again.
        QApplication::processEvents();
        // The pseudo-terminals of this row still exist here, so a port that is not available now
        // would be one the failed construction had kept.
        if (c.leitor) {
            EXPECT_TRUE(devices::PortaSerialExiste(QStringLiteral("COM2")));
        }
        if (c.balanca) {
            EXPECT_TRUE(devices::PortaSerialExiste(QStringLiteral("COM3")));
        }
    }
}

// On this line the station is the client: it calls the controller at the host and port of
// LINHA_PRODUCAO. The server must therefore listen, and its port be stored, before cria. The
// socket taken from the server is the controller's end of the connection, and what the test writes
// there is what the station receives.
TEST_P(LeituraDispositivo, aplipackPorTcp)
{
    QTcpServer controlador;
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, 0));
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', PORT_AUTOMATIZACAO = %1 "
                        "WHERE ID_LINHA_PRODUCAO = 2")
             .arg(controlador.serverPort()));
    Leitor &t = cria(2, QStringLiteral("Aplipack"));
    ASSERT_TRUE(ate([&] { return controlador.hasPendingConnections(); }));
    QTcpSocket *estacao = controlador.nextPendingConnection();

    const QByteArray resposta = "xxABC1234-000123012-1.234";
    // The reply's ABC1234 is replaced by its pre-label, 456 in ten digits, and 1.234 kg becomes
    // 1234g.
    const QString esperada = QStringLiteral("0000001230000000456R1012%1234g");

    estacao->write(resposta);
    EXPECT_EQ(t.le().leitura, esperada);

    // "NO LEIDO" twice is taken once; the reply after it is the next reading.
    estacao->write("NO LEIDO");
    Leitor::Resultado r = t.le();
    EXPECT_EQ(r.leitura, QStringLiteral("NO LEIDO"));
    EXPECT_EQ(r.erro, ERROR_0023);
    estacao->write("NO LEIDO");
    estacao->write("xxABC1234-000124006-2.500");
    r = t.le();
    EXPECT_EQ(r.leitura, QStringLiteral("0000001240000000456R1006%2500g"));
    EXPECT_TRUE(r.erro.isEmpty());

    // Split over two reads, and two replies in one.
    estacao->write("xxABC1234-00");
    estacao->flush();
    // The first half must leave and be received by itself. Without waiting for the write and
    // serving events for a moment, both halves could arrive in one read and the split would not be
    // tested.
    ASSERT_TRUE(ate([&] { return estacao->bytesToWrite() == 0; }));
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    estacao->write("0125003-0.750");
    EXPECT_EQ(t.le().leitura, QStringLiteral("0000001250000000456R1003%750g"));
    // Two replies of 25 characters in one write. The second has an identifier without a pre-label,
    // so it comes back as received with ERROR_0004; that it comes back at all shows the rest of
    // the read was kept for the next call.
    estacao->write("xxABC1234-000126001-1.000xxZZZ9999-000127001-1.000");
    EXPECT_EQ(t.le().leitura, QStringLiteral("0000001260000000456R1001%1000g"));
    r = t.le();
    EXPECT_EQ(r.erro, ERROR_0004) << "the second reply of the read is taken too";
    EXPECT_EQ(r.leitura, QStringLiteral("xxZZZ9999-000127001-1.000"));

    // A controller that drops the connection is called again and served.
    estacao->disconnectFromHost();
    ASSERT_TRUE(ate([&] { return controlador.hasPendingConnections(); }));
    // The old socket is dead after the disconnection, so the pointer moves to the connection the
    // station made by itself.
    estacao = controlador.nextPendingConnection();
    estacao->write("xxABC1234-000128002-3.000");
    EXPECT_EQ(t.le().leitura, QStringLiteral("0000001280000000456R1002%3000g"));

    // Terminating while waiting ends the wait with an empty reading.
    auto f = std::async(std::launch::async, [&] { return t.leituraCrua(); });
    // Leaves the worker time to enter its wait, so that Terminate meets a reading in progress and
    // not one that has yet to begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.Terminate();
    ASSERT_TRUE(ate([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(f.get().isEmpty());
}

TEST_P(LeituraDispositivo, torfresmaPorTcp)
{
    // Here the roles are reversed: the station listens and the controller calls. Port 0 lets the
    // system pick a free port, which the test then asks from the server.
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = 0 WHERE ID_LINHA_PRODUCAO = 3"));
    Leitor &t = cria(3, QStringLiteral("Torfresma"));
    ASSERT_NE(t.ssServerAutomatizacao, nullptr);
    ASSERT_TRUE(t.ssServerAutomatizacao->isListening());
    QTcpSocket controlador;
    controlador.connectToHost(QHostAddress::LocalHost, t.ssServerAutomatizacao->serverPort());
    ASSERT_TRUE(ate([&] { return controlador.state() == QAbstractSocket::ConnectedState; }));

    const QByteArray a = "0000001230000000005R1012%12345g";
    const QByteArray b = "0000001240000000005R1006%2500g";
    controlador.write(a);
    EXPECT_EQ(t.le().leitura, QString::fromLatin1(a));
    // The answer goes to the controller of the message just read and is also remembered, which the
    // repeat below depends on.
    t.RespondeTorfresma(QStringLiteral("400: ") + ERROR_0004);
    ASSERT_TRUE(ate([&] { return controlador.bytesAvailable() > 0; }));
    controlador.readAll();
    // A repeat (the controller missed the answer) is not a new reading: it
    // gets the answer it was given again, and the next message is read.
    controlador.write(a);
    controlador.write(b);
    EXPECT_EQ(t.le().leitura, QString::fromLatin1(b));
    ASSERT_TRUE(ate([&] { return controlador.bytesAvailable() > 0; })) << "the repeat got no answer";
    EXPECT_EQ(QString::fromLatin1(controlador.readAll()), QStringLiteral("400: ") + ERROR_0004);
    // Split, then joined.
    controlador.write(a.left(27));
    controlador.flush();
    ASSERT_TRUE(ate([&] { return controlador.bytesToWrite() == 0; }));
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    controlador.write(a.mid(27));
    // The text of a is read again although it came before, because b was read in between: a
    // message counts as a repeat when it equals the one just before it, not any earlier one.
    EXPECT_EQ(t.le().leitura, QString::fromLatin1(a));
    controlador.write(b + a);
    EXPECT_EQ(t.le().leitura, QString::fromLatin1(b));
    EXPECT_EQ(t.le().leitura, QString::fromLatin1(a));

    // The station's answer reaches the controller.
    t.RespondeTorfresma(QStringLiteral("200: Transação OK"));
    ASSERT_TRUE(ate([&] { return controlador.bytesAvailable() > 0; }));
    EXPECT_EQ(QString::fromLatin1(controlador.readAll()), QStringLiteral("200: Transação OK"));

    auto f = std::async(std::launch::async, [&] { return t.leituraCrua(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.Terminate();
    ASSERT_TRUE(ate([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(f.get().isEmpty());
}


// --- Against the line simulator ------------------------------------------------

namespace {

struct Esperada {
    QString leitura;
    QString erro;
    bool falha = false;   // the reading fails with a conversion error
};

// Reports a failed write with ADD_FAILURE because a fatal assertion cannot be used in a function
// that returns a value. The file is closed when f goes out of scope, so the script is complete on
// disk before the simulator opens it.
QString escreveRoteiro(const QTemporaryDir &pasta, const QString &nome, const QByteArray &texto)
{
    const QString caminho = pasta.filePath(nome);
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(texto) != texto.size())
        ADD_FAILURE() << "cannot write the script " << caminho.toStdString();
    return caminho;
}

}  // namespace

// The demo workstations as the plant configures them (ESTACAO-DEMO: reader
// on COM2, serial scale on COM3; ESTACAO-REDE: the same reader, a network
// scale), each played by the simulator; line 4's pre-labels.
TEST_P(LeituraDispositivo, simuladorLeitorEBalancaDasEstacoesDemo)
{
    // The first box gets no weight, so its reading lasts the whole weighing time; 1 s keeps that
    // short and is still enough for the boxes that are weighed.
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET TIMEOUT_PESAGEM = 1000 WHERE ID_LINHA_PRODUCAO = 4"));
    const QString roteiro = escreveRoteiro(temporaria, QStringLiteral("leitor.txt"),
                                           "# reader line: a box per line\n"
                                           "1002 4001 10 16.75 silence      # nothing from the scale\n"
                                           "1002 4002 10 16.75\n"
                                           "2001 4003 9 17.2 unstable garbage\n"
                                           "1001 4004 7 19500g split repeat\n");
    // Product 1002 in nine digits, pre-label 4001 in ten, R1, pieces 010 and % make the label;
    // 16.75 kg adds 16750g. The unstable, garbage, split and repeat faults leave no trace in the
    // readings, and the silent scale leaves the label without a weight.
    const Esperada esperadas[] = {
        {QStringLiteral("0000010020000004001R1010%"), ERROR_0002},
        {QStringLiteral("0000010020000004002R1010%16750g"), {}},
        {QStringLiteral("0000020010000004003R1009%17200g"), {}},
        {QStringLiteral("0000010010000004004R1007%19500g"), {}},
    };
    // The same script and the same expected readings serve both workstations, so a difference can
    // come just from the kind of scale.
    for (const bool rede : {false, true}) {
        SCOPED_TRACE(rede ? "ESTACAO-REDE, network scale" : "ESTACAO-DEMO, serial scale");
        // Each round has its own folder, so the second one cannot find the serial ports left by
        // the first.
        const QString pasta = portas.filePath(rede ? QStringLiteral("rede") : QStringLiteral("serial"));
        qputenv("KALDO_SERIAL_DIR", pasta.toUtf8());
        test::LineSim sim;
        QStringList args{QStringLiteral("--serial-dir"), pasta, QStringLiteral("--reader"), QStringLiteral("COM2"),
                         QStringLiteral("--script"), roteiro, QStringLiteral("--step"), QStringLiteral("--interval"),
                         QStringLiteral("0")};
        args << (rede ? QStringList{QStringLiteral("--scale-port"), QStringLiteral("0")}
                      : QStringList{QStringLiteral("--scale"), QStringLiteral("COM3")});
        // The simulator must be ready before cria, since the station opens the serial ports or
        // calls the network scale while it is constructed. Being ready also means the scale's
        // chosen port is known, which the update below stores in the item.
        ASSERT_TRUE(sim.start(args) && sim.waitReady()) << sim.output().toStdString();
        if (rede)
            exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA_ITEM SET IP_PORTA = %1 WHERE ID_PARAMETRO_BALANCA_ITEM = 110")
                     .arg(sim.readyPort(QStringLiteral("scale-tcp"))));
        janela.nomeEstacao = rede ? QStringLiteral("ESTACAO-REDE") : QStringLiteral("ESTACAO-DEMO");
        Leitor &t = cria(4, QString());
        ASSERT_TRUE(avisos.isEmpty()) << avisos.join(QLatin1Char('|')).toStdString();
        for (size_t i = 0; i < std::size(esperadas); ++i) {
            SCOPED_TRACE("box " + std::to_string(i + 1));
            // The ports' buffers are cleared after each reading, on the
            // main thread: that happens before the next box comes.
            QApplication::processEvents();
            t.ZeraVariaveisThread();   // as every cycle begins
            // With --step the simulator plays one box for each call, so a box cannot arrive before
            // the reading of the one before it is finished.
            ASSERT_TRUE(sim.step());
            const Leitor::Resultado r = t.le();
            EXPECT_EQ(r.leitura, esperadas[i].leitura);
            EXPECT_EQ(r.erro, esperadas[i].erro);
        }
        sim.closeInput();
        EXPECT_TRUE(sim.waitFor(QStringLiteral("DONE"), 1)) << sim.output().toStdString();
        // DONE carries the number of boxes played. Four of them for four readings shows that the
        // repeated label did not count as another box.
        EXPECT_EQ(sim.events(QStringLiteral("DONE")), QStringList{QStringLiteral("4")});
        EXPECT_EQ(sim.waitExit(), 0) << sim.output().toStdString();
        // Releases the ports before the next round. The object stays in threads and TearDown
        // disconnects it again, so this call has to bear being made twice.
        t.DesconectarThread();
    }
}

// The demo plant's Aplipack line (pre-labels AP01001..) against the
// simulated controller, with its faults.
TEST_P(LeituraDispositivo, simuladorAplipack)
{
    const QString roteiro = escreveRoteiro(temporaria, QStringLiteral("aplipack.txt"),
                                           "1002 AP01001 10 16.75\n"
                                           "1 AP01002 12 1.234 split\n"
                                           "2 AP01003 3 2.5 noread repeat\n"
                                           "3 AP01004 5 17.9 join\n"
                                           "4 AP01005 6 18\n"
                                           "5 AP01006 7 19 reconnect garbage\n");
    // Started before cria because the station is the one that calls; the port the simulator was
    // given has to be in LINHA_PRODUCAO by then.
    test::LineSim sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--aplipack-port"), QStringLiteral("0"), QStringLiteral("--script"), roteiro,
                           QStringLiteral("--step"), QStringLiteral("--interval"), QStringLiteral("0")})
                && sim.waitReady())
        << sim.output().toStdString();
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET HOST_AUTOMATIZACAO = '127.0.0.1', PORT_AUTOMATIZACAO = %1 "
                        "WHERE ID_LINHA_PRODUCAO = 2")
             .arg(sim.readyPort(QStringLiteral("aplipack"))));
    Leitor &t = cria(2, QStringLiteral("Aplipack"));
    ASSERT_TRUE(sim.waitFor(QStringLiteral("CONNECTED"), 1)) << sim.output().toStdString();

    // Readings per step: a joined pair gives two; the junk reply before the
    // reconnected box names no product: refused as unread.
    const std::vector<std::vector<Esperada>> passos = {
        {{QStringLiteral("0000010020000001001R1010%16750g"), {}}},
        {{QStringLiteral("0000000010000001002R1012%1234g"), {}}},
        {{QStringLiteral("NO LEIDO"), ERROR_0023}},
        {{QStringLiteral("0000000030000001004R1005%17900g"), {}}, {QStringLiteral("0000000040000001005R1006%18000g"), {}}},
        {{QStringLiteral("##GARBAGE################"), ERROR_0001}, {QStringLiteral("0000000050000001006R1007%19000g"), {}}},
    };
    for (size_t p = 0; p < passos.size(); ++p) {
        SCOPED_TRACE("step " + std::to_string(p + 1));
        ASSERT_TRUE(sim.step());
        for (const Esperada &e : passos[p]) {
            // Also cleared between the two readings of the joined pair, so the second reply has to
            // survive the start of a cycle.
            t.ZeraVariaveisThread();
            if (e.falha) {
                EXPECT_THROW(t.le(), std::exception);
                continue;
            }
            const Leitor::Resultado r = t.le();
            EXPECT_EQ(r.leitura, e.leitura);
            EXPECT_EQ(r.erro, e.erro);
        }
    }
    sim.closeInput();
    EXPECT_TRUE(sim.waitFor(QStringLiteral("DONE"), 1)) << sim.output().toStdString();
    // Counts boxes and not transmissions: the repeat and the junk reply do not add to the six.
    EXPECT_EQ(sim.events(QStringLiteral("SENT")).size(), 6);
    EXPECT_EQ(sim.events(QStringLiteral("CONNECTED")).size(), 2) << "the station called again after the drop";
}

// The demo plant's Torfresma line: the simulated controller calls the
// station's server, and the station's answers reach it, also split and
// joined, and across a new connection.
TEST_P(LeituraDispositivo, simuladorTorfresmaRecebeRespostas)
{
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = 0 WHERE ID_LINHA_PRODUCAO = 3"));
    // The station comes before the simulator here, as the simulator needs the port of the
    // station's server to call it.
    Leitor &t = cria(3, QStringLiteral("Torfresma"));
    ASSERT_NE(t.ssServerAutomatizacao, nullptr);
    ASSERT_TRUE(t.ssServerAutomatizacao->isListening());
    const QString roteiro = escreveRoteiro(temporaria, QStringLiteral("torfresma.txt"),
                                           "1002 2001 10 16.75\n"
                                           "1 2002 12 1.234 split\n"
                                           "2 2003 3 2.5 repeat\n"
                                           "3 2004 5 17.9 join\n"
                                           "4 2005 6 18\n"
                                           "5 2006 7 19 reconnect garbage\n");
    test::LineSim sim;
    // An answer timeout of 60 s keeps a slow machine from turning a late answer into a TIMEOUT
    // event, which the end of the test forbids.
    ASSERT_TRUE(sim.start({QStringLiteral("--torfresma"), QStringLiteral("127.0.0.1:%1").arg(t.ssServerAutomatizacao->serverPort()),
                           QStringLiteral("--script"), roteiro, QStringLiteral("--step"), QStringLiteral("--interval"),
                           QStringLiteral("0"), QStringLiteral("--answer-timeout"), QStringLiteral("60000")})
                && sim.waitReady())
        << sim.output().toStdString();

    const QString ok = QStringLiteral("200: Transação OK");
    const QString recusa = QStringLiteral("400: ") + ERROR_0001;
    // The junk text ends in 0g, a weight after 25 characters, so it is framed as a message like
    // the others and has to be refused by its content. Its refusal is an answer the controller
    // also waits for.
    const std::vector<std::vector<std::pair<QString, QString>>> passos = {   // reading, answer
        {{QStringLiteral("0000010020000002001R1010%16750g"), ok}},
        {{QStringLiteral("0000000010000002002R1012%1234g"), ok}},
        {{QStringLiteral("0000000020000002003R1003%2500g"), ok}},
        {{QStringLiteral("0000000030000002004R1005%17900g"), ok}, {QStringLiteral("0000000040000002005R1006%18000g"), ok}},
        {{QStringLiteral("##GARBAGE################0g"), recusa}, {QStringLiteral("0000000050000002006R1007%19000g"), ok}},
    };
    // Counts the answers since the start, because waitFor is given the total. Steps 1 to 3 bring
    // it to 3, the repeat of box 3 to 4, the joined pair to 6, the junk message to 7 and the last
    // box to 8, the length of the list compared at the end.
    int respostas = 0;
    for (size_t p = 0; p < passos.size(); ++p) {
        SCOPED_TRACE("step " + std::to_string(p + 1));
        ASSERT_TRUE(sim.step());
        // Box 3 was sent twice: the repeat gets its answer again when the
        // station looks for the next reading.
        if (p == 3)
            ++respostas;
        for (const auto &[leitura, resposta] : passos[p]) {
            EXPECT_EQ(t.le().leitura, leitura);
            t.RespondeTorfresma(resposta);
            // Waits for the answer to arrive before the next reading, so answers cannot overtake
            // each other and their order can be compared exactly.
            ASSERT_TRUE(sim.waitFor(QStringLiteral("ANSWER"), ++respostas)) << sim.output().toStdString();
        }
    }
    sim.closeInput();
    EXPECT_TRUE(sim.waitFor(QStringLiteral("DONE"), 1)) << sim.output().toStdString();
    // The number in front is the box. Box 3 appears twice with the same answer because it was
    // repeated, and box 6 twice because the junk sent before it was refused under its number.
    const QStringList esperadas = {QStringLiteral("1 ") + ok, QStringLiteral("2 ") + ok, QStringLiteral("3 ") + ok,
                                   QStringLiteral("3 ") + ok, QStringLiteral("4 ") + ok, QStringLiteral("5 ") + ok, QStringLiteral("6 ") + recusa,
                                   QStringLiteral("6 ") + ok};
    EXPECT_EQ(sim.events(QStringLiteral("ANSWER")), esperadas) << sim.output().toStdString();
    EXPECT_TRUE(sim.events(QStringLiteral("TIMEOUT")).isEmpty());
}

// Without an instantiation the TEST_P cases of the fixture would not run; this one gives them
// their database backends.
KALDO_ON_BOTH_BACKENDS(LeituraDispositivo);

// Scripts the simulator refuses, with the line and what is wrong.
TEST(LineSimulator, recusaRoteiroComErro)
{
    QTemporaryDir pasta;
    struct Caso {
        const char *roteiro;
        const char *linha;   // --reader, --aplipack-port or --torfresma
        const char *mensagem;
    };
    const Caso casos[] = {
        {"# comment\n1002 4001 10\n", "--reader", ":2: a box needs PRODUCT PRE-LABEL PIECES WEIGHT"},
        {"1002 4001 10 16,75\n", "--reader", ":1: weight '16,75' must be kilograms"},
        {"1002 4001 10 16.75 wobble\n", "--reader", ":1: unknown fault 'wobble'"},
        {"1002 4001 10 16.75 noread\n", "--reader", ":1: fault 'noread' does not apply"},
        {"1234567890 4001 10 16.75\n", "--reader", ":1: product code '1234567890' must be 1 to 9 digits"},
        {"1002 4001 100 16.75\n", "--torfresma", ":1: pieces 100 out of 0..99"},
        {"1002 AP01001 10 16.75 join\n", "--aplipack-port", ":1: 'join' needs a box after it"},
        {"1 AP1 1 1 join\n2 AP2 1 1 split\n", "--aplipack-port", ":2: the box joined to the one before"},
        {"1002 AP0100100 10 16.75\n", "--aplipack-port", "identifier 'AP0100100' must be 1 to 7 characters"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.roteiro);
        const QString roteiro = pasta.filePath(QStringLiteral("roteiro.txt"));
        QFile f(roteiro);
        // The rows share one file name, so Truncate is needed to keep the end of a longer script
        // from staying behind a shorter one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.roteiro);
        f.close();
        QStringList args{QLatin1String(c.linha)};
        // Completes the options each kind of line needs, so that the script is what the simulator
        // refuses and not its command line. Nothing has to answer at the Torfresma port, as the
        // run ends before a call matters.
        if (args.first() == QLatin1String("--reader"))
            args << QStringLiteral("COM2") << QStringLiteral("--scale") << QStringLiteral("COM3") << QStringLiteral("--serial-dir")
                 << pasta.path();
        else if (args.first() == QLatin1String("--torfresma"))
            args << QStringLiteral("127.0.0.1:9");
        else
            args << QStringLiteral("0");
        args << QStringLiteral("--script") << roteiro;
        test::LineSim sim;
        ASSERT_TRUE(sim.start(args));
        EXPECT_EQ(sim.waitExit(), 1) << sim.output().toStdString();
        EXPECT_TRUE(sim.errors().contains(c.mensagem)) << sim.output().toStdString();
        // No READY event means the script was checked in full before the simulator offered its
        // devices, so a station cannot connect to a run that is about to fail.
        EXPECT_TRUE(sim.events(QStringLiteral("READY")).isEmpty());
    }
}
