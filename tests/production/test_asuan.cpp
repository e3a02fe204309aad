// The Asuan line end to end, both backends: the real reader thread on the
// demo plant's line 1, libWTClient.so loaded from the program's folder as
// the station loads it, and the node-opcua controller simulator on a free
// loopback port playing the controller's side of the handshake with the
// boxes of a file. A second OPC client of the test looks at the flags.
#include "db/query.h"
#include "devices/rotinas.h"
#include "opc/support.h"
#include "production/error_codes.h"
#include "production/recuo_falhas.h"
#include "production/thread_leitura.h"
#include "production/troca_asuan.h"
#include "production/window_statements.h"
#include "support/db_fixture.h"
#include "production/estacao_teste.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <mutex>

using namespace kaldo;
using namespace kaldo::production;

using namespace kaldo::production::teste;

namespace {

constexpr int kLinhaAsuan = 1;
const QString kDSR = QStringLiteral("ns=1;s=Line1.DSR");
const QString kDTR = QStringLiteral("ns=1;s=Line1.DTR");
const QString kData = QStringLiteral("ns=1;s=Line1.Data");

// The test's own look at the controller's flags.
class Observador {
public:
    bool conecta(const std::string &url)
    {
        std::string problema;
        api_ = &opctest::Api::get(&problema);
        if (!problema.empty())
            return false;
        conexao_ = api_->ConnectOPC("", url.c_str(), -1);
        if (conexao_ == -1)
            return false;
        grupo_ = api_->AddOPCGroup(conexao_, "", nullptr, nullptr);
        dsr_ = api_->AddOPCItem(conexao_, grupo_, kDSR.toLatin1().constData());
        dtr_ = api_->AddOPCItem(conexao_, grupo_, kDTR.toLatin1().constData());
        return dsr_ > 0 && dtr_ > 0;
    }
    ~Observador()
    {
        if (api_ && conexao_ > 0)
            api_->DisconnectOPC(conexao_);
    }
    QString le(bool pronto) const
    {
        WTVariant v{};
        if (api_->ReadOPCItem(conexao_, grupo_, pronto ? dsr_ : dtr_, &v, nullptr, nullptr) == -1)
            return QStringLiteral("(falha: %1)").arg(QString::fromStdString(api_->lastError()));
        return QString::fromUtf8(v.text);
    }
    // The controller takes its box flag down (as a controller that gives
    // up on a box).
    bool baixaDtr() const
    {
        WTVariant zero{};
        zero.vt = WT_VT_BSTR;
        zero.text[0] = '0';
        return api_->WriteOPCItem(conexao_, grupo_, dtr_, &zero, 0) == 0;
    }
    QString dsr() const { return le(true); }
    QString dtr() const { return le(false); }

private:
    const opctest::Api *api_ = nullptr;
    int32_t conexao_ = -1, grupo_ = 0, dsr_ = 0, dtr_ = 0;
};

class Asuan : public test::DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        janela.reinicia = true;   // the window's choice the thread's failures must clear
        qputenv("TMPDIR", temporaria.path().toUtf8());
        setBibliotecaOpc({});   // libWTClient.so beside the program
        exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET IMPRIME_ETIQUETA_ERRO = 0 WHERE ID_LINHA_PRODUCAO = %1").arg(kLinhaAsuan));
        avisoAnterior = devices::setAvisoDispositivo([this](const QString &t) { avisos << t; });
    }
    void TearDown() override
    {
        if (thread) {
            thread->Terminate();
            EXPECT_TRUE(ate([&] { return thread->Finished(); }));
            thread->DesconectarThread();
            thread.reset();
        }
        QApplication::processEvents();
        devices::setAvisoDispositivo(avisoAnterior);
        servidor.stop();
        qunsetenv("TMPDIR");
        DemoPlantTest::TearDown();
    }
    int linhasRegistro() { return texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRODUCAO_AUTOMATICA > 10000")).toInt(); }
    void servidorDaEstacao(const QString &url)
    {
        exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PLC_TAG_SERVER = '%1' WHERE ESTACAO = 'ESTACAO-DEMO'").arg(url));
    }
    // The controller with these boxes, the station's tags pointing at it
    // (on `porta`, 0: a free one; `extra`: more options of the simulator).
    void controlador(const QStringList &caixas, const std::vector<std::string> &extra = {}, int porta = 0)
    {
        ASSERT_EQ(opctest::PlcServer::skipReason(), "");
        QFile arquivo(temporaria.filePath(QStringLiteral("caixas.txt")));
        ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
        arquivo.write(caixas.join(QLatin1Char('\n')).toLatin1() + "\n");
        arquivo.close();
        std::vector<std::string> args{"--boxes", arquivo.fileName().toStdString()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string log;
        ASSERT_TRUE(servidor.start(args, porta, &log)) << log;
        servidorDaEstacao(QString::fromStdString(servidor.url()));
        if (porta == 0)
            ASSERT_TRUE(observador.conecta(servidor.url()));
    }
    void inicia(const QString &impressora)
    {
        exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = '%1' WHERE ESTACAO = 'ESTACAO-DEMO'")
                 .arg(impressora));
        janela.seleciona(kLinhaAsuan);
        thread = TThreadLeitura::Create(std::make_unique<VistaEstacao>(janela), &status);
        // What the preparation recorded, before the loop's first cycle
        // clears the rejection field.
        erroPreparacao = thread->vERRO;
        thread->Start();
    }
    bool registrou(const QString &linha)
    {
        const QStringList l = janela.log();
        return l.contains(linha);
    }

    QTemporaryDir temporaria;
    Janela janela;
    QLineEdit status;
    opctest::PlcServer servidor;
    Observador observador;
    std::shared_ptr<TThreadLeitura> thread;
    QString erroPreparacao;
    devices::TAvisoDispositivo avisoAnterior;
    QStringList avisos;
};

}  // namespace

