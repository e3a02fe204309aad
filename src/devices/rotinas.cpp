/*
 * Loads a workstation's device settings from the database and applies them to the serial ports and
 * TCP sockets that talk to its scales and readers. BuscaParametrizacaoPeriferico fills a settings
 * record, which the two Configura functions use after disconnecting the device and before opening
 * it. An open serial port has its settings saved to an INI file on disconnection, and they are
 * read back when the record holds no parameters. Failures to configure, reach or find a device go
 * through AvisoDispositivo, which counts them and calls a replaceable handler. The handler is
 * shared by all threads, so a mutex guards it.
 */
#include "devices/rotinas.h"

#include "db/formats.h"
#include "db/query.h"
#include "devices/com_data_packet.h"
#include "platform/log.h"
#include "platform/serial_names.h"
#include "platform/temp_folder.h"
#include "platform/thread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSaveFile>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace kaldo::devices {

namespace {

// Dynamic property that keeps the plant's port name on the QSerialPort.
// ConfiguraDispositivoBalanca sets a property with the same text on a QTcpSocket, where it holds
// the TCP port number as an int instead.
const char *const kPropriedadePorta = "portaKaldo";

// Guards g_aviso, which one thread may replace while another is raising a warning. It is held just
// long enough to copy or swap the handler, never while the handler runs.
std::mutex g_avisoMutex;
TAvisoDispositivo g_aviso;
// Counts each call to AvisoDispositivo, whichever handler ends up showing the text. It is atomic
// because warnings can come from several threads and it is read without the mutex.
std::atomic<uint64_t> g_avisosDados{0};

void avisoPadrao(const QString &texto)
{
    // A box needs a screen; without one (headless hosts, offscreen tests)
    // the warning goes to the module's log. Another thread (the devices'
    // own, setting them up) hands the box to the main thread and goes on:
    // it never waits for the window.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The cast also gives null for a plain QCoreApplication, where creating a QMessageBox would
    // abort the program.
    if (!app || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        platform::logError(QStringLiteral("dispositivos"), texto);
        return;
    }
    // Widgets may be used on the GUI thread alone. Here the box is modal, so the caller is held
    // until the user closes it.
    if (QThread::currentThread() == app->thread()) {
        QMessageBox::warning(nullptr, kTituloAdvertencia, texto);
        return;
    }
    platform::logError(QStringLiteral("dispositivos"), texto);
    // The text is captured by value: the caller's string may be gone by the time the main thread
    // runs the queued call.
    platform::TThread::Queue(app, [texto] { QMessageBox::warning(nullptr, kTituloAdvertencia, texto); });
}

// The plant's name of the port ("COM3"), which the device path stands for.
QString nomePorta(const QSerialPort *porta)
{
    // A port that never went through definePorta has no such property, so its own portName is
    // used.
    const QVariant v = porta->property(kPropriedadePorta);
    return v.isValid() ? v.toString() : porta->portName();
}

// Sets both names together so that they cannot drift apart: the property keeps the plant's name
// for settings and messages, while QSerialPort gets the path to open. Call it on a closed port,
// since a new name counts from the next open.
void definePorta(QSerialPort *porta, const QString &nome)
{
    porta->setProperty(kPropriedadePorta, nome);
    porta->setPortName(platform::caminhoPortaSerial(nome));
}

// Rates accepted for a scale. The same table decides in textoBaud whether a rate is saved as a
// plain number or as "Custom".
constexpr std::array<int, 15> kBaudsBalanca{110,   300,   600,   1200,   2400,   4800,   9600,  14400,
                                            19200, 38400, 56000, 57600, 115200, 128000, 256000};
// Rates accepted for a reader, a shorter list than the scale's: 115200 is valid for a scale but is
// not applied to a reader.
constexpr std::array<int, 6> kBaudsLeitor{2400, 4800, 9600, 14400, 19200, 38400};

template <size_t N>
bool contem(const std::array<int, N> &lista, int v)
{
    for (int x : lista)
        if (x == v)
            return true;
    return false;
}

// The comparisons are exact, which is sound because 1 and 1.5 have exact binary forms. Everything
// else gives two stop bits, including the 0 that Linha::real returns for a null column.
QSerialPort::StopBits bitsParada(double v)
{
    if (v == 1)
        return QSerialPort::OneStop;
    if (v == 1.5)
        return QSerialPort::OneAndHalfStop;
    return QSerialPort::TwoStop;
}

QSerialPort::Parity paridade(TParidadePeriferico p)
{
    switch (p) {
    case TParidadePeriferico::ppNenhum: return QSerialPort::NoParity;
    case TParidadePeriferico::ppPar: return QSerialPort::EvenParity;
    case TParidadePeriferico::ppImpar: return QSerialPort::OddParity;
    case TParidadePeriferico::ppMarca: return QSerialPort::MarkParity;
    // Space parity leaves the switch and shares the final return, which also covers a value
    // outside the enum.
    case TParidadePeriferico::ppEspaco: break;
    }
    return QSerialPort::SpaceParity;
}

QSerialPort::FlowControl fluxo(TControleFluxo c)
{
    switch (c) {
    case TControleFluxo::cfHardware: return QSerialPort::HardwareControl;
    case TControleFluxo::cfSoftware: return QSerialPort::SoftwareControl;
    case TControleFluxo::cfNenhum: break;
    }
    return QSerialPort::NoFlowControl;
}

// A baud rate marked invalid, or a data bit count outside 5 to 8, is skipped and the port keeps
// the value it had. Stop bits, parity and flow control are always set, since their conversions
// have a result for every input. With dados = 0 from a null column, for example, the previous data
// bits stay.
void aplicaSerial(QSerialPort *porta, int baud, bool baudValido, int dados, double parada, TParidadePeriferico par,
                  TControleFluxo controle)
{
    if (baudValido)
        porta->setBaudRate(baud);
    if (dados >= 5 && dados <= 8)
        porta->setDataBits(QSerialPort::DataBits(dados));
    porta->setStopBits(bitsParada(parada));
    porta->setParity(paridade(par));
    porta->setFlowControl(fluxo(controle));
}

// The port must be closed on entry, because QSerialPort refuses to open twice. Clearing works on
// an open port alone, so it comes second; it drops bytes already buffered, so that reading starts
// with fresh data.
bool abreSerial(QSerialPort *porta)
{
    if (!porta->open(QIODevice::ReadWrite))
        return false;
    porta->clear();
    return true;
}

// --- "PORT.INI": sections in file order, keys in section order ---------------

struct SecaoIni {
    // Matches the objectName of the port whose settings the section holds.
    QString nome;
    // Pairs rather than a map, so that rewriting the file keeps the keys in their order. If a key
    // is repeated, the loader takes the first one.
    std::vector<std::pair<QString, QString>> chaves;
};

// Reads the whole file into memory. A file that cannot be opened gives an empty list, which the
// loader takes as "no settings" and the writer as "start a new file". Lines that are neither a
// header nor a key with a value are dropped, so they do not survive the next rewrite.
std::vector<SecaoIni> leIni(const QString &caminho)
{
    std::vector<SecaoIni> secoes;
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return secoes;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString linha = in.readLine().trimmed();
        if (linha.startsWith(QLatin1Char('[')) && linha.endsWith(QLatin1Char(']'))) {
            // Cuts off the two brackets: "[Leitor]" has 8 characters, so 6 are taken from position
            // 1, giving "Leitor".
            secoes.push_back({linha.mid(1, linha.size() - 2), {}});
        } else if (const qsizetype igual = linha.indexOf(QLatin1Char('=')); igual > 0 && !secoes.empty()) {
            // The split is at the first '=', so a value may itself contain one: "A=b=c" gives key
            // "A" and value "b=c". A line starting with '=' has no key and is skipped, as is a key
            // found before any section.
            secoes.back().chaves.emplace_back(linha.left(igual).trimmed(), linha.mid(igual + 1).trimmed());
        }
    }
    return secoes;
}

