// TThreadLeitura: the reader thread of the station window. One per station
// run: created (not started) by the window's start click or its restart
// timer, started by the window, it runs the production loop until it is
// asked to terminate or a failure ends it, then hands itself back to the
// window's termination handler on the main thread.
//
// What the thread needs from the window is the interface TJanelaLeitura
// below; the station window implements it (f_producao_automatizada.cpp),
// tests use a small stand-in.
//
// Threads: construction and ClonarQueries run on the main thread before
// Start; the device set-up runs meanwhile on the devices' thread
// (TJanelaLeitura::objetoDispositivos), the main thread waiting for it.
// Execute runs on the reader thread and reaches the window only through
// queued calls (never waited for, run in the order queued), the monitoring
// log, the mailboxes and the window flags below; the devices through the
// mailboxes their events write and calls queued to them.
//
// Lifetime: the window keeps its current thread as a shared reference
// (ThreadLeitura). The object lives while the window or the loop holds it;
// the termination handler receives it, so nothing ever refers to a
// released thread.
#pragma once

#include "db/variant.h"
#include "devices/balanca.h"
#include "devices/rotinas.h"
#include "labels/etiqueta.h"
#include "platform/exception.h"
#include "platform/thread.h"
#include "production/caixa.h"
#include "production/leitura_caixa.h"
#include "production/mailbox.h"
#include "production/parametros_janela.h"
#include "production/recuo_falhas.h"
#include "production/window_statements.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QLineEdit;
class QObject;
class QSerialPort;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace kaldo::db {
class TDatabase;
class TQuery;
}
namespace kaldo::labels {
class TGeraEtiquetaTesteira;
}
namespace kaldo::devices {
class TComDataPacket;
}

namespace kaldo::production {

class TThreadLeitura;
class TEsteira;
struct TDadosTara;

// The construction was given up after telling the operator why (a
// workstation without scales, a device that cannot be set up): no thread,
// the station stays stopped. The message says what failed and what to
// check (a host without a screen shows it as the reason the station did
// not start).
class EConstrucaoAbortada : public kaldo::Exception {
public:
    EConstrucaoAbortada() : kaldo::Exception(QStringLiteral("Operation aborted")) {}
    explicit EConstrucaoAbortada(const QString &motivo) : kaldo::Exception(motivo) {}
    const char *className() const override { return "EAbort"; }
};

inline const QString kSemBalancas =
    QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique.");
inline const QString kErroPesagemGenerica = QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:");

// The station window as the reader thread sees it.
class TJanelaLeitura {
public:
    virtual ~TJanelaLeitura() = default;

    // Main thread ---------------------------------------------------------
    // The window object: queued calls run on its thread and are dropped
    // when it is gone.
    virtual QObject *objetoJanela() = 0;
    // The window's parameters for the selected line, copied now; the
    // thread takes them once, when it is made.
    virtual TParametrosJanela ParametrosJanela() = 0;
    // The statement the thread prepares as `nome` (its copies are made
    // when it is made): the station's own (window_statements.h). A test
    // plant may give another.
    virtual QString InstrucaoCiclo(const QString &nome) { return Instrucao(nome); }
    // The 25-minute restart timer (may be nullptr).
    virtual QTimer *TimerThread() = 0;
    // Clears the monitoring log memo.
    virtual void LimparMonitoragem() = 0;
    // Grid refresh (btnatualizarClick).
    virtual void btnatualizarClick() = 0;
    // Termination handler: runs on the main thread after the thread's
    // loop has ended, with the ended thread.
    virtual void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &thread) = 0;

