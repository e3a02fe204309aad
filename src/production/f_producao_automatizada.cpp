#include "production/f_producao_automatizada.h"

#include "db/database_error.h"
#include "db/formats.h"
#include "platform/timer.h"
#include "platform/settings.h"
#include "production/ciclo_interno.h"
#include "production/error_codes.h"
#include "production/impressao_erro.h"
#include "production/f_estatisticas_producao.h"
#include "production/grade_estacao.h"
#include "production/regras_producao.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"
#include "session/db_utils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QIcon>
#include <QPixmap>
#include <QPainter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kaldo::production {

TF_ProducaoAutomatizada *F_ProducaoAutomatizada = nullptr;
std::shared_ptr<TThreadLeitura> ThreadLeitura;

namespace {

const QString kCaptionAsuan = QStringLiteral("Produção Automática - Asuan");
const QString kCaptionSerial = QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial");
const QString kIniciar = QStringLiteral("Iniciar");
const QString kParar = QStringLiteral("Parar");
const QString kParado = QStringLiteral("Parado");

std::mutex g_relogioMutex;
std::function<QDateTime()> g_relogio;

QDateTime agora()
{
    std::lock_guard lock(g_relogioMutex);
    return g_relogio ? g_relogio() : QDateTime::currentDateTime();
}

// The grid's rows at most (GRID_MAX_ROWS): a busy line's day is 20,000 to
// 40,000 boxes; the operator sees the latest.
constexpr int kMaxLinhasGradePadrao = 5000;
// A row is taken as committed once a row created this long after it is
// shown (days).
constexpr double kSobreposicaoGrade = 10.0 / 86400;

// Three bars rising: the statistics window's button.
QIcon iconeEstatisticas()
{
    QPixmap imagem(20, 20);
    imagem.fill(Qt::transparent);
    QPainter p(&imagem);
    const QColor cores[] = {QColor(255, 117, 117), QColor(240, 200, 40), QColor(60, 150, 75)};
    const int alturas[] = {7, 12, 17};
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRect(2 + i * 6, 19 - alturas[i], 5, alturas[i]), cores[i]);
    p.setPen(QColor(60, 60, 60));
    p.drawLine(1, 19, 19, 19);
    return QIcon(imagem);
}

QFont tahoma(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void pintar(QWidget *w, const QColor &cor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, cor);
    p.setColor(QPalette::Button, cor);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QFrame *caixaCor(const QColor &cor, const QString &nome, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(nome);
    f->setFixedSize(12, 12);
    f->setFrameShape(QFrame::Box);
    pintar(f, cor);
    return f;
}

}  // namespace

std::optional<QColor> CorLinhaMensagem(const db::Variant &mensagem)
{
    switch (CorDaLinha(mensagem)) {
    case TCorLinha::Amarela:
        return kCorCaixaUtilizada;
    case TCorLinha::Vermelha:
        return kCorErroGeral;
    case TCorLinha::Normal:
        break;
    }
    return std::nullopt;
}

QString LinhaMonitoragem(const QDateTime &momento, const QString &mensagem)
{
    return momento.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")) + QStringLiteral(": ") + mensagem;
}

void TF_ProducaoAutomatizada::setRelogioMonitoragem(std::function<QDateTime()> relogio)
{
    std::lock_guard lock(g_relogioMutex);
    g_relogio = std::move(relogio);
}

// ---------------------------------------------------------------------------

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowTitle(kCaptionAsuan);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1137, 568);
    intervaloTimerThread = IntervaloReinicioThreadMs();
    intervaloAtualizacaoGrade_ = IntervaloAtualizacaoGradeMs();
    maxLinhasGrade_ = platform::settingInt(QStringLiteral("GRID_MAX_ROWS"), kMaxLinhasGradePadrao, 1, 10000000);
    criarQueries();
    criarControles();
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada()
{
    fechado_ = true;
    // The threads read this window's queries and mailboxes: none may
    // outlive it.
    aguardarThreads();
    // The grid reads MainTable, a member that goes before the widgets do.
    cxGrid1->setModel(nullptr);
    delete mainTableModel_;
    mainTableModel_ = nullptr;
    if (F_ProducaoAutomatizada == this)
        F_ProducaoAutomatizada = nullptr;
}

void TF_ProducaoAutomatizada::criarQueries()
{
    // The statements live in window_statements.cpp; the reader thread
    // prepares its own.
    for (const TInstrucaoQuery &instrucao : InstrucoesDaEstacao())
        if (instrucao.usos & kUsoJanela)
            QueryDaJanela(QLatin1String(instrucao.query))->setSQL(QString::fromUtf8(instrucao.sql));
}

db::TQuery *TF_ProducaoAutomatizada::QueryDaJanela(const QString &nome)
{
    const std::pair<const char *, db::TQuery *> queries[] = {
        {"Q_Empresa", &Q_Empresa},
        {"Q_ValidaTodasLinhasAplipack", &Q_ValidaTodasLinhasAplipack},
        {"Q_Parametros", &Q_Parametros},
        {"Q_ParametrosProducao", &Q_ParametrosProducao},
        {"Q_Processo", &Q_Processo},
        {"MainTable", &MainTable.query()},
        {"MainTableDesde", &MainTableDesde},
        {"MainTableChaves", &MainTableChaves},
        {"MainTableContagem", &MainTableContagem},
    };
    for (const auto &[n, q] : queries)
        if (nome == QLatin1String(n))
            return q;
    return nullptr;
}

namespace {

// The station window as its reader threads see it.
class TJanelaEstacao final : public TJanelaLeitura {
public:
    explicit TJanelaEstacao(TF_ProducaoAutomatizada &form) : form_(form) {}

    QObject *objetoJanela() override { return &form_; }
    TParametrosJanela ParametrosJanela() override
    {
        return TParametrosJanela::DasQueries([this](const QString &nome) { return form_.QueryDaJanela(nome); });
    }
    QTimer *TimerThread() override { return form_.TimerThread; }
    void LimparMonitoragem() override { form_.LimparMonitoragem(); }
    // After each box: held to one refresh every GRID_REFRESH_MS.
    void btnatualizarClick() override { form_.AtualizacaoGradePedida(); }
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &thread) override
    {
        form_.ExecutarDepoisThread(thread);
    }
    void Monitoragem(const QString &mensagem) override { form_.Monitoragem(mensagem); }
    QObject *objetoDispositivos() override { return form_.dispositivos.casa(); }
    QString NomeEstacao() override { return form_.nomeEstacao(); }
    TCaixasPostais &caixasPostais() override { return form_.caixasPostais; }
    std::atomic<bool> &vErroThread() override { return form_.vErroThread; }
    std::atomic<bool> &vReiniciaThread() override { return form_.vReiniciaThread; }

private:
    TF_ProducaoAutomatizada &form_;
};

}  // namespace

