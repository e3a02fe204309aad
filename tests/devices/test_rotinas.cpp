// Peripheral routines against real components: the plant database on both
// backends and serial ports on socat pseudo-terminals.
#include "db/query.h"
#include "devices/com_data_packet.h"
#include "devices/rotinas.h"
#include "support/db_fixture.h"
#include "support/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace kaldo::devices;
using kaldo::test::PtyPair;

namespace {

// Serial names resolve under a folder of the test's own; "PORT.INI" goes to
// a temporary folder of its own; warnings are collected.
class AmbienteSerial {
public:
    // Both folders already exist when this body runs, because members are constructed first. The
    // warning handler captures this object by address, so an instance must stay where it was built
    // for as long as the handler is installed. Tests declare it before any PtyPair or serial port,
    // so it is destroyed after them.
    AmbienteSerial()
    {
        qputenv("KALDO_SERIAL_DIR", portas.path().toUtf8());
        qputenv("TMPDIR", temporaria.path().toUtf8());
        // The handler in force before is kept, so that the destructor can put it back.
        anterior_ = setAvisoDispositivo([this](const QString &t) { avisos << t; });
    }
    // The body runs before the members are destroyed, so the handler stops pointing at avisos, and
    // the variables stop naming the folders, while these still exist.
    ~AmbienteSerial()
    {
        setAvisoDispositivo(anterior_);
        qunsetenv("KALDO_SERIAL_DIR");
        qunsetenv("TMPDIR");
    }
    QTemporaryDir portas, temporaria;
    QStringList avisos;

private:
    TAvisoDispositivo anterior_;
};

// An unreadable file gives a null string, so a comparison with non-empty content fails on its own
// and needs no separate check that the file exists.
QString leArquivo(const QString &caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(Rotinas, textosDeParidadeEFluxo)
{
    // Matching ignores case, even on the accented letter, but not the accent itself: "IMPAR"
    // without it is not odd parity and ends in ppEspaco, as the empty text does.
    const std::pair<const char *, TParidadePeriferico> paridades[] = {
        {"NENHUM", TParidadePeriferico::ppNenhum}, {"par", TParidadePeriferico::ppPar},
        {"ímpar", TParidadePeriferico::ppImpar},   {"ÍMPAR", TParidadePeriferico::ppImpar},
        {"IMPAR", TParidadePeriferico::ppEspaco},  {"Marca", TParidadePeriferico::ppMarca},
        {"", TParidadePeriferico::ppEspaco},       {"ESPAÇO", TParidadePeriferico::ppEspaco},
    };
    for (const auto &[texto, esperado] : paridades)
        EXPECT_EQ(ParidadeDoTexto(QString::fromUtf8(texto)), esperado) << texto;
    // Unrecognised text, such as "XON", means no flow control here, whereas the parity table above
    // falls back to ppEspaco.
    const std::pair<const char *, TControleFluxo> fluxos[] = {
        {"hardware", TControleFluxo::cfHardware}, {"SOFTWARE", TControleFluxo::cfSoftware},
        {"", TControleFluxo::cfNenhum},           {"XON", TControleFluxo::cfNenhum},
    };
    for (const auto &[texto, esperado] : fluxos)
        EXPECT_EQ(ControleFluxoDoTexto(QString::fromUtf8(texto)), esperado) << texto;
}

TEST(Rotinas, leitorEntregaPacotesEntreInicioEFimEGravaPortIni)
{
    AmbienteSerial amb;
    // The pseudo-terminal is created under the folder that KALDO_SERIAL_DIR names, which is how
    // "COM2" resolves to it.
    PtyPair leitor(amb.portas.path(), QStringLiteral("COM2"));
    ASSERT_TRUE(leitor.pronto());
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.PortaComunicacaoLeitor = QStringLiteral("COM2");
    p.BitsSegundosLeitor = 1200;   // not a reader rate: the port keeps its own
    p.BitsDadosLeitor = 7;
    p.BitsParadaLeitor = 2;
    p.ParidadeLeitor = TParidadePeriferico::ppNenhum;
    p.StringInicioLeitor = QStringLiteral("<");
    p.StringFimLeitor = QStringLiteral(">");
    QSerialPort porta;
    TComDataPacket pacote;
    QSignalSpy pacotes(&pacote, &TComDataPacket::packet);
    ASSERT_TRUE(ConfiguraDispositivoLeitor(&porta, &pacote, p));
    EXPECT_EQ(porta.baudRate(), 9600);
    // Text outside the delimiters is dropped and a packet may follow a cut in the stream: "lixo"
    // is skipped, the first packet ends at ">", and "re" plus the "sto" of the next write are
    // skipped up to the second "<".
    ASSERT_TRUE(leitor.escreve("lixo<0000001230000000456R1012%>re"));
    ASSERT_TRUE(leitor.escreve("sto<ABC>"));
    // Reading depends on the event loop, which this macro keeps running until both packets arrive
    // or ten seconds pass.
    QTRY_COMPARE_WITH_TIMEOUT(pacotes.size(), 2, 10000);
    EXPECT_EQ(pacotes.at(0).at(0).toString(), QStringLiteral("0000001230000000456R1012%"));
    EXPECT_EQ(pacotes.at(1).at(0).toString(), QStringLiteral("ABC"));

    // A port held open is not available to anybody else.
    EXPECT_FALSE(PortaSerialExiste(QStringLiteral("COM2")));
    DesconectaDispositivo(&porta);
    EXPECT_FALSE(porta.isOpen());
    EXPECT_TRUE(PortaSerialExiste(QStringLiteral("COM2")));
    // The file holds the rate the port really uses, 9600, and not the 1200 that was asked for. The
    // section name is empty.
    EXPECT_EQ(leArquivo(QDir(PastaTemporaria()).filePath(QStringLiteral("PORT.INI"))),
              QStringLiteral("[]\nPort=COM2\nBaudRate=9600\nStopBits=2\nDataBits=7\nParity=None\nFlowControl=None\n\n"));
    EXPECT_TRUE(amb.avisos.isEmpty()) << amb.avisos.join(QLatin1Char('|')).toStdString();

    // Not parametrised: the settings come back from "PORT.INI".
    QSerialPort outra;
    TComDataPacket outroPacote;
    // Relies on the "PORT.INI" checked above, so this part must stay after the first configuration
    // and within the same temporary folder.
    ASSERT_TRUE(ConfiguraDispositivoLeitor(&outra, &outroPacote, TParametrizacaoPeriferico{}));
    EXPECT_EQ(outra.portName(), leitor.porta());
    // Seven data bits differ from QSerialPort's default of eight, so the value must have come from
    // the file.
    EXPECT_EQ(outra.dataBits(), QSerialPort::Data7);
    DesconectaDispositivo(&outra);
}

TEST(Rotinas, avisosDePortaInexistenteEDispositivoDesconhecido)
{
    AmbienteSerial amb;
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    // Nothing was created in the serial folder, so this name cannot resolve.
    p.PortaComunicacao = QStringLiteral("COM7");
    QSerialPort porta;
    EXPECT_FALSE(ConfiguraDispositivoBalanca(&porta, p));
    QObject outro;
    // The parameters still name the missing COM7, yet only the unknown device warning is expected:
    // an object of the wrong type is refused without a complaint about the port.
    EXPECT_FALSE(ConfiguraDispositivoBalanca(&outro, p));
    EXPECT_EQ(amb.avisos,
              QStringList({QStringLiteral("Porta de Comunicação parametrizada \"COM7\" não existe ou está indisponível."),
                           QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!")}));
}

class ParametrosPeriferico : public kaldo::test::PlantTest {
protected:
    void exec(const QString &sql)
    {
        kaldo::db::TQuery q;
        q.setSQL(sql);
        q.execSQL();
    }
    void SetUp() override
    {
        PlantTest::SetUp();
        // Model and routine are in lower case so that the tests can see them come back in upper
        // case.
        exec(QStringLiteral("INSERT INTO KALDO_PCP.BALANCA (ID_BALANCA, DESCRICAO, NOME_MODELO_BALANCA, ROTINA, FORMA_ENVIO_PESO) "
                            "VALUES (1, 'CAIXAS', 'toledo', 'x', 'C')"));
        exec(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, BALANCA, PORTA, "
                            "BITS_SEGUNDOS, PARIDADE, SLEEP, CARACTER_ESTAB, UTILIZA_ESTABILIZACAO_BALANCAO, PORTA_LEITOR) "
                            "VALUES (10, 1, 'EST-A', 'modelo p', 'com3', 9600, 'ímpar', 50, 'EST', 0, 'com2')"));
        // Item 11 has a null PADRAO and sets its own port and rate, but no parity or wait time,
        // which must then come from workstation row 10.
        exec(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, ID_PARAMETRO_BALANCA, "
                            "ID_BALANCA, PADRAO, PORTA, BITS_SEGUNDOS, COMUNICACAO, DETECTAR_PORTA_SERIAL, TAMANHO_BUFFER) "
                            "VALUES (11, 10, 1, NULL, 'COM4', 19200, 'S', 1, 17)"));
        // Item 12 has neither a scale nor a serial port, which exercises the fallbacks of a
        // network item.
        exec(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, ID_PARAMETRO_BALANCA, "
                            "PADRAO, IP, IP_PORTA, COMUNICACAO) VALUES (12, 10, 0, '127.0.0.1', 9101, 'I')"));
        exec(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO, PORTA, "
                            "BITS_SEGUNDOS) VALUES (20, 1, 'EST-SEM-ITENS', 'COM5', 4800)"));
    }
};

TEST_P(ParametrosPeriferico, semLinhaFicaComOsPadroes)
{
    const TParametrizacaoPeriferico p = BuscaParametrizacaoPeriferico(1, QStringLiteral("NINGUEM"), 0);
    EXPECT_FALSE(p.Parametrizado);
    EXPECT_TRUE(p.PortaComunicacao.isEmpty());
    // Both stabilisation flags default to 1, not 0; only a stored 0, as in workstation row 10,
    // turns one off.
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 1);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalancao, 1);
    EXPECT_EQ(p.BitsSegundos, 0);
    EXPECT_EQ(p.Paridade, TParidadePeriferico::ppNenhum);
    EXPECT_EQ(p.id_parametro_balanca_item.toInt(), 0);
    EXPECT_EQ(p.id_parametro_balanca.toInt(), 0);
}

