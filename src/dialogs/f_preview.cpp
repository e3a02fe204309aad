#include "dialogs/f_preview.h"

#include "db/formats.h"
#include "dialogs/db_grid.h"
#include "dialogs/dialog_support.h"
#include "dialogs/report.h"
#include "session/language.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kaldo::dialogs {

using session::LangText;

namespace {

constexpr LangText kCaption{"Visualização", "Vista previa", "Preview"};
constexpr LangText kSair{"&Sair", "&Salir", "E&xit"};
constexpr LangText kSairHint{"Fechar a janela", "Cerrar la ventana", "Close the window"};
constexpr LangText kImprime{"&Imprime", "&Imprime", "&Print"};
constexpr LangText kImprimeHint{"Imprimir o relatório", "Imprimir el informe", "Print the report"};
constexpr LangText kPaginacao{"Paginação", "Paginación", "Pages"};
constexpr LangText kPrimeira{"Primeira página", "Primera página", "First page"};
constexpr LangText kAnterior{"Página anterior", "Página anterior", "Previous page"};
constexpr LangText kProxima{"Próxima página", "Página siguiente", "Next page"};
constexpr LangText kUltima{"Última página", "Última página", "Last page"};
constexpr LangText kIrPara{"Ir para a página ...", "Ir a la página ...", "Go to page ..."};
constexpr LangText kZoom{"Zoom", "Zoom", "Zoom"};
constexpr LangText kMenuImprime{"Imprime", "Imprime", "Print"};
constexpr LangText kMenuIrPara{"Ir para página ...", "Ir a página ...", "Go to page ..."};
constexpr LangText kMenuSair{"Sair", "Salir", "Exit"};
constexpr LangText kStatus{"Página %1 de %2", "Página %1 de %2", "Page %1 of %2"};

constexpr LangText kLarguraPagina{"Largura da Página", "Ancho de Página", "Page Width"};
constexpr LangText kPaginaInteira{"Página Inteira", "Página Completa", "Whole Page"};
constexpr LangText kTamanhoNormal{"Tamanho Normal", "Tamaño Normal", "Normal Size"};
const int kPercentages[] = {10, 25, 50, 75, 100, 150};
constexpr int kNormalPercent = 100;

// Page Up / Page Down scroll this many of the scroll bar's increments.
constexpr int kPageScrollIncrements = 10;

bool anyLanguage(const QString &text, const LangText &t)
{
    return text == QString::fromUtf8(t.pt) || text == QString::fromUtf8(t.es) || text == QString::fromUtf8(t.en);
}

}  // namespace

// ---------------------------------------------------------------------------
// TReportViewer

TReportViewer::TReportViewer(QWidget *parent) : QPrintPreviewWidget(parent)
{
    // The preview's own printer: the report sets its page layout each time
    // it draws itself on it.
    view_ = findChild<QGraphicsView *>();
    setViewMode(QPrintPreviewWidget::SinglePageView);
    connect(this, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
        if (report_)
            report_->print(*printer);
    });
    connect(this, &QPrintPreviewWidget::previewChanged, this, &TReportViewer::checkPage);
    if (view_)
        connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TReportViewer::checkPage);
}

TReportViewer::~TReportViewer() = default;

void TReportViewer::setReport(report::TReport *report)
{
    report_ = report;
}

void TReportViewer::printToDevices()
{
    updatePreview();
    // A fresh preview starts at the top of its first page; the graphics
    // view would otherwise keep its scene centred, the middle of a report
    // of several pages.
    if (QScrollBar *bar = verticalScrollBar(); bar && pageCount() > 0)
        bar->setValue(pageTopPosition(currentPage()));
    checkPage();
}

void TReportViewer::firstPage()
{
    gotoPage(1);
}

void TReportViewer::priorPage()
{
    gotoPage(currentPage() - 1);
}

void TReportViewer::nextPage()
{
    gotoPage(currentPage() + 1);
}

void TReportViewer::lastPage()
{
    gotoPage(pageCount());
}

void TReportViewer::gotoPage(int page)
{
    if (pageCount() == 0)
        return;
    setCurrentPage(std::clamp(page, 1, pageCount()));
    checkPage();
}

QString TReportViewer::statusText() const
{
    return langText(kStatus).arg(currentPage()).arg(pageCount());
}

void TReportViewer::print()
{
    if (report_)
        report_->printWithDialog(window());
}

QScrollBar *TReportViewer::verticalScrollBar() const
{
    return view_ ? view_->verticalScrollBar() : nullptr;
}