    // Any thread ----------------------------------------------------------
    // The line's devices' home: an object on the station's device thread
    // (an event loop of its own). The devices are made as its children and
    // are served there, so a busy window never delays a reading or an
    // answer. Calls for a device are queued to it (or to the device).
    virtual QObject *objetoDispositivos() = 0;
    // Appends a line to the monitoring log (handed to the main thread when
    // called elsewhere, in the order of the calls).
    virtual void Monitoragem(const QString &mensagem) = 0;
    // The workstation's name (edtestacao).
    virtual QString NomeEstacao() = 0;
    // False: the thread is made without the line's devices (no ports, no
    // sockets), so that its rules run on their own, as on a test plant.
    // The station window always uses them.
    virtual bool UsaDispositivos() { return true; }
    // The vRetorno... mailboxes and vControleValor.
    virtual TCaixasPostais &caixasPostais() = 0;
    // The window's flags: the last thread ended with an error; restart the
    // thread when it ends.
    virtual std::atomic<bool> &vErroThread() = 0;
    virtual std::atomic<bool> &vReiniciaThread() = 0;
};

// Conveyor suppliers (FORNECEDOR_ESTEIRA_AUTOMAT).
inline const QString kEsteiraAsuan = QStringLiteral("Asuan");
inline const QString kEsteiraAplipack = QStringLiteral("Aplipack");
inline const QString kEsteiraTorfresma = QStringLiteral("Torfresma");

// Status texts of the queued steps.
inline const QString kStatusAguardandoAplipack = QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack...");
inline const QString kStatusAguardandoAsuan = QStringLiteral("ERP Disponível - Aguardando Retorno...");
inline const QString kStatusAguardando = QStringLiteral("ERP Disponível - Aguardando...");
inline const QString kStatusExecutandoAplipack = QStringLiteral("Executando Processo...");
inline const QString kStatusProcessandoAsuan = QStringLiteral("Processando Retorno...");
inline const QString kStatusLendoPeso = QStringLiteral("Lendo Peso...");

class TThreadLeitura : public platform::TThread {
public:
    // Construction in the window's start click (main thread). Throws when
    // the selected line cannot be read (a Null imprime_etiqueta_erro). The
    // window must outlive the thread's loop.
    TThreadLeitura(std::unique_ptr<TJanelaLeitura> janela, QLineEdit *edtprogresso);
    ~TThreadLeitura() override;

    // The shared reference the window keeps (ThreadLeitura).
    static std::shared_ptr<TThreadLeitura> Create(std::unique_ptr<TJanelaLeitura> janela, QLineEdit *edtprogresso);

    // Asks the loop to end after its cycle and wakes a wait for readings.
    void Terminate() override;
    // Asks the loop to end once no reading is pending: a reading already
    // waiting in the mailboxes, a label being weighed and the cycle under
    // way are completed, with the thread's devices still open; what arrives
    // later is left in the mailboxes for the next thread (the restart).
    void EncerraAposCiclo();
    bool encerrandoAposCiclo() const { return encerrarAposCiclo_.load(); }
    QString NomeThread() const override { return QStringLiteral("thread de leitura (TThreadLeitura)"); }

    // The thread's queries, in the order they are made: the station's
    // statements for the cycle (kUsoCiclo), each prepared by the thread.
    static const QStringList &nomesQueriesClonadas();

    void ClonarQueries();
    void LimparReferencias();
    // Drops the references to the device components (not the components).
    void esqueceDispositivos();
    void ZeraVariaveisThread();

    // Work handed to the main thread without waiting, in order.
    void QueueAguardando();
    void QueueSincronizar();
    void QueueExecutaBotaoAtualizar();
    void QueueStatus(const QString &texto);   // the status field's text
    // The same steps, on the main thread.
    void Aguardando();
    void Sincronizar();
    void ExecutaBotaoAtualizar();

    // Logs through the window.
    void Monitoragem(const QString &mensagem);

    // The error label of a rejected box (reader thread): the line's
    // error-label layout from this thread's Q_LinhaProducao, the
    // workstation's first printer as the window held it when the thread
    // was made. False when it fails, with the reason in *motivo.
    bool ImpressaoErro(int32_t qtd, const QString &NumeroCaixa, double idioma, QString *motivo = nullptr);