// Each box the controller presents is read from its 32 channels,
// acknowledged (both flags down), judged and registered or rejected, and
// the ready flag goes up again for the next one; the stop puts the ready
// flag down and closes the connection.
TEST_P(Asuan, BoxesAreReadAcknowledgedRegisteredAndTheStationIsReadyAgain)
{
    struct Caso {
        const char *nome;
        QString leitura;
        QString mensagem;
    };
    const std::vector<Caso> casos{
        {"a good box", QStringLiteral("0000010010000005001R1012%18800g"), kMensagemLoteGerado},
        {"no piece count", QStringLiteral("0000010010000005002R1000%18800g"), ERROR_0010},
        {"its pre-label again", QStringLiteral("0000010010000005001R1012%18700g"), ERROR_0005},
        {"a pre-label that does not exist", QStringLiteral("0000010010000099999R1012%18800g"), ERROR_0004},
        {"another good box", QStringLiteral("0000010010000005003R1012%18900g"), kMensagemLoteGerado},
    };
    QStringList caixas;
    for (const Caso &c : casos)
        caixas << c.leitura;
    ASSERT_NO_FATAL_FAILURE(controlador(caixas));
    Impressora impressora;
    inicia(impressora.alvo());
    EXPECT_EQ(TrocaAsuan(thread->esteira())->handleConexao() > 0, true) << janela.log().join('\n').toStdString();
    EXPECT_TRUE(TrocaAsuan(thread->esteira())->erro().isEmpty()) << TrocaAsuan(thread->esteira())->erro().toStdString();
    EXPECT_EQ(TrocaAsuan(thread->esteira())->itensAdicionados(), 34);

    ASSERT_TRUE(ate([&] { return linhasRegistro() == int(casos.size()); }))
        << linhasRegistro() << " rows\n" << janela.log().join('\n').toStdString();
    // After the last box: acknowledged, and ready for the next one. The
    // acknowledgement goes out through the main thread and may follow the
    // box's row: the DSR read before it is the previous box's ready flag.
    EXPECT_TRUE(ate([&] { return observador.dtr() == QLatin1String("0"); })) << observador.dtr().toStdString();
    EXPECT_TRUE(ate([&] { return observador.dsr() == QLatin1String("1"); })) << observador.dsr().toStdString();

    QStringList esperado;
    for (const Caso &c : casos)
        esperado << c.mensagem + QLatin1Char('|') + c.leitura;
    EXPECT_EQ(texto(QStringLiteral("SELECT MENSAGEM_ERRO, STRING_PLC FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                   "WHERE ID_PRODUCAO_AUTOMATICA > 10000 ORDER BY ID_PRODUCAO_AUTOMATICA")),
              esperado.join(QLatin1Char('\n')));
    EXPECT_EQ(texto(QStringLiteral(
                  "SELECT E.NUMERO_CAIXA, E.QUANTIDADE, E.ID_TABELA_PCP, E.ID_LINHA_PRODUCAO, A.ID_PRE_ETIQUETA "
                  "FROM KALDO_PCP.LOTE_ENTRADA E JOIN KALDO_PCP.PRODUCAO_AUTOMATICA A ON A.ID_LOTE_ENTRADA = E.ID_LOTE_ENTRADA "
                  "WHERE E.ID_LOTE_ENTRADA > 10000 ORDER BY E.ID_LOTE_ENTRADA")),
              QStringLiteral("00010001001|12|104|1|5001\n00010002001|12|104|1|5003"));
    EXPECT_TRUE(ate([&] { return impressora.etiquetas.size() == 2; })) << impressora.etiquetas.size();

    // The handshake as the monitoring log tells it: the reading spelled
    // from the channels, then the acknowledgement.
    const QStringList log = janela.log();
    const auto lida = log.indexOf(QStringLiteral("String Lida Atual = ") + casos[0].leitura);
    ASSERT_GE(lida, 0) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Valor DTR = 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Valor DTR = 0"))) << "waiting between boxes";
    EXPECT_TRUE(log.contains(QStringLiteral("\"GetValue myitemdata0\" : valor retornado 48")));
    EXPECT_TRUE(log.contains(QStringLiteral("\"GetValue myitemdata31\" : valor retornado "))) << "channel 31 left empty";
    EXPECT_TRUE(log.contains(QStringLiteral("Valor Retorno Balanca: ") + casos[0].leitura));
    EXPECT_GT(log.indexOf(QStringLiteral("DSR: ") + kDSR + QStringLiteral(" = 0"), lida), lida);
    EXPECT_GT(log.indexOf(QStringLiteral("DTR: ") + kData + QStringLiteral(" = 0"), lida), lida);
    EXPECT_GE(log.count(QStringLiteral("DSR: ") + kDSR + QStringLiteral(" = 1")), int(casos.size()) + 1);
    EXPECT_FALSE(janela.erro.load());
    EXPECT_TRUE(avisos.isEmpty()) << avisos.join('\n').toStdString();

    // The stop routine: the ready flag goes down, the connection is closed.
    thread->Terminate();
    ASSERT_TRUE(ate([&] { return thread->Finished(); }));
    thread->DesconectarThread();
    EXPECT_EQ(TrocaAsuan(thread->esteira())->handleConexao(), -1);
    EXPECT_EQ(TrocaAsuan(thread->esteira())->itensAdicionados(), 0);
    EXPECT_EQ(observador.dsr(), QStringLiteral("0"));
}

// The controller shows the same 32 values again (its box flag raised a
// second time): the station takes them once, neither registers nor
// rejects the repeat, and keeps looking at the flag.
TEST_P(Asuan, TheSameValuesTwiceGiveOneBox)
{
    const QString leitura = QStringLiteral("0000010010000005004R1012%18800g");
    ASSERT_NO_FATAL_FAILURE(controlador({leitura, leitura}));
    Impressora impressora;
    inicia(impressora.alvo());
    const QString lida = QStringLiteral("String Lida Atual = ") + leitura;
    const QString semLeitura = QStringLiteral("Valor Retorno Balanca: ");
    ASSERT_TRUE(ate([&] { return janela.log().count(lida) == 2 && janela.log().contains(semLeitura); }))
        << janela.log().join('\n').toStdString();
    EXPECT_EQ(observador.dtr(), QStringLiteral("1")) << "the repeat is not acknowledged";
    // The controller gives up on it: the station, still looking, sees the
    // flag go down.
    const int baixas = janela.log().count(QStringLiteral("Valor DTR = 0"));
    ASSERT_TRUE(observador.baixaDtr());
    ASSERT_TRUE(ate([&] { return janela.log().count(QStringLiteral("Valor DTR = 0")) > baixas; }));

    const QStringList log = janela.log();
    EXPECT_EQ(log.count(lida), 2) << "the repeat is logged once";
    EXPECT_EQ(log.count(semLeitura + leitura), 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT MENSAGEM_ERRO, ID_PRE_ETIQUETA FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                   "WHERE ID_PRODUCAO_AUTOMATICA > 10000")),
              kMensagemLoteGerado + QStringLiteral("|5004"));
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > 10000")), QStringLiteral("1"));
    EXPECT_FALSE(thread->Finished());
}

