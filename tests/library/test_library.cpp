// The module's entry points: start-up, session synchronisation, opening the
// station window with the clock check, and exit; once through kaldo_core and
// once through libkaldo_producao.so loaded with dlopen as a host does.
#include "db/formats.h"
#include "db/query.h"
#include "dialogs/pesquisa_global.h"
#include "library/library.h"
#include "production/f_producao_automatizada.h"
#include "session/data_module.h"
#include "dialogs/f_erro.h"
#include "support/db_fixture.h"

#include "labels/gera_etiqueta_testeira.h"
#include "platform/thread.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <thread>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <dlfcn.h>

using namespace kaldo;

namespace {

// The threads of the process, read from the system, but Qt's own worker
// pool (Qt starts it for itself and keeps its idle threads a while).
int threadsDoProcesso()
{
    // The thread sanitizer starts a helper thread of its own with the
    // process's first thread: one made and joined here makes it exist
    // before any count, so that counts compare the module's threads only.
    static const bool aquecido = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)aquecido;
    // Each entry of /proc/self/task is one live thread of this process, and its comm file holds
    // the thread's name followed by a newline, hence the trimmed() below. The kernel keeps 15
    // characters of a name, which "Thread (pooled)" fills exactly, so it compares whole.
    int n = 0;
    for (const QString &t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile nome(QStringLiteral("/proc/self/task/") + t + QStringLiteral("/comm"));
        // A thread whose name can't be read, for instance because it ended after the listing,
        // skips this test and is still counted.
        if (nome.open(QIODevice::ReadOnly) && nome.readAll().trimmed() == "Thread (pooled)")
            continue;
        ++n;
    }
    return n;
}

// Starts the station on the demo plant's Aplipack line (2) by its controls,
// as the operator does: works on a window of the loaded module too.
void iniciaEstacao(QWidget *janela)
{
    // The controls are found by object name and handled through Qt classes only, so the helper
    // needs no type or symbol of the module that made the window.
    auto *linhas = janela->findChild<QComboBox *>(QStringLiteral("DBLookupComboBox1"));
    auto *inicio = janela->findChild<QPushButton *>(QStringLiteral("btnInicio"));
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // line.
    ASSERT_TRUE(linhas && inicio);
    const int i = linhas->findData(2.0);
    ASSERT_GE(i, 0);
    linhas->setCurrentIndex(i);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is raised by name. The direct connection makes it run before the click on the
    // start button.
    QMetaObject::invokeMethod(linhas, "activated", Qt::DirectConnection, Q_ARG(int, i));
    inicio->click();
    ASSERT_EQ(inicio->text(), QStringLiteral("Parar"));
}

