// TF_ProducaoAutomatizada: the automated production station window.
//
// The operator picks the production line, sees the production date and the
// workstation's name, and starts or stops the station. While the station
// runs, a reader thread (TThreadLeitura) reads the line's devices and
// registers boxes; the window shows the thread's status text and the day's
// registered and rejected boxes, rejected rows in colour.
//
// Threads: every member function runs on the main thread unless it says
// otherwise. The reader thread touches the window only through
//   - Monitoragem (any thread; lines are appended on the main thread, in
//     the order of the calls),
//   - the mailboxes vRetorno... / vControleValor (guarded, whole texts),
//   - vErroThread / vReiniciaThread (atomics),
//   - the current rows of Q_Empresa, Q_Parametros, Q_ParametrosProducao,
//     Q_Processo, Q_ValidaTodasLinhasAplipack (read only; the line and date
//     selectors are disabled while the station runs, so these rows do not
//     move under it),
//   - the SQL texts of the design-time queries it copies (ClonarQueries),
//   - calls queued to the main thread (status texts, grid refresh).
#pragma once

#include "db/query.h"
#include "db/variant.h"
#include "dialogs/db_grid.h"
#include "platform/thread_eventos.h"
#include "production/grade_estacao.h"
#include "production/list_error_report.h"
#include "production/mailbox.h"

#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;

namespace kaldo::production {

class TThreadLeitura;
class TJanelaLeitura;
class TF_PreviewEtiqueta;

// The restart period of the reader thread: 25 minutes.
inline constexpr int kIntervaloTimerThread = 1500000;

// Legend colours of the grid: general errors and "box already used".
inline const QColor kCorErroGeral{255, 117, 117};
inline const QColor kCorCaixaUtilizada{255, 255, 128};
// Start panel colours by station state.
inline const QColor kCorPainelPronto{0, 128, 0};
inline const QColor kCorPainelExecutando{204, 0, 0};
inline const QColor kCorPainelIndisponivel{160, 160, 164};

// The grid's background for a row's message (Null: normal colour).
std::optional<QColor> CorLinhaMensagem(const db::Variant &mensagem);

// One monitoring-log line: "dd/mm/yyyy hh:mm:ss:zzz: message".
QString LinhaMonitoragem(const QDateTime &momento, const QString &mensagem);

enum class TAcaoProcesso { Iniciar, Parar };

// The station's state, which the start button's caption, the panel's
// colour and the selectors follow:
//   Pronta          stopped, may be started
//   Iniciando       the operator's start: the reader thread and its
//                   devices being set up
//   Executando      a reader thread runs the line
//   Reiniciando     running, the line being handed to a new thread (the
//                   restart timer) or a new thread awaited after a failure
//   Parando         stopped by the operator, the reader thread completing
//                   its cycle and closing its devices; may be started again
//   ParadaPorFalha  stopped by itself on a failure (falhaQueParou)
// Pronta -> Iniciando -> Executando <-> Reiniciando; Executando/Reiniciando
// -> Parando -> Pronta (or ParadaPorFalha) once the thread has ended; a
// start that fails goes back to the state before it.
enum class TEstadoEstacao { Pronta, Iniciando, Executando, Reiniciando, Parando, ParadaPorFalha };
QString NomeEstado(TEstadoEstacao estado);

class TF_ProducaoAutomatizada : public QDialog {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget *parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // --- Controls (header, tool strip, grid, legend, log) --------------
    QComboBox *DBLookupComboBox1 = nullptr;   // lines of Q_Empresa
    QDateEdit *cxDateEdit1 = nullptr;
    QLineEdit *edtestacao = nullptr;
    QLineEdit *edtprogresso = nullptr;        // the thread's status field (FEdit)
    QFrame *pnInicio = nullptr;
    QPushButton *btnInicio = nullptr;
    QToolButton *btnatualizar = nullptr;
    QToolButton *btnTabelaErros = nullptr;
    QToolButton *btnEstatisticas = nullptr;   // the line's statistics of the day (F9)
    QTableView *cxGrid1 = nullptr;
    QFrame *pnLegenda = nullptr;
    QFrame *pnERROR_9999 = nullptr;
    QFrame *pnERROR_0005 = nullptr;
    QCheckBox *cbMonitorar = nullptr;          // hidden
    QCheckBox *cbReiniciaThread = nullptr;     // hidden
    QFrame *pnlLog = nullptr;
    QPlainTextEdit *mmMonitorar = nullptr;     // hidden
    QTimer *TimerThread = nullptr;

    // --- Queries of the window -----------------------------------------
    db::TQuery Q_Empresa;
    db::TQuery Q_ValidaTodasLinhasAplipack;
    db::TQuery Q_Parametros;
    db::TQuery Q_ParametrosProducao;
    db::TQuery Q_Processo;
    dialogs::TQueryDataSet MainTable;
    db::TQuery MainTableDesde;      // MainTable's rows above a key (after a box)
    db::TQuery MainTableChaves;     // their keys
    db::TQuery MainTableContagem;   // the day's rows counted
    QLabel *lblContagem = nullptr;  // the day's boxes in the legend: read, registered, with an error