std::unique_ptr<TJanelaLeitura> JanelaLeitura(TF_ProducaoAutomatizada &form)
{
    return std::make_unique<TJanelaEstacao>(form);
}

void TF_ProducaoAutomatizada::criarControles()
{
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // 1. Header panel.
    auto *cabecalho = new QFrame(this);
    cabecalho->setObjectName(QStringLiteral("pnCabecalho"));
    cabecalho->setFixedHeight(114);
    auto *grade = new QGridLayout(cabecalho);
    auto rotulo = [cabecalho](const QString &texto) {
        auto *l = new QLabel(texto, cabecalho);
        l->setFont(tahoma(13, true));
        return l;
    };
    DBLookupComboBox1 = new QComboBox(cabecalho);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setFont(tahoma(20));
    DBLookupComboBox1->setMinimumWidth(360);
    cxDateEdit1 = new QDateEdit(cabecalho);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setFont(tahoma(20));
    cxDateEdit1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    cxDateEdit1->setCalendarPopup(true);
    edtestacao = new QLineEdit(cabecalho);
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    edtestacao->setEnabled(false);
    edtestacao->setFont(tahoma(20));
    pnInicio = new QFrame(cabecalho);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setFixedSize(114, 32);
    auto *lInicio = new QHBoxLayout(pnInicio);
    lInicio->setContentsMargins(0, 0, 0, 0);
    btnInicio = new QPushButton(kIniciar, pnInicio);
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    btnInicio->setFlat(true);
    btnInicio->setFont(tahoma(20, true));
    btnInicio->setStyleSheet(QStringLiteral("color: white; border: none;"));
    btnInicio->setFocusPolicy(Qt::NoFocus);
    lInicio->addWidget(btnInicio);
    pintar(pnInicio, kCorPainelPronto);
    edtprogresso = new QLineEdit(kParado, cabecalho);
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    edtprogresso->setReadOnly(true);
    edtprogresso->setFont(tahoma(32));
    grade->addWidget(rotulo(QStringLiteral("Linha de Produção")), 0, 0);
    grade->addWidget(rotulo(QStringLiteral("Data de Produção")), 0, 1);
    grade->addWidget(rotulo(QStringLiteral("Estação de Trabalho")), 0, 2);
    grade->addWidget(DBLookupComboBox1, 1, 0);
    grade->addWidget(cxDateEdit1, 1, 1);
    grade->addWidget(edtestacao, 1, 2);
    grade->addWidget(pnInicio, 1, 3, Qt::AlignRight);
    grade->addWidget(edtprogresso, 2, 0, 1, 4);
    grade->setColumnStretch(0, 3);
    grade->setColumnStretch(2, 2);
    raiz->addWidget(cabecalho);

    // 2.-3. Grid with the right tool strip.
    auto *meio = new QHBoxLayout;
    meio->setSpacing(0);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    mainTableModel_ = new TMainTableModel(&MainTable, tahoma(13), this);
    cxGrid1->setModel(mainTableModel_);
    cxGrid1->setItemDelegate(new TDelegateGrade(cxGrid1));
    // The cells' text is black (the model's foreground): so is the grid's,
    // so that a cell's options take the colour without copying the palette.
    QPalette paleta = cxGrid1->palette();
    paleta.setColor(QPalette::Text, Qt::black);
    cxGrid1->setPalette(paleta);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setWordWrap(true);
    // Columns fit the width: the message takes what the others leave. The
    // others fit the rows in view (ajustaColunas), not the whole day's log:
    // sized over every row, each refresh (one per box) grew with the day
    // and held the main thread, which also answers the line, for tens of
    // milliseconds after a few hundred boxes (bench/bench_cycle.cpp).
    cxGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    cxGrid1->horizontalHeader()->setSectionResizeMode(TMainTableModel::kColunaMensagem, QHeaderView::Stretch);
    cxGrid1->horizontalHeader()->setResizeContentsPrecision(0);
    cxGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->viewport()->installEventFilter(this);
    connect(cxGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { agendaAjusteLinhas(); });
    connect(cxGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { agendaAjusteLinhas(); });
    cxGrid1->setFont(tahoma(13));
    connect(cxGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { cxGrid1DblClick(i.row()); });
    meio->addWidget(cxGrid1, 1);
    auto *ferramentas = new QFrame(this);
    ferramentas->setFixedWidth(27);
    auto *lFerr = new QVBoxLayout(ferramentas);
    lFerr->setContentsMargins(1, 1, 1, 1);
    btnatualizar = new QToolButton(ferramentas);
    btnatualizar->setObjectName(QStringLiteral("btnatualizar"));
    btnatualizar->setAutoRaise(true);
    btnatualizar->setText(QStringLiteral("↻"));
    btnatualizar->setToolTip(QStringLiteral("Atualiza Informações"));
    btnTabelaErros = new QToolButton(ferramentas);
    btnTabelaErros->setObjectName(QStringLiteral("btnTabelaErros"));
    btnTabelaErros->setAutoRaise(true);
    btnTabelaErros->setText(QStringLiteral("E"));
    btnTabelaErros->setToolTip(QStringLiteral("Tabela de Erros PLC/ERP"));
    btnEstatisticas = new QToolButton(ferramentas);
    btnEstatisticas->setObjectName(QStringLiteral("btnEstatisticas"));
    btnEstatisticas->setAutoRaise(true);
    btnEstatisticas->setIcon(iconeEstatisticas());
    btnEstatisticas->setToolTip(QStringLiteral("Estatísticas de Produção da linha e do dia (F9)"));
    lFerr->addWidget(btnatualizar);
    lFerr->addWidget(btnTabelaErros);
    lFerr->addWidget(btnEstatisticas);
    lFerr->addStretch(1);
    meio->addWidget(ferramentas);
    raiz->addLayout(meio, 1);

    // 4. Legend.
    pnLegenda = new QFrame(this);
    pnLegenda->setObjectName(QStringLiteral("pnLegenda"));
    pnLegenda->setFixedHeight(21);
    auto *lLeg = new QHBoxLayout(pnLegenda);
    lLeg->setContentsMargins(4, 0, 4, 0);
    auto *legendas = new QLabel(QStringLiteral("Legendas:"), pnLegenda);
    legendas->setFont(tahoma(11, true));
    lLeg->addWidget(legendas);
    pnERROR_9999 = caixaCor(kCorErroGeral, QStringLiteral("pnERROR_9999"), pnLegenda);
    lLeg->addWidget(pnERROR_9999);
    lLeg->addWidget(new QLabel(QStringLiteral("Erros gerais"), pnLegenda));
    pnERROR_0005 = caixaCor(kCorCaixaUtilizada, QStringLiteral("pnERROR_0005"), pnLegenda);
    lLeg->addWidget(pnERROR_0005);
    lLeg->addWidget(new QLabel(QStringLiteral("Caixa já utilizada"), pnLegenda));
    auto *f10 = new QLabel(QStringLiteral("F10"), pnLegenda);
    f10->setFont(tahoma(11, true));
    lLeg->addSpacing(16);
    lLeg->addWidget(f10);
    lLeg->addWidget(new QLabel(QStringLiteral("- Parar Automação Asuan"), pnLegenda));
    lLeg->addSpacing(16);
    lblContagem = new QLabel(pnLegenda);
    lblContagem->setObjectName(QStringLiteral("lblContagem"));
    lblContagem->setFont(tahoma(11, true));
    lLeg->addWidget(lblContagem);
    cbMonitorar = new QCheckBox(QStringLiteral("Monitorar"), pnLegenda);
    cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    cbMonitorar->hide();
    cbReiniciaThread = new QCheckBox(QStringLiteral("Reiniciar Processo Automaticamente"), pnLegenda);
    cbReiniciaThread->setObjectName(QStringLiteral("cbReiniciaThread"));
    cbReiniciaThread->hide();
    cbReiniciaThread->setChecked(ReiniciaAposFalha());
    lLeg->addStretch(1);
    raiz->addWidget(pnLegenda);

    // 5. Log panel (its memo hidden).
    pnlLog = new QFrame(this);
    pnlLog->setObjectName(QStringLiteral("pnlLog"));
    pnlLog->setFixedHeight(83);
    auto *lLog = new QVBoxLayout(pnlLog);
    lLog->setContentsMargins(0, 0, 0, 0);
    mmMonitorar = new QPlainTextEdit(pnlLog);
    mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));
    mmMonitorar->setReadOnly(true);
    // The log keeps its latest lines only (some twenty a box): kept whole,
    // it grew by several megabytes an hour of production until the reader
    // thread's next start cleared it. While the memo is hidden they wait
    // outside it (linhasPendentes_) and go into it when it shows.
    maxLinhasMonitoragem_ = LinhasMonitoragem();
    mmMonitorar->setMaximumBlockCount(maxLinhasMonitoragem_);
    mmMonitorar->installEventFilter(this);
    mmMonitorar->hide();
    lLog->addWidget(mmMonitorar);
    raiz->addWidget(pnlLog);

    atualizacaoGrade_ = new QTimer(this);
    atualizacaoGrade_->setObjectName(QStringLiteral("atualizacaoGrade"));
    atualizacaoGrade_->setSingleShot(true);
    connect(atualizacaoGrade_, &QTimer::timeout, this, [this] {
        if (!fechado_)
            atualizaGradeComNovas();
    });

    TimerThread = new QTimer(this);
    TimerThread->setObjectName(QStringLiteral("TimerThread"));
    TimerThread->setInterval(intervaloTimerThread);

    // Handlers.
    connect(btnInicio, &QPushButton::clicked, this, [this] { btnInicioClick(); });
    connect(btnatualizar, &QToolButton::clicked, this, [this] { btnatualizarClick(); });
    connect(btnTabelaErros, &QToolButton::clicked, this, [this] { btnTabelaErrosClick(); });
    connect(btnEstatisticas, &QToolButton::clicked, this, [this] { btnEstatisticasClick(); });
    auto *f9 = new QShortcut(QKeySequence(Qt::Key_F9), this);
    f9->setContext(Qt::WindowShortcut);
    connect(f9, &QShortcut::activated, this, [this] { btnEstatisticasClick(); });
    connect(cxDateEdit1, &QDateEdit::dateChanged, this, [this] { AtualizaBotaoInicio(); });
    connect(DBLookupComboBox1, &QComboBox::activated, this, [this](int indice) {
        // Choosing an entry moves the current row of Q_Empresa.
        if (indice >= 0)
            selecionarLinha(DBLookupComboBox1->itemData(indice).toDouble());
        AtualizaBotaoInicio();
    });
    connect(edtprogresso, &QLineEdit::textChanged, this, [this] { edtprogressoChange(); });
    connect(TimerThread, &QTimer::timeout, this, [this] { TimerThreadTimer(); });
    connect(cbMonitorar, &QCheckBox::toggled, this,
            [this](bool marcado) { monitorar_.store(marcado, std::memory_order_release); });
    // F10 reaches the window before its controls (keyboard preview).
    auto *atalho = new QShortcut(QKeySequence(Qt::Key_F10), this);
    atalho->setContext(Qt::WindowShortcut);
    connect(atalho, &QShortcut::activated, this, [this] { FormKeyDown(Qt::Key_F10); });

    edtprogressoChange();
}

