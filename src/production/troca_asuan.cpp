// The exchange with an Asuan conveyor controller (troca_asuan.h): the
// preparation, the writes of the flags, the read cycle and the teardown.
// Every call into the library is made under g_lockOpc, which also guards
// the library's functions and each exchange's handles.
#include "production/troca_asuan.h"

#include "production/thread_leitura.h"

#include "db/formats.h"
#include "db/query.h"
#include "devices/rotinas.h"
#include "platform/exception.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "production/ciclo_interno.h"
#include "production/error_codes.h"

#include "wtclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>
#include <cstring>
#include <mutex>

namespace kaldo::production {

// The library's functions, resolved at each thread's preparation (the
// library itself is loaded once by the system and never released); each
// thread holds its own table.
struct TFuncoesOpc {
    WTConnectOPC ConnectOPC = nullptr;
    WTAddOPCGroup AddOPCGroup = nullptr;
    WTNumberOfOPCItems NumberOfOPCItems = nullptr;
    WTGetOPCItemName GetOPCItemName = nullptr;
    WTAddOPCItem AddOPCItem = nullptr;
    WTReadOPCItem ReadOPCItem = nullptr;
    WTConvertFileTimeToVBDate ConvertFileTimeToVBDate = nullptr;
    WTWriteOPCItem WriteOPCItem = nullptr;
    WTRemoveOPCItem RemoveOPCItem = nullptr;
    WTRemoveOPCGroup RemoveOPCGroup = nullptr;
    WTDisconnectOPC DisconnectOPC = nullptr;
    // Additions of our library (optional: a library without them still
    // works, item by item, with less to say about a failure).
    WTReadOPCItems ReadOPCItems = nullptr;
    WTGetOPCLastError GetOPCLastError = nullptr;
};

namespace {

// The box flag is looked at every OPC_POLL_MS while no box waits: one read
// of one item costs the station ~10 µs of CPU and the server ~0.1 ms
// (docs/benchmarks.md), so 50 ms keeps an idle station far below 1 % of a
// core and sees a raised flag within 50 ms plus one read.
constexpr int kIntervaloLeituraPadraoMs = 50;
constexpr int kTamanhoNome = 100;   // item and server names: at most 100 characters

// The library is not known to be safe for calls from several threads at
// once: every call into it is made under this lock.
std::mutex g_lockOpc;

std::mutex g_bibliotecaMutex;
QString g_biblioteca;

// A thread's table of the library's functions; all null before its
// preparation loaded them.
const TFuncoesOpc &opc(const std::shared_ptr<const TFuncoesOpc> &funcoes)
{
    static const TFuncoesOpc nenhuma;
    return funcoes ? *funcoes : nenhuma;
}

// Why the last library call of this thread failed (under g_lockOpc).
QString ultimoErroOpc(const TFuncoesOpc &f)
{
    if (f.GetOPCLastError == nullptr)
        return QStringLiteral("a biblioteca OPC não informa o motivo");
    char texto[512] = {};
    const uint32_t codigo = f.GetOPCLastError(texto, sizeof texto);
    return QStringLiteral("0x%1 %2").arg(codigo, 8, 16, QLatin1Char('0')).arg(QString::fromUtf8(texto));
}

// The first 100 characters, one 8-bit character each.
QByteArray nome8Bits(const QString &texto)
{
    return texto.left(kTamanhoNome).toLatin1();
}

TFuncoesOpc carregaBiblioteca(const QString &arquivo)
{
    if (!QFileInfo::exists(arquivo))
        throw kaldo::Exception(QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"%1\"!")
                                   .arg(QFileInfo(arquivo).fileName()));
    QLibrary biblioteca(arquivo);   // never unloaded: the object only forgets it
    if (!biblioteca.load())
        throw kaldo::Exception(biblioteca.errorString());
    TFuncoesOpc f;
    QStringList faltam;
    auto resolve = [&](auto &funcao, const char *nome, bool obrigatoria) {
        funcao = reinterpret_cast<std::remove_reference_t<decltype(funcao)>>(biblioteca.resolve(nome));
        if (funcao == nullptr && obrigatoria)
            faltam << QLatin1String(nome);
    };
    resolve(f.ConnectOPC, "_ConnectOPC", true);
    resolve(f.AddOPCGroup, "_AddOPCGroup", true);
    resolve(f.NumberOfOPCItems, "_NumberOfOPCItems", true);
    resolve(f.GetOPCItemName, "_GetOPCItemName", true);
    resolve(f.AddOPCItem, "_AddOPCItem", true);
    resolve(f.ReadOPCItem, "_ReadOPCItem", true);
    resolve(f.ConvertFileTimeToVBDate, "_ConvertFileTimeToVBDate", true);
    resolve(f.WriteOPCItem, "_WriteOPCItem", true);
    resolve(f.RemoveOPCItem, "_RemoveOPCItem", true);
    resolve(f.RemoveOPCGroup, "_RemoveOPCGroup", true);
    resolve(f.DisconnectOPC, "_DisconnectOPC", true);
    resolve(f.ReadOPCItems, "ReadOPCItems", false);
    resolve(f.GetOPCLastError, "GetOPCLastError", false);
    if (!faltam.isEmpty())
        throw kaldo::Exception(QStringLiteral("A biblioteca \"%1\" não exporta %2.").arg(arquivo, faltam.join(QStringLiteral(", "))));
    return f;
}

// The character whose code a data channel holds; false when the text is no
// character code.
bool caractereDoCodigo(const QString &texto, QChar &c)
{
    bool ok = false;
    const int codigo = texto.trimmed().toInt(&ok);
    if (!ok || codigo < 0 || codigo > 0xFFFF)
        return false;
    c = QChar(char16_t(codigo));
    return true;
}

}  // namespace