// A server that refuses the connection, a tag the server does not have:
// the operator is warned or the failure is recorded, the window's flags
// are set, and the thread ends at its first cycle, so the window stops.
TEST_P(Asuan, APreparationThatFailsStopsTheStation)
{
    struct Caso {
        const char *nome;
        bool servidorRecusa;
        QString erro;
        int linhasErro;   // error rows of the preparation
        int avisos;
    };
    const Caso casos[] = {
        {"the server refuses the connection", true, ERROR_9995, 0, 1},
        {"the box flag's tag is not on the server", false, ERROR_9996, 1, 0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        janela.erro = false;
        janela.reinicia = true;
        janela.terminadas = 0;
        avisos.clear();
        exec(QStringLiteral("DELETE FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRODUCAO_AUTOMATICA > 10000"));
        if (c.servidorRecusa) {
            servidor.stop();
            servidorDaEstacao(QStringLiteral("opc.tcp://127.0.0.1:%1").arg(opctest::freePort()));
            exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PLC_TAG_IDENTIFICADOR = 'ns=1;s=Line1.DTR' WHERE ESTACAO = 'ESTACAO-DEMO'"));
        } else {
            ASSERT_NO_FATAL_FAILURE(controlador({}));
            exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PLC_TAG_IDENTIFICADOR = 'ns=1;s=Line1.NaoExiste' "
                                "WHERE ESTACAO = 'ESTACAO-DEMO'"));
        }
        inicia(QStringLiteral("TSPRN"));
        EXPECT_EQ(erroPreparacao, c.erro);
        EXPECT_EQ(TrocaAsuan(thread->esteira())->erro(), c.erro);
        EXPECT_EQ(TrocaAsuan(thread->esteira())->handleConexao(), -1) << "not left connected";
        EXPECT_TRUE(janela.erro.load());
        EXPECT_FALSE(janela.reinicia.load());
        EXPECT_EQ(avisos.size(), c.avisos);
        if (c.avisos) {
            EXPECT_EQ(avisos.value(0), ERROR_9995);
        }
        EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRODUCAO_AUTOMATICA > 10000 "
                                       "AND ID_LINHA_PRODUCAO = 1 AND MENSAGEM_ERRO = '%1'").arg(c.erro)),
                  QString::number(c.linhasErro));
        // The loop ends at its first cycle; the window's termination
        // handler runs with the flags still set.
        ASSERT_TRUE(ate([&] { return thread->Finished() && janela.terminadas == 1; }));
        EXPECT_TRUE(janela.erro.load());
        EXPECT_FALSE(janela.reinicia.load());
        EXPECT_EQ(linhasRegistro(), c.linhasErro) << "nothing recorded by the loop";
        thread.reset();
    }
}