QScrollBar *TReportViewer::horizontalScrollBar() const
{
    return view_ ? view_->horizontalScrollBar() : nullptr;
}

QRectF TReportViewer::pageRectInView(int page) const
{
    if (!view_ || !view_->scene())
        return {};
    QList<QGraphicsItem *> pages;
    for (QGraphicsItem *item : view_->scene()->items())
        if (!item->parentItem())
            pages << item;
    std::sort(pages.begin(), pages.end(),
              [](const QGraphicsItem *a, const QGraphicsItem *b) { return a->pos().y() < b->pos().y(); });
    if (page < 1 || page > pages.size())
        return {};
    const QGraphicsItem *item = pages[page - 1];
    return view_->transform().mapRect(item->mapRectToScene(item->boundingRect()));
}

int TReportViewer::pageTopPosition(int page) const
{
    QScrollBar *bar = verticalScrollBar();
    if (!bar)
        return 0;
    const QRectF r = pageRectInView(page);
    return std::clamp(int(std::floor(r.top())) - kDeadSpace, bar->minimum(), bar->maximum());
}

int TReportViewer::pageBottomPosition(int page) const
{
    QScrollBar *bar = verticalScrollBar();
    if (!bar)
        return 0;
    const QRectF r = pageRectInView(page);
    const int visible = view_->viewport()->height();
    return std::clamp(int(std::ceil(r.bottom())) + kDeadSpace - visible, bar->minimum(), bar->maximum());
}

void TReportViewer::checkPage()
{
    const int page = currentPage();
    if (page != lastPage_) {
        lastPage_ = page;
        emit pageChanged(page);
    }
    emit statusChanged(statusText());
}

// ---------------------------------------------------------------------------
// TNumEdit

TNumEdit::TNumEdit(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setValue(1);
}

double TNumEdit::value() const
{
    QString t = text().trimmed();
    t.remove(db::formatSettings().thousandSeparator);
    double v = 0;
    return db::tryStrToFloat(t, v) ? v : 0.0;
}

void TNumEdit::setValue(double value)
{
    setText(formatFloat(decimals_ ? QStringLiteral(",0.") + QString(decimals_, QLatin1Char('0')) : QStringLiteral(",0"),
                        value));
}

bool TNumEdit::event(QEvent *event)
{
    // The window's shortcuts (Ctrl+Z is the zoom list, not undo) win over
    // the edit's own.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::ControlModifier
            && (key->key() == Qt::Key_Z || key->key() == Qt::Key_G || key->key() == Qt::Key_P)) {
            event->ignore();
            return false;
        }
    }
    return QLineEdit::event(event);
}

