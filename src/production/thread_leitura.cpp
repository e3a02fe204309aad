#include "production/thread_leitura.h"

#include "db/query.h"
#include "db/formats.h"
#include "devices/com_data_packet.h"
#include "devices/leitura.h"
#include "platform/exception.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "production/campos_query.h"
#include "production/ciclo_interno.h"
#include "production/dispositivos_linha.h"
#include "production/error_codes.h"
#include "production/esteira.h"
#include "production/impressao_erro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <mutex>

namespace kaldo::production {

namespace {

using CampoQuery = db::TQuery *TThreadLeitura::*;

struct CopiaQuery {
    const char *nome;
    CampoQuery campo;
};

// The thread's queries by their names (the statements: window_statements.h).
const std::array<CopiaQuery, 23> kCopias{{
    {"Q_Parametros", &TThreadLeitura::Q_Parametros},
    {"Q_ParametrosPLC", &TThreadLeitura::Q_ParametrosPLC},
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

}  // namespace

// --- Construction -----------------------------------------------------------

TThreadLeitura::TThreadLeitura(std::unique_ptr<TJanelaLeitura> janela, QLineEdit *edtprogresso)
    : janela_(std::move(janela)), parametrosJanela_(janela_->ParametrosJanela()), parametros_(parametrosJanela_.parametros)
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
    const TLinhaCopiada &empresa = parametrosJanela_.empresa;
    vEsteira = empresa.campo(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString();
    esteira_ = CriaEsteira(vEsteira);
    vImprimiEtiquetaErro = empresa.campo(QStringLiteral("imprime_etiqueta_erro")).asVariant().toInt();

    // 4. The thread's own queries of the station's statements, and the
    //    workstation as the window holds it now.
    ClonarQueries();
    nomeEstacao = janela_->NomeEstacao();
    if (parametrosJanela_.parametrosProducao.temLinha())
        portaImpressoraErro = parametrosJanela_.parametrosProducao.campo(QStringLiteral("PORTA_IMPRESSORA_1")).asString().trimmed();

    // 5./6. Devices: serial ports and sockets are configured with device
    //    reading; the Asuan line talks to its controller over OPC.
    esteira_->Prepara(*this);
}

TThreadLeitura::~TThreadLeitura()
{
    liberaDispositivos();
}

std::shared_ptr<TThreadLeitura> TThreadLeitura::Create(std::unique_ptr<TJanelaLeitura> janela, QLineEdit *edtprogresso)
{
    return std::make_shared<TThreadLeitura>(std::move(janela), edtprogresso);
}

void TThreadLeitura::Terminate()
{
    TThread::Terminate();
    janela_->caixasPostais().sinal.wake();
}

void TThreadLeitura::EncerraAposCiclo()
{
    encerrarAposCiclo_.store(true);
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
        auto q = std::make_unique<db::TQuery>(parametrosJanela_.base);
        q->setSQL(janela_->InstrucaoCiclo(QLatin1String(c.nome)));
        this->*(c.campo) = q.get();
        copias_.push_back(std::move(q));
    }
}

void TThreadLeitura::RelerParametrosEmpresa()
{
    Q_Parametros->close();
    Q_Parametros->paramByName(QStringLiteral("CODIGO_EMPRESA"))
        .setValue(comoNumero(lerCampo(parametrosJanela_.empresa, QStringLiteral("CODIGO_EMPRESA"))));
    Q_Parametros->open();
    parametros_ = TLinhaCopiada::DaLinhaAtual(Q_Parametros);
}

void TThreadLeitura::LimparReferencias()
{
    // The objects stay with the thread until it is released; only the
    // references go.
    for (const CopiaQuery &c : kCopias)
        this->*(c.campo) = nullptr;
    esqueceDispositivos();
}

void TThreadLeitura::esqueceDispositivos()
{
    std::lock_guard lock(dispositivosMutex_);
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
    // What the line's devices deliver from here on belongs to the next box.
    esteira_->InicioCiclo(*this);
    preEtiquetaLida_.reset();
    vERRO.clear();
    FCodigoProduto.clear();
    FNumeroCaixa.clear();
    FPecas.clear();
    FSequencialProduto.clear();
    FRetorno.clear();
    layout_padrao = true;
    data_producao = db::Variant::null();
    data_Validade = db::Variant::null();
    data_abate = db::Variant::null();
    numero_op.clear();
    vIdLoteEntrada = 0;
    entradaGravada_ = false;
    cicloConfirmado_ = false;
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

void TThreadLeitura::QueueStatus(const QString &texto)
{
    queue([this, texto] { MostraStatus(texto); });
}

void TThreadLeitura::MostraStatus(const QString &texto)
{
    if (FEdit && !Terminated())
        FEdit->setText(texto);
}

void TThreadLeitura::Aguardando() { esteira_->Aguardando(*this); }

void TThreadLeitura::Sincronizar() { esteira_->Sincronizar(*this); }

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
        while (!Terminated() && !encerrarAposCiclo_.load())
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

QString TThreadLeitura::LeituraDispositivo()
{
    vERRO.clear();
    return esteira_->AguardaLeitura(*this);
}

void TThreadLeitura::esperaEscrita(uint64_t geracao, std::chrono::milliseconds limite)
{
    // Terminated is tested under the signal's lock: a Terminate that comes
    // between the caller's test and the wait is not lost.
    janela_->caixasPostais().sinal.waitForWrite(geracao, limite, [this] { return paraDeLer(); });
}

bool TThreadLeitura::abreLinhaProducao()
{
    db::TQuery &linha = *Q_LinhaProducao;
    linha.close();
    defineParametro(linha, QStringLiteral("id_linha_producao"), db::Variant::fromInteger(vLinhaProducao));
    linha.open();
    return !linha.isEmpty();
}

QString TThreadLeitura::LeituraGenerica(const QString &stringBalanca)
{
    if (!pesagemAtiva.load())
        return {};
    try {
        Peso_Gravar = 0;
        if (parametroPeriferico.TempoEspera > 0)
            QThread::msleep(ulong(parametroPeriferico.TempoEspera));
        if (!objBalanca)
            return {};
        objBalanca->processarString(stringBalanca);
        Peso_Gravar = objBalanca->Peso();
        return db::floatToStr(Peso_Gravar);
    } catch (const std::exception &e) {
        const QString texto = kErroPesagemGenerica + QString::fromUtf8(e.what());
        platform::logError(NomeThread(), texto);
        QObject *janela = janela_->objetoJanela();
        Queue(janela, [texto] { devices::AvisoDispositivo(texto); });
        return {};
    }
}

void TThreadLeitura::limpaPortas()
{
    // The scale port's buffer is cleared where the port lives. The reader's
    // is kept: a label it is sending now is the next box.
    QPointer<QSerialPort> balanca(ComPortBalanca);
    if (!balanca)
        return;
    Queue(balanca, [balanca] {
        if (balanca && balanca->isOpen())
            balanca->clear();
    });
}

void TThreadLeitura::Finaliza()
{
    pesagemAtiva.store(false);
    // The devices live on their own thread: they are closed there, in the
    // order of DesconectarThread, and released.
    liberaDispositivos();
    LimparReferencias();
    if (!Terminated())
        TThread::Terminate();
    // The window's termination handler, on the main thread, with this
    // thread: the object lives until the handler has run.
    std::shared_ptr<TThreadLeitura> self = std::static_pointer_cast<TThreadLeitura>(weak_from_this().lock());
    TJanelaLeitura *janela = janela_.get();
    Queue(janela->objetoJanela(), [self, janela] { janela->ExecutarDepoisThread(self); });
}

// --- Devices (the devices' thread) -----------------------------------------------------

void TThreadLeitura::VerificarPerifericos()
{
    const TLinhaCopiada &empresa = parametrosJanela_.empresa;

    // 1.
    vLinhaProducao = empresa.campo(QStringLiteral("id_linha_producao")).asInteger();
    abreLinhaProducao();
    if (parametros_.temLinha())
        vHabilitado_UE = parametros_.campo(QStringLiteral("Habilitado_UE")).asInteger() == 1;

    // 2. "TODAS" on a plant whose lines are all Aplipack lines is run as
    //    one Aplipack line.
    if (todasLinhasAplipack() && vEsteira != kEsteiraAplipack) {
        vEsteira = kEsteiraAplipack;
        esteira_ = CriaEsteira(vEsteira);
    }
    // The devices are made, opened and connected on their own thread, as
    // its children; a failure there ends this construction here.
    if (!Executa(janela_->objetoDispositivos(), [this] { esteira_->ConfiguraDispositivos(*this); }))
        throw EConstrucaoAbortada(QStringLiteral("Dispositivos da linha %1: a thread dos dispositivos da estação terminou "
                                                 "antes de configurá-los.")
                                      .arg(vLinhaProducao));
}

bool TThreadLeitura::todasLinhasAplipack() const
{
    return parametrosJanela_.empresa.campo(QStringLiteral("descricao")).asString() == QLatin1String("TODAS") &&
           parametrosJanela_.todasLinhasAplipack.temLinha();
}

QString TThreadLeitura::FalhaBalanca() const
{
    const devices::TParametrizacaoPeriferico &p = parametroPeriferico;
    const QString item = p.id_parametro_balanca_item.toString();
    if (p.balancaComunicacao == QLatin1String("S"))
        return QStringLiteral("Balança da estação \"%1\" (item %2): a porta \"%3\" não abriu%4. Verifique PORTA do item, "
                              "se a balança está conectada e se outro programa usa a porta.")
            .arg(nomeEstacao, item, p.PortaComunicacao, MotivoPorta(ComPortBalanca));
    if (p.balancaComunicacao == QLatin1String("I"))
        return QStringLiteral("Balança de rede da estação \"%1\" (item %2): sem conexão com %3:%4. Verifique IP e IP_PORTA "
                              "do item e se a balança está ligada na rede.")
            .arg(nomeEstacao, item, p.balancaIP)
            .arg(p.balancaIpPorta);
    return QStringLiteral("Balança da estação \"%1\" (item %2): comunicação \"%3\" desconhecida. Verifique COMUNICACAO do "
                          "item (S: serial, I: rede).")
        .arg(nomeEstacao, item, p.balancaComunicacao);
}

void TThreadLeitura::FalhaDispositivo(const QString &motivo, uint64_t avisosAntes)
{
    if (devices::AvisosDados() == avisosAntes)
        devices::AvisoDispositivo(motivo);
    platform::logError(NomeThread(), motivo);
    liberaDispositivos();
    throw EConstrucaoAbortada(motivo);
}

void TThreadLeitura::CriaListaBalanca()
{
    if (!FListaDeBalanca.empty())
        return;
    QObject *casa = janela_->objetoDispositivos();
    const int32_t codigoEmpresa = parametrosJanela_.empresa.campo(QStringLiteral("codigo_empresa")).asInteger();
    db::TQuery &lista = *Q_ListaBalanca;
    lista.close();
    defineParametro(lista, QStringLiteral("CODIGO_EMPRESA"), db::Variant::fromInteger(codigoEmpresa));
    defineParametro(lista, QStringLiteral("NOME_ESTACAO"), db::Variant::fromWideString(nomeEstacao));
    lista.open();
    // Each item's own parameters, in a local: the workstation's scale
    // (parametroPeriferico) stays the one its default item configures.
    for (lista.first(); !lista.eof(); lista.next()) {
        const devices::TParametrizacaoPeriferico item = devices::BuscaParametrizacaoPeriferico(
            codigoEmpresa, nomeEstacao, lista.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger());
        if (item.balancaComunicacao == QLatin1String("S"))
            FListaDeBalanca.push_back(new QSerialPort(casa));
        else if (item.balancaComunicacao == QLatin1String("I"))
            FListaDeBalanca.push_back(new QTcpSocket(casa));
    }
}

QObject *TThreadLeitura::BalancaDaLista(int32_t indice) const
{
    if (indice < 0 || size_t(indice) >= FListaDeBalanca.size())
        return nullptr;
    return FListaDeBalanca[size_t(indice)];
}

bool TThreadLeitura::SetarConfiguracaoLeitor()
{
    return devices::ConfiguraDispositivoLeitor(ComPortLeitor, DataPacketLeitor, parametroPeriferico);
}

void TThreadLeitura::SetarConfiguracaoBalancaGenerica()
{
    devices::TBalanca &b = *objBalanca;
    const devices::TParametrizacaoPeriferico &p = parametroPeriferico;
    b.setPosicaoCaracterEstabilizacao(int16_t(p.PosicoesInicioEstab));
    b.setCaracterPesoEstavel(p.CaracterEstab);
    b.setPosicaoInicioPeso(int16_t(p.PosicoesInicioPeso));
    b.setTamanhoPeso(int16_t(p.TamanhoString));
    b.setCasasDecimaisPeso(int16_t(p.NumeroDecimais));
    b.setUtilizaEstabilizacaoBalanca(int16_t(p.UtilizaEstabilizacaoBalanca));
    b.setQuantidadeVerificacoesPeso(int16_t(p.QuantidadeVerificacaoPeso));
    b.setUtilizaProtocoloPrt1(p.protocoloBalancaPrix == 1);
    b.setTamanhoBuffer(int16_t(p.TamanhoBuffer));
    b.setCaracterInicioString(p.CaracterInicio);
}

bool TThreadLeitura::SetarConfiguracaoBalanca()
{
    if (parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        devices::DesconectaDispositivo(ssClientBalanca);
        // The port of the workstation's list at the default item's index
        // (a list without it leaves the scale's own port object).
        if (auto *daLista = qobject_cast<QSerialPort *>(BalancaDaLista(Q_Balanca->fieldByName(QStringLiteral("INDICE")).asInteger()))) {
            delete ComPortBalanca;
            ComPortBalanca = daLista;
        }
        DataPacketBalanca->setComPort(ComPortBalanca);
        DataPacketBalanca->setStartString(parametroPeriferico.CaracterInicio > 0 ? QString(QChar(parametroPeriferico.CaracterInicio)) : QString());
        DataPacketBalanca->setStopString(parametroPeriferico.CaracterFim > 0 ? QString(QChar(parametroPeriferico.CaracterFim)) : QString());
        if (ComPortBalanca->isOpen())
            ComPortBalanca->close();
        const bool aberta = devices::ConfiguraDispositivoBalanca(ComPortBalanca, parametroPeriferico);
        parametroPeriferico.id_parametro_balanca_item = Q_Balanca->fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asVariant();
        if (!aberta)
            return false;
        devices::DetectaPortaSerialBalanca(parametroPeriferico, ComPortBalanca);
        return true;
    }
    if (parametroPeriferico.balancaComunicacao == QLatin1String("I")) {
        if (ssClientBalanca->state() == QAbstractSocket::ConnectedState)
            return true;
        devices::DesconectaDispositivo(ComPortBalanca);
        // A network scale's socket only starts to connect here: an address
        // that is no address was warned about and never connects.
        devices::ConfiguraDispositivoBalanca(ssClientBalanca, parametroPeriferico);
        return ssClientBalanca->state() != QAbstractSocket::UnconnectedState && devices::VerificaConexaoCliente(ssClientBalanca);
    }
    return false;   // no scale of a kind the station knows: FalhaBalanca says so
}

void TThreadLeitura::DesconectarThread()
{
    if (esteira_->Desconecta(*this))
        return;
    pesagemAtiva.store(false);
    // The station stops: labels its reader read and no cycle took are not
    // boxes of a later start, and the controller's connection is not kept
    // for a successor.
    janela_->caixasPostais().filaComPortLeitor.clear();
    paradaOperador_.store(true);
    // Closed on the devices' thread, which alone deletes them, so what the
    // snapshot holds stays alive while it is closed; a reference that the
    // reader thread dropped meanwhile is closed by its own release. The
    // caller waits: the devices are closed when this returns.
    Executa(janela_->objetoDispositivos(), [this] {
        const std::vector<QPointer<QObject>> conexoes = conexoesDispositivos();
        if (QObject *cliente = conexoes[3])
            cliente->setProperty("fechado", true);   // not called again
        for (const QPointer<QObject> &o : conexoes)
            if (o)
                devices::DesconectaDispositivo(o.data());
    });
}

std::vector<QPointer<QObject>> TThreadLeitura::conexoesDispositivos() const
{
    std::lock_guard lock(dispositivosMutex_);
    return {QPointer<QObject>(ComPortLeitor), QPointer<QObject>(ComPortBalanca), QPointer<QObject>(ssClientBalanca),
            QPointer<QObject>(ssClientAutomatizacao), QPointer<QObject>(ssServerAutomatizacao)};
}

void TThreadLeitura::RespondeTorfresma(const QString &texto)
{
    // Kept with the reading it answers, for a controller that sends the
    // reading again.
    janela_->caixasPostais().vRespostaControleValor.write(texto);
    QPointer<QTcpServer> servidor(ssServerAutomatizacao);
    if (!servidor)
        return;
    Queue(servidor, [servidor, texto] {
        if (!servidor)
            return;
        const QList<QTcpSocket *> conexoes = servidor->findChildren<QTcpSocket *>();
        for (QTcpSocket *c : conexoes) {
            if (c->state() == QAbstractSocket::ConnectedState) {
                // Straight to the network: the answer must not wait in the
                // socket's buffer for a close that would drop it.
                c->write(texto.toLatin1());
                c->flush();
                return;
            }
        }
    });
}

namespace {

// A kept connection that no thread has taken up within this time is closed
// (the station was not started again).
constexpr int kConexaoMantidaMs = 30000;
const char *const kPropriedadeMantida = "mantidaKaldo";

}  // namespace

void TThreadLeitura::MantemConexaoAplipack(QTcpSocket *conexao)
{
    QPointer<QTcpSocket> c(conexao);
    auto fecha = [](QTcpSocket *s) {
        s->setProperty("fechado", true);
        s->setProperty(kPropriedadeMantida, QVariant());
        devices::DesconectaDispositivo(s);
        s->deleteLater();
    };
    auto mantem = [c, fecha] {
        if (!c)
            return;
        // Only a connection (or a call under way) is worth keeping.
        if (c->state() == QAbstractSocket::UnconnectedState) {
            fecha(c.data());
            return;
        }
        const int vez = std::abs(c->property(kPropriedadeMantida).toInt()) + 1;
        c->setProperty(kPropriedadeMantida, vez);
        platform::executaApos(c, kConexaoMantidaMs, [c, vez, fecha] {
            // Still kept, by this same hand-over: nobody took it up.
            if (c && c->property(kPropriedadeMantida).toInt() == vez)
                fecha(c.data());
        });
    };
    if (QThread::currentThread() == conexao->thread())
        mantem();
    else
        Queue(conexao, mantem);
}

QTcpSocket *TThreadLeitura::ConexaoAplipackMantida(QObject *janela, const QString &host, int porta)
{
    for (QTcpSocket *c : janela->findChildren<QTcpSocket *>(QStringLiteral("ssClientAutomatizacao"), Qt::FindDirectChildrenOnly)) {
        // Kept, and connected or connecting (one that is not calls again
        // only when a new thread makes it).
        if (c->property(kPropriedadeMantida).toInt() <= 0 || c->property("fechado").toBool() ||
            c->state() == QAbstractSocket::UnconnectedState)
            continue;
        if (c->property("hostKaldo").toString() != host || c->property("portaKaldo").toInt() != porta)
            continue;
        // Taken up: the timer that would close it finds it no longer kept.
        c->setProperty(kPropriedadeMantida, -c->property(kPropriedadeMantida).toInt());
        return c;
    }
    return nullptr;
}

void TThreadLeitura::liberaDispositivos()
{
    // Closed on the devices' thread in DesconectarThread's order, then
    // released there; the window may already have released them. The
    // Aplipack controller's connection is kept for a while instead, unless
    // the station was stopped (DesconectarThread closed it): a thread that
    // ends for a restart (the hand-over, a restart after a failure) leaves
    // it to its successor, so that no reply the controller sends meanwhile
    // is lost with a closed connection (its replies wait in the window's
    // mailboxes for the next thread).
    QTcpSocket *mantida = nullptr;
    std::vector<QPointer<QObject>> objetos;
    {
        std::lock_guard lock(dispositivosMutex_);
        if (ssClientAutomatizacao && !paradaOperador_.load())
            mantida = ssClientAutomatizacao;
        for (QObject *o : std::initializer_list<QObject *>{ComPortLeitor, ComPortBalanca, ssClientBalanca,
                                                           mantida ? nullptr : ssClientAutomatizacao, ssServerAutomatizacao,
                                                           DataPacketLeitor, DataPacketBalanca})
            if (o)
                objetos.emplace_back(o);
        for (QObject *o : FListaDeBalanca)
            if (o && o != ComPortBalanca)
                objetos.emplace_back(o);
        FListaDeBalanca.clear();
    }
    if (mantida)
        MantemConexaoAplipack(mantida);
    if (objetos.empty())
        return;
    auto fecha = [objetos] {
        for (const QPointer<QObject> &o : objetos) {
            if (!o)
                continue;
            o->setProperty("fechado", true);
            devices::DesconectaDispositivo(o.data());
            o->deleteLater();
        }
    };
    // The window may be gone (its devices with it): the first device still
    // alive carries the call to the devices' thread.
    QObject *contexto = nullptr;
    for (const QPointer<QObject> &o : objetos)
        if (o && !contexto)
            contexto = o.data();
    esqueceDispositivos();
    if (contexto == nullptr)
        return;
    if (QThread::currentThread() == contexto->thread())
        fecha();
    else
        Queue(contexto, fecha);
}

}  // namespace kaldo::production