// ---------------------------------------------------------------------------
// Showing, closing, keys.

void TF_ProducaoAutomatizada::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
    agendaAjusteLinhas();   // the grid fits the rows in view once it has its size
}

void TF_ProducaoAutomatizada::FormShow()
{
    // 1.
    setPermiteFechar(true);
    setWindowState(windowState() | Qt::WindowMaximized);
    cbMonitorar->setChecked(true);
    // 2.
    Q_Empresa.close();
    Q_Empresa.open();
    Q_ValidaTodasLinhasAplipack.close();
    Q_ValidaTodasLinhasAplipack.open();
    carregarLinhas();
    // 3.
    setWindowTitle(!Q_Empresa.eof() && Q_Empresa.fieldByName(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString() == kEsteiraAsuan
                       ? kCaptionAsuan
                       : kCaptionSerial);
    // 4.
    AtualizaBotaoInicio();
    // 5.
    {
        const QSignalBlocker bloqueio(cxDateEdit1);
        cxDateEdit1->setDate(db::fromTDateTime(std::floor(session::DataServidor())).date());
    }
    // 6.
    const QString estacao = session::NomeEstacao();
    {
        std::lock_guard lock(estacaoMutex_);
        estacao_ = estacao;
    }
    edtestacao->setText(estacao);
    // 7.
    const db::Variant empresa = Q_Empresa.eof() ? db::Variant::null() : Q_Empresa.fieldByName(QStringLiteral("CODIGO_EMPRESA")).asVariant();
    Q_Parametros.close();
    Q_Parametros.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(empresa);
    Q_Parametros.open();
    // 8.
    Q_ParametrosProducao.close();
    Q_ParametrosProducao.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(empresa);
    Q_ParametrosProducao.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(estacao);
    Q_ParametrosProducao.open();
    // 9.
    edtprogresso->setText(QStringLiteral("Aguardando iniciar o processo..."));
    // 10.
    TimerThread->stop();
    TimerThread->setInterval(intervaloTimerThread);
    // 11.
    codControleConexao = 10;
    // The station name is known only now: the start panel again.
    AtualizaBotaoInicio();
    mostrado_ = true;
}

void TF_ProducaoAutomatizada::carregarLinhas()
{
    const QSignalBlocker bloqueio(DBLookupComboBox1);
    DBLookupComboBox1->clear();
    for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next())
        DBLookupComboBox1->addItem(Q_Empresa.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                                   Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat());
    Q_Empresa.first();
    DBLookupComboBox1->setCurrentIndex(Q_Empresa.isEmpty() ? -1 : 0);
    if (!Q_Empresa.isEmpty())
        Q_EmpresaAfterScroll();
}