TEST_P(ParametrosPeriferico, itemPadraoOuInformado)
{
    // Item id 0 means that none was chosen. Item 11 is then picked, its PADRAO being null, over
    // item 12, whose PADRAO is 0.
    const TParametrizacaoPeriferico padrao = BuscaParametrizacaoPeriferico(1, QStringLiteral("EST-A"), 0);
    ASSERT_TRUE(padrao.Parametrizado);
    EXPECT_EQ(padrao.id_parametro_balanca_item.toInt(), 11);
    EXPECT_EQ(padrao.id_parametro_balanca.toInt(), 10);
    EXPECT_EQ(padrao.PortaComunicacao, QStringLiteral("COM4"));     // the item's
    EXPECT_EQ(padrao.BitsSegundos, 19200);
    EXPECT_EQ(padrao.Paridade, TParidadePeriferico::ppImpar);        // the workstation's
    EXPECT_EQ(padrao.TempoEspera, 50);
    // Only the first character of the stored "EST" is kept.
    EXPECT_EQ(padrao.CaracterEstab, QStringLiteral("E"));
    // The model of the item's scale wins over the "modelo p" stored on the workstation.
    EXPECT_EQ(padrao.Balanca, QStringLiteral("TOLEDO"));
    EXPECT_EQ(padrao.TipoRotinaBalanca, QStringLiteral("X"));
    EXPECT_EQ(padrao.FormaEnvioPeso, 0);
    EXPECT_EQ(padrao.UtilizaEstabilizacaoBalancao, 0);
    EXPECT_EQ(padrao.PortaComunicacaoLeitor, QStringLiteral("COM2"));
    EXPECT_EQ(padrao.TamanhoBuffer, 17);
    EXPECT_EQ(padrao.detectar_porta_serial, 1);
    EXPECT_EQ(padrao.balancaComunicacao, QStringLiteral("S"));

    const TParametrizacaoPeriferico rede = BuscaParametrizacaoPeriferico(1, QStringLiteral("EST-A"), 12);
    EXPECT_EQ(rede.id_parametro_balanca_item.toInt(), 12);
    EXPECT_EQ(rede.balancaComunicacao, QStringLiteral("I"));
    EXPECT_EQ(rede.balancaIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(rede.balancaIpPorta, 9101);
    EXPECT_EQ(rede.PortaComunicacao, QStringLiteral("COM3"));        // falls back to the workstation
    EXPECT_EQ(rede.TipoRotinaBalanca, QStringLiteral("G"));          // no model

    // A workstation without items still counts as parametrised and supplies its own port and rate.
    const TParametrizacaoPeriferico semItens = BuscaParametrizacaoPeriferico(1, QStringLiteral("EST-SEM-ITENS"), 0);
    ASSERT_TRUE(semItens.Parametrizado);
    EXPECT_EQ(semItens.PortaComunicacao, QStringLiteral("COM5"));
    EXPECT_EQ(semItens.BitsSegundos, 4800);
    EXPECT_EQ(semItens.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_EQ(semItens.TamanhoBuffer, 0);
    // A null parity in an existing row is treated like empty text, while a missing row leaves
    // ppNenhum.
    EXPECT_EQ(semItens.Paridade, TParidadePeriferico::ppEspaco);     // Null parity
}

TEST_P(ParametrosPeriferico, detectaBalancaNaCom4EGravaNoItem)
{
    AmbienteSerial amb;
    PtyPair com3(amb.portas.path(), QStringLiteral("COM3"));
    PtyPair com4(amb.portas.path(), QStringLiteral("COM4"));
    ASSERT_TRUE(com3.pronto() && com4.pronto());
    std::atomic<bool> parar{false};
    // Plays a scale that sends a frame on COM4 every 5 ms, so the search finds data whenever it
    // gets to that port. COM3 exists but stays silent.
    std::thread balanca([&] {
        while (!parar.load()) {
            // The literals are split because a hex escape takes every hex digit that follows:
            // "\x02E001250" would be read as one oversized escape. The leading "E" equals the
            // stabilisation character loaded for this workstation.
            com4.escreve(QByteArray("\x02") + "E001250" + QByteArray("\x03"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    TParametrizacaoPeriferico p = BuscaParametrizacaoPeriferico(1, QStringLiteral("EST-A"), 0);
    // Overrides the item's COM4 so that the search starts on the silent port and has to move.
    p.PortaComunicacao = QStringLiteral("COM3");
    QSerialPort porta;
    ASSERT_TRUE(ConfiguraDispositivoBalanca(&porta, p));
    DetectaPortaSerialBalanca(p, &porta);
    // The writer must stop and be joined before com4 and the flag it captures by reference go out
    // of scope.
    parar = true;
    balanca.join();
    EXPECT_TRUE(porta.isOpen());
    // The same port object comes back open on the other terminal, so callers can go on using it.
    EXPECT_EQ(porta.portName(), com4.porta());
    kaldo::db::TQuery q;
    q.setSQL(QStringLiteral("SELECT PORTA FROM KALDO_PCP.PARAMETRO_BALANCA_ITEM WHERE ID_PARAMETRO_BALANCA_ITEM = 11"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("PORTA")).asString(), QStringLiteral("COM4"));
    EXPECT_TRUE(amb.avisos.isEmpty()) << amb.avisos.join(QLatin1Char('|')).toStdString();
    DesconectaDispositivo(&porta);
}

TEST_P(ParametrosPeriferico, balancaQueNaoResponde)
{
    AmbienteSerial amb;
    PtyPair com3(amb.portas.path(), QStringLiteral("COM3"));
    ASSERT_TRUE(com3.pronto());
    TParametrizacaoPeriferico p = BuscaParametrizacaoPeriferico(1, QStringLiteral("EST-A"), 0);
    p.PortaComunicacao = QStringLiteral("COM3");
    QSerialPort porta;
    // Opening succeeds although nothing answers; the silence is noticed only by the detection that
    // follows.
    ASSERT_TRUE(ConfiguraDispositivoBalanca(&porta, p));
    DetectaPortaSerialBalanca(p, &porta);
    // One warning is expected for the whole search, not one for each port tried.
    EXPECT_EQ(amb.avisos, QStringList{kBalancaNaoLocalizada});
    kaldo::db::TQuery q;
    q.setSQL(QStringLiteral("SELECT PORTA FROM KALDO_PCP.PARAMETRO_BALANCA_ITEM WHERE ID_PARAMETRO_BALANCA_ITEM = 11"));
    q.open();
    // A failed search leaves the stored port alone: the row keeps COM4 although p pointed to COM3.
    EXPECT_EQ(q.fieldByName(QStringLiteral("PORTA")).asString(), QStringLiteral("COM4"));
}

// TEST_P bodies run only once instantiated, so without this line none of the ParametrosPeriferico
// tests would execute.
KALDO_ON_BOTH_BACKENDS(ParametrosPeriferico);