    // --- Production rules (reader thread) ---------------------------------
    // Each works on this thread's queries and the window's parameters as
    // the thread took them (parametrosJanela), so it can run on its own,
    // without the loop. The checks (VerificaLimitesPecas, VerificaPeso,
    // VerificaControlePecas) do nothing once vERRO holds a rejection.

    // Order and product resolution (resolucao_ordem.cpp).
    void BuscaProduto(const QString &codigo);
    void BuscaOrdemProducao(const QString &codigo);
    void BuscaPrioridadeOP();
    double BuscaLayout();   // id_layout_exp, 0 when the product's layout is inactive
    void VerificaQuantidadeProduzida();

    // Tare, weight limits and dates (tara_limites_datas.cpp).
    void CalculaTara();
    void CalculaDatas();
    // The validity date of the box (Null when no shelf life is known);
    // BuscaProduto stores it in data_Validade, the label evaluates it again.
    db::Variant DataValidade();
    void VerificaLimitesPecas();   // pieces against peca_minima, peca_maxima
    void VerificaPeso();           // net weight, standard weight, weight limits
    double TaraImpressa() const;   // the tare printed on the label

    // The line's process type and the box's origin (Operacao, v_origem,
    // Origem) from this thread's Q_LinhaProducao (ciclo_caixa.cpp).
    void DefineOrigem();

    // Piece control of the raw material (controle_pecas.cpp).
    void VerificaControlePecas();

    // Lot separation and sample collection for the destinations that ask
    // for it (separacao_lote.cpp): may set vERRO; writes the lot rows and
    // the box's pre-label.
    void SeparacaoLote();

    // Numbering, registration and the box label (registro_caixa.cpp).
    QString GerarNumeroCaixa();   // empty when a step failed
    void RotinaImpressao(int32_t qtd, const QString &numeroCaixa);
    // The rejection of a cycle: its row, the error label, the answer.
    void ProcessoErro();
    // The label job of the box (RotinaImpressao fills it so).
    labels::TEtiqueta MontaEtiqueta(int32_t qtd, const QString &numeroCaixa);
    // The most recent label job.
    std::shared_ptr<labels::TGeraEtiquetaTesteira> v_gera_etiqueta;

    // How long one wait for a reading lasts before Terminated is tested
    // again (a write to a mailbox or Terminate ends it at once; the bound
    // covers a terminate request made through the base class).
    // TMailboxSignal::kSemLimite: no bound.
    std::chrono::milliseconds esperaLeitura{500};

    // The window's parameters as the thread took them when it was made.
    const TParametrosJanela &parametrosJanela() const { return parametrosJanela_; }
    // The company's parameters (Q_Parametros): the window's row until the
    // thread reads them again for the server's time of day (each order
    // resolution), then the row read last.
    const TLinhaCopiada &parametrosEmpresa() const { return parametros_; }

    // Group 1: the thread's queries (owned by the thread; see LimparReferencias).
    db::TQuery *Q_Parametros = nullptr;
    db::TQuery *Q_ParametrosPLC = nullptr;
    db::TQuery *Q_DetalhesProduto = nullptr;
    db::TQuery *Q_OrdemProducao = nullptr;
    db::TQuery *Q_Prioridade_OP = nullptr;
    db::TQuery *Q_OrdemProducaoDefault = nullptr;
    db::TQuery *Q_InsereLoteEntrada = nullptr;
    db::TQuery *Q_Tara = nullptr;
    db::TQuery *Q_Aux = nullptr;
    db::TQuery *Q_InsereProducao_Automatica = nullptr;
    db::TQuery *Q_Layout_Ordem = nullptr;
    db::TQuery *Q_Layout = nullptr;
    db::TQuery *Q_Balanca = nullptr;
    db::TQuery *Q_ListaBalanca = nullptr;
    db::TQuery *Q_LinhaProducao = nullptr;
    db::TQuery *Q_ValidarEtiqueta = nullptr;
    db::TQuery *Q_DestinoOP = nullptr;
    db::TQuery *Q_LoteSeparacao = nullptr;
    db::TQuery *Q_PreEtiquetaQtdAmostra = nullptr;
    db::TQuery *Q_PreEtiqueta = nullptr;
    db::TQuery *Q_BuscaOPAtiva = nullptr;
    db::TQuery *Q_InsereLoteSeparacao = nullptr;
    db::TQuery *Q_AlteraPreEtiqueta = nullptr;

