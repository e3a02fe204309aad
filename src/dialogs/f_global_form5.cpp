#include "dialogs/f_global_form5.h"

#include "dialogs/db_grid.h"
#include "dialogs/dialog_support.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kaldo::dialogs {

namespace {

// Main thread only, as every window.
QString g_nomeFormAtual;
bool g_formCriado = false;

constexpr session::LangText kTitulo{"<Inserir um Título>", "<Insertar un Título>", "<Insert a Title>"};
constexpr session::LangText kSair{"&Sair", "&Salir", "E&xit"};
constexpr session::LangText kSairHint{"Fechar a janela", "Cerrar la ventana", "Close the window"};

const char *const kToolBarStyle =
    "QFrame#Panel_ToolBar { background: white; }"
    "QFrame#Panel_TopToolBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1F3A5F, stop:1 #2B4C75);"
    " border-bottom: 2px solid #E07B00; }"
    "QToolBar#ToolBar1 { background: white; border: none; spacing: 4px; padding: 2px 6px; }"
    "QToolBar#ToolBar1 QToolButton { min-width: 64px; padding: 3px 6px; border: 1px solid transparent; border-radius: 3px;"
    " color: #1F3A5F; }"
    "QToolBar#ToolBar1 QToolButton:hover { background: #E8EEF5; border-color: #C5D2E0; }"
    "QToolBar#ToolBar1 QToolButton:pressed { background: #D5DEE9; }";

}  // namespace

QString nomeFormAtual()
{
    return g_nomeFormAtual;
}

bool formCriado()
{
    return g_formCriado;
}

TF_Global_Form5::TF_Global_Form5(QWidget *parent) : QDialog(parent)
{
    initResources();
    setWindowTitle(langText(kTitulo));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel_ToolBar = new QFrame(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    Panel_ToolBar->setStyleSheet(QString::fromLatin1(kToolBarStyle));
    auto *panel = new QVBoxLayout(Panel_ToolBar);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    Panel_TopToolBar = new QFrame(Panel_ToolBar);
    Panel_TopToolBar->setObjectName(QStringLiteral("Panel_TopToolBar"));
    Panel_TopToolBar->setFixedHeight(8);
    panel->addWidget(Panel_TopToolBar);
    ToolBar1 = new QToolBar(Panel_ToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    panel->addWidget(ToolBar1);
    auto *spacer = new QWidget(ToolBar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer->setStyleSheet(QStringLiteral("background: white;"));
    rightEdge_ = ToolBar1->addWidget(spacer);
    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    panel->addWidget(Bevel_Panel);
    outer->addWidget(Panel_ToolBar);

    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientLayout = new QVBoxLayout(ClientArea);
    ClientLayout->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(ClientArea, 1);
}

QToolButton *TF_Global_Form5::addToolButton(const QString &objectName, const QIcon &icon)
{
    auto *button = new QToolButton(ToolBar1);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    ToolBar1->insertWidget(rightEdge_, button);
    return button;
}

void TF_Global_Form5::showEvent(QShowEvent *event)
{
    // Centred on the screen the first time it shows.
    if (!centred_ && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        centred_ = true;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QRect(QPoint(), size()).center());
    }
    QDialog::showEvent(event);
}

TF_Single_Form5::TF_Single_Form5(QWidget *parent) : TF_Global_Form5(parent)
{
    B_Sair = new QToolButton(ToolBar1);
    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setIcon(toolIcon(ToolIcon::Exit));
    B_Sair->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B_Sair->setAutoRaise(true);
    B_Sair->setFocusPolicy(Qt::NoFocus);
    ToolBar1->addWidget(B_Sair);
    connect(B_Sair, &QToolButton::clicked, this, &TF_Single_Form5::B_SairClick);

    // The menu twin: the tool panel's context menu.
    Sair1 = new QAction(this);
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Panel_ToolBar->addAction(Sair1);
    Panel_ToolBar->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(Sair1, &QAction::triggered, this, &TF_Single_Form5::B_SairClick);

    // Keys reach the window before its controls (Enter handling).
    qApp->installEventFilter(this);
    TF_Single_Form5::retranslate();
    if (session::TsiLangDispatcher *dispatcher = languageDispatcher())
        connect(dispatcher, &session::TsiLangDispatcher::languageChanged, this, [this] { retranslate(); });

    // Pending window work runs first; user input waits for the window.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    g_formCriado = true;
}

TF_Single_Form5::~TF_Single_Form5()
{
    qApp->removeEventFilter(this);
    g_nomeFormAtual.clear();
}

void TF_Single_Form5::retranslate()
{
    B_Sair->setText(langText(kSair));
    B_Sair->setToolTip(langText(kSairHint));
    Sair1->setText(langText(kSair));
}

void TF_Single_Form5::showEvent(QShowEvent *event)
{
    g_nomeFormAtual = objectName();
    TF_Global_Form5::showEvent(event);
}

void TF_Single_Form5::B_SairClick()
{
    close();
}

bool TF_Single_Form5::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    QWidget *focus = QApplication::focusWidget();
    // Only the key's first delivery, to a control of this window.
    if (!focus || watched != focus || focus->window() != this)
        return false;
    if (qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QTextEdit *>(focus))
        return false;
    for (QWidget *w = focus; w && w != this; w = w->parentWidget()) {
        if (auto *grid = qobject_cast<TDBGrid *>(w)) {
            grid->selectNextColumn();
            return true;
        }
    }
    focusNextChild();
    return true;
}

}  // namespace kaldo::dialogs