// Returns the text for the BaudRate key and reports through custom whether the real number must go
// into a key of its own. 9600 gives "9600" and false; 250000 gives "Custom" and true.
QString textoBaud(int baud, bool *custom)
{
    *custom = !contem(kBaudsBalanca, baud);
    return *custom ? QStringLiteral("Custom") : QString::number(baud);
}

QString textoParada(QSerialPort::StopBits s)
{
    switch (s) {
    case QSerialPort::OneAndHalfStop: return QStringLiteral("1.5");
    case QSerialPort::TwoStop: return QStringLiteral("2");
    default: return QStringLiteral("1");
    }
}

// Also serves as the reading table: CarregaConfiguracaoPorta runs each parity through it and
// compares the results. A changed word here would stop files already written from matching.
QString textoParidade(QSerialPort::Parity p)
{
    switch (p) {
    case QSerialPort::OddParity: return QStringLiteral("Odd");
    case QSerialPort::EvenParity: return QStringLiteral("Even");
    case QSerialPort::MarkParity: return QStringLiteral("Mark");
    case QSerialPort::SpaceParity: return QStringLiteral("Space");
    default: return QStringLiteral("None");
    }
}

// Used in both directions, as textoParidade is, so the words must stay the same as those in
// existing files.
QString textoFluxo(QSerialPort::FlowControl f)
{
    switch (f) {
    case QSerialPort::HardwareControl: return QStringLiteral("Hardware");
    case QSerialPort::SoftwareControl: return QStringLiteral("Software");
    default: return QStringLiteral("None");
    }
}

// A blank folder means the module's temporary folder, so DesconectaDispositivo can pass an empty
// QString and still reach the file that the Configura functions read.
QString caminhoArquivo(const QString &pasta, const QString &arquivo)
{
    const QString p = pasta.trimmed().isEmpty() ? PastaTemporaria() : pasta;
    return QDir(p).filePath(arquivo);
}

// A column of the parameter query, as the record takes it.
class Linha {
public:
    // Keeps a reference, not a copy: the query must outlive this object and stay on the row being
    // read.
    explicit Linha(db::TQuery &q) : q_(q) {}
    QString texto(const char *c) const { return q_.fieldByName(QLatin1String(c)).asString(); }
    QString maiusculo(const char *c) const { return texto(c).toUpper(); }
    QString primeiro(const char *c) const { return texto(c).left(1); }
    // Numbers kept in text columns by some plants ("C" for a weighing
    // form) count as 0, as an unset number does.
    int32_t inteiro(const char *c) const
    {
        // Null is tested first so that an unset column gives 0 without reaching the conversion.
        const db::TField &f = q_.fieldByName(QLatin1String(c));
        if (f.isNull())
            return 0;
        try {
            return f.asInteger();
        } catch (const std::exception &) {
            // The typed read failed, so the column's text is parsed instead: "12" gives 12, while
            // "C" cannot be parsed and gives 0.
            int64_t v = 0;
            return db::tryStrToInt(f.asString(), v) ? int32_t(v) : 0;
        }
    }
    // Narrows to 16 bits, so the column must hold values from -32768 to 32767 to arrive unchanged.
    int16_t curto(const char *c) const { return int16_t(inteiro(c)); }
    double real(const char *c) const
    {
        const db::TField &f = q_.fieldByName(QLatin1String(c));
        if (f.isNull())
            return 0;
        try {
            return f.asFloat();
        } catch (const std::exception &) {
            return 0;
        }
    }
    // True for exactly 1; null, 0, other numbers and unreadable text all count as false.
    bool um(const char *c) const { return inteiro(c) == 1; }
    // Keeps null apart from 0, which the numeric readers do not. The record's ids need this, since
    // GravaPortaSerialBalanca tests for null.
    db::Variant variante(const char *c) const { return q_.fieldByName(QLatin1String(c)).asVariant(); }

private:
    db::TQuery &q_;
};

}  // namespace

