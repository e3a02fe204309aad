#include "production/thread_leitura.h"

#include "db/query.h"
#include "db/formats.h"
#include "platform/exception.h"
#include "platform/log.h"
#include "production/error_codes.h"
#include "production/impressao_erro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <mutex>

namespace kaldo::production {

namespace {

constexpr int kIntervaloReinicioAsuan = 1500000;   // 25 minutes
constexpr int kCanaisLeituraAsuan = 31;
const QString kSqlProximaProducaoAutomatica =
    QStringLiteral(" select kaldo_pcp.sq_producao_automatica.nextval id_producao_automatica from dual");

std::mutex g_bibliotecaMutex;
QString g_biblioteca;

using CampoQuery = db::TQuery *TThreadLeitura::*;

struct CopiaQuery {
    const char *nome;
    CampoQuery campo;
};

// The copies, in the order they are made.
const std::array<CopiaQuery, 21> kCopias{{
    {"Q_Balanca", &TThreadLeitura::Q_Balanca},
    {"Q_ListaBalanca", &TThreadLeitura::Q_ListaBalanca},
    {"Q_DetalhesProduto", &TThreadLeitura::Q_DetalhesProduto},
    {"Q_OrdemProducao", &TThreadLeitura::Q_OrdemProducao},
    {"Q_Prioridade_OP", &TThreadLeitura::Q_Prioridade_OP},
    {"Q_OrdemProducaoDefault", &TThreadLeitura::Q_OrdemProducaoDefault},
    {"Q_InsereLoteEntrada", &TThreadLeitura::Q_InsereLoteEntrada},
    {"Q_Tara", &TThreadLeitura::Q_Tara},
    {"Q_Aux", &TThreadLeitura::Q_Aux},
    {"Q_InsereProducao_Automatica", &TThreadLeitura::Q_InsereProducao_Automatica},
    {"Q_Layout_Ordem", &TThreadLeitura::Q_Layout_Ordem},
    {"Q_Layout", &TThreadLeitura::Q_Layout},
    {"Q_LinhaProducao", &TThreadLeitura::Q_LinhaProducao},
    {"Q_ValidarEtiqueta", &TThreadLeitura::Q_ValidarEtiqueta},
    {"Q_DestinoOP", &TThreadLeitura::Q_DestinoOP},
    {"Q_LoteSeparacao", &TThreadLeitura::Q_LoteSeparacao},
    {"Q_PreEtiquetaQtdAmostra", &TThreadLeitura::Q_PreEtiquetaQtdAmostra},
    {"Q_InsereLoteSeparacao", &TThreadLeitura::Q_InsereLoteSeparacao},
    {"Q_PreEtiqueta", &TThreadLeitura::Q_PreEtiqueta},
    {"Q_AlteraPreEtiqueta", &TThreadLeitura::Q_AlteraPreEtiqueta},
    {"Q_BuscaOPAtiva", &TThreadLeitura::Q_BuscaOPAtiva},
}};

// Sets a parameter when the statement has it.
void defineParametro(db::TQuery &q, const QString &nome, const db::Variant &valor)
{
    for (db::TParam &p : q.params()) {
        if (p.name().compare(nome, Qt::CaseInsensitive) == 0) {
            p.setValue(valor);
            return;
        }
    }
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

// --- Construction -----------------------------------------------------------

TThreadLeitura::TThreadLeitura(std::unique_ptr<TJanelaLeitura> janela, QLineEdit *edtprogresso)
    : janela_(std::move(janela))
{
    // 1. Not started; released when the loop has ended and nobody holds it;
    //    the window's termination handler is called when the loop ends.
    // 2. Link to the window.
    FRetorno.clear();
    FEdit = edtprogresso;
    // Writes from here on are news to this thread's first wait.
    geracaoVista_ = janela_->caixasPostais().sinal.generation();

    // 3. The selected line. A Null imprime_etiqueta_erro does not convert
    //    and ends the construction.
    db::TQuery *empresa = janela_->QueryDaJanela(QStringLiteral("Q_Empresa"));
    if (empresa == nullptr)
        throw kaldo::Exception(QStringLiteral("Q_Empresa não encontrada na janela da estação."));
    vEsteira = empresa->fieldByName(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString();
    vImprimiEtiquetaErro = empresa->fieldByName(QStringLiteral("imprime_etiqueta_erro")).asVariant().toInt();

    // 4. The thread's own copies of the window's statements, and the
    //    workstation as the window holds it now.
    ClonarQueries();
    nomeEstacao = janela_->NomeEstacao();
    if (db::TQuery *parametros = janela_->QueryDaJanela(QStringLiteral("Q_ParametrosProducao"));
        parametros && parametros->active() && !parametros->isEmpty())
        portaImpressoraErro = parametros->fieldByName(QStringLiteral("PORTA_IMPRESSORA_1")).asString().trimmed();

    // 5./6. Devices: serial ports and sockets are configured with device
    //    reading; the Asuan line talks to its controller over OPC.
    if (vEsteira == kEsteiraAsuan) {
        if (QTimer *timer = janela_->TimerThread()) {
            timer->stop();
            timer->setInterval(kIntervaloReinicioAsuan);
        }
        QtdeTagLeitura = kCanaisLeituraAsuan;
        PreparaOpc();
    }
}

TThreadLeitura::~TThreadLeitura() = default;

std::shared_ptr<TThreadLeitura> TThreadLeitura::Create(std::unique_ptr<TJanelaLeitura> janela, QLineEdit *edtprogresso)
{
    return std::make_shared<TThreadLeitura>(std::move(janela), edtprogresso);
}

void TThreadLeitura::Terminate()
{
    TThread::Terminate();
    janela_->caixasPostais().sinal.wake();
}

const QStringList &TThreadLeitura::nomesQueriesClonadas()
{
    static const QStringList nomes = [] {
        QStringList l;
        for (const CopiaQuery &c : kCopias)
            l << QLatin1String(c.nome);
        return l;
    }();
    return nomes;
}

void TThreadLeitura::ClonarQueries()
{
    for (const CopiaQuery &c : kCopias) {
        const QString nome = QLatin1String(c.nome);
        db::TQuery *original = janela_->QueryDaJanela(nome);
        if (original == nullptr)
            throw kaldo::Exception(QStringLiteral("%1 não encontrada na janela da estação.").arg(nome));
        auto copia = std::make_unique<db::TQuery>(original->databaseName());
        copia->copyFrom(*original);   // SQL text and database name only
        this->*(c.campo) = copia.get();
        copias_.push_back(std::move(copia));
    }
}

void TThreadLeitura::LimparReferencias()
{
    // The objects stay with the thread until it is released; only the
    // references go.
    for (const CopiaQuery &c : kCopias)
        this->*(c.campo) = nullptr;
    Q_AtualizaPreEtiqueta = nullptr;
    ComPortLeitor = nullptr;
    ComPortBalanca = nullptr;
    DataPacketLeitor = nullptr;
    DataPacketBalanca = nullptr;
    ssClientBalanca = nullptr;
    ssClientAutomatizacao = nullptr;
    ssServerAutomatizacao = nullptr;
}

void TThreadLeitura::ZeraVariaveisThread()
{
    TCaixasPostais &caixas = janela_->caixasPostais();
    caixas.vRetornoComPortLeitor.clear();
    caixas.vRetornoComPortBalanca.clear();
    vERRO.clear();
    FCodigoProduto.clear();
    FNumeroCaixa.clear();
    FTemperatura.clear();
    FTipoLinha.clear();
    FPecas.clear();
    FPeso.clear();
    FPesoUN.clear();
    FSequencialProduto.clear();
    FRetorno.clear();
    layout_padrao = true;
    data_producao = db::Variant::null();
    data_Validade = db::Variant::null();
    data_abate = db::Variant::null();
    numero_op.clear();
    vIdLoteEntrada = 0;
    vPesoPadraoReal = 0;
    vIdProcesso = 0;
}

// --- Work for the main thread ------------------------------------------------

template <typename Fn>
void TThreadLeitura::queue(Fn &&fn)
{
    // The queued call keeps the thread object alive until it has run (or
    // has been dropped with the window).
    std::shared_ptr<TThreadLeitura> self =
        std::static_pointer_cast<TThreadLeitura>(weak_from_this().lock());
    Queue(janela_->objetoJanela(), [self, this, fn = std::forward<Fn>(fn)] { fn(); });
}

void TThreadLeitura::QueueAguardando()
{
    queue([this] { Aguardando(); });
}

void TThreadLeitura::QueueSincronizar()
{
    queue([this] { Sincronizar(); });
}

void TThreadLeitura::QueueExecutaBotaoAtualizar()
{
    queue([this] { ExecutaBotaoAtualizar(); });
}

void TThreadLeitura::Aguardando()
{
    QString status;
    if (vEsteira == kEsteiraAplipack) {
        status = kStatusAguardandoAplipack;
    } else if (vEsteira == kEsteiraAsuan) {
        // The ready value "1" on TagWrite (channel 98) is written by the
        // controller exchange.
        status = kStatusAguardandoAsuan;
        Monitoragem(QStringLiteral("DSR: ") + TagWrite + QStringLiteral(" = 1"));
    } else {
        status = kStatusAguardando;
    }
    if (FEdit)
        FEdit->setText(status);
}

void TThreadLeitura::Sincronizar()
{
    if (vEsteira == kEsteiraAplipack) {
        if (FEdit)
            FEdit->setText(kStatusExecutandoAplipack);
    } else if (vEsteira == kEsteiraAsuan) {
        // "0" on TagWrite (channel 98) and on the box-waiting item (channel
        // 99) are written by the controller exchange.
        if (FEdit)
            FEdit->setText(kStatusProcessandoAsuan);
        Monitoragem(QStringLiteral("DSR: ") + TagWrite + QStringLiteral(" = 0"));
        Monitoragem(QStringLiteral("DTR: ") + TagRead + QStringLiteral(" = 0"));
    } else if (FEdit) {
        FEdit->setText(kStatusLendoPeso);
    }
}

void TThreadLeitura::ExecutaBotaoAtualizar()
{
    janela_->btnatualizarClick();
}

void TThreadLeitura::Monitoragem(const QString &mensagem)
{
    janela_->Monitoragem(mensagem);
}

bool TThreadLeitura::ImpressaoErro(int32_t qtd, const QString &NumeroCaixa, double idioma, QString *motivo)
{
    TOrigemEtiquetaErro origem;
    origem.portaImpressora = portaImpressoraErro;
    origem.Q_LinhaProducao = Q_LinhaProducao;
    origem.nomeTerminal = nomeEstacao;
    return ImprimeEtiquetaErro(origem, qtd, NumeroCaixa, idioma, motivo);
}

// --- The loop ----------------------------------------------------------------

void TThreadLeitura::Execute()
{
    struct Final {
        TThreadLeitura &t;
        ~Final() { t.Finaliza(); }
    } final{*this};
    // A failure in the handler itself leaves through the final block and
    // ends the thread with it as its fatal exception (logged by TThread).
    try {
        IniciaLoop();
        while (!Terminated())
            Ciclo();
    } catch (const std::exception &e) {
        TrataExcecao(QString::fromUtf8(e.what()));
    } catch (...) {
        TrataExcecao(QStringLiteral("exceção desconhecida"));
    }
}

void TThreadLeitura::IniciaLoop()
{
    queue([this] { janela_->LimparMonitoragem(); });
    Monitoragem(QStringLiteral("Inicio Processo - Execute "));
    QueueAguardando();
    FStringAnterior.clear();
    Monitoragem(QStringLiteral("Inicia While Inicial"));
}

void TThreadLeitura::Ciclo()
{
    Monitoragem(QStringLiteral("ZeraVariaveisThread"));
    ZeraVariaveisThread();
    FRetorno = LeituraDispositivo();
    ciclos_.fetch_add(1, std::memory_order_acq_rel);
    // Readings are taken apart and registered by the production rules; a
    // cycle without a reading and without a rejection ends here.
}

QString TThreadLeitura::LeituraDispositivo()
{
    // Waits until a mailbox is written or the thread is asked to end; the
    // time-out only bounds how long a terminate request made through the
    // base class (which does not wake the wait) goes unnoticed. Terminated
    // is tested under the signal's lock: a Terminate that comes between the
    // loop's test and the wait is not lost.
    TMailboxSignal &sinal = janela_->caixasPostais().sinal;
    while (!Terminated()) {
        const uint64_t agora = sinal.waitForWrite(geracaoVista_, esperaLeitura, [this] { return Terminated(); });
        if (agora != geracaoVista_) {
            geracaoVista_ = agora;
            return {};
        }
    }
    return {};
}

void TThreadLeitura::TrataExcecao(const QString &erro)
{
    // What failed reaches the operator's log, the module's log and the row,
    // which carries the rejection text when the cycle had one and the
    // failure's own message otherwise.
    Monitoragem(QStringLiteral("Erro no processo: ") + erro);
    platform::logError(NomeThread(), erro);
    janela_->vErroThread().store(true);
    // vReiniciaThread keeps the state copied from cbReiniciaThread at the
    // start (the box cannot change while the station runs).
    db::TQuery &aux = *Q_Aux;
    aux.close();
    aux.setSQL(kSqlProximaProducaoAutomatica);
    aux.open();
    const db::Variant id = aux.fieldByName(QStringLiteral("id_producao_automatica")).asVariant();
    db::TQuery &ins = *Q_InsereProducao_Automatica;
    defineParametro(ins, QStringLiteral("id_producao_automatica"), id);
    defineParametro(ins, QStringLiteral("id_linha_producao"), db::Variant::fromInteger(vLinhaProducao));
    defineParametro(ins, QStringLiteral("string_plc"), db::Variant::fromWideString(FRetorno));
    defineParametro(ins, QStringLiteral("id_lote_entrada"),
                    vIdLoteEntrada > 0 ? db::Variant::fromWideString(db::Variant::fromDouble(vIdLoteEntrada).toString())
                                       : db::Variant::null());
    defineParametro(ins, QStringLiteral("id_tabela_pcp"),
                    numero_op.isEmpty() ? db::Variant::null() : db::Variant::fromWideString(numero_op));
    defineParametro(ins, QStringLiteral("mensagem_erro"), db::Variant::fromWideString(vERRO.isEmpty() ? erro : vERRO));
    // A pre-label that is not a number (what may have failed) is not
    // referenced: the row must still be written.
    double preEtiqueta = 0;
    const bool preEtiquetaNumero = db::tryStrToFloat(FNumeroCaixa.trimmed(), preEtiqueta);
    defineParametro(ins, QStringLiteral("id_pre_etiqueta"),
                    preEtiquetaNumero ? db::Variant::fromDouble(preEtiqueta) : db::Variant::null());
    defineParametro(ins, QStringLiteral("data_producao"),
                    data_producao.isNull() ? db::Variant::null() : db::Variant::fromWideString(data_producao.toString()));
    ins.execSQL();
    QueueExecutaBotaoAtualizar();
}

void TThreadLeitura::Finaliza()
{
    pesagemAtiva.store(false);
    // The device components are closed by the device layer, which owns
    // them; none is open before device reading is configured.
    LimparReferencias();
    if (!Terminated())
        TThread::Terminate();
    // The window's termination handler, on the main thread, with this
    // thread: the object lives until the handler has run.
    std::shared_ptr<TThreadLeitura> self = std::static_pointer_cast<TThreadLeitura>(weak_from_this().lock());
    TJanelaLeitura *janela = janela_.get();
    Queue(janela->objetoJanela(), [self, janela] { janela->ExecutarDepoisThread(self); });
}

// --- Controller exchange set-up ------------------------------------------------

void TThreadLeitura::PreparaOpc()
{
    try {
        const QString arquivo = bibliotecaOpc();
        if (!QFileInfo::exists(arquivo))
            throw kaldo::Exception(QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"%1\"!")
                                       .arg(QFileInfo(arquivo).fileName()));
        QLibrary biblioteca(arquivo);   // loaded at every preparation, never released
        if (!biblioteca.load())
            throw kaldo::Exception(biblioteca.errorString());
        // The connection and the item table come with the controller
        // exchange.
        return;
    } catch (const std::exception &e) {
        Monitoragem(QString::fromUtf8(e.what()));
    }
    vERRO = ERROR_9994;
    erroOpc = vERRO;
    janela_->vErroThread().store(true);
    janela_->vReiniciaThread().store(false);
    try {
        db::TQuery &aux = *Q_Aux;
        aux.close();
        aux.setSQL(kSqlProximaProducaoAutomatica);
        aux.open();
        const db::Variant id = aux.fieldByName(QStringLiteral("id_producao_automatica")).asVariant();
        db::TQuery *empresa = janela_->QueryDaJanela(QStringLiteral("Q_Empresa"));
        db::TQuery &ins = *Q_InsereProducao_Automatica;
        defineParametro(ins, QStringLiteral("id_producao_automatica"), id);
        defineParametro(ins, QStringLiteral("id_linha_producao"),
                        empresa->fieldByName(QStringLiteral("id_linha_producao")).asVariant());
        defineParametro(ins, QStringLiteral("mensagem_erro"), db::Variant::fromWideString(vERRO));
        ins.execSQL();
    } catch (const std::exception &e) {
        // The failure stays in vERRO and the window's flag; the row could
        // not be written.
        Monitoragem(QString::fromUtf8(e.what()));
        platform::logError(NomeThread(), QStringLiteral("registro de %1 não gravado: %2").arg(vERRO, QString::fromUtf8(e.what())));
    }
}

}  // namespace kaldo::production
