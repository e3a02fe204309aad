#include "dialogs/f_erro.h"

#include "db/query.h"
#include "dialogs/db_grid.h"
#include "dialogs/dialog_support.h"
#include "dialogs/f_processar_contabilizacao_inconsistencia.h"
#include "platform/exception.h"
#include "session/language.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <memory>

namespace kaldo::dialogs {

TF_Erro *F_Erro = nullptr;

const QString TF_Erro::kGravaInconsistencia =
    QStringLiteral("BEGIN") + QStringLiteral("  KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;")
    + QStringLiteral("END;");
const QString TF_Erro::kZeraInconsistencia = QStringLiteral("BEGIN")
    + QStringLiteral("  KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;")
    + QStringLiteral("  DELETE KALDO_FIS.INCONSISTENCIA_CONTABILIZACAO;") + QStringLiteral("END;");
const QString TF_Erro::kMensagemErroSql = QStringLiteral("select kaldo.pkg_erro.mensagem_erro(:1) mensagem from dual");

namespace {

const QString kDataBase = QStringLiteral("Data_Base");
const QLatin1String kContabilMarker("CTB_ONLINE");

constexpr session::LangText kCaption{"Mensagem", "Mensaje", "Message"};
constexpr session::LangText kOk{"&OK", "&OK", "&OK"};
constexpr session::LangText kCopiar{"Copiar informações técnicas", "Copiar información técnica", "Copy technical information"};
constexpr session::LangText kFechar{"Fechar", "Cerrar", "Close"};

// Geometry of the 479 x 208 dialog, matching its background picture.
constexpr int kWidth = 479;
constexpr int kHeight = 208;
const QRect kTitleRect(14, 0, 440, 30);
const QRect kIconRect(21, 48, 53, 57);
const QRect kMemoRect(134, 48, 305, 90);
const QRect kOkRect(339, 171, 100, 25);

void runBlock(const QString &block)
{
    db::TQuery q(kDataBase);
    q.setSQL(block);
    q.execSQL();
}

}  // namespace

QString exceptionMessage(const std::exception &e)
{
    if (const auto *ke = dynamic_cast<const kaldo::Exception *>(&e))
        return ke->message();
    return QString::fromUtf8(e.what());
}

TF_Erro::TF_Erro(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    dialogs::initResources();
    setObjectName(QStringLiteral("F_Erro"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setStyleHint(QFont::SansSerif);
    windowFont.setPixelSize(11);
    setFont(windowFont);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kWidth, kHeight);
    Image1->setPixmap(QPixmap(QStringLiteral(":/dialogs/images/erro_fundo.png")));
    Image1->setScaledContents(true);

    L_Titulo = new QLabel(this);
    L_Titulo->setObjectName(QStringLiteral("L_Titulo"));
    L_Titulo->setGeometry(kTitleRect);
    QFont titleFont = windowFont;
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    L_Titulo->setFont(titleFont);
    L_Titulo->setStyleSheet(QStringLiteral("color: white;"));

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(kIconRect);
    Image2->setPixmap(QPixmap(QStringLiteral(":/dialogs/images/erro_icone.png")));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(kMemoRect);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setFocusPolicy(Qt::ClickFocus);
    QFont memoFont = windowFont;
    memoFont.setPixelSize(12);
    Memo1->setFont(memoFont);
    Memo1->document()->setDocumentMargin(0);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

    SpeedButton1 = new QPushButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(kOkRect);
    SpeedButton1->setFlat(true);
    QFont bold = windowFont;
    bold.setBold(true);
    bold.setPixelSize(12);
    SpeedButton1->setFont(bold);
    SpeedButton1->setDefault(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #9AA8B8; border-radius: 3px; background: white; color: #1F3A5F; }"
        "QPushButton:hover { background: #E8EEF5; }"
        "QPushButton:pressed { background: #D5DEE9; }"
        "QPushButton:focus { border: 1px solid #1F3A5F; }"));
    connect(SpeedButton1, &QPushButton::clicked, this, &TF_Erro::SpeedButton1Click);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QString());
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    connect(Copiarinformaestcnicas1, &QAction::triggered, this, &TF_Erro::Copiarinformaestcnicas1Click);
    Fechar1 = PopupMenu1->addAction(QString());
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    Fechar1->setShortcut(QKeySequence(Qt::Key_Return));
    Fechar1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(Fechar1);
    connect(Fechar1, &QAction::triggered, this, &TF_Erro::SpeedButton1Click);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(pos)); });

    retranslate();
}

TF_Erro::~TF_Erro() = default;

void TF_Erro::retranslate()
{
    setWindowTitle(dialogs::langText(kCaption));
    L_Titulo->setText(windowTitle());
    SpeedButton1->setText(dialogs::langText(kOk));
    Copiarinformaestcnicas1->setText(dialogs::langText(kCopiar));
    Fechar1->setText(dialogs::langText(kFechar));
}

void TF_Erro::centerOnScreen()
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TF_Erro::showEvent(QShowEvent *event)
{
    retranslate();
    centerOnScreen();
    SpeedButton1->setFocus();
    QDialog::showEvent(event);
}

void TF_Erro::Translate(QObject *, const std::exception &E)
{
    const QString message = exceptionMessage(E);
    if (message.contains(kContabilMarker)) {
        TranslateContabil();
        return;
    }
    sMensagemTecnica = message;
    QString userMessage;
    {
        db::TQuery query(kDataBase);   // released on every exit
        query.setSQL(kMensagemErroSql);
        query.paramByName(QStringLiteral("1")).setAsString(message);
        query.open();
        userMessage = query.fieldByName(QStringLiteral("mensagem")).asString();
    }
    userMessage.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Memo1->setPlainText(userMessage);
    // An exception raised while the dialog is already open (a timer of
    // another window) replaces its texts; the open dialog shows them.
    if (isVisible())
        return;
    exec();
}

void TF_Erro::TranslateContabil()
{
    runBlock(kGravaInconsistencia);
    std::unique_ptr<dialogs::TF_ProcessarContabilizacaoInconsistencia> window;
    try {
        window = std::make_unique<dialogs::TF_ProcessarContabilizacaoInconsistencia>();
        window->Q_Inconsistencia->close();
        window->Q_Inconsistencia->open();
        if (!window->Q_Inconsistencia->isEmpty())
            ExibirInconsistencias(*window);
    } catch (...) {
        window.reset();
        // The clearing runs also after a failure; the caller gets the
        // first failure, which says what went wrong.
        try {
            runBlock(kZeraInconsistencia);
        } catch (const std::exception &) {
        }
        throw;
    }
    window.reset();
    runBlock(kZeraInconsistencia);
}

void TF_Erro::ExibirInconsistencias(QDialog &window)
{
    window.exec();
}

void TF_Erro::SpeedButton1Click()
{
    done(QDialog::Accepted);
}

QString TF_Erro::informacoesTecnicas() const
{
    const QStringList lines{QStringLiteral("****** Mensagem Exibida ******"), Memo1->toPlainText(), QString(),
                            QStringLiteral("****** Mensagem Técnica ******"), sMensagemTecnica};
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

void TF_Erro::Copiarinformaestcnicas1Click()
{
    QGuiApplication::clipboard()->setText(informacoesTecnicas());
}

}  // namespace kaldo::dialogs