// A controller whose Int32 data channels cannot be empty fills those past
// the reading's end with 0: code 0 is no character, the box is read as the
// reading it spells and registered.
TEST_P(Asuan, ChannelsFilledWithZeroPastTheReadingAreEmpty)
{
    const QString leitura = QStringLiteral("0000010010000005006R1012%18800g");
    ASSERT_LT(leitura.size(), 32) << "a channel past the reading must hold 0";
    ASSERT_NO_FATAL_FAILURE(controlador({leitura}, {"--fill-zero"}));
    Impressora impressora;
    inicia(impressora.alvo());
    ASSERT_TRUE(ate([&] { return linhasRegistro() == 1; })) << janela.log().join('\n').toStdString();
    EXPECT_EQ(texto(QStringLiteral("SELECT MENSAGEM_ERRO, STRING_PLC FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                   "WHERE ID_PRODUCAO_AUTOMATICA > 10000")),
              kMensagemLoteGerado + QLatin1Char('|') + leitura);
    EXPECT_TRUE(janela.log().contains(QStringLiteral("\"GetValue myitemdata31\" : valor retornado 0")));
}

// The controller goes away (its server stops): every failed read is still
// recorded as ERROR_9996, but the attempts slow down (1 s, doubled while the
// same failure repeats), the outage's start and end are logged, and once
// the controller is back the station is ready again and reads its box.
TEST_P(Asuan, AControllerOutageIsRetriedLessAndLessOftenAndEndsAtTheFirstGoodRead)
{
    const QString primeira = QStringLiteral("0000010010000005007R1012%18800g");
    const QString segunda = QStringLiteral("0000010010000005008R1012%18900g");
    ASSERT_NO_FATAL_FAILURE(controlador({primeira}));
    const int porta = servidor.port();
    Impressora impressora;
    inicia(impressora.alvo());
    ASSERT_TRUE(ate([&] { return linhasRegistro() == 1; })) << janela.log().join('\n').toStdString();

    servidor.stop();
    const QString espera1 = TRecuoFalhas::TextoEspera(std::chrono::seconds(1));
    const QString espera2 = TRecuoFalhas::TextoEspera(std::chrono::seconds(2));
    ASSERT_TRUE(ate([&] { return janela.log().contains(espera2); })) << janela.log().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(controlador({segunda}, {}, porta));
    const QString fim = QStringLiteral("Fim de interrupção na comunicação com o controlador: ") + ERROR_9996;
    ASSERT_TRUE(ate([&] {
        for (const QString &l : janela.log())
            if (l.startsWith(fim))
                return linhasRegistro() >= 2 && texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA "
                                                                     "WHERE ID_PRE_ETIQUETA = 5008")) == QLatin1String("1");
        return false;
    })) << janela.log().join('\n').toStdString();

    // The waits doubled from 1 s, one per failure, each failure a row.
    const QStringList log = janela.log();
    QStringList esperas;
    for (const QString &l : log)
        if (l.startsWith(QStringLiteral("Próxima tentativa em ")))
            esperas << l;
    ASSERT_GE(esperas.size(), 2);
    for (qsizetype i = 0; i < esperas.size(); ++i)
        EXPECT_EQ(esperas[i], TRecuoFalhas::TextoEspera(std::chrono::seconds(std::min<qsizetype>(60, qsizetype(1) << i))));
    EXPECT_EQ(esperas.first(), espera1);
    EXPECT_EQ(texto(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE MENSAGEM_ERRO = '%1'").arg(ERROR_9996)),
              QString::number(esperas.size()));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString &l) { return l.startsWith(QStringLiteral("Início de interrupção")); }), 1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const QString &l) { return l.startsWith(fim); }), 1);
    EXPECT_EQ(texto(QStringLiteral("SELECT MENSAGEM_ERRO FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRE_ETIQUETA = 5008")),
              kMensagemLoteGerado);
}