    // Group 2: device components (set up by VerificarPerifericos). They
    // live on the devices' thread, children of the window's
    // objetoDispositivos; the reader thread never touches them (it reads
    // the mailboxes their events write and queues calls to them). The
    // references themselves are dropped by the reader thread when it ends
    // while the devices' thread may be stopping the devices: both sides
    // take dispositivosMutex_ to read or drop them.
    QSerialPort *ComPortLeitor = nullptr;
    QSerialPort *ComPortBalanca = nullptr;
    devices::TComDataPacket *DataPacketLeitor = nullptr;
    devices::TComDataPacket *DataPacketBalanca = nullptr;
    QTcpSocket *ssClientBalanca = nullptr;
    QTcpSocket *ssClientAutomatizacao = nullptr;
    QTcpServer *ssServerAutomatizacao = nullptr;
    devices::TParametrizacaoPeriferico parametroPeriferico;
    std::unique_ptr<devices::TBalanca> objBalanca;
    std::vector<QObject *> FListaDeBalanca;   // the workstation's scale devices

    // The line's supplier (esteira.h), chosen by FORNECEDOR_ESTEIRA_AUTOMAT.
    TEsteira &esteira() { return *esteira_; }

    // Records why the loop is ending on a failure (ultimaFalha).
    void AnotaFalha(const QString &falha);
    // Records a rejection of the box in vERRO (its catalogue text) when the
    // cycle has none yet; the rules, the steps and the line's supplier
    // reading the devices all record theirs here.
    void rejeita(const QString &erro);
    void rejeita(const TRejeicao &rejeicao);
    // Waits for a mailbox write after `geracao` (or Terminate / the bound).
    void esperaEscrita(uint64_t geracao, std::chrono::milliseconds limite);
    // No new reading is to be taken: the thread ends or hands over.
    bool paraDeLer() const { return Terminated() || encerrarAposCiclo_.load(); }
    // Opens this thread's Q_LinhaProducao for vLinhaProducao; false when
    // the line is not found.
    bool abreLinhaProducao();
    // The device read of this cycle found the box's pre-label (the current
    // row of `preEtiqueta`: id_pre_etiqueta, id_linha_producao, amostra,
    // data_coleta_amostra) and opened its line (abreLinhaProducao, true):
    // the cycle's check of the pre-label takes both from here instead of
    // reading them again.
    void GuardaPreEtiquetaLida(const db::TQuery &preEtiqueta);

    // Device set-up (main thread; the devices are made on their own thread,
    // which it waits for).
    void VerificarPerifericos();
    // "TODAS" selected on a plant whose automated lines are all Aplipack lines.
    bool todasLinhasAplipack() const;
    // The Aplipack controller's connection that the thread before kept for
    // its successor (a restart), when it goes to this host and port.
    static QTcpSocket *ConexaoAplipackMantida(QObject *janela, const QString &host, int porta);
    void CriaListaBalanca();
    QObject *BalancaDaLista(int32_t indice) const;
    // False when the device could not be set up (the operator was warned).
    bool SetarConfiguracaoLeitor();
    void SetarConfiguracaoBalancaGenerica();
    bool SetarConfiguracaoBalanca();
    // A device the station cannot set up: the devices made so far are
    // released and the construction is given up with `motivo` (the device
    // and what to check). The operator is warned with it unless the device
    // routine has warned since `avisosAntes` (devices::AvisosDados).
    [[noreturn]] void FalhaDispositivo(const QString &motivo, uint64_t avisosAntes);
    // What failed of the workstation's scale and what to check.
    QString FalhaBalanca() const;
    void DesconectarThread();
    // The five connections in the order they are closed (reader, scale,
    // network scale, controller client, controller server), as the
    // references stand now.
    std::vector<QPointer<QObject>> conexoesDispositivos() const;
    // One scale string through objBalanca (reader thread): the weight as
    // text, empty outside a weighing.
    QString LeituraGenerica(const QString &stringBalanca);
    // Sends a text to the first client of the Torfresma server (any
    // thread; done on the devices' thread).
    void RespondeTorfresma(const QString &texto);