void setBibliotecaOpc(const QString &caminho)
{
    std::lock_guard lock(g_bibliotecaMutex);
    g_biblioteca = caminho;
}

QString bibliotecaOpc()
{
    {
        std::lock_guard lock(g_bibliotecaMutex);
        if (!g_biblioteca.isEmpty())
            return g_biblioteca;
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libWTClient.so"));
}

// --- Preparation (constructor, main thread) ----------------------------------

TTrocaAsuan::TTrocaAsuan(TThreadLeitura &t) : t_(t) {}

TTrocaAsuan::~TTrocaAsuan()
{
    DesconectaOpc(true);   // a thread that ended without the stop routine
}

int32_t TTrocaAsuan::handleConexao() const
{
    std::lock_guard lock(g_lockOpc);
    return myconnectionhandle;
}

int16_t TTrocaAsuan::itensAdicionados() const
{
    std::lock_guard lock(g_lockOpc);
    return mynumselecteditems;
}

void TTrocaAsuan::PreparaOpc(int qtdeTagLeitura)
{
    QtdeTagLeitura = qtdeTagLeitura;
    intervaloLeituraOpc = std::chrono::milliseconds(
        platform::settingInt(QStringLiteral("OPC_POLL_MS"), kIntervaloLeituraPadraoMs, 1, 10000));

    // 1.-3. The library and the tag names.
    try {
        auto funcoes = std::make_shared<const TFuncoesOpc>(carregaBiblioteca(bibliotecaOpc()));
        {
            std::lock_guard lock(g_lockOpc);
            funcoesOpc = std::move(funcoes);
        }
        db::TQuery *plc = t_.Q_ParametrosPLC;
        plc->close();
        defineParametro(*plc, QStringLiteral("codigo_empresa"),
                        db::Variant::fromDouble(t_.parametrosJanela().empresa.campo(QStringLiteral("codigo_empresa")).asFloat()));
        defineParametro(*plc, QStringLiteral("estacao"), db::Variant::fromWideString(t_.nomeEstacao));
        plc->open();
        if (plc->isEmpty())
            throw kaldo::Exception(QStringLiteral("A estação \"%1\" não tem tags do controlador em kaldo_pcp.parametro_balanca.")
                                       .arg(t_.nomeEstacao));
        TagServer = plc->fieldByName(QStringLiteral("plc_tag_server")).asString();
        TagIdent = plc->fieldByName(QStringLiteral("plc_tag_identificador")).asString();
        TagRead = plc->fieldByName(QStringLiteral("plc_tag_read_item1")).asString();
        TagWrite = plc->fieldByName(QStringLiteral("plc_tag_write_item1")).asString();
    } catch (const std::exception &e) {
        const QString motivo = QString::fromUtf8(e.what());
        t_.Monitoragem(motivo);
        platform::logError(t_.NomeThread(), ERROR_9994 + QStringLiteral(" - ") + motivo);
        FalhaPreparacaoOpc(ERROR_9994, true);
        return;
    }

    // 4. The server.
    ConectaServidorOPC(TagServer);
    if (myconnectionhandle == -1)
        return;   // ERROR_9995: nothing to add items to

    // 5. The items: ready flag, box flag, then the data channels. The first
    //    item that fails ends the preparation (one error row).
    AdicionaItemOPC(TagWrite, 98);
    if (erroOpc.isEmpty())
        AdicionaItemOPC(TagIdent, 99);
    try {
        for (int n = 0; n <= QtdeTagLeitura && erroOpc.isEmpty(); ++n) {
            if (n >= kCanaisDados)
                throw kaldo::Exception(QStringLiteral("%1 canais de leitura pedidos; a estação lê no máximo %2.")
                                           .arg(QtdeTagLeitura + 1).arg(kCanaisDados));
            AdicionaItemOPC(TagRead + QLatin1Char('[') + QString::number(n) + QLatin1Char(']'), int16_t(n));
        }
    } catch (const std::exception &e) {
        platform::logError(t_.NomeThread(), ERROR_9993 + QStringLiteral(" - ") + QString::fromUtf8(e.what()));
        FalhaPreparacaoOpc(ERROR_9993, true);
    }
    // A station that cannot read its line does not stay connected (nor
    // say it is ready).
    if (!erroOpc.isEmpty())
        DesconectaOpc();
}

void TTrocaAsuan::FalhaPreparacaoOpc(const QString &erro, bool gravaLinha)
{
    t_.vERRO = erro;
    erroOpc = erro;
    t_.janela().vErroThread().store(true);
    t_.janela().vReiniciaThread().store(false);
    if (gravaLinha)
        GravaErroOpc();
}

void TTrocaAsuan::GravaErroOpc()
{
    try {
        db::TQuery &aux = *t_.Q_Aux;
        aux.close();
        aux.setSQL(kSqlProximaProducaoAutomatica);
        aux.open();
        const db::Variant id = aux.fieldByName(QStringLiteral("id_producao_automatica")).asVariant();
        aux.close();
        // The selected line, or the line of the item routine's box when
        // one is known.
        db::Variant linha = db::Variant::fromInteger(t_.vLinhaProducao);
        if (t_.vLinhaProducao == 0)
            linha = t_.parametrosJanela().empresa.campo(QStringLiteral("id_linha_producao")).asVariant();
        // The preparation's failure: no box, no reading.
        TLinhaAutomacao l;
        l.id = id;
        l.linha = linha;
        l.mensagem = db::Variant::fromWideString(t_.vERRO);
        GravaLinhaAutomacao(*t_.Q_InsereProducao_Automatica, l);
    } catch (const std::exception &e) {
        // The failure stays in t_.vERRO and the window's flag; the row could
        // not be written.
        t_.Monitoragem(QString::fromUtf8(e.what()));
        platform::logError(t_.NomeThread(), QStringLiteral("registro de %1 não gravado: %2").arg(t_.vERRO, QString::fromUtf8(e.what())));
    }
}

void TTrocaAsuan::ConectaServidorOPC(const QString &servidor)
{
    // 1.-2.
    mysvrname = nome8Bits(servidor);
    myenablebuf = true;
    mybuffer = kTamanhoNome;
    myrate = 0;
    mydeadband = 0.0f;
    mygroupname.clear();
    mymachinename.clear();
    QString motivo;
    {
        std::lock_guard lock(g_lockOpc);
        if (opc(funcoesOpc).ConnectOPC == nullptr) {
            motivo = QStringLiteral("a biblioteca OPC não foi carregada");
        } else {
            // 3.-5.
            myconnectionhandle = opc(funcoesOpc).ConnectOPC(mymachinename.constData(), mysvrname.constData(), myenablebuf ? -1 : 0);
            if (myconnectionhandle == -1) {
                motivo = ultimoErroOpc(opc(funcoesOpc));
            } else {
                mygrouphandle = opc(funcoesOpc).AddOPCGroup(myconnectionhandle, mygroupname.constData(), &myrate, &mydeadband);
                myitemlist.clear();
                // The server's item list is only shown to people; a server
                // that cannot be browsed still serves its items.
                const int32_t total = opc(funcoesOpc).NumberOfOPCItems(myconnectionhandle);
                if (total < 0)
                    motivo = QStringLiteral("lista de itens do servidor indisponível: ") + ultimoErroOpc(opc(funcoesOpc));
                for (int32_t i = 1; i <= std::min<int32_t>(total, 100); ++i) {
                    char nome[kTamanhoNome + 2] = {};
                    opc(funcoesOpc).GetOPCItemName(myconnectionhandle, i - 1, nome, mybuffer);
                    myitemlist << QString::fromLatin1(nome).left(kTamanhoNome);
                }
            }
        }
    }
    if (myconnectionhandle != -1) {
        if (!motivo.isEmpty())
            t_.Monitoragem(motivo);
        return;
    }
    // 6.-7. No connection: the operator is told and the station stops (the
    // loop ends at its first cycle, the window sees the flags).
    platform::logError(t_.NomeThread(), QStringLiteral("%1 - servidor \"%2\": %3").arg(ERROR_9995, servidor, motivo));
    t_.Monitoragem(QStringLiteral("Servidor OPC \"%1\": %2").arg(servidor, motivo));
    devices::AvisoDispositivo(ERROR_9995);
    FalhaPreparacaoOpc(ERROR_9995, false);
}

void TTrocaAsuan::AdicionaItemOPC(const QString &item, int16_t canal)
{
    // 1.-3.
    ++mynumselecteditems;
    myitemname = nome8Bits(item);
    int32_t handle = -1;
    QString motivo;
    {
        std::lock_guard lock(g_lockOpc);
        if (opc(funcoesOpc).AddOPCItem == nullptr) {
            motivo = QStringLiteral("a biblioteca OPC não foi carregada");
        } else {
            handle = opc(funcoesOpc).AddOPCItem(myconnectionhandle, mygrouphandle, myitemname.constData());
            if (handle == -1)
                motivo = ultimoErroOpc(opc(funcoesOpc));
            handlesCanal[canal] = handle;
        }
    }
    if (handle != -1)
        return;
    // 4.
    const QString texto = QStringLiteral("Item OPC \"%1\" (canal %2): %3").arg(item, QString::number(canal), motivo);
    t_.Monitoragem(texto);
    platform::logError(t_.NomeThread(), ERROR_9996 + QStringLiteral(" - ") + texto);
    FalhaPreparacaoOpc(ERROR_9996, true);
}

int32_t TTrocaAsuan::HandleCanal(int16_t canal) const
{
    const auto it = handlesCanal.find(canal);
    return it == handlesCanal.end() ? 0 : it->second;
}

void TTrocaAsuan::EscreveItemOPC(const QString &item, int16_t canal, const QString &valor)
{
    Q_UNUSED(item);   // the channel's stored handle names the item
    QString motivo;
    {
        std::lock_guard lock(g_lockOpc);
        if (myconnectionhandle == -1 || opc(funcoesOpc).WriteOPCItem == nullptr)
            return;   // not connected (failed preparation, or torn down)
        WTVariant v{};
        v.vt = WT_VT_BSTR;
        const QByteArray texto = valor.toUtf8();
        std::strncpy(v.text, texto.constData(), sizeof v.text - 1);
        if (opc(funcoesOpc).WriteOPCItem(myconnectionhandle, mygrouphandle, HandleCanal(canal), &v, 0) == -1)
            motivo = ultimoErroOpc(opc(funcoesOpc));
    }
    if (!motivo.isEmpty()) {
        const QString texto = QStringLiteral("Falha ao escrever \"%1\" no canal %2: %3").arg(valor, QString::number(canal), motivo);
        t_.Monitoragem(texto);
        platform::logError(t_.NomeThread(), texto);
    }
}

void TTrocaAsuan::DesconectaOpc(bool baixaPronto)
{
    std::lock_guard lock(g_lockOpc);
    if (myconnectionhandle == -1)
        return;
    if (opc(funcoesOpc).RemoveOPCItem) {
        if (baixaPronto && HandleCanal(98) > 0) {
            // Nobody reads the line any more; a failure here has no one
            // to tell but the module's log.
            WTVariant zero{};
            zero.vt = WT_VT_BSTR;
            zero.text[0] = '0';
            if (opc(funcoesOpc).WriteOPCItem(myconnectionhandle, mygrouphandle, HandleCanal(98), &zero, 0) == -1)
                platform::logError(QStringLiteral("troca OPC"), QStringLiteral("sinal de pronto não baixado: ") + ultimoErroOpc(opc(funcoesOpc)));
        }
        for (const auto &[canal, h] : handlesCanal)
            if (h > 0)
                opc(funcoesOpc).RemoveOPCItem(myconnectionhandle, mygrouphandle, h);
        opc(funcoesOpc).RemoveOPCGroup(myconnectionhandle, mygrouphandle);
        opc(funcoesOpc).DisconnectOPC(myconnectionhandle);
    }
    handlesCanal.clear();
    mynumselecteditems = 0;
    myconnectionhandle = -1;
}

// --- Read cycle (reader thread) ----------------------------------------------

void TTrocaAsuan::EsperaAposFalhaOpc(const QString &codigo, const QString &motivo)
{
    const TRecuoFalhas::TFalha f = recuoOpc_.falha(codigo);
    if (f.anterior) {
        t_.Monitoragem(TRecuoFalhas::TextoFim(*f.anterior));
        platform::logError(t_.NomeThread(), TRecuoFalhas::TextoFim(*f.anterior));
    }
    if (f.inicio) {
        t_.Monitoragem(TRecuoFalhas::TextoInicio(codigo, motivo));
        platform::logError(t_.NomeThread(), TRecuoFalhas::TextoInicio(codigo, motivo));
    }
    t_.Monitoragem(TRecuoFalhas::TextoEspera(f.espera));
    // The whole pause, whatever else wakes the thread; a stop or a
    // hand-over ends it.
    TMailboxSignal &sinal = t_.janela().caixasPostais().sinal;
    const auto fim = std::chrono::steady_clock::now() + f.espera;
    for (auto agora = std::chrono::steady_clock::now(); agora < fim && !t_.paraDeLer(); agora = std::chrono::steady_clock::now())
        t_.esperaEscrita(sinal.generation(), std::chrono::duration_cast<std::chrono::milliseconds>(fim - agora) +
                                              std::chrono::milliseconds(1));
}

QString TTrocaAsuan::LeituraAsuan()
{
    // A preparation that failed ends the loop at once with the window's
    // flags set: the window stops the station when the thread has ended.
    if (!erroOpc.isEmpty()) {
        t_.janela().vErroThread().store(true);
        t_.janela().vReiniciaThread().store(false);
        t_.Monitoragem(QStringLiteral("Troca com o controlador não preparada: ") + erroOpc);
        t_.AnotaFalha(QStringLiteral("Troca com o controlador não preparada: ") + erroOpc);
        t_.Terminate();
        return {};
    }
    auto pausa = [this](std::chrono::milliseconds tempo) {
        if (!t_.Terminated())
            t_.esperaEscrita(t_.janela().caixasPostais().sinal.generation(), tempo);
    };
    // The first good read after failures: the outage's end is logged and
    // the ready flag goes up again (a controller that was away, or
    // restarted, lost it).
    auto fimDeInterrupcao = [this] {
        if (const std::optional<TRecuoFalhas::TFimInterrupcao> fim = recuoOpc_.sucesso()) {
            t_.Monitoragem(TRecuoFalhas::TextoFim(*fim));
            platform::logError(t_.NomeThread(), TRecuoFalhas::TextoFim(*fim));
            t_.QueueAguardando();
        }
    };

    // The wait for a box stays here, as the other suppliers' waits do: the
    // box flag is looked at every intervaloLeituraOpc, and the log tells
    // what changed, not every look (20 a second would bury the log and
    // cost the idle station more than the reads themselves).
    t_.Monitoragem(QStringLiteral("Info: Aguardando DTR = 1 para inciar leitura da tag's \"GetValue myitemdata99\""));
    QString dtrMostrado;   // the box flag's value last logged
    QString repetida;      // the repeat of the last box, already logged
    bool primeira = true;
    for (;; primeira = false) {
        if (!primeira)
            pausa(intervaloLeituraOpc);
        if (t_.Terminated())
            return {};

        // 1.-2. The box flag.
        QString flag = QStringLiteral("0");
        QString motivo;
        bool conectado = true;
        {
            std::lock_guard lock(g_lockOpc);
            if (myconnectionhandle == -1 || opc(funcoesOpc).ReadOPCItem == nullptr) {
                conectado = false;   // torn down by the stop routine
            } else {
                WTVariant v{};
                int64_t ft = 0;
                int32_t q = 0;
                if (opc(funcoesOpc).ReadOPCItem(myconnectionhandle, mygrouphandle, HandleCanal(99), &v, &ft, &q) == -1) {
                    motivo = ultimoErroOpc(opc(funcoesOpc));
                } else {
                    opc(funcoesOpc).ConvertFileTimeToVBDate(&ft, &mytimestamp);
                    myquality = q;
                    myitemdata99 = QString::fromUtf8(v.text);
                    flag = myitemdata99;
                }
            }
        }
        if (!conectado)
            continue;
        if (!motivo.isEmpty()) {
            t_.vERRO = ERROR_9996;
            t_.Monitoragem(QStringLiteral("Falha na leitura de \"%1\": %2").arg(TagIdent, motivo));
            EsperaAposFalhaOpc(ERROR_9996, motivo);
            return {};
        }
        if (flag != dtrMostrado) {
            t_.Monitoragem(QStringLiteral("Valor DTR = ") + flag);
            dtrMostrado = flag;
        }
        if (flag != QLatin1String("1")) {
            fimDeInterrupcao();
            repetida.clear();
            continue;
        }

        // 3. The data channels, in one request when the library can.
        constexpr int kCanais = 32;
        const int canais = std::min(QtdeTagLeitura + 1, kCanais);
        std::array<WTVariant, kCanais> valores{};
        std::array<int64_t, kCanais> tempos{};
        std::array<int32_t, kCanais> qualidades{};
        std::array<uint32_t, kCanais> situacoes{};
        {
            std::lock_guard lock(g_lockOpc);
            if (myconnectionhandle == -1) {
                motivo = QStringLiteral("conexão encerrada");
            } else if (opc(funcoesOpc).ReadOPCItems) {
                std::array<int32_t, kCanais> handles{};
                for (int n = 0; n < canais; ++n)
                    handles[size_t(n)] = HandleCanal(int16_t(n));
                const int32_t ruins = opc(funcoesOpc).ReadOPCItems(myconnectionhandle, mygrouphandle, canais, handles.data(),
                                                         valores.data(), tempos.data(), qualidades.data(), situacoes.data());
                if (ruins != 0)
                    motivo = ultimoErroOpc(opc(funcoesOpc));
                for (int n = 0; ruins > 0 && n < canais; ++n)
                    if (situacoes[size_t(n)] != 0)
                        motivo = QStringLiteral("canal %1: 0x%2").arg(n).arg(situacoes[size_t(n)], 8, 16, QLatin1Char('0'));
            } else {
                for (int n = 0; n < canais && motivo.isEmpty(); ++n)
                    if (opc(funcoesOpc).ReadOPCItem(myconnectionhandle, mygrouphandle, HandleCanal(int16_t(n)), &valores[size_t(n)],
                                          &tempos[size_t(n)], &qualidades[size_t(n)]) == -1)
                        motivo = QStringLiteral("canal %1: ").arg(n) + ultimoErroOpc(opc(funcoesOpc));
            }
            if (motivo.isEmpty() && canais > 0) {
                opc(funcoesOpc).ConvertFileTimeToVBDate(&tempos[size_t(canais - 1)], &mytimestamp);
                myquality = qualidades[size_t(canais - 1)];
            }
        }
        QString leitura;
        QStringList linhas;   // the channels' log lines
        for (int n = 0; motivo.isEmpty() && n < canais; ++n) {
            myitemdata[size_t(n)] = QString::fromUtf8(valores[size_t(n)].text);
            const QString &texto = myitemdata[size_t(n)];
            if (!texto.isEmpty()) {
                QChar c;
                if (!caractereDoCodigo(texto, c)) {
                    motivo = QStringLiteral("canal %1: \"%2\" não é um código de caractere").arg(n).arg(texto);
                    break;
                }
                // Code 0 is no character of a reading: an Int32 channel
                // cannot be empty, so a controller fills the channels past
                // the reading's end with 0.
                if (c.unicode() != 0)
                    leitura += c;
            }
            linhas << QStringLiteral("\"GetValue myitemdata%1\" : valor retornado ").arg(n) + texto;
        }
        if (!motivo.isEmpty()) {
            t_.Monitoragem(QStringLiteral("Try Balança DATA"));
            t_.vERRO = ERROR_9997;
            t_.Monitoragem(QStringLiteral("Falha na leitura de \"%1\": %2").arg(TagRead, motivo));
            EsperaAposFalhaOpc(ERROR_9997, motivo);
            return {};
        }
        fimDeInterrupcao();
        // The controller still shows the box already taken (its flag not
        // yet put down by Sincronizar): no reading; logged once.
        const bool nova = leitura != t_.FStringAnterior;
        if (!nova && leitura == repetida)
            continue;
        t_.Monitoragem(QStringLiteral("Try Balança DATA"));
        for (const QString &l : linhas)
            t_.Monitoragem(l);
        t_.Monitoragem(QStringLiteral("String Lida Atual = ") + leitura);
        t_.Monitoragem(QStringLiteral("t_.FStringAnterior = ") + t_.FStringAnterior);
        if (!nova) {
            t_.Monitoragem(QStringLiteral("Valor Retorno Balanca: "));
            repetida = leitura;
            continue;
        }
        t_.Monitoragem(QStringLiteral("Valor Retorno Balanca: ") + leitura);
        return leitura;
    }
}

}  // namespace kaldo::production