// Compares without regard to case. Empty or unknown text falls through to ppEspaco, so a null
// column selects space parity and not "no parity".
TParidadePeriferico ParidadeDoTexto(const QString &texto)
{
    const QString t = texto.toUpper();
    if (t == QLatin1String("NENHUM"))
        return TParidadePeriferico::ppNenhum;
    if (t == QLatin1String("PAR"))
        return TParidadePeriferico::ppPar;
    // The accent is part of the match. The literal has to be UTF-16, because QLatin1String would
    // read the UTF-8 bytes of "Í" as two separate characters.
    if (t == QStringLiteral("ÍMPAR"))
        return TParidadePeriferico::ppImpar;
    if (t == QLatin1String("MARCA"))
        return TParidadePeriferico::ppMarca;
    return TParidadePeriferico::ppEspaco;
}

// Unlike the parity conversion, unknown or empty text here means no control at all.
TControleFluxo ControleFluxoDoTexto(const QString &texto)
{
    const QString t = texto.toUpper();
    if (t == QLatin1String("HARDWARE"))
        return TControleFluxo::cfHardware;
    if (t == QLatin1String("SOFTWARE"))
        return TControleFluxo::cfSoftware;
    return TControleFluxo::cfNenhum;
}

// Builds the query from column lists. The station's row (P) is the base, its scale item (PBI) may
// override it, and B describes the scale model. The left joins keep a station that has no item.
// The result takes the same three bind names whichever value itemInformado has.
QString SqlParametrizacaoPeriferico(bool itemInformado)
{
    QStringList col;
    for (const char *c : {"ARMAZENA_BUFFER", "BITS_DADOS", "BITS_PARADA", "BITS_SEGUNDOS", "CARACTER_ESTAB",
                          "CARACTER_ZERADA", "CASAS_DECIMAIS_ARREDONDA_PESO", "CONTROLE_FLUXO", "FIM_STRING",
                          "INICIO_STRING", "INTERVALO_PESO", "MASCARA_STRING_PESO", "NUMERO_DECIMAIS", "PARIDADE",
                          "PORTA", "POSICOES_ESTAB", "POSICOES_PESO", "QUANTIDADE_VERIFICACAO_PESO", "SLEEP",
                          "TAMANHO_STRING", "UTILIZA_ESTABILIZACAO_BALANCA", "VARIACAO_VERIFICACAO_PESO"})
        col << QStringLiteral("NVL(PBI.%1, P.%1) %1").arg(QLatin1String(c));
    col << QStringLiteral("NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA")
        << QStringLiteral("NVL(B.ROTINA, 'G') ROTINA");
    // For these the fallback is the scale model (B), not the station.
    for (const char *c : {"FORMA_ENVIO_PESO", "POSICAO_INICIO_SEQ_PESAGEM", "TAMANHO_SEQ_PESAGEM"})
        col << QStringLiteral("NVL(PBI.%1, B.%1) %1").arg(QLatin1String(c));
    // Item columns with no fallback: they are null when the station has no item. The numeric
    // readers then give 0, which for detectar_porta_serial means that no port search is made.
    for (const char *c : {"COMANDO_LEITURA_BALANCA", "PROTOCOLO_CAPTURA_PESO", "COMUNICACAO",
                          "id_parametro_balanca_item", "id_parametro_balanca_item", "detectar_porta_serial", "IP",
                          "IP_PORTA"})
        col << QStringLiteral("PBI.%1").arg(QLatin1String(c));
    col << QStringLiteral("NVL(PBI.TAMANHO_BUFFER, 0) TAMANHO_BUFFER");
    for (const char *c :
         {"UTILIZA_ESTABILIZACAO_BALANCAO", "PORTA_LEITOR", "TIPO_LEITOR", "STRING_INICIO_LEITOR", "STRING_FIM_LEITOR",
          "BITS_SEGUNDOS_LEITOR", "BITS_DADOS_LEITOR", "BITS_PARADA_LEITOR", "PARIDADE_LEITOR", "CONTROLE_FLUXO_LEITOR",
          "ENVIAR_FEEDBACK_LEITOR_SERIAL", "USA_SPOOL_IMPRESSAO_ETIQUETA", "TERMINAL_SEM_PORTA_SERIAL",
          "TAMANHO_STRING_LEITOR_PH", "NUMERO_DECIMAIS_MEDICAO_PH", "POSICAO_INICIO_MEDICAO_PH", "TAMANHO_MEDICAO_PH",
          "STRING_FIM_LEITOR_PH", "STRING_INICIO_LEITOR_PH", "CONTROLE_FLUXO_LEITOR_PH", "BITS_PARADA_LEITOR_PH",
          "PARIDADE_LEITOR_PH", "BITS_DADOS_LEITOR_PH", "BITS_SEGUNDOS_LEITOR_PH", "PORTA_LEITOR_PH", "TIPO_LEITOR_PH",
          "UTILIZA_LEITOR_PH", "UTILIZA_RFID", "EQUIP_CLAS_CONFIRMACAO_AUTO", "EQUIP_CLAS_CARC_INI_STR",
          "EQUIP_CLAS_CARC_FIM_STR", "EQUIP_CLAS_UTILIZA", "EQUIP_CLAS_PORTA", "EQUIP_CLAS_BITS_SEGUNDOS",
          "EQUIP_CLAS_BITS_DADOS", "EQUIP_CLAS_PARIDADE", "EQUIP_CLAS_BITS_PARADA", "EQUIP_CLAS_CONTROLE_FLUXO",
          "EQUIP_CLAS_INICIO_TOUCINHO", "EQUIP_CLAS_TAMANHO_TOUCINHO", "EQUIP_CLAS_INICIO_LOMBO",
          "EQUIP_CLAS_TAMANHO_LOMBO", "EQUIP_CLAS_INICIO_PCM", "EQUIP_CLAS_TAMANHO_PCM", "TROCAR_PROD_BALANCA_ZERADA",
          "PORTA_IMPRESSORA_1", "PORTA_IMPRESSORA_2", "TERMINAL_DIF", "TIPO_LEITOR_2", "PORTA_LEITOR_2",
          "BITS_SEGUNDOS_LEITOR_2", "BITS_DADOS_LEITOR_2", "PARIDADE_LEITOR_2", "BITS_PARADA_LEITOR_2",
          "CONTROLE_FLUXO_LEITOR_2", "TAMANHO_STRING_LEITOR_2", "STRING_INICIO_LEITOR_2", "STRING_FIM_LEITOR_2",
          "ENV_FEEDBACK_LEITOR_SERIAL_2", "ATIVA_LEITOR_2", "ID_PARAMETRO_BALANCA"})
        col << QStringLiteral("P.%1").arg(QLatin1String(c));
    QString sql = QStringLiteral("SELECT /*ROTINASBALANCA*/ ") + col.join(QStringLiteral(",\n       ")) +
                  QStringLiteral("\n  FROM KALDO_PCP.PARAMETRO_BALANCA P"
                                 "\n  LEFT JOIN KALDO_PCP.PARAMETRO_BALANCA_ITEM PBI ON P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA"
                                 "\n  LEFT JOIN KALDO_PCP.BALANCA B ON PBI.ID_BALANCA = B.ID_BALANCA"
                                 "\n WHERE P.ESTACAO = :NOME_ESTACAO"
                                 "\n   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA");
    // With an item given, the test on PBI also removes the rows the left join kept without one.
    // Otherwise the default item is taken, and NVL lets through an unset PADRAO as well as a
    // station without items. Comparing :ITEM_BALANCA with itself filters nothing for the 0 bound
    // there; it keeps the parameter in the text so that the caller can bind it in both cases.
    sql += itemInformado ? QStringLiteral("\n   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA")
                         : QStringLiteral("\n   AND NVL(PBI.PADRAO, 1) = 1\n   AND :ITEM_BALANCA = :ITEM_BALANCA");
    return sql;
}