// The pace of a repeated failure, by itself.
TEST(RecuoFalhas, DoublesWhileTheSameFailureRepeatsAndEndsAtASuccess)
{
    using namespace std::chrono;
    TRecuoFalhas r(seconds(1), seconds(60));
    const auto t0 = TRecuoFalhas::Relogio::time_point{} + hours(1);
    EXPECT_FALSE(r.sucesso(t0).has_value()) << "no outage yet";
    std::vector<long> esperas;
    for (int i = 0; i < 9; ++i) {
        const TRecuoFalhas::TFalha f = r.falha(ERROR_9996, t0 + seconds(i));
        EXPECT_EQ(f.inicio, i == 0);
        EXPECT_FALSE(f.anterior.has_value());
        esperas.push_back(long(duration_cast<seconds>(f.espera).count()));
    }
    EXPECT_EQ(esperas, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    // Another failure: the first outage ends, a new one starts at 1 s.
    const TRecuoFalhas::TFalha outra = r.falha(ERROR_9997, t0 + seconds(100));
    ASSERT_TRUE(outra.anterior.has_value());
    EXPECT_EQ(outra.anterior->falha, ERROR_9996);
    EXPECT_EQ(outra.anterior->falhas, 9);
    EXPECT_EQ(outra.anterior->duracao, seconds(100));
    EXPECT_TRUE(outra.inicio);
    EXPECT_EQ(outra.espera, seconds(1));
    const std::optional<TRecuoFalhas::TFimInterrupcao> fim = r.sucesso(t0 + seconds(103));
    ASSERT_TRUE(fim.has_value());
    EXPECT_EQ(fim->falha, ERROR_9997);
    EXPECT_EQ(fim->falhas, 1);
    EXPECT_EQ(fim->duracao, seconds(3));
    EXPECT_FALSE(r.emInterrupcao());
    EXPECT_EQ(r.falha(ERROR_9996, t0 + seconds(200)).espera, seconds(1)) << "the normal pace after a success";
}

KALDO_ON_BOTH_BACKENDS(Asuan);