std::optional<ZoomSetting> zoomForText(const QString &text)
{
    if (anyLanguage(text, kLarguraPagina))
        return ZoomSetting{QPrintPreviewWidget::FitToWidth, 0};
    if (anyLanguage(text, kPaginaInteira))
        return ZoomSetting{QPrintPreviewWidget::FitInView, 0};
    if (anyLanguage(text, kTamanhoNormal))
        return ZoomSetting{QPrintPreviewWidget::CustomZoom, kNormalPercent};
    for (int p : kPercentages)
        if (text == QStringLiteral("%1%").arg(p))
            return ZoomSetting{QPrintPreviewWidget::CustomZoom, p};
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// TF_Preview

TF_Preview::TF_Preview(QWidget *parent) : QDialog(parent)
{
    initResources();
    setObjectName(QStringLiteral("F_Preview"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    resize(1000, 720);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(22, 22));
    ToolBar1->setMovable(false);
    ToolBar1->setStyleSheet(QStringLiteral(
        "QToolBar#ToolBar1 { background: white; border-bottom: 1px solid #C5D2E0; spacing: 4px; padding: 3px 6px; }"
        "QToolBar#ToolBar1 QToolButton { padding: 3px 6px; border: 1px solid transparent; border-radius: 3px; color: #1F3A5F; }"
        "QToolBar#ToolBar1 QToolButton:hover { background: #E8EEF5; border-color: #C5D2E0; }"
        "QToolBar#ToolBar1 QLabel { color: #1F3A5F; font-weight: bold; padding: 0 4px 0 8px; }"));
    layout->addWidget(ToolBar1);

    auto toolButton = [this](const char *name, ToolIcon icon, Qt::ToolButtonStyle style) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setIcon(toolIcon(icon));
        b->setToolButtonStyle(style);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        ToolBar1->addWidget(b);
        return b;
    };
    B_Sair = toolButton("B_Sair", ToolIcon::Exit, Qt::ToolButtonTextBesideIcon);
    B_Imprime = toolButton("B_Imprime", ToolIcon::Print, Qt::ToolButtonTextBesideIcon);
    ToolBar1->addSeparator();
    L_Paginacao = new QLabel(ToolBar1);
    ToolBar1->addWidget(L_Paginacao);
    SpeedButton3 = toolButton("SpeedButton3", ToolIcon::First, Qt::ToolButtonIconOnly);
    SpeedButton4 = toolButton("SpeedButton4", ToolIcon::Prior, Qt::ToolButtonIconOnly);
    NumEdit1 = new TNumEdit(ToolBar1);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setFixedWidth(64);
    ToolBar1->addWidget(NumEdit1);
    SpeedButton5 = toolButton("SpeedButton5", ToolIcon::Next, Qt::ToolButtonIconOnly);
    SpeedButton6 = toolButton("SpeedButton6", ToolIcon::Last, Qt::ToolButtonIconOnly);
    ToolBar1->addSeparator();
    L_Zoom = new QLabel(ToolBar1);
    ToolBar1->addWidget(L_Zoom);
    AdrockComboBox1 = new QComboBox(ToolBar1);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setMinimumWidth(150);
    ToolBar1->addWidget(AdrockComboBox1);

    ppViewer1 = new TReportViewer(this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setZoomMode(QPrintPreviewWidget::CustomZoom);
    ppViewer1->setZoomFactor(1.0);
    layout->addWidget(ppViewer1, 1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *status = new QHBoxLayout(Panel1);
    status->setContentsMargins(8, 3, 8, 3);
    L_Status = new QLabel(QStringLiteral("..."), Panel1);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    status->addWidget(L_Status);
    layout->addWidget(Panel1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto menuAction = [this](const char *name, const QKeySequence &shortcut) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        PopupMenu1->addAction(a);
        return a;
    };
    Imprime1 = menuAction("Imprime1", QKeySequence(Qt::CTRL | Qt::Key_P));
    PopupMenu1->addSeparator();
    IrParaPagina1 = menuAction("IrParaPagina1", QKeySequence(Qt::CTRL | Qt::Key_G));
    Zoom1 = menuAction("Zoom1", QKeySequence(Qt::CTRL | Qt::Key_Z));
    PopupMenu1->addSeparator();
    Sair1 = menuAction("Sair1", QKeySequence(Qt::Key_Escape));

    connect(B_Sair, &QToolButton::clicked, this, &TF_Preview::B_SairClick);
    connect(Sair1, &QAction::triggered, this, &TF_Preview::B_SairClick);
    connect(B_Imprime, &QToolButton::clicked, this, &TF_Preview::B_ImprimeClick);
    connect(Imprime1, &QAction::triggered, this, &TF_Preview::B_ImprimeClick);
    connect(IrParaPagina1, &QAction::triggered, this, [this] { NumEdit1->setFocus(); });
    connect(Zoom1, &QAction::triggered, this, [this] { AdrockComboBox1->setFocus(); });
    connect(SpeedButton3, &QToolButton::clicked, ppViewer1, &TReportViewer::firstPage);
    connect(SpeedButton4, &QToolButton::clicked, ppViewer1, &TReportViewer::priorPage);
    connect(SpeedButton5, &QToolButton::clicked, ppViewer1, &TReportViewer::nextPage);
    connect(SpeedButton6, &QToolButton::clicked, ppViewer1, &TReportViewer::lastPage);
    connect(ppViewer1, &TReportViewer::pageChanged, this, [this](int page) { NumEdit1->setValue(page); });
    connect(ppViewer1, &TReportViewer::statusChanged, L_Status, &QLabel::setText);
    connect(AdrockComboBox1, &QComboBox::currentIndexChanged, this, [this] { AdrockComboBox1Change(); });
    NumEdit1->installEventFilter(this);

    retranslate();
}

TF_Preview::~TF_Preview() = default;

void TF_Preview::retranslate()
{
    setWindowTitle(langText(kCaption));
    B_Sair->setText(langText(kSair));
    B_Sair->setToolTip(langText(kSairHint));
    B_Imprime->setText(langText(kImprime));
    B_Imprime->setToolTip(langText(kImprimeHint));
    L_Paginacao->setText(langText(kPaginacao));
    SpeedButton3->setToolTip(langText(kPrimeira));
    SpeedButton4->setToolTip(langText(kAnterior));
    SpeedButton5->setToolTip(langText(kProxima));
    SpeedButton6->setToolTip(langText(kUltima));
    NumEdit1->setToolTip(langText(kIrPara));
    L_Zoom->setText(langText(kZoom));
    AdrockComboBox1->setToolTip(langText(kZoom));
    Imprime1->setText(langText(kMenuImprime));
    IrParaPagina1->setText(langText(kMenuIrPara));
    Zoom1->setText(langText(kZoom));
    Sair1->setText(langText(kMenuSair));

    const QSignalBlocker block(AdrockComboBox1);
    const int current = AdrockComboBox1->currentIndex();
    AdrockComboBox1->clear();
    AdrockComboBox1->addItems({langText(kLarguraPagina), langText(kPaginaInteira), langText(kTamanhoNormal)});
    for (int p : kPercentages)
        AdrockComboBox1->addItem(QStringLiteral("%1%").arg(p));
    AdrockComboBox1->setCurrentIndex(current);
}

void TF_Preview::Execute(report::TReport *report)
{
    ppViewer1->setReport(report);
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
}

void TF_Preview::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TF_Preview::FormShow()
{
    Executed = false;
    AdrockComboBox1->setCurrentIndex(0);
    AdrockComboBox1Change();
}

void TF_Preview::AdrockComboBox1Change()
{
    if (const std::optional<ZoomSetting> zoom = zoomForText(AdrockComboBox1->currentText())) {
        ppViewer1->setZoomMode(zoom->mode);
        if (zoom->mode == QPrintPreviewWidget::CustomZoom)
            ppViewer1->setZoomFactor(zoom->percent / 100.0);
    }
    NumEdit1->setFocus();
}

void TF_Preview::NumEdit1Enter()
{
    if (Executed)
        return;
    ppViewer1->printToDevices();
    Executed = true;
}

void TF_Preview::NumEdit1Exit()
{
    ppViewer1->gotoPage(int(std::trunc(NumEdit1->value())));
    NumEdit1->setValue(ppViewer1->absolutePageNo());
}

bool TF_Preview::NumEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    QScrollBar *v = ppViewer1->verticalScrollBar();
    QScrollBar *h = ppViewer1->horizontalScrollBar();
    if (!v || !h)
        return false;
    const int page = ppViewer1->absolutePageNo();
    const bool ctrlOnly = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NumEdit1Exit();
        return true;
    case Qt::Key_PageUp:
        if (v->value() > ppViewer1->pageTopPosition(page)) {
            v->setValue(v->value() - kPageScrollIncrements * v->singleStep());
        } else if (page > 1) {
            ppViewer1->priorPage();
            v->setValue(ppViewer1->pageBottomPosition(ppViewer1->absolutePageNo()));
        }
        return true;
    case Qt::Key_PageDown:
        if (v->value() < ppViewer1->pageBottomPosition(page)) {
            v->setValue(v->value() + kPageScrollIncrements * v->singleStep());
        } else if (page < ppViewer1->pageCount()) {
            ppViewer1->nextPage();
            v->setValue(ppViewer1->pageTopPosition(ppViewer1->absolutePageNo()));
        }
        return true;
    case Qt::Key_End:
        if (ctrlOnly)
            ppViewer1->lastPage();
        else
            v->setValue(ppViewer1->pageBottomPosition(page));
        return true;
    case Qt::Key_Home:
        if (ctrlOnly)
            ppViewer1->firstPage();
        else
            v->setValue(ppViewer1->pageTopPosition(page));
        return true;
    case Qt::Key_Left:
        h->setValue(h->value() - h->singleStep());
        return true;
    case Qt::Key_Right:
        h->setValue(h->value() + h->singleStep());
        return true;
    case Qt::Key_Up:
        v->setValue(v->value() - v->singleStep());
        return true;
    case Qt::Key_Down:
        v->setValue(v->value() + v->singleStep());
        return true;
    default:
        return false;
    }
}

bool TF_Preview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == NumEdit1) {
        switch (event->type()) {
        case QEvent::FocusIn:
            NumEdit1Enter();
            break;
        case QEvent::FocusOut:
            NumEdit1Exit();
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (NumEdit1KeyDown(key->key(), key->modifiers()))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_Preview::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->popup(event->globalPos());
}

void TF_Preview::B_ImprimeClick()
{
    ppViewer1->print();
}

void TF_Preview::B_SairClick()
{
    close();
}

}  // namespace kaldo::dialogs