// Item 0 stands for "none given" and selects the default item. When no row matches, the record is
// returned as constructed. Otherwise Parametrizado becomes true and the fields are filled from the
// row the query stands on after opening; the Configura functions use that flag to choose between
// the record and the INI file.
TParametrizacaoPeriferico BuscaParametrizacaoPeriferico(int32_t codigoEmpresa, const QString &nomeEstacao,
                                                        int32_t itemBalanca)
{
    TParametrizacaoPeriferico r;
    db::TQuery q;
    q.setSQL(SqlParametrizacaoPeriferico(itemBalanca != 0));
    q.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(nomeEstacao);
    q.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(codigoEmpresa);
    q.paramByName(QStringLiteral("ITEM_BALANCA")).setAsInteger(itemBalanca);
    q.open();
    if (q.isEmpty())
        return r;
    const Linha l(q);
    r.Parametrizado = true;
    r.ArmazenaBuffer = l.um("ARMAZENA_BUFFER");
    r.Balanca = l.maiusculo("NOME_MODELO_BALANCA");
    r.TipoRotinaBalanca = l.maiusculo("ROTINA");
    // Port names are put in upper case here, so they compare equal to the "COM1" to "COM20" names
    // that DetectaPortaSerialBalanca builds.
    r.PortaComunicacao = l.maiusculo("PORTA");
    r.TempoEspera = l.inteiro("SLEEP");
    r.CaracterEstab = l.primeiro("CARACTER_ESTAB");
    r.CaracterOsc = l.primeiro("CARACTER_ZERADA");
    r.MascaraStringPeso = l.texto("MASCARA_STRING_PESO");
    r.UtilizaEstabilizacaoBalanca = l.inteiro("UTILIZA_ESTABILIZACAO_BALANCA");
    r.UtilizaEstabilizacaoBalancao = l.inteiro("UTILIZA_ESTABILIZACAO_BALANCAO");
    r.TamanhoBuffer = l.inteiro("TAMANHO_BUFFER");
    r.TamanhoString = l.inteiro("TAMANHO_STRING");
    r.NumeroDecimais = l.inteiro("NUMERO_DECIMAIS");
    r.CaracterInicio = l.inteiro("INICIO_STRING");
    r.CaracterFim = l.inteiro("FIM_STRING");
    r.PosicoesInicioPeso = l.inteiro("POSICOES_PESO");
    r.PosicoesInicioEstab = l.inteiro("POSICOES_ESTAB");
    r.QuantidadeVerificacaoPeso = l.inteiro("QUANTIDADE_VERIFICACAO_PESO");
    r.VariacaoVerificacaoPeso = l.inteiro("VARIACAO_VERIFICACAO_PESO");
    r.BitsSegundos = l.inteiro("BITS_SEGUNDOS");
    r.BitsDados = l.inteiro("BITS_DADOS");
    // Read as a real number because 1.5 is a possible value.
    r.BitsParada = l.real("BITS_PARADA");
    r.Paridade = ParidadeDoTexto(l.texto("PARIDADE"));
    r.ControleFluxo = ControleFluxoDoTexto(l.texto("CONTROLE_FLUXO"));
    r.IntervaloPeso = l.inteiro("INTERVALO_PESO");
    r.PortaComunicacaoLeitor = l.maiusculo("PORTA_LEITOR");
    r.TipoLeitor = l.texto("TIPO_LEITOR");
    r.StringInicioLeitor = l.texto("STRING_INICIO_LEITOR");
    r.StringFimLeitor = l.texto("STRING_FIM_LEITOR");
    r.BitsSegundosLeitor = l.inteiro("BITS_SEGUNDOS_LEITOR");
    r.BitsDadosLeitor = l.inteiro("BITS_DADOS_LEITOR");
    r.BitsParadaLeitor = l.real("BITS_PARADA_LEITOR");
    r.ParidadeLeitor = ParidadeDoTexto(l.texto("PARIDADE_LEITOR"));
    r.ControleFluxoLeitor = ControleFluxoDoTexto(l.texto("CONTROLE_FLUXO_LEITOR"));
    r.EnviarFeedBackLeitorSerial = l.inteiro("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    r.FormaEnvioPeso = l.inteiro("FORMA_ENVIO_PESO");
    r.PosicaoInicioIndicadorPesagem = l.inteiro("POSICAO_INICIO_SEQ_PESAGEM");
    r.TamanhoIndicadorPesagem = l.inteiro("TAMANHO_SEQ_PESAGEM");
    r.AtivaLeitor2 = l.inteiro("ATIVA_LEITOR_2");
    r.PortaComunicacaoLeitor2 = l.maiusculo("PORTA_LEITOR_2");
    r.TipoLeitor2 = l.texto("TIPO_LEITOR_2");
    r.StringInicioLeitor2 = l.texto("STRING_INICIO_LEITOR_2");
    r.StringFimLeitor2 = l.texto("STRING_FIM_LEITOR_2");
    r.BitsSegundosLeitor2 = l.inteiro("BITS_SEGUNDOS_LEITOR_2");
    r.BitsDadosLeitor2 = l.inteiro("BITS_DADOS_LEITOR_2");
    r.BitsParadaLeitor2 = l.real("BITS_PARADA_LEITOR_2");
    r.ParidadeLeitor2 = ParidadeDoTexto(l.texto("PARIDADE_LEITOR_2"));
    r.ControleFluxoLeitor2 = ControleFluxoDoTexto(l.texto("CONTROLE_FLUXO_LEITOR_2"));
    r.EnviarFeedBackLeitorSerial2 = l.inteiro("ENV_FEEDBACK_LEITOR_SERIAL_2");
    r.PortaComunicacaoLeitorPH = l.maiusculo("PORTA_LEITOR_PH");
    r.TipoLeitorPH = l.texto("TIPO_LEITOR_PH");
    r.BitsSegundosLeitorPH = l.inteiro("BITS_SEGUNDOS_LEITOR_PH");
    r.BitsDadosLeitorPH = l.inteiro("BITS_DADOS_LEITOR_PH");
    r.BitsParadaLeitorPH = l.real("BITS_PARADA_LEITOR_PH");
    r.ParidadeLeitorPH = ParidadeDoTexto(l.texto("PARIDADE_LEITOR_PH"));
    r.ControleFluxoLeitorPH = ControleFluxoDoTexto(l.texto("CONTROLE_FLUXO_LEITOR_PH"));
    r.TerminalPossuiLeitorPH = l.inteiro("UTILIZA_LEITOR_PH");
    r.StringInicioLeitorPH = l.texto("STRING_INICIO_LEITOR_PH");
    r.StringFimLeitorPH = l.texto("STRING_FIM_LEITOR_PH");
    r.TamanhoMedicaoPH = l.inteiro("TAMANHO_MEDICAO_PH");
    r.PosicaoInicioMedicaoPH = l.inteiro("POSICAO_INICIO_MEDICAO_PH");
    r.NumeroDecimaisMedicaoPH = l.inteiro("NUMERO_DECIMAIS_MEDICAO_PH");
    r.UsaSpoolImpressaoEtiqueta = l.um("USA_SPOOL_IMPRESSAO_ETIQUETA");
    r.TerminalSemPortaSerial = l.inteiro("TERMINAL_SEM_PORTA_SERIAL");
    r.utilizaRFID = l.inteiro("UTILIZA_RFID");
    r.EquipClasConfirmacaoAuto = l.um("EQUIP_CLAS_CONFIRMACAO_AUTO");
    r.EquipClasCarcIniStr = l.texto("EQUIP_CLAS_CARC_INI_STR");
    r.EquipClasCarcFimStr = l.texto("EQUIP_CLAS_CARC_FIM_STR");
    r.EquipClasPortaComunicacao = l.maiusculo("EQUIP_CLAS_PORTA");
    r.EquipClasBitsSegundos = l.inteiro("EQUIP_CLAS_BITS_SEGUNDOS");
    r.EquipClasBitsDados = l.inteiro("EQUIP_CLAS_BITS_DADOS");
    r.EquipClasBitsParada = l.inteiro("EQUIP_CLAS_BITS_PARADA");
    r.EquipClasParidade = ParidadeDoTexto(l.texto("EQUIP_CLAS_PARIDADE"));
    r.EquipClasControleFluxo = ControleFluxoDoTexto(l.texto("EQUIP_CLAS_CONTROLE_FLUXO"));
    r.PosicaoInicialToucinho = l.curto("EQUIP_CLAS_INICIO_TOUCINHO");
    r.TamanhoToucinho = l.curto("EQUIP_CLAS_TAMANHO_TOUCINHO");
    r.PosicaoInicialLombo = l.curto("EQUIP_CLAS_INICIO_LOMBO");
    r.TamanhoLombo = l.curto("EQUIP_CLAS_TAMANHO_LOMBO");
    r.PosicaoCarneMagra = l.curto("EQUIP_CLAS_INICIO_PCM");
    r.TamanhoCarneMagra = l.curto("EQUIP_CLAS_TAMANHO_PCM");
    r.ComandoLeituraPrix = l.curto("COMANDO_LEITURA_BALANCA");
    // Comes from the same column as protocoloCapturaPeso below, so the two fields hold the same
    // number.
    r.protocoloBalancaPrix = l.curto("PROTOCOLO_CAPTURA_PESO");
    r.trocarProdBalancaZerada = l.curto("TROCAR_PROD_BALANCA_ZERADA");
    r.protocoloCapturaPeso = l.curto("PROTOCOLO_CAPTURA_PESO");
    r.portaImpressora1 = l.texto("PORTA_IMPRESSORA_1");
    r.portaImpressora2 = l.texto("PORTA_IMPRESSORA_2");
    r.balancaComunicacao = l.texto("COMUNICACAO");
    r.balancaIP = l.texto("IP");
    r.balancaIpPorta = l.inteiro("IP_PORTA");
    r.terminalDIF = l.curto("TERMINAL_DIF");
    r.detectar_porta_serial = l.curto("DETECTAR_PORTA_SERIAL");
    // Identifies the item whose port GravaPortaSerialBalanca updates; it is null when the station
    // has no item.
    r.id_parametro_balanca_item = l.variante("ID_PARAMETRO_BALANCA_ITEM");
    r.id_parametro_balanca = l.variante("ID_PARAMETRO_BALANCA");
    return r;
}

// --- Devices -------------------------------------------------------------------

QString TextoPortaIndisponivel(const QString &porta)
{
    return QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.").arg(porta);
}

// Returns true just when a serial port was opened. For a TCP client the connection is merely
// started, so false does not mean failure there: VerificaConexaoCliente waits for the outcome. The
// record is passed by value, so the caller's copy is untouched.
bool ConfiguraDispositivoBalanca(QObject *dispositivo, TParametrizacaoPeriferico parametro)
{
    const QString pasta = PastaTemporaria();
    // Has to come before the checks below: PortaSerialExiste opens the port to test it, and that
    // would fail while this device still held it. It also saves the settings of an open port,
    // which the INI branch can then read back.
    DesconectaDispositivo(dispositivo);
    if (auto *porta = qobject_cast<QSerialPort *>(dispositivo)) {
        if (parametro.Parametrizado) {
            definePorta(porta, parametro.PortaComunicacao);
            aplicaSerial(porta, parametro.BitsSegundos, contem(kBaudsBalanca, parametro.BitsSegundos),
                         parametro.BitsDados, parametro.BitsParada, parametro.Paridade, parametro.ControleFluxo);
        } else {
            CarregaConfiguracaoPorta(porta, pasta, kArquivoPortas);
        }
        if (parametro.PortaComunicacao.isEmpty())
            return false;
        if (!PortaSerialExiste(parametro.PortaComunicacao)) {
            AvisoDispositivo(TextoPortaIndisponivel(parametro.PortaComunicacao));
            return false;
        }
        return abreSerial(porta);
    }
    if (auto *cliente = qobject_cast<QTcpSocket *>(dispositivo)) {
        cliente->abort();
        // The range is checked before the cast to quint16, which would wrap silently: 65536 would
        // become 0.
        if (parametro.balancaIP.trimmed().isEmpty() || parametro.balancaIpPorta <= 0 || parametro.balancaIpPorta > 65535) {
            AvisoDispositivo(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1:%2\rendereço inválido")
                                 .arg(parametro.balancaIP, QString::number(parametro.balancaIpPorta)));
            return false;
        }
        // The configured address is stored on the socket so that VerificaConexaoCliente can name
        // it in its warning without having the record.
        cliente->setProperty("hostKaldo", parametro.balancaIP);
        cliente->setProperty("portaKaldo", int(parametro.balancaIpPorta));
        // Returns at once; the connection is completed later by the event loop.
        cliente->connectToHost(parametro.balancaIP, quint16(parametro.balancaIpPorta));
        return false;
    }
    AvisoDispositivo(kDispositivoDesconhecido);
    return false;
}

// Handles serial ports alone; any other object gets a warning. pacote may be null, in which case
// nothing splits the incoming text. The steps run in the order disconnect, find the port name,
// test it, apply the settings, bind the packet and open.
bool ConfiguraDispositivoLeitor(QObject *dispositivo, TComDataPacket *pacote, TParametrizacaoPeriferico parametro)
{
    auto *porta = qobject_cast<QSerialPort *>(dispositivo);
    if (porta == nullptr) {
        AvisoDispositivo(kDispositivoDesconhecido);
        return false;
    }
    const QString pasta = PastaTemporaria();
    DesconectaDispositivo(porta);
    if (!parametro.Parametrizado) {
        CarregaConfiguracaoPorta(porta, pasta, kArquivoPortas);
        // Without database parameters the port name comes from the INI file, or from what the port
        // already had. It goes into the local copy so that the test below serves both cases; an
        // empty name fails there and raises the warning.
        parametro.PortaComunicacaoLeitor = nomePorta(porta);
    }
    if (!PortaSerialExiste(parametro.PortaComunicacaoLeitor)) {
        AvisoDispositivo(TextoPortaIndisponivel(parametro.PortaComunicacaoLeitor));
        return false;
    }
    if (parametro.Parametrizado) {
        definePorta(porta, parametro.PortaComunicacaoLeitor);
        aplicaSerial(porta, parametro.BitsSegundosLeitor, contem(kBaudsLeitor, parametro.BitsSegundosLeitor),
                     parametro.BitsDadosLeitor, parametro.BitsParadaLeitor, parametro.ParidadeLeitor,
                     parametro.ControleFluxoLeitor);
    }
    // Done before the port is opened, so that the splitter and its start and stop strings are in
    // place when the first characters arrive.
    if (pacote) {
        pacote->setComPort(porta);
        pacote->setStartString(parametro.StringInicioLeitor);
        pacote->setStopString(parametro.StringFimLeitor);
    }
    return abreSerial(porta);
}

// Accepts a serial port, TCP client or TCP server; null or any other object is ignored, since each
// cast gives null. Calling it twice is harmless because a device already closed is left alone.
void DesconectaDispositivo(QObject *dispositivo)
{
    if (auto *porta = qobject_cast<QSerialPort *>(dispositivo)) {
        if (!porta->isOpen())
            return;
        // The empty folder selects the temporary one. Saving happens for open ports alone, so a
        // port that was never opened does not overwrite its section.
        GravaConfiguracaoPorta(porta, QString(), kArquivoPortas);
        porta->clear();
        porta->close();
    } else if (auto *cliente = qobject_cast<QTcpSocket *>(dispositivo)) {
        if (cliente->state() != QAbstractSocket::UnconnectedState)
            cliente->abort();
    } else if (auto *servidor = qobject_cast<QTcpServer *>(dispositivo)) {
        if (!servidor->isListening())
            return;
        // Listening stops first, so no new connection is accepted while the existing ones are
        // being closed. Those are found as children because QTcpServer is the parent of the
        // sockets it creates.
        servidor->close();
        // What was written to a connection (an answer) leaves before it is
        // closed.
        for (QTcpSocket *conexao : servidor->findChildren<QTcpSocket *>()) {
            conexao->flush();
            conexao->abort();
        }
    }
}

// Reads the whole file, replaces the section named after the port's objectName and writes
// everything back, so other ports' sections survive. Ports that share an objectName, or have none,
// share a section.
void GravaConfiguracaoPorta(QSerialPort *porta, const QString &pasta, const QString &arquivo)
{
    try {
        const QString caminho = caminhoArquivo(pasta, arquivo);
        std::vector<SecaoIni> secoes = leIni(caminho);
        const QString secao = porta->objectName();
        auto it = std::find_if(secoes.begin(), secoes.end(), [&](const SecaoIni &s) { return s.nome == secao; });
        // The iterator is taken again from insert because growing the vector may invalidate the
        // old one.
        if (it == secoes.end())
            it = secoes.insert(secoes.end(), SecaoIni{secao, {}});
        bool custom = false;
        const QString baud = textoBaud(porta->baudRate(), &custom);
        // Replaces the old keys completely, so a CustomBaudRate left from an earlier rate
        // disappears. The plant's name is stored rather than the device path, since the loader
        // passes it through definePorta again.
        it->chaves = {{QStringLiteral("Port"), nomePorta(porta)}, {QStringLiteral("BaudRate"), baud}};
        if (custom)
            it->chaves.emplace_back(QStringLiteral("CustomBaudRate"), QString::number(porta->baudRate()));
        it->chaves.emplace_back(QStringLiteral("StopBits"), textoParada(porta->stopBits()));
        it->chaves.emplace_back(QStringLiteral("DataBits"), QString::number(int(porta->dataBits())));
        it->chaves.emplace_back(QStringLiteral("Parity"), textoParidade(porta->parity()));
        it->chaves.emplace_back(QStringLiteral("FlowControl"), textoFluxo(porta->flowControl()));
        // QSaveFile writes to a temporary file and replaces the real one at commit, so an
        // interrupted write leaves the previous settings whole.
        QSaveFile f(caminho);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        QTextStream out(&f);
        for (const SecaoIni &s : secoes) {
            out << '[' << s.nome << "]\n";
            for (const auto &[chave, valor] : s.chaves)
                out << chave << '=' << valor << '\n';
            out << '\n';
        }
        // The text stream has its own buffer, which must reach the file before commit; otherwise
        // the end of the text would be missing.
        out.flush();
        f.commit();
    } catch (const std::exception &) {
        // A settings file that cannot be written leaves the port as it is.
    }
}

// Applies the section named after the port's objectName. Each setting stands alone: a missing or
// unreadable key leaves that property as it was, and a missing file or section changes nothing.
// Call it with the port closed, so that the new name is used at the next open.
void CarregaConfiguracaoPorta(QSerialPort *porta, const QString &pasta, const QString &arquivo)
{
    try {
        const std::vector<SecaoIni> secoes = leIni(caminhoArquivo(pasta, arquivo));
        const auto it = std::find_if(secoes.begin(), secoes.end(),
                                     [&](const SecaoIni &s) { return s.nome == porta->objectName(); });
        if (it == secoes.end())
            return;
        // Looks a key up without regard to case and gives an empty string when it is absent, which
        // the tests below treat as "not set".
        auto valor = [&](const char *chave) -> QString {
            for (const auto &[k, v] : it->chaves)
                if (k.compare(QLatin1String(chave), Qt::CaseInsensitive) == 0)
                    return v;
            return {};
        };
        if (const QString p = valor("Port"); !p.isEmpty())
            definePorta(porta, p);
        const QString baud = valor("BaudRate");
        if (baud == QLatin1String("Custom")) {
            bool ok = false;
            const int custom = valor("CustomBaudRate").toInt(&ok);
            // "Custom" without a readable number falls back to 9600, unlike the other keys, which
            // leave the port unchanged.
            porta->setBaudRate(ok ? custom : 9600);
        } else if (bool ok = false; baud.toInt(&ok), ok) {
            porta->setBaudRate(baud.toInt());
        }
        const QString parada = valor("StopBits");
        // The test for empty text matters: it would convert to 0, and bitsParada turns 0 into two
        // stop bits.
        if (!parada.isEmpty())
            porta->setStopBits(bitsParada(parada.toDouble()));
        // A missing key converts to 0, which the range test rejects.
        if (const int dados = valor("DataBits").toInt(); dados >= 5 && dados <= 8)
            porta->setDataBits(QSerialPort::DataBits(dados));
        const QString par = valor("Parity");
        // Finds the parity whose written word equals the stored one. Text that matches none, empty
        // included, leaves the parity alone; this comparison is case-sensitive.
        for (auto p : {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity, QSerialPort::MarkParity,
                       QSerialPort::SpaceParity})
            if (textoParidade(p) == par)
                porta->setParity(p);
        const QString f = valor("FlowControl");
        for (auto c : {QSerialPort::NoFlowControl, QSerialPort::HardwareControl, QSerialPort::SoftwareControl})
            if (textoFluxo(c) == f)
                porta->setFlowControl(c);
    } catch (const std::exception &) {
        // An unreadable settings file leaves the port as it is.
    }
}

// Tests by really opening the port for a moment, so a port that exists but is held by another
// program or object counts as unavailable. The caller must have closed its own port first.
bool PortaSerialExiste(const QString &nome)
{
    if (nome.trimmed().isEmpty())
        return false;
    QSerialPort teste;
    teste.setPortName(platform::caminhoPortaSerial(nome));
    if (!teste.open(QIODevice::ReadWrite))
        return false;
    teste.close();
    return true;
}

// Waits up to 600 ms for a connection already started, and warns if it does not come. The wait is
// a nested event loop, so timers, slots and user input on this thread still run meanwhile, and
// callers must allow for that re-entry.
bool VerificaConexaoCliente(QTcpSocket *cliente)
{
    if (cliente->state() != QAbstractSocket::ConnectedState) {
        QEventLoop espera;
        QTimer limite;
        limite.setSingleShot(true);
        // Timeout, success and error all end the same loop, so the state is tested again
        // afterwards to tell them apart. The connections vanish with the local loop object, and
        // none is left on the socket.
        QObject::connect(&limite, &QTimer::timeout, &espera, &QEventLoop::quit);
        QObject::connect(cliente, &QTcpSocket::connected, &espera, &QEventLoop::quit);
        QObject::connect(cliente, &QTcpSocket::errorOccurred, &espera, &QEventLoop::quit);
        limite.start(600);
        espera.exec();
    }
    if (cliente->state() == QAbstractSocket::ConnectedState)
        return true;
    // The configured address is preferred; the socket's own peer data serves for a socket that was
    // not set up by ConfiguraDispositivoBalanca.
    const QVariant host = cliente->property("hostKaldo");
    AvisoDispositivo(TextoPortaIndisponivel(
        QStringLiteral("%1:%2")
            .arg(host.isValid() ? host.toString() : cliente->peerName(),
                 QString::number(host.isValid() ? cliente->property("portaKaldo").toInt() : int(cliente->peerPort())))));
    return false;
}

// Switches the port to the given name and returns the first bytes heard, or empty text if it
// cannot be opened or stays silent. The port is left under that name, and open if opening worked,
// so a successful probe needs no further switch.
QString LerPortaSerial(QSerialPort *porta, const QString &nome)
{
    // The packet splitter bound to the port must not take the probe's
    // characters.
    const bool bloqueado = porta->blockSignals(true);
    QByteArray recebido;
    porta->close();
    definePorta(porta, nome);
    if (porta->open(QIODevice::ReadWrite)) {
        // At most 31 waits of 4 ms, so about 124 ms for a silent port; the loop ends at the first
        // bytes received. The thread is blocked meanwhile.
        for (int i = 0; i < 31 && recebido.isEmpty(); ++i) {
            porta->waitForReadyRead(4);
            recebido = porta->read(1024);
        }
    }
    // Restores the earlier state instead of simply unblocking, in case the caller had already
    // blocked the signals.
    porta->blockSignals(bloqueado);
    // Latin-1 turns each byte into one character, so the text is empty exactly when nothing was
    // received, even if the bytes are zeros.
    return QString::fromLatin1(recebido);
}

// Runs when the parameter is exactly 1. The current port is tried first and, if it sends data,
// nothing changes. Otherwise COM1 to COM20 are probed in order and the first that sends anything
// is taken. A full failed search makes 21 probes of up to about 124 ms each, some 2.6 s of waiting
// on the calling thread.
void DetectaPortaSerialBalanca(TParametrizacaoPeriferico parametro, QSerialPort *porta)
{
    if (parametro.detectar_porta_serial != 1)
        return;
    if (!LerPortaSerial(porta, nomePorta(porta)).isEmpty())
        return;
    for (int i = 1; i <= 20; ++i) {
        const QString nome = QStringLiteral("COM%1").arg(i);
        if (!LerPortaSerial(porta, nome).isEmpty()) {
            // The database is written just when the port found differs from the parameter, which
            // avoids a needless update.
            if (nome != parametro.PortaComunicacao)
                GravaPortaSerialBalanca(parametro, nome);
            return;
        }
    }
    AvisoDispositivo(kBalancaNaoLocalizada);
}

// Calls a stored procedure through an anonymous PL/SQL block with bound values. A blank port is
// ignored, so the stored one cannot be erased this way, and a null item id is sent as 0.
void GravaPortaSerialBalanca(TParametrizacaoPeriferico parametro, const QString &porta)
{
    if (porta.trimmed().isEmpty())
        return;
    db::TQuery q;
    q.setSQL(QStringLiteral("BEGIN kaldo_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca("
                            ":p_id_parametro_balanca_item, :p_porta); END;"));
    q.paramByName(QStringLiteral("p_id_parametro_balanca_item"))
        .setAsFloat(parametro.id_parametro_balanca_item.isNull() ? 0 : parametro.id_parametro_balanca_item.toDouble());
    q.paramByName(QStringLiteral("p_porta")).setAsString(porta);
    q.execSQL();
}

// Creates the folder on each call if it is missing; mkpath also succeeds when it already exists.
// The path ends in '/', so a file name can be appended directly.
QString PastaTemporaria()
{
    const QString pasta = QDir(platform::temporaryFolder()).filePath(QStringLiteral("TAVORINE")) + QLatin1Char('/');
    QDir().mkpath(pasta);
    return pasta;
}

// Returns the handler that was in place, so a caller can put it back later. Setting an empty
// handler brings back avisoPadrao.
TAvisoDispositivo setAvisoDispositivo(TAvisoDispositivo aviso)
{
    std::lock_guard lock(g_avisoMutex);
    return std::exchange(g_aviso, std::move(aviso));
}

uint64_t AvisosDados()
{
    return g_avisosDados.load();
}

// The handler runs on the calling thread, so one that touches windows must reach the main thread
// by itself, as avisoPadrao does.
void AvisoDispositivo(const QString &texto)
{
    g_avisosDados.fetch_add(1);
    TAvisoDispositivo aviso;
    {
        std::lock_guard lock(g_avisoMutex);
        // Copied under the lock and called after it is released. std::mutex is not recursive, so a
        // handler that called setAvisoDispositivo would deadlock otherwise, and an open message
        // box would block other threads' warnings.
        aviso = g_aviso;
    }
    if (aviso)
        aviso(texto);
    else
        avisoPadrao(texto);
}

}  // namespace kaldo::devices