    // Group 3: link to the window.
    QPointer<QLineEdit> FEdit;
    // Shows a text of this thread in the status field (main thread). A
    // thread told to end no longer speaks there: its texts still queued
    // when the operator stopped the station would cover "Parado".
    void MostraStatus(const QString &texto);
    QString FRetorno;

    // Group 4: line and devices.
    QString vEsteira;
    bool vHabilitado_UE = false;
    bool parametrizado = false;
    std::atomic<bool> pesagemAtiva{false};
    int32_t vLimite = 0;
    QString Linha;
    int32_t vImprimiEtiquetaErro = 0;
    int32_t vLinhaProducao = 0;
    double vEmpresa = 0;   // company of the pre-label's line

    // The workstation, taken from the window at construction (the station
    // cannot change it while it runs): its name and first printer.
    QString nomeEstacao, portaImpressoraErro;

    // Group 5: the box the cycle works on, as the steps take it from its
    // value (caixa.h), and its rejection.
    QString FStringAnterior, FCodigoProduto, FSequencialProduto, FNumeroCaixa, FPecas;
    double Peso_Gravar = 0;
    QString vERRO;

    // Group 6: order, product and process.
    QString Operacao, v_origem, Origem, numero_lote, operacao_lote, sexo, numero_op, v_especieMovimento,
        v_especieReprocessamento, v_especieReclassificacao;
    double generica = 0, idioma_padrao = 0, idioma = 0, parametro_lote = 0, codigo_almoxarifado = 0, vIdProcesso = 0,
           tipo_movimento = 0;
    bool layout_padrao = false, utilizaControlePC = false;

    // Group 7: dates.
    db::Variant data_producao, data_impressa, data_Validade, data_abate;
    db::TDateTime p_data = 0;

    // Group 8: weight, tare and limits.
    double peso_embalagem_externa = 0, tara_embalagem = 0, peso_embalagem_agregado = 0, taraAgregada = 0,
           vUtilizaEmbalagemPlastica = 0, vPesoPadraoReal = 0, pesopadraoMinimo = 0, pesopadraoMaximo = 0,
           peca_minima = 0, peca_maxima = 0, peso_maximo = 0, peso_minimo = 0, p_tara = 0, p_pesoCarretilha = 0,
           p_pesoGancheira = 0;
    bool validaPesoMinimoMaximo = false;

    // Group 9: registration and box.
    double vIdLoteEntrada = 0, campo = 0;
    QString numero_caixa;
    bool reimpressao = false, reprocessa = false, reclassifica = false, producao = false;

    // Group 10: configuration.
    db::Variant utiliza_rendimento;

    TJanelaLeitura &janela() { return *janela_; }
    // Cycles of the loop completed so far (any thread).
    uint64_t ciclos() const { return ciclos_.load(std::memory_order_acquire); }
    // Why the loop ended on a failure (empty when it did not); read once
    // the thread has ended.
    QString ultimaFalha() const;
    // Clears the scale port's buffers (on the devices' thread).
    void limpaPortas();

protected:
    void Execute() override;