    // --- Window state ---------------------------------------------------
    std::atomic<bool> vErroThread{false};      // set by the reader thread
    std::atomic<bool> vReiniciaThread{false};
    // Mailboxes: written on the main thread by the device events, read
    // (and the two serial ones emptied) on the reader thread. One lock and
    // one wake-up for all of them (caixasPostais.sinal).
    TCaixasPostais caixasPostais;
    // The line's devices live on this thread (TJanelaLeitura::
    // objetoDispositivos); declared after the mailboxes they write, so
    // that it ends, with its devices, before them.
    platform::TThreadEventos dispositivos{QStringLiteral("dispositivos")};
    TMailbox &vRetornoComPortLeitor = caixasPostais.vRetornoComPortLeitor;
    TMailbox &vRetornoComPortBalanca = caixasPostais.vRetornoComPortBalanca;
    TMailbox &vRetornossClientBalanca = caixasPostais.vRetornossClientBalanca;
    TMailbox &vRetornossClientAutomatizacao = caixasPostais.vRetornossClientAutomatizacao;
    TMailbox &vRetornossServerAutomatizacao = caixasPostais.vRetornossServerAutomatizacao;
    TMailbox &vRetornoBalancaIP = caixasPostais.vRetornoBalancaIP;   // reserved; nothing writes it
    TMailbox &vControleValor = caixasPostais.vControleValor;         // last socket reading taken
    int32_t codControleConexao = 0;

    // The error-code report of this window (its logo is read at most once).
    TRelatorioListaErros RelatorioErros;
    // Runs once the error-code report's preview shows (tests close it).
    std::function<void(dialogs::TF_Preview &)> aoMostrarRelatorio;

    // The restart period the next FormShow / start uses (tests shorten it).
    int intervaloTimerThread = kIntervaloTimerThread;   // the constructor reads THREAD_RESTART_INTERVAL_S
    bool reinicioPendente_ = false;   // the restart timer asked the thread to hand over (Reiniciando)
    void reiniciaAposFalha();         // a new thread after one that failed (RESTART_AFTER_FAILURE)
    // Whether the title bar offers "close" (false while the station runs).
    bool permiteFechar() const { return permiteFechar_; }
    TEstadoEstacao estado() const { return estado_; }
    // Is the station running (Executando or Reiniciando; the button says
    // "Parar")?
    bool executando() const;
    // Why the last start was given up (a device that could not be set up,
    // a workstation without scales); empty when the last start went ahead.
    const QString &motivoNaoIniciou() const { return motivoNaoIniciou_; }

    // --- Event handlers ---------------------------------------------------
    void FormShow();
    void FormClose();
    void FormKeyDown(int key);
    // Esc and the title bar's close: refused while the station runs.
    void reject() override;
    void btnInicioClick();
    void btnatualizarClick();   // the operator's refresh: the day's rows again, at once
    // The refresh after a box: the rows added since the grid's last
    // refresh are merged in (GRID_MAX_ROWS newest kept); a change of line
    // or date since the last full refresh reloads all.
    void atualizaGradeComNovas();
    // The reader thread's refresh after a box: at once when the last
    // refresh is GRID_REFRESH_MS old, otherwise once that time has passed
    // (requests meanwhile are one refresh).
    void AtualizacaoGradePedida();
    // A refresh asked for and not yet run.
    bool atualizacaoGradePendente() const;
    void ajustaLinhasVisiveis();
    void agendaAjusteLinhas();
    void btnTabelaErrosClick();
    // The statistics window of the line and day selected (F9); modeless,
    // one at a time, brought to the front when it is open.
    void btnEstatisticasClick();
    QDialog *janelaEstatisticas() const { return estatisticas_; }
    // A double-click on a registered box's row: its label in a preview
    // window of its own (f_preview_etiqueta.h), shown and returned;
    // nullptr for a rejection's row or when the label cannot be drawn
    // (then a message says why).
    TF_PreviewEtiqueta *cxGrid1DblClick(int linha);
    void Q_EmpresaAfterScroll();
    void edtprogressoChange();
    void TimerThreadTimer();
    void DataPacketLeitorPacket(const QString &packet);
    void DataPacketBalancaPacket(const QString &packet);
    void ssClientAutomatizacaoRead(const QByteArray &text);
    void ssClientBalancaRead(const QByteArray &text);
    void ssServerAutomatizacaoClientRead(const QByteArray &text);