bool TF_ProducaoAutomatizada::selecionarLinha(double idLinhaProducao)
{
    int indice = 0;
    for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next(), ++indice) {
        if (Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat() == idLinhaProducao) {
            {
                const QSignalBlocker bloqueio(DBLookupComboBox1);
                DBLookupComboBox1->setCurrentIndex(indice);
            }
            Q_EmpresaAfterScroll();
            return true;
        }
    }
    // Not found: the current row stays where it was (the first).
    Q_Empresa.first();
    for (int i = 0; i < DBLookupComboBox1->currentIndex() && !Q_Empresa.eof(); ++i)
        Q_Empresa.next();
    return false;
}

void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll()
{
    AtualizaBotaoInicio();
    Q_Processo.close();
    Q_Processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO"))
        .setAsFloat(Q_Empresa.eof() ? 0.0 : Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat());
    Q_Processo.open();
}

void TF_ProducaoAutomatizada::reject()
{
    // Esc or the title bar's close: not while the station runs.
    if (!permiteFechar_)
        return;
    FormClose();
    QDialog::reject();
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent *event)
{
    // While the station runs it is stopped first (F10 or the button); the
    // destructor still ends the threads of a window deleted while running.
    if (!permiteFechar_) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

void TF_ProducaoAutomatizada::FormClose()
{
    TimerThread->stop();
    if (ThreadLeitura && !ThreadLeitura->Terminated())
        ThreadLeitura->Terminate();
    ThreadLeitura.reset();
}

void TF_ProducaoAutomatizada::FormKeyDown(int key)
{
    if (key == Qt::Key_F10 && pnInicio->isEnabled())
        btnInicioClick();
}

QString NomeEstado(TEstadoEstacao estado)
{
    switch (estado) {
    case TEstadoEstacao::Pronta: return QStringLiteral("pronta");
    case TEstadoEstacao::Iniciando: return QStringLiteral("iniciando");
    case TEstadoEstacao::Parando: return QStringLiteral("parando");
    case TEstadoEstacao::Executando: return QStringLiteral("executando");
    case TEstadoEstacao::Reiniciando: return QStringLiteral("reiniciando");
    case TEstadoEstacao::ParadaPorFalha: return QStringLiteral("parada por falha");
    }
    return {};
}

bool TF_ProducaoAutomatizada::executando() const
{
    return estado_ == TEstadoEstacao::Executando || estado_ == TEstadoEstacao::Reiniciando;
}

void TF_ProducaoAutomatizada::mudaEstado(TEstadoEstacao estado)
{
    estado_ = estado;
    btnInicio->setText(executando() ? kParar : kIniciar);
}

TEstadoEstacao TF_ProducaoAutomatizada::estadoParada() const
{
    return falhaQueParou_.isEmpty() ? TEstadoEstacao::Pronta : TEstadoEstacao::ParadaPorFalha;
}

// The station stops by itself: stopped, and why.
void TF_ProducaoAutomatizada::paraPorFalha(const QString &motivo)
{
    falhaQueParou_ = motivo;
    IniciarPararProcesso(TAcaoProcesso::Parar);
}

void TF_ProducaoAutomatizada::setPermiteFechar(bool permite)
{
    // Changing the window's flags while it shows would hide it (and end a
    // modal run): the title bar keeps its buttons and closing is refused
    // instead while the station runs.
    permiteFechar_ = permite;
    if (!isVisible())
        setWindowFlag(Qt::WindowCloseButtonHint, permite);
}

void TF_ProducaoAutomatizada::pintarPainel(const QColor &cor)
{
    pintar(pnInicio, cor);
    pintar(btnInicio, cor);
}

// ---------------------------------------------------------------------------
// Start panel, start and stop.

void TF_ProducaoAutomatizada::AtualizaBotaoInicio()
{
    const bool completo = !edtestacao->text().isEmpty() && !DBLookupComboBox1->currentText().isEmpty()
        && !cxDateEdit1->text().isEmpty();
    if (completo) {
        if (executando()) {
            pintarPainel(kCorPainelExecutando);
        } else {
            pintarPainel(kCorPainelPronto);
            pnInicio->setEnabled(true);
        }
    } else {
        pintarPainel(kCorPainelIndisponivel);
        pnInicio->setEnabled(false);
    }
}

bool TF_ProducaoAutomatizada::novaThread()
{
    std::shared_ptr<TThreadLeitura> thread;
    motivoNaoIniciou_.clear();
    try {
        thread = TThreadLeitura::Create(JanelaLeitura(*this), edtprogresso);
    } catch (const EConstrucaoAbortada &e) {
        // The operator was told why (no scales, a device that cannot be
        // set up); the station stays stopped.
        motivoNaoIniciou_ = e.message();
        Monitoragem(QStringLiteral("Processo não iniciado: ") + motivoNaoIniciou_);
        return false;
    }
    ThreadLeitura = thread;
    threads_.push_back(thread);
    return true;
}

void TF_ProducaoAutomatizada::btnInicioClick()
{
    if (!executando()) {
        const TEstadoEstacao anterior = estado_;
        mudaEstado(TEstadoEstacao::Iniciando);
        emit estadoAlterado();
        bool feita = false;
        try {
            feita = novaThread();
        } catch (...) {
            mudaEstado(anterior);
            emit estadoAlterado();
            throw;
        }
        if (feita) {
            IniciarPararProcesso(TAcaoProcesso::Iniciar);
        } else {
            mudaEstado(anterior);
            emit estadoAlterado();
        }
    } else {
        vReiniciaThread = false;
        IniciarPararProcesso(TAcaoProcesso::Parar);
    }
}

void TF_ProducaoAutomatizada::IniciarPararProcesso(TAcaoProcesso acao)
{
    if (acao == TAcaoProcesso::Iniciar) {
        setPermiteFechar(false);
        vErroThread = false;
        falhaQueParou_.clear();
        vReiniciaThread = cbReiniciaThread->isChecked();
        edtprogresso->setText(QStringLiteral("Aguardando a pesagem..."));
        mudaEstado(TEstadoEstacao::Executando);
        pintarPainel(kCorPainelExecutando);
        TimerThread->start(TimerThread->interval());
        if (ThreadLeitura) {
            ThreadLeitura->ZeraVariaveisThread();
            const db::Variant rendimento = session::ValorConfiguracao(QStringLiteral("utiliza_rendimento"));
            ThreadLeitura->utiliza_rendimento = rendimento.isNull() ? db::Variant(0) : rendimento;
            ThreadLeitura->idioma = 0;
            ThreadLeitura->Start();   // does nothing when already started
        }
    } else {
        setPermiteFechar(true);
        edtprogresso->setText(kParado);
        // A thread still running is asked to end: the station is stopping
        // until it has (ExecutarDepoisThread).
        const bool aguardaThread = ThreadLeitura && !ThreadLeitura->Terminated();
        mudaEstado(aguardaThread ? TEstadoEstacao::Parando : estadoParada());
        pintarPainel(kCorPainelPronto);
        TimerThread->stop();
        // The automation client socket belongs to the thread's device set-up,
        // which closes it when the thread ends.
        if (ThreadLeitura) {
            // Asuan: the controller's write tag goes to "0" in the thread's
            // teardown of the OPC exchange.
            if (!ThreadLeitura->Terminated()) {
                ThreadLeitura->DesconectarThread();
                ThreadLeitura->Terminate();
            }
        }
        Monitoragem(QStringLiteral("Finalizando Processo"));
    }
    const bool parado = acao == TAcaoProcesso::Parar;
    DBLookupComboBox1->setEnabled(parado);
    cxDateEdit1->setEnabled(parado);
    emit estadoAlterado();
}

void TF_ProducaoAutomatizada::TimerThreadTimer()
{
    // The running thread hands over to a new one: it completes the reading
    // it has and ends with its devices, and its successor starts when it
    // has ended (ExecutarDepoisThread). A reading is thus taken by exactly
    // one of them, and what arrives meanwhile waits in the mailboxes.
    if (!executando())
        return;   // stopped meanwhile
    if (!ThreadLeitura) {
        // No thread to hand over from: the line is stopped and started
        // again.
        IniciarPararProcesso(TAcaoProcesso::Parar);
        if (novaThread())
            IniciarPararProcesso(TAcaoProcesso::Iniciar);
        return;
    }
    reinicioPendente_ = true;
    mudaEstado(TEstadoEstacao::Reiniciando);
    emit estadoAlterado();
    TimerThread->stop();
    Monitoragem(QStringLiteral("Reiniciando Processo"));
    ThreadLeitura->EncerraAposCiclo();
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &thread)
{
    if (fechado_)
        return;
    // A thread replaced by the restart timer ends while its successor runs:
    // the window belongs to the successor.
    if (!thread || thread != ThreadLeitura)
        return;
    const bool reinicio = std::exchange(reinicioPendente_, false);
    if (reinicio && !vErroThread && executando()) {
        // The restart timer's hand-over: the successor takes the line. One
        // that cannot be made now (the database away) is tried again as
        // after a failure, so the line is not left without a thread.
        try {
            if (novaThread())
                IniciarPararProcesso(TAcaoProcesso::Iniciar);
            else
                IniciarPararProcesso(TAcaoProcesso::Parar);
        } catch (const std::exception &e) {
            Monitoragem(QStringLiteral("Reinício não foi possível: %1; nova tentativa em 5 s").arg(QString::fromUtf8(e.what())));
            platform::executaApos(this, 5000, [this] { reiniciaAposFalha(); });
        }
        return;
    }
    if (vErroThread && vReiniciaThread && executando()) {
        // A failure (the database gone a moment) does not stop an
        // unattended line: a new thread takes over once it can be made.
        Monitoragem(QStringLiteral("Reiniciando Processo após falha"));
        mudaEstado(TEstadoEstacao::Reiniciando);
        emit estadoAlterado();
        platform::executaApos(this, 1000, [this] { reiniciaAposFalha(); });
        return;
    }
    edtprogresso->setText(kParado);
    if (vErroThread && executando()) {
        const QString motivo = thread->ultimaFalha();
        paraPorFalha(motivo.isEmpty() ? QStringLiteral("a thread de leitura terminou com erro (veja o log de monitoramento)")
                                      : motivo);
    }
    if (vReiniciaThread && executando()) {
        // Automatic restart: a new thread, started as the start click does.
        if (novaThread())
            IniciarPararProcesso(TAcaoProcesso::Iniciar);
        return;
    }
    if (ThreadLeitura == thread)
        ThreadLeitura.reset();
    if (estado_ == TEstadoEstacao::Parando) {
        mudaEstado(estadoParada());
        emit estadoAlterado();
    }
}

void TF_ProducaoAutomatizada::reiniciaAposFalha()
{
    if (fechado_ || !executando())
        return;   // stopped meanwhile
    try {
        vErroThread = false;
        if (novaThread()) {
            IniciarPararProcesso(TAcaoProcesso::Iniciar);
            return;
        }
    } catch (const std::exception &e) {
        Monitoragem(QStringLiteral("Reinício após falha não foi possível: %1; nova tentativa em 5 s").arg(QString::fromUtf8(e.what())));
        platform::executaApos(this, 5000, [this] { reiniciaAposFalha(); });
        return;
    }
    paraPorFalha(QStringLiteral("a thread de leitura não pôde ser criada de novo após uma falha"));
}

void TF_ProducaoAutomatizada::EncerrarEstacao()
{
    vReiniciaThread = false;
    if (executando())
        IniciarPararProcesso(TAcaoProcesso::Parar);
    fechado_ = true;   // no restart from a thread that ends now
    aguardarThreads();
    ThreadLeitura.reset();
    if (estado_ == TEstadoEstacao::Parando)
        mudaEstado(estadoParada());
}

int TF_ProducaoAutomatizada::threadsVivas() const
{
    int n = 0;
    for (const auto &w : threads_)
        if (auto t = w.lock(); t && !t->Finished())
            ++n;
    return n;
}

void TF_ProducaoAutomatizada::aguardarThreads()
{
    std::vector<std::shared_ptr<TThreadLeitura>> vivas;
    for (const auto &w : threads_)
        if (auto t = w.lock())
            vivas.push_back(t);
    threads_.clear();
    for (const auto &t : vivas) {
        t->Terminate();
        platform::TThread::WaitWhile([&t] { return !t->Finished(); });
    }
}

// ---------------------------------------------------------------------------
// Grid, status, report.

// Opens a grid statement; false when the database is away (the reader
// thread says so and waits for it): the grid shows its rows again at the
// first refresh that works, and the log says it once, not at every box.
bool TF_ProducaoAutomatizada::abreGrade(const std::function<void()> &abrir)
{
    try {
        abrir();
    } catch (const std::exception &e) {
        if (!db::isDatabaseUnavailable(e))
            throw;
        if (!std::exchange(gradeSemBase_, true))
            Monitoragem(QStringLiteral("Grade não atualizada, base de dados indisponível: ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (std::exchange(gradeSemBase_, false))
        Monitoragem(QStringLiteral("Grade atualizada de novo"));
    return true;
}

void TF_ProducaoAutomatizada::btnatualizarClick()
{
    ultimaAtualizacaoGrade_.start();
    MainTable.close();
    const double dia = db::toTDateTime(cxDateEdit1->date().startOfDay());
    const double linha = Q_Empresa.eof() ? 0.0 : Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat();
    MainTable.query().paramByName(QStringLiteral("DATA_CRIACAO")).setAsDateTime(dia);
    MainTable.query().paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
    limiteGrade_ = 0;
    chavesAcimaDoLimite_.clear();
    diaGrade_ = -1;
    if (!abreGrade([this] { MainTable.open(); }))
        return;
    MainTableContagem.close();
    MainTableContagem.paramByName(QStringLiteral("DATA_CRIACAO")).setAsDateTime(dia);
    MainTableContagem.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
    if (!abreGrade([this] { MainTableContagem.open(); }))
        return;
    lidasDia_ = MainTableContagem.fieldByName(QStringLiteral("LIDAS")).asLargeInt();
    registradasDia_ = MainTableContagem.fieldByName(QStringLiteral("REGISTRADAS")).asLargeInt();
    MainTableContagem.close();
    mostraContagem();
    diaGrade_ = dia;
    linhaGrade_ = linha;
    recalculaLimiteGrade();
    mantemLimiteGrade();
    ajustaLinhasVisiveis();
}

// After a box only the rows added since are read (keys above the grid's
// limit), not the day again: a refresh costs what changed, not the day's
// size. Keys come from a sequence as rows are inserted, but a row commits
// when its transaction does, so a row with a lower key can still arrive
// after one with a higher key (another station's box, a lot waiting for
// its lock). The limit is therefore the highest key among the rows shown
// that were created kSobreposicaoGrade before the newest one shown: the
// rows above it are read again at each refresh and merged by key, so one
// that committed late takes its place, and none shows twice.
void TF_ProducaoAutomatizada::atualizaGradeComNovas()
{
    const double dia = db::toTDateTime(cxDateEdit1->date().startOfDay());
    const double linha = Q_Empresa.eof() ? 0.0 : Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat();
    if (!MainTable.active() || diaGrade_ != dia || linhaGrade_ != linha) {
        btnatualizarClick();
        return;
    }
    ultimaAtualizacaoGrade_.start();
    // First the keys above the limit, from the day's index alone; the
    // rows themselves (with their entry row, pre-label and product) only
    // from the lowest key not shown yet: usually just the new boxes.
    MainTableChaves.close();
    MainTableChaves.paramByName(QStringLiteral("DATA_CRIACAO")).setAsDateTime(dia);
    MainTableChaves.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
    MainTableChaves.paramByName(QStringLiteral("DESDE")).setAsFloat(limiteGrade_);
    if (!abreGrade([this] { MainTableChaves.open(); }))
        return;
    std::optional<double> menorNova;
    for (MainTableChaves.first(); !MainTableChaves.eof(); MainTableChaves.next()) {
        const double chave = MainTableChaves.fields(0).asFloat();
        if (!chavesAcimaDoLimite_.count(int64_t(chave)))
            menorNova = std::min(menorNova.value_or(chave), chave);
    }
    MainTableChaves.close();
    if (!menorNova)
        return;
    MainTableDesde.close();
    MainTableDesde.paramByName(QStringLiteral("DATA_CRIACAO")).setAsDateTime(dia);
    MainTableDesde.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
    MainTableDesde.paramByName(QStringLiteral("DESDE")).setAsFloat(*menorNova - 1);
    if (!abreGrade([this] { MainTableDesde.open(); }))
        return;
    const int iChave = MainTable.fieldIndex(QStringLiteral("ID_PRODUCAO_AUTOMATICA"));
    std::vector<std::pair<int64_t, std::vector<db::Variant>>> novas;
    for (MainTableDesde.first(); !MainTableDesde.eof(); MainTableDesde.next()) {
        const int64_t chave = MainTableDesde.fieldByName(QStringLiteral("ID_PRODUCAO_AUTOMATICA")).asLargeInt();
        if (iChave < 0 || !chavesAcimaDoLimite_.insert(chave).second)
            continue;
        novas.emplace_back(chave, MainTable.rowOf(MainTableDesde));
        ++lidasDia_;
        registradasDia_ += MainTableDesde.fieldByName(QStringLiteral("MENSAGEM")).asString() == kMensagemLoteGerado;
    }
    MainTableDesde.close();
    if (novas.empty())
        return;
    insereNaGrade(std::move(novas));
    mostraContagem();
    mantemLimiteGrade();
    avancaLimiteGrade();
    ajustaLinhasVisiveis();
}

// Newest first: a new row goes above every row of a lower key. The new
// rows that go to one place (usually all of them, on top) go in at once,
// so the view is told of one insertion, not of one per box.
void TF_ProducaoAutomatizada::insereNaGrade(std::vector<std::pair<int64_t, std::vector<db::Variant>>> novas)
{
    const int iChave = MainTable.fieldIndex(QStringLiteral("ID_PRODUCAO_AUTOMATICA"));
    const int iData = MainTable.fieldIndex(QStringLiteral("DATA_CRIACAO"));
    std::sort(novas.begin(), novas.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    int posicao = 0;
    for (size_t i = 0; i < novas.size();) {
        while (posicao < MainTable.recordCount() && MainTable.at(posicao, iChave).toDouble() > double(novas[i].first))
            ++posicao;
        const double abaixo = posicao < MainTable.recordCount() ? MainTable.at(posicao, iChave).toDouble()
                                                                : -std::numeric_limits<double>::infinity();
        std::vector<std::vector<db::Variant>> bloco;
        for (; i < novas.size() && double(novas[i].first) > abaixo; ++i) {
            if (iData >= 0)
                maisNovaGrade_ = std::max(maisNovaGrade_, novas[i].second[size_t(iData)].toDouble());
            bloco.push_back(std::move(novas[i].second));
        }
        const int inseridas = int(bloco.size());
        MainTable.insertRows(posicao, std::move(bloco));
        posicao += inseridas;
    }
}

void TF_ProducaoAutomatizada::mostraContagem()
{
    lblContagem->setText(QStringLiteral("Grade do dia: %1 leituras, %2 registradas, %3 com erro")
                             .arg(lidasDia_)
                             .arg(registradasDia_)
                             .arg(lidasDia_ - registradasDia_));
}

// The newest GRID_MAX_ROWS rows stay; older ones wait for a full refresh
// of the day the operator asks for (they stay in the plant database).
void TF_ProducaoAutomatizada::mantemLimiteGrade()
{
    if (maxLinhasGrade_ <= 0 || MainTable.recordCount() <= maxLinhasGrade_)
        return;
    // The newest creation among the rows held goes only with its row.
    const int iData = MainTable.fieldIndex(QStringLiteral("DATA_CRIACAO"));
    const int iChave = MainTable.fieldIndex(QStringLiteral("ID_PRODUCAO_AUTOMATICA"));
    bool saiAMaisNova = false;
    double maiorChaveFora = 0;
    for (int r = maxLinhasGrade_; r < MainTable.recordCount(); ++r) {
        if (iData >= 0 && MainTable.at(r, iData).toDouble() >= maisNovaGrade_)
            saiAMaisNova = true;
        if (iChave >= 0)
            maiorChaveFora = std::max(maiorChaveFora, MainTable.at(r, iChave).toDouble());
    }
    MainTable.removeRows(maxLinhasGrade_, MainTable.recordCount() - maxLinhasGrade_);
    if (saiAMaisNova)
        maisNovaGrade_ = maisNovaDaGrade();
    // A row dropped here is not new at the next refresh: the limit passes
    // it even when it is among the rows of the last seconds that a refresh
    // reads again (a busy line, or a small GRID_MAX_ROWS). A row committing
    // late below it would fall below the rows held all the same.
    if (maiorChaveFora > limiteGrade_) {
        limiteGrade_ = maiorChaveFora;
        std::erase_if(chavesAcimaDoLimite_, [this](int64_t chave) { return double(chave) <= limiteGrade_; });
    }
}

// The newest creation among the grid's rows (0 for none).
double TF_ProducaoAutomatizada::maisNovaDaGrade() const
{
    const int iData = MainTable.fieldIndex(QStringLiteral("DATA_CRIACAO"));
    double maisNova = 0;
    for (int r = 0; iData >= 0 && r < MainTable.recordCount(); ++r)
        maisNova = std::max(maisNova, MainTable.at(r, iData).toDouble());
    return maisNova;
}

// After the day was read: the limit from the rows alone, before the
// newest GRID_MAX_ROWS are kept (which may raise it past the rows dropped).
void TF_ProducaoAutomatizada::recalculaLimiteGrade()
{
    limiteGrade_ = 0;
    maisNovaGrade_ = maisNovaDaGrade();
    avancaLimiteGrade();
}

// The limit is the highest key among the rows created kSobreposicaoGrade
// before the newest one (maisNovaGrade_, kept as rows come and go); it
// only rises. The rows are newest first, so the rows above the limit are
// the first ones, and the new limit is the first of them created before
// that time: a refresh looks at the rows of the last seconds and the new
// ones, not at every row held.
void TF_ProducaoAutomatizada::avancaLimiteGrade()
{
    const int iChave = MainTable.fieldIndex(QStringLiteral("ID_PRODUCAO_AUTOMATICA"));
    const int iData = MainTable.fieldIndex(QStringLiteral("DATA_CRIACAO"));
    if (iChave < 0 || iData < 0)
        return;
    const int n = MainTable.recordCount();
    const double corte = maisNovaGrade_ - kSobreposicaoGrade;
    for (int r = 0; r < n && MainTable.at(r, iChave).toDouble() > limiteGrade_; ++r)
        if (MainTable.at(r, iData).toDouble() <= corte) {
            limiteGrade_ = MainTable.at(r, iChave).toDouble();
            break;
        }
    chavesAcimaDoLimite_.clear();
    for (int r = 0; r < n && MainTable.at(r, iChave).toDouble() > limiteGrade_; ++r)
        chavesAcimaDoLimite_.insert(int64_t(MainTable.at(r, iChave).toDouble()));
}

// The reader thread asks for a refresh after every box. The grid re-reads
// the day's rows on the main thread, which also serves the line's sockets:
// at most one refresh every intervaloAtualizacaoGrade_ ms. A request that
// comes sooner is held until that time has passed (one pending refresh
// stands for any number of requests), so the grid always ends showing the
// last box, at most that long after it.
void TF_ProducaoAutomatizada::AtualizacaoGradePedida()
{
    if (fechado_ || atualizacaoGrade_->isActive())
        return;
    const qint64 desde = ultimaAtualizacaoGrade_.isValid() ? ultimaAtualizacaoGrade_.elapsed() : -1;
    if (intervaloAtualizacaoGrade_ <= 0 || desde < 0 || desde >= intervaloAtualizacaoGrade_) {
        atualizaGradeComNovas();
        return;
    }
    atualizacaoGrade_->start(int(intervaloAtualizacaoGrade_ - desde));
}

bool TF_ProducaoAutomatizada::atualizacaoGradePendente() const
{
    return atualizacaoGrade_->isActive();
}

// Once the event loop has finished the grid's layout (the columns' widths
// change while it runs), and once however many changes came meanwhile.
void TF_ProducaoAutomatizada::agendaAjusteLinhas()
{
    if (ajusteLinhasAgendado_)
        return;
    ajusteLinhasAgendado_ = true;
    QTimer::singleShot(0, this, [this] {
        ajusteLinhasAgendado_ = false;
        ajustaLinhasVisiveis();
    });
}

// The grid fits the rows in view: the columns their texts' widths (the
// message takes what the others leave), the rows their contents' height
// (a long message wraps); rows out of view keep theirs until they come
// into view. All of it at once, before the next paint: left to the view
// and its header, the columns took their widths in a pass of their own
// after the first paint, and each change of size had the view lay out and
// paint the rows again after a timer of its own. The headers are sized
// quietly here, and the view takes all of it in one layout and one paint.
void TF_ProducaoAutomatizada::ajustaLinhasVisiveis()
{
    if (!cxGrid1->isVisible())
        return;
    {
        const QSignalBlocker semAvisoLinhas(cxGrid1->verticalHeader());
        const QSignalBlocker semAvisoColunas(cxGrid1->horizontalHeader());
        // Widths first: a height measured at a width about to change would
        // clip the text. Heights change which rows are in view, and so the
        // widths that fit them: again until no width changes. Within one
        // call a width only grows, so that rows coming into view and going
        // out again cannot make it swing.
        std::array<int, TMainTableModel::kColunaMensagem> larguras{};
        bool estavel = false;
        for (int passo = 0; passo < 4 && !estavel; ++passo) {
            const bool mudou = ajustaColunas(larguras);
            estavel = passo > 0 && !mudou;
            if (!estavel)
                ajustaAlturas();
        }
        if (!estavel)
            agendaAjusteLinhas();
    }
    cxGrid1->doItemsLayout();
}

// Each column but the message as wide as the widest of its texts in view
// and its title (what QHeaderView::ResizeToContents gives), and at least
// `larguras` (updated); the message, stretched, takes what is left, also
// at once. True when a column's width changed.
bool TF_ProducaoAutomatizada::ajustaColunas(std::array<int, TMainTableModel::kColunaMensagem> &larguras)
{
    QHeaderView *cabecalho = cxGrid1->horizontalHeader();
    cabecalho->length();   // the header's pending layout first
    const int mensagem = cabecalho->sectionSize(TMainTableModel::kColunaMensagem);
    const auto *vista = static_cast<const QAbstractItemView *>(cxGrid1);
    bool mudou = false;
    for (int c = 0; c < TMainTableModel::kColunaMensagem; ++c) {
        int &largura = larguras[size_t(c)];
        largura = std::max(largura, std::clamp(std::max(vista->sizeHintForColumn(c), cabecalho->sectionSizeHint(c)),
                                               cabecalho->minimumSectionSize(), cabecalho->maximumSectionSize()));
        if (cabecalho->sectionSize(c) != largura) {
            cabecalho->resizeSection(c, largura);
            mudou = true;
        }
    }
    cabecalho->length();
    return mudou || cabecalho->sectionSize(TMainTableModel::kColunaMensagem) != mensagem;
}

// The rows from the first in view down to the viewport's bottom take
// their contents' height; a row that shrinks brings the next one into
// view, and it is measured too.
void TF_ProducaoAutomatizada::ajustaAlturas()
{
    const int linhas = cxGrid1->model()->rowCount();
    const int altura = cxGrid1->viewport()->height();
    int linha = cxGrid1->rowAt(0);
    if (linha < 0)
        return;
    for (int y = cxGrid1->rowViewportPosition(linha); linha < linhas && y < altura; ++linha) {
        cxGrid1->resizeRowToContents(linha);
        y += cxGrid1->rowHeight(linha);
    }
}

void TF_ProducaoAutomatizada::btnTabelaErrosClick()
{
    RelatorioErros.Mostrar(this, aoMostrarRelatorio);
}

void TF_ProducaoAutomatizada::btnEstatisticasClick()
{
    if (estatisticas_) {
        estatisticas_->raise();
        estatisticas_->activateWindow();
        return;
    }
    TAlvoEstatisticas alvo;
    alvo.databaseName = Q_Empresa.databaseName();
    alvo.dia = cxDateEdit1->date();
    const double linha = Q_Empresa.eof() ? 0.0 : Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat();
    if (linha > 0)
        alvo.linha = int64_t(linha);
    alvo.descricaoLinha = DBLookupComboBox1->currentText();
    if (!Q_Empresa.eof())
        alvo.empresa = int64_t(Q_Empresa.fieldByName(QStringLiteral("CODIGO_EMPRESA")).asFloat());
    auto *janela = new TF_EstatisticasProducao(alvo, this);
    janela->setAttribute(Qt::WA_DeleteOnClose);
    estatisticas_ = janela;
    janela->show();
}

void TF_ProducaoAutomatizada::edtprogressoChange()
{
    QPalette p = edtprogresso->palette();
    const bool alerta = edtprogresso->text() == kParado || edtprogresso->text().startsWith(kAvisoAbaixoT2);
    p.setColor(QPalette::Text, alerta ? QColor(Qt::red) : QColor(Qt::black));
    edtprogresso->setPalette(p);
}

// ---------------------------------------------------------------------------
// Monitoring log.

void TF_ProducaoAutomatizada::Monitoragem(const QString &mensagem)
{
    if (!monitorando())
        return;
    const QString linha = LinhaMonitoragem(agora(), mensagem);
    if (QThread::currentThread() == thread())
        anexarLinhaMonitoragem(linha);
    else
        platform::TThread::Queue(this, [this, linha] { anexarLinhaMonitoragem(linha); });
}

void TF_ProducaoAutomatizada::anexarLinhaMonitoragem(const QString &linha)
{
    if (mmMonitorar->isVisible()) {
        mmMonitorar->appendPlainText(linha);
    } else {
        linhasPendentes_.push_back(linha);
        if (maxLinhasMonitoragem_ > 0 && linhasPendentes_.size() > size_t(maxLinhasMonitoragem_))
            linhasPendentes_.pop_front();
    }
    emit linhaMonitorada(linha);
}

void TF_ProducaoAutomatizada::LimparMonitoragem()
{
    const auto limpar = [this] {
        linhasPendentes_.clear();
        mmMonitorar->clear();
    };
    if (QThread::currentThread() == thread())
        limpar();
    else
        platform::TThread::Queue(this, limpar);
}

QStringList TF_ProducaoAutomatizada::linhasMonitoragem() const
{
    QStringList linhas;
    if (!mmMonitorar->document()->isEmpty())
        linhas = mmMonitorar->toPlainText().split(QLatin1Char('\n'));
    linhas.append(QStringList(linhasPendentes_.begin(), linhasPendentes_.end()));
    if (maxLinhasMonitoragem_ > 0 && linhas.size() > maxLinhasMonitoragem_)
        linhas = linhas.mid(linhas.size() - maxLinhasMonitoragem_);
    return linhas;
}

bool TF_ProducaoAutomatizada::eventFilter(QObject *objeto, QEvent *evento)
{
    // The memo shows: the lines it was spared go into it, in one piece.
    if (objeto == mmMonitorar && evento->type() == QEvent::Show && !linhasPendentes_.empty()) {
        const QStringList linhas(linhasPendentes_.begin(), linhasPendentes_.end());
        linhasPendentes_.clear();
        mmMonitorar->appendPlainText(linhas.join(QLatin1Char('\n')));
    }
    // A taller grid shows more rows: they are measured too.
    if (objeto == cxGrid1->viewport() && evento->type() == QEvent::Resize)
        agendaAjusteLinhas();
    return QDialog::eventFilter(objeto, evento);
}

QString TF_ProducaoAutomatizada::nomeEstacao() const
{
    std::lock_guard lock(estacaoMutex_);
    return estacao_;
}

// ---------------------------------------------------------------------------
// Device events: the mailboxes.

// The reception handlers: the thread's devices deliver here, on the main
// thread; the controllers' sockets deliver whole framed messages.
void TF_ProducaoAutomatizada::DataPacketLeitorPacket(const QString &packet)
{
    caixasPostais.DataPacketLeitorPacket(packet);
}

void TF_ProducaoAutomatizada::DataPacketBalancaPacket(const QString &packet)
{
    caixasPostais.DataPacketBalancaPacket(packet);
}

void TF_ProducaoAutomatizada::ssClientAutomatizacaoRead(const QByteArray &text)
{
    caixasPostais.ssClientAutomatizacaoRead(text);
}

void TF_ProducaoAutomatizada::ssClientBalancaRead(const QByteArray &text)
{
    caixasPostais.ssClientBalancaRead(text);
}

void TF_ProducaoAutomatizada::ssServerAutomatizacaoClientRead(const QByteArray &text)
{
    caixasPostais.ssServerAutomatizacaoClientRead(text);
}

}  // namespace kaldo::production