    // Waits for the line's device and returns the reading of one box (empty
    // when there is none, or the thread is asked to end); may set vERRO.
    virtual QString LeituraDispositivo();

private:
    void liberaDispositivos();
    mutable std::mutex dispositivosMutex_;
    // The operator stopped the station (DesconectarThread):
    // nothing of this thread is kept for a successor.
    std::atomic<bool> paradaOperador_{false};
    // The Aplipack controller's connection outlives the thread for a while
    // (on the devices' thread or queued to it), and the next thread takes
    // it up.
    void MantemConexaoAplipack(QTcpSocket *conexao);
    void IniciaLoop();
    void Ciclo();
    void TrataExcecao(const QString &erro);

    // The database unavailable during a cycle (queda_base.cpp): the reading
    // is kept and its cycle run again until it completes or
    // DB_OUTAGE_ANSWER_S has passed; then the box is answered with
    // ERROR_9991 and its row written once the database is back.
    struct TLeituraGuardada {
        QString retorno, erro;
        int32_t linha = 0, imprimeErro = 0;
    };
    QString LeituraComBase();
    TLeituraGuardada guardaLeitura() const;
    void restauraLeitura(const TLeituraGuardada &leitura);
    void ProcessaCiclo();
    void RejeitaAposQueda();
    void GravaRejeicaoAposQueda();
    void NotaQueda(const std::exception &e);
    void FimQueda();
    bool AguardaBase(std::chrono::milliseconds &espera, std::chrono::steady_clock::time_point limite);
    void GravaRejeicao(const db::Variant &id);
    void RespondeRejeicao();
    struct TQuedaBase {
        bool ativa = false;
        std::chrono::steady_clock::time_point inicio, proximoAviso;
        QString motivo;
    } queda_;
    bool cicloConfirmado_ = false;   // the cycle's transaction has taken effect: it is not run again
    mutable std::mutex falhaMutex_;
    QString ultimaFalha_;

    // The steps of a cycle (ciclo_caixa.cpp, registro_caixa.cpp).
    void ProcessaLeitura();
    void LeIdentificacao(const TCaixa &caixa);
    double numeroPreEtiqueta() const;
    void VerificaCaixaUtilizada();
    bool ValidaPreEtiqueta();
    void LePesagem(const TCaixa &caixa);
    TDadosTara dadosTara() const;
    void DefineAlmoxarifado();
    void CarregaConfiguracaoCiclo();
    void RegistraCaixa();
    QString AvisaPesoPadraoAbaixoT2();   // the warning given, empty when none
    bool RegistraNaBase(db::TDatabase &base);
    void InsereLoteEntrada();
    void InsereCaixaRegistrada(const db::Variant &id);
    void InsereProducaoAutomatica(const db::Variant &id, const db::Variant &linha, bool comPreEtiqueta,
                                  const QString &mensagem);
    void DefineMovimentoEtiqueta(labels::TEtiqueta &etq, const TLinhaCopiada &parametros);
    QString AguardaEtiqueta();
    std::atomic<bool> encerrarAposCiclo_{false};
    bool entradaGravada_ = false;   // the box's entry row exists (committed)
    // What GuardaPreEtiquetaLida kept in this cycle (forgotten as the next
    // one begins).
    struct TPreEtiquetaLida {
        double id = 0;
        int32_t linha = 0;
        bool amostraPendente = false;
    };
    std::optional<TPreEtiquetaLida> preEtiquetaLida_;
    QString falhaNumeroCaixa_;      // why the last GerarNumeroCaixa gave no number
    QString falhaControlePC_;       // why BuscaProduto could not tell whether pieces are controlled
    void Finaliza();
    template <typename Fn>
    void queue(Fn &&fn);

    // Reads Q_Parametros again for the company of the selected line.
    void RelerParametrosEmpresa();

    std::unique_ptr<TJanelaLeitura> janela_;
    std::unique_ptr<TEsteira> esteira_;
    const TParametrosJanela parametrosJanela_;
    TLinhaCopiada parametros_;
    std::vector<std::unique_ptr<db::TQuery>> copias_;
    uint64_t geracaoVista_ = 0;
    std::atomic<uint64_t> ciclos_{0};
};

}  // namespace kaldo::production