    // --- Methods called by other parts ------------------------------------
    void AtualizaBotaoInicio();
    void IniciarPararProcesso(TAcaoProcesso acao);
    // The module's exit: stops the station when it runs and waits until
    // every reader thread of this window has ended (main thread). Done
    // before the window is destroyed, so that no event runs while it is
    // half gone.
    void EncerrarEstacao();
    // The reader thread's termination handler; main thread, after the
    // thread's loop has ended.
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &thread);
    // Any thread. Appends one line to mmMonitorar (on the main thread, in
    // the order of the calls) while cbMonitorar is checked.
    void Monitoragem(const QString &mensagem);
    bool monitorando() const { return monitorar_.load(std::memory_order_acquire); }
    // Any thread. Empties the monitoring log (on the main thread, in order
    // with Monitoragem).
    void LimparMonitoragem();
    // The monitoring log's latest lines, oldest first: what mmMonitorar
    // holds, or will hold once it is shown (main thread).
    QStringList linhasMonitoragem() const;

    // Selects the line of Q_Empresa with this key (as choosing it in the
    // selector does); false when the list has no such line.
    bool selecionarLinha(double idLinhaProducao);
    // The station's name as the window shows it (any thread).
    QString nomeEstacao() const;
    // A query of the window by its name; nullptr when it has none.
    db::TQuery *QueryDaJanela(const QString &nome);
    // Threads this window started that have not yet ended (the current one
    // and one replaced by the restart timer that is finishing its cycle).
    int threadsVivas() const;
    // Why the station stopped by itself on a failure (the reader thread's
    // failure, or why no new thread could take over); empty when it was
    // stopped on request or still runs. Main thread.
    const QString &falhaQueParou() const { return falhaQueParou_; }

    // The clock of the monitoring log, replaceable by tests.
    static void setRelogioMonitoragem(std::function<QDateTime()> relogio);

signals:
    // Every monitoring line as it is appended (main thread).
    void linhaMonitorada(const QString &linha);
    // The station switched between running and stopped.
    void estadoAlterado();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *objeto, QEvent *evento) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void mudaEstado(TEstadoEstacao estado);
    TEstadoEstacao estadoParada() const;   // Pronta, or ParadaPorFalha after a failure
    void paraPorFalha(const QString &motivo);
    TEstadoEstacao estado_ = TEstadoEstacao::Pronta;
    QString falhaQueParou_;
    QPointer<QDialog> estatisticas_;
    // The grid's last refresh failed with the database unavailable (logged
    // once until a refresh succeeds again).
    bool gradeSemBase_ = false;
    void criarControles();
    void criarQueries();
    void carregarLinhas();
    void pintarPainel(const QColor &cor);
    void setPermiteFechar(bool permite);
    bool novaThread();   // false: the construction was abandoned
    QString motivoNaoIniciou_;
    void anexarLinhaMonitoragem(const QString &linha);
    void aguardarThreads();

    // Lines for mmMonitorar while it is hidden (the latest
    // maxLinhasMonitoragem_, 0: all): a hidden memo would still lay out
    // every line it is given, which took a third of the station's time.
    std::deque<QString> linhasPendentes_;
    int maxLinhasMonitoragem_ = 0;
    TMainTableModel *mainTableModel_ = nullptr;
    // The grid's rows up to this key are all there (taken as committed);
    // the keys shown above it. See atualizaGradeComNovas.
    double limiteGrade_ = 0;
    std::unordered_set<int64_t> chavesAcimaDoLimite_;
    double diaGrade_ = -1, linhaGrade_ = -1;   // of the last full refresh
    int maxLinhasGrade_ = 0;
    int64_t lidasDia_ = 0, registradasDia_ = 0;   // from the count at the full refresh, plus the rows merged since
    void mostraContagem();
    bool abreGrade(const std::function<void()> &abrir);
    void mantemLimiteGrade();
    void recalculaLimiteGrade();
    void avancaLimiteGrade();
    double maisNovaDaGrade() const;
    double maisNovaGrade_ = 0;   // the newest creation among the rows held
    void insereNaGrade(std::vector<std::pair<int64_t, std::vector<db::Variant>>> novas);
    bool ajustaColunas(std::array<int, TMainTableModel::kColunaMensagem> &larguras);
    void ajustaAlturas();
    QTimer *atualizacaoGrade_ = nullptr;   // the held refresh
    QElapsedTimer ultimaAtualizacaoGrade_;  // since the last refresh
    int intervaloAtualizacaoGrade_ = 0;
    std::atomic<bool> monitorar_{false};
    bool permiteFechar_ = true;
    bool ajusteLinhasAgendado_ = false;   // main thread
    bool mostrado_ = false;
    bool fechado_ = false;
    mutable std::mutex estacaoMutex_;
    QString estacao_;
    std::vector<std::weak_ptr<TThreadLeitura>> threads_;
};

// The station window seen through the reader thread's interface.
std::unique_ptr<TJanelaLeitura> JanelaLeitura(TF_ProducaoAutomatizada &form);

// The window the module shows; nullptr when none.
extern TF_ProducaoAutomatizada *F_ProducaoAutomatizada;
// The most recently created reader thread; empty while none exists.
// Written and read on the main thread only (the reader thread works on
// itself, never through this global).
extern std::shared_ptr<TThreadLeitura> ThreadLeitura;

}  // namespace kaldo::production
