#include "library/library.h"

#include "db/connection_text.h"
#include "db/formats.h"
#include "dialogs/pesquisa_global.h"
#include "platform/application.h"
#include "platform/thread.h"
#include "production/f_producao_automatizada.h"
#include "session/data_module.h"
#include "session/db_utils.h"
#include "dialogs/f_erro.h"

#include <QMessageBox>
#include <mutex>

namespace kaldo::library {

using dialogs::F_PesquisaGlobal;
using dialogs::F_PesquisaGlobal2;
using dialogs::F_PesquisaGlobal5;
using dialogs::F_PesquisaGlobal5Report;
using production::F_ProducaoAutomatizada;
using production::TF_ProducaoAutomatizada;
using session::DataModule_Library;
using dialogs::F_Erro;

const char *const kClockWarning = "Data/hora do servidor é muito diferente do computador local.";

namespace {

// A server clock within three hours of the station's, bounds included.
constexpr double kClockTolerance = 0.125;

std::mutex g_clockMutex;
std::function<db::TDateTime()> g_localClock;

// The module's application object: the host's QApplication when it has
// one, else ours; and the hidden main window the module's windows belong to.
std::unique_ptr<platform::TApplication> g_ownApplication;
QWidget *g_mainWindow = nullptr;

void ensureApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "kaldo_producao";
    static char *argv[] = {name, nullptr};
    g_ownApplication = std::make_unique<platform::TApplication>(argc, argv);
}

void translateException(const std::exception &e)
{
    if (F_Erro)
        F_Erro->Translate(e);
}

template <typename T>
void freeGlobal(T *&global)
{
    T *object = global;
    global = nullptr;   // no one reaches a dying object through its global
    delete object;
}

}  // namespace

void setLocalClock(std::function<db::TDateTime()> clock)
{
    std::lock_guard lock(g_clockMutex);
    g_localClock = std::move(clock);
}

db::TDateTime localNow()
{
    std::lock_guard lock(g_clockMutex);
    return g_localClock ? g_localClock() : db::nowLocal();
}

bool serverClockAcceptable(db::TDateTime server, db::TDateTime local)
{
    return !(server - kClockTolerance > local || server + kClockTolerance < local);
}

QString moduleStatus()
{
    if (!DataModule_Library)
        return QStringLiteral("loaded=0\n");
    const db::TDatabase &database = DataModule_Library->Database1;
    QString out = QStringLiteral("loaded=1\nlanguage=%1\nconnected=%2\nattached=%3\n")
                      .arg(DataModule_Library->siLangDispatcher_Main.activeLanguage())
                      .arg(database.connected() ? 1 : 0)
                      .arg(database.attached() ? 1 : 0);
    for (const QString &line : database.params()) {
        const bool password = line.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0;
        out += QStringLiteral("param=") + (password ? QStringLiteral("PASSWORD=********") : db::maskConnectionSecrets(line))
               + QLatin1Char('\n');
    }
    return out;
}

QWidget *moduleMainWindow()
{
    return g_mainWindow;
}

void LibInit()
{
    ensureApplication();
    F_PesquisaGlobal = new dialogs::TF_PesquisaGlobal;
    F_PesquisaGlobal2 = new dialogs::TF_PesquisaGlobal2;
    F_PesquisaGlobal5 = new dialogs::TF_PesquisaGlobal5;
    F_PesquisaGlobal5Report = new dialogs::TF_PesquisaGlobal5Report;
    F_Erro = new dialogs::TF_Erro;
    DataModule_Library = new session::TDataModule_Library;
    db::setShortDateFormat(QStringLiteral("dd/mm/yyyy"));
}

void DBSync(void *, const kaldo_host_session *session, void *)
{
    // 1. The hidden main window that lets the module's windows show while
    //    the host runs.
    if (!g_mainWindow) {
        g_mainWindow = new QWidget;
        g_mainWindow->setObjectName(QStringLiteral("KaldoProducaoMainWindow"));
    }
    // 2. Unhandled exceptions of the module's windows go to the error dialog.
    platform::setExceptionHandler(&translateException);

    if (!DataModule_Library)
        throw db::EDatabaseError(QStringLiteral("DBSync: the module has already exited (LibExit)"));
    if (!session)
        throw db::EDatabaseError(QStringLiteral("DBSync: the host handed over no database session"));
    db::TDatabase &database = DataModule_Library->Database1;
    // 3.-4. Close what uses the connection, then work on the host's session.
    database.closeDataSets();
    database.close();
    database.attachHandle(*session);
    // 5. Take over (and remove) the parameters the host published.
    QString params;
    session::LerParametrosSessao(params);
    // 6.-8. Detach, replace the parameter list, attach again.
    database.detachHandle();
    database.setParamsText(params);
    database.attachHandle(*session);
    // 9. The user-interface language.
    int64_t language = 1;
    if (!db::tryStrToInt(database.paramValue(QStringLiteral("LANGUAGE")), language))
        language = 1;
    DataModule_Library->siLangDispatcher_Main.setActiveLanguage(int(language));
}

void ExibirProducaoAutomatizada(TF_ProducaoAutomatizada *window, uint8_t showModal)
{
    const db::TDateTime server = session::DataServidor();
    const db::TDateTime local = localNow();
    if (showModal) {
        if (!serverClockAcceptable(server, local)) {
            QMessageBox box(QMessageBox::Warning, QString(), QString::fromUtf8(kClockWarning), QMessageBox::Ok);
            box.exec();
        } else {
            window->exec();
        }
        if (F_ProducaoAutomatizada == window)
            F_ProducaoAutomatizada = nullptr;
        delete window;
    } else {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    }
}

void Ex_F_ProducaoAutomatizada(void *, uint8_t showModal)
{
    F_ProducaoAutomatizada = new TF_ProducaoAutomatizada(g_mainWindow);
    F_ProducaoAutomatizada->setWindowFlag(Qt::Window);
    ExibirProducaoAutomatizada(F_ProducaoAutomatizada, showModal);
}

void LibExit()
{
    // 1. The windows: each station window stops its reader threads and
    //    waits for them (and they for their label workers) while the
    //    database is still there; then the windows go.
    QList<TF_ProducaoAutomatizada *> estacoes;
    if (g_mainWindow)
        estacoes = g_mainWindow->findChildren<TF_ProducaoAutomatizada *>(QString(), Qt::FindDirectChildrenOnly);
    if (F_ProducaoAutomatizada && !estacoes.contains(F_ProducaoAutomatizada))
        estacoes << F_ProducaoAutomatizada;
    for (TF_ProducaoAutomatizada *estacao : estacoes)
        estacao->EncerrarEstacao();
    if (F_ProducaoAutomatizada && F_ProducaoAutomatizada->parent() != g_mainWindow)
        freeGlobal(F_ProducaoAutomatizada);
    delete g_mainWindow;   // with every window of the module it still holds
    g_mainWindow = nullptr;
    production::ThreadLeitura.reset();
    // 2. Every thread the module started ends and is joined: none runs
    //    module code once the host unloads the library.
    platform::TThread::EncerraTodas();
    // 3. The globals, in their order.
    freeGlobal(F_PesquisaGlobal);
    freeGlobal(F_PesquisaGlobal2);
    freeGlobal(F_PesquisaGlobal5);
    freeGlobal(F_PesquisaGlobal5Report);
    freeGlobal(F_Erro);
    freeGlobal(DataModule_Library);
    platform::setExceptionHandler(nullptr);
    g_ownApplication.reset();
}

}  // namespace kaldo::library