TEST(ServerClock, ThreeHoursEitherWayBoundsIncluded)
{
    // Times are counted in days: 3 hours are 3 / 24 = 0.125, a power of two and so free of
    // rounding as a constant. The last two cases go one second (1 / 86400) past each bound.
    const double server = db::encodeDateTime(2024, 3, 3, 14, 0, 0);
    struct Case {
        double local;
        bool acceptable;
    } cases[] = {
        {server, true},
        {server - 0.125, true},          // exactly 3 hours behind
        {server + 0.125, true},          // exactly 3 hours ahead
        {server - 0.125 - 1.0 / 86400, false},
        {server + 0.125 + 1.0 / 86400, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(library::serverClockAcceptable(server, c.local), c.acceptable) << (c.local - server) * 24 << " h";
}

class LibraryTest : public test::PlantTest {
protected:
    void SetUp() override
    {
        // The database fixture comes up before the library and, in TearDown, goes down after it,
        // so LibExit still finds the database in place.
        test::PlantTest::SetUp();
        library::LibInit();
    }
    void TearDown() override
    {
        // The clock is set through a free function and not held by the fixture, so a test's
        // replacement would otherwise reach the tests after it.
        library::setLocalClock(nullptr);
        library::LibExit();
        test::PlantTest::TearDown();
    }
    // Stores each "NAME=value" line as a session row for DBSync to collect. A TDatabase named
    // Host_Base must already be attached to the fixture's session, because the query finds its
    // connection by that name.
    void publish(const QStringList &lines)
    {
        for (int i = 0; i < lines.size(); ++i) {
            db::TQuery q(QStringLiteral("Host_Base"));
            q.setSQL(QStringLiteral("INSERT INTO kaldo.kaldo_session (name, c_value, n_value) VALUES (:n, :v, :p)"));
            // The split is at the first '=' only, so a value that contains '=' stays whole. With
            // "LANGUAGE=3" as the third line, the row is name "*BDE*LANGUAGE", c_value "3",
            // n_value 3.
            q.paramByName("n").setAsString(QStringLiteral("*BDE*") + lines[i].section('=', 0, 0));
            q.paramByName("v").setAsString(lines[i].section('=', 1));
            q.paramByName("p").setAsFloat(i + 1);
            q.execSQL();
        }
    }
    // What the next modal window shows, closing it.
    QString closeNextModal()
    {
        // The result is shared between the timer's lambda and the fixture, so the lambda has a
        // valid place to write whatever becomes of pending_.
        auto seen = std::make_shared<QString>();
        // Must be armed before the call that opens the window, since that call blocks. The timer
        // then fires inside the modal window's own event loop. It is a single shot: with no modal
        // window up at that moment, seen() stays empty.
        QTimer::singleShot(50, [seen] {
            QWidget *w = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                *seen = QStringLiteral("message:") + box->text();
                box->accept();
            } else if (auto *station = qobject_cast<production::TF_ProducaoAutomatizada *>(w)) {
                *seen = QStringLiteral("station");
                station->reject();
            } else if (w) {
                *seen = QStringLiteral("other");
                w->close();
            }
        });
        pending_ = seen;
        // The returned string is always empty because nothing has been shown yet; the answer is
        // read with seen() after the blocking call returns.
        return {};
    }
    QString seen() const { return pending_ ? *pending_ : QString(); }

    std::shared_ptr<QString> pending_;
};
KALDO_ON_BOTH_BACKENDS(LibraryTest);

TEST_P(LibraryTest, LibInitCreatesTheGlobalsAndLibExitFreesThem)
{
    EXPECT_TRUE(dialogs::F_PesquisaGlobal && dialogs::F_PesquisaGlobal2 && dialogs::F_PesquisaGlobal5
                && dialogs::F_PesquisaGlobal5Report);
    EXPECT_TRUE(dialogs::F_Erro);
    ASSERT_TRUE(session::DataModule_Library);
    // LibInit creates the data module without a connection; the session arrives only with DBSync.
    EXPECT_FALSE(session::DataModule_Library->Database1.connected());
    EXPECT_EQ(db::formatSettings().shortDateFormat, QStringLiteral("dd/mm/yyyy"));
    library::LibExit();
    EXPECT_FALSE(dialogs::F_PesquisaGlobal || dialogs::F_PesquisaGlobal2 || dialogs::F_PesquisaGlobal5
                 || dialogs::F_PesquisaGlobal5Report || dialogs::F_Erro || session::DataModule_Library);
    library::LibInit();   // for TearDown
}

TEST_P(LibraryTest, DBSyncTakesOverTheHostParametersAndLanguageTwiceInARow)
{
    db::TDatabase host(QStringLiteral("Host_Base"));
    host.attachHandle(db->handle());
    publish({QStringLiteral("SERVER NAME=") + scratch->url(), QStringLiteral("USER NAME=joao"),
             QStringLiteral("LANGUAGE=3"), QStringLiteral("DEFAULT COMPANY=2")});
    const kaldo_host_session handle = db->handle();

    library::DBSync(nullptr, &handle, nullptr);
    session::TDataModule_Library &module = *session::DataModule_Library;
    // The parameters come back without the "*BDE*" prefix and in the order in which they were
    // published.
    EXPECT_EQ(module.Database1.params(), (QStringList{QStringLiteral("SERVER NAME=") + scratch->url(),
                                                      "USER NAME=joao", "LANGUAGE=3", "DEFAULT COMPANY=2"}));
    EXPECT_EQ(module.siLangDispatcher_Main.activeLanguage(), 3);
    EXPECT_TRUE(module.Database1.attached());

    // The rows are gone: a second call finds none.
    library::DBSync(nullptr, &handle, nullptr);
    // Each call replaces the whole list instead of adding to it, and with no LANGUAGE row the
    // language goes from 3 back to 1.
    EXPECT_TRUE(module.Database1.params().isEmpty());
    EXPECT_EQ(module.siLangDispatcher_Main.activeLanguage(), 1);

    // The host's session is still open and usable.
    EXPECT_EQ(db->execute(QStringLiteral("SELECT 1 X FROM DUAL")).rows.size(), 1u);
}

TEST_P(LibraryTest, NonNumericLanguageSelectsPortuguese)
{
    db::TDatabase host(QStringLiteral("Host_Base"));
    host.attachHandle(db->handle());
    publish({QStringLiteral("LANGUAGE=2")});
    const kaldo_host_session handle = db->handle();
    library::DBSync(nullptr, &handle, nullptr);
    // Language 2 is made active first, so that the 1 expected below proves a fallback and not
    // merely an untouched default.
    EXPECT_EQ(session::DataModule_Library->siLangDispatcher_Main.activeLanguage(), 2);
    publish({QStringLiteral("LANGUAGE=ingles")});
    library::DBSync(nullptr, &handle, nullptr);
    EXPECT_EQ(session::DataModule_Library->siLangDispatcher_Main.activeLanguage(), 1);
}

TEST_P(LibraryTest, ModalOpeningChecksTheServerClock)
{
    const kaldo_host_session handle = db->handle();
    library::DBSync(nullptr, &handle, nullptr);

    library::setLocalClock([] { return db::nowLocal(); });
    closeNextModal();
    // The second argument selects the mode: 1 blocks here until the timer closes the window, while
    // 0, used in the next test, returns with the window open.
    library::Ex_F_ProducaoAutomatizada(nullptr, 1);
    EXPECT_EQ(seen(), QStringLiteral("station"));
    EXPECT_EQ(production::F_ProducaoAutomatizada, nullptr) << "the modal window is destroyed afterwards";

    // 0.2 day is 4.8 hours, beyond the 3 hours allowed. The one timer closes only the warning, so
    // a station window opened modally after it would keep this call from returning.
    library::setLocalClock([] { return db::nowLocal() + 0.2; });
    closeNextModal();
    library::Ex_F_ProducaoAutomatizada(nullptr, 1);
    EXPECT_EQ(seen(), QStringLiteral("message:") + QString::fromUtf8(library::kClockWarning));
}

TEST_P(LibraryTest, ModelessOpeningNeverComparesTheClocks)
{
    const kaldo_host_session handle = db->handle();
    library::DBSync(nullptr, &handle, nullptr);
    // Five days off would certainly raise the warning if the clocks were compared.
    library::setLocalClock([] { return db::nowLocal() + 5; });
    QStringList statements;
    db::TDatabase::setStatementLogger([&](const QString &s) { statements << s; });
    library::Ex_F_ProducaoAutomatizada(nullptr, 0);
    // The logger holds a reference to the local list, so it is removed before any ASSERT can leave
    // the test early.
    db::TDatabase::setStatementLogger(nullptr);
    EXPECT_TRUE(statements.join('\n').contains(QStringLiteral("SYSDATE"))) << "the server time is still read";
    ASSERT_TRUE(production::F_ProducaoAutomatizada);
    EXPECT_TRUE(production::F_ProducaoAutomatizada->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    production::F_ProducaoAutomatizada->close();   // destroys itself
    QApplication::processEvents();
    // processEvents called outside a running event loop does not carry out deferred deletions, so
    // they are sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(production::F_ProducaoAutomatizada, nullptr);
}

// The module's exit while the station runs and a label job is in progress.
class StationExitTest : public test::DemoPlantTest {
protected:
    void SetUp() override
    {
        test::DemoPlantTest::SetUp();
        // The environment belongs to the whole process, so TearDown removes the variable again.
        // LibInit is left to the test bodies, which must count threads before the library starts.
        qputenv("ClientName", "ESTACAO-DEMO");
    }
    void TearDown() override
    {
        qunsetenv("ClientName");
        test::DemoPlantTest::TearDown();
    }
};
KALDO_ON_BOTH_BACKENDS(StationExitTest);

TEST_P(StationExitTest, LibExitEndsAndJoinsEveryThreadBeforeItFreesTheDatabase)
{
    // Threads still registered from earlier tests are ended first; otherwise they would raise the
    // baseline and then vanish during LibExit, upsetting the comparison.
    platform::TThread::EncerraTodas();
    const int antes = threadsDoProcesso();
    library::LibInit();
    const kaldo_host_session handle = db->handle();
    library::DBSync(nullptr, &handle, nullptr);
    library::Ex_F_ProducaoAutomatizada(nullptr, 0);
    ASSERT_TRUE(production::F_ProducaoAutomatizada);
    iniciaEstacao(production::F_ProducaoAutomatizada);
    // A long job: each label flashes its confirmation for a while, and the
    // job waits for the main thread at once.
    labels::TEtiqueta e;
    e.numeroCaixa = QStringLiteral("CX1");
    // 1000 labels keep the job from finishing before LibExit is called.
    e.qtdEtiquetas = 1000;
    auto job = labels::TGeraEtiquetaTesteira::CriarEtq(e, false);
    EXPECT_GE(threadsDoProcesso(), antes + 2) << "reader thread and label worker";

    // This runs on the main thread, the very one the label worker is waiting for, so simply
    // joining the worker without releasing that wait would never return.
    library::LibExit();
    EXPECT_EQ(threadsDoProcesso(), antes) << "a thread of the module outlived LibExit";

    EXPECT_EQ(platform::TThread::ThreadsRegistradas(), 0);
    EXPECT_TRUE(job->processoTerminado());
    EXPECT_EQ(production::F_ProducaoAutomatizada, nullptr);
    EXPECT_EQ(session::DataModule_Library, nullptr);
}

TEST_P(StationExitTest, TheLoadedModuleLeavesNoThreadAndNoPendingWorkWhenUnloaded)
{
    // Counted before the module is loaded, so that threads started by loading it are also expected
    // to be gone at the end.
    const int antes = threadsDoProcesso();
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the module's symbols from serving other libraries.
    void *module = dlopen(KALDO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    auto dbSync = reinterpret_cast<void (*)(void *, kaldo_host_session *, void *)>(dlsym(module, "DBSync"));
    auto abre = reinterpret_cast<void (*)(void *, unsigned char)>(dlsym(module, "Ex_F_ProducaoAutomatizada"));
    auto libExit = reinterpret_cast<void (*)()>(dlsym(module, "LibExit"));
    ASSERT_TRUE(dbSync && abre && libExit);
    kaldo_host_session handle = db->handle();
    dbSync(nullptr, &handle, nullptr);
    abre(nullptr, 0);
    QWidget *janela = nullptr;
    // The module's own window pointer is out of reach from here, but its windows belong to the
    // same QApplication, so the station is looked up by object name.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("F_ProducaoAutomatizada"))
            janela = w;
    ASSERT_TRUE(janela);
    iniciaEstacao(janela);
    // Shows that the station really started a thread, without which the equal count after
    // unloading would prove nothing.
    EXPECT_GT(threadsDoProcesso(), antes);
    libExit();
    ASSERT_EQ(dlclose(module), 0);
    EXPECT_EQ(threadsDoProcesso(), antes);
    // Anything the module had left queued would run its unloaded code now.
    const QDeadlineTimer limite(300);
    while (!limite.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QLatin1String("F_ProducaoAutomatizada"));
}

// The shared library as a host loads it.
class LoadedModuleTest : public test::PlantTest {};
KALDO_ON_BOTH_BACKENDS(LoadedModuleTest);

TEST_P(LoadedModuleTest, HostLoadsSynchronisesAndExits)
{
    db::TDatabase host(QStringLiteral("Host_Base"));
    host.attachHandle(db->handle());
    // The third value is n_value, which sets the order of the parameters expected from the status
    // text below.
    for (const auto &[n, v, p] : {std::tuple{"*BDE*USER NAME", "joao", 1}, std::tuple{"*BDE*LANGUAGE", "2", 2}}) {
        db::TQuery q(QStringLiteral("Host_Base"));
        q.setSQL(QStringLiteral("INSERT INTO kaldo.kaldo_session (name, c_value, n_value) VALUES (:n, :v, :p)"));
        q.paramByName("n").setAsString(QString::fromUtf8(n));
        q.paramByName("v").setAsString(QString::fromUtf8(v));
        q.paramByName("p").setAsFloat(p);
        q.execSQL();
    }

    void *module = dlopen(KALDO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(module) << dlerror();
    using DBSyncFn = void (*)(void *, kaldo_host_session *, void *);
    using LibExitFn = void (*)();
    using StatusFn = int (*)(char *, int);
    auto dbSync = reinterpret_cast<DBSyncFn>(dlsym(module, "DBSync"));
    auto libExit = reinterpret_cast<LibExitFn>(dlsym(module, "LibExit"));
    auto status = reinterpret_cast<StatusFn>(dlsym(module, "kaldo_module_status"));
    ASSERT_TRUE(dbSync && libExit && status && dlsym(module, "Ex_F_ProducaoAutomatizada"));
    // The mangled name is the kaldo::db::TDatabase constructor taking a QString: an internal
    // symbol, so the lookup must yield null.
    EXPECT_EQ(dlsym(module, "_ZN5kaldo2db9TDatabaseC1E7QString"), nullptr) << "only the exports are visible";

    auto statusText = [&] {
        char buffer[4096];
        // The text is read up to its terminating zero, so the module must write one within the
        // size passed.
        status(buffer, sizeof buffer);
        return QString::fromUtf8(buffer);
    };
    EXPECT_TRUE(statusText().contains(QStringLiteral("connected=0")));

    kaldo_host_session handle = db->handle();
    dbSync(nullptr, &handle, nullptr);
    const QString after = statusText();
    EXPECT_TRUE(after.contains(QStringLiteral("language=2\n"))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("attached=1\n")));
    // Matching the end of the text checks the order of the parameters and also that none follows
    // these two.
    EXPECT_TRUE(after.endsWith(QStringLiteral("param=USER NAME=joao\nparam=LANGUAGE=2\n"))) << after.toStdString();

    libExit();
    // The status function still answers after LibExit because the code stays mapped until dlclose;
    // past that point none of the fetched pointers may be called.
    EXPECT_TRUE(statusText().contains(QStringLiteral("loaded=0")));
    dlclose(module);

    // The host's session outlives the module, and the module took its rows.
    const auto rows = db->execute(QStringLiteral("select count(*) n from kaldo.kaldo_session"));
    EXPECT_EQ(rows.rows.at(0).at(0).toInt(), 0);
}

}  // namespace
