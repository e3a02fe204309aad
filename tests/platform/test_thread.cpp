// The module's threads: failures that end a thread are kept and logged, and
// the module's exit ends and joins every thread it started, also one that
// is waiting for the main thread.
#include "platform/exception.h"
#include "platform/log.h"
#include "platform/thread.h"
#include "platform/thread_eventos.h"

#include <QDir>
#include <QString>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

namespace kaldo::platform {
namespace {

class Falha : public TThread {
public:
    QString NomeThread() const override { return QStringLiteral("falha de teste"); }

protected:
    void Execute() override { throw kaldo::Exception(QStringLiteral("o passo 3 falhou")); }
};

class Interrompida : public TThread {
protected:
    void Execute() override { throw EAbort(); }
};

// Runs until asked to end, handing work to the main thread all the while.
class Ocupada : public TThread {
public:
    std::atomic<int> passagens{0};

protected:
    void Execute() override
    {
        while (!Terminated()) {
            Synchronize([this] { ++passagens; });
        }
    }
};

// The threads of the process, read from the system.
int threadsDoProcesso()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

struct LogCapturado {
    LogCapturado()
    {
        setLogSink([this](const QString &l) {
            std::lock_guard lock(mutex);
            linhas << l;
        });
    }
    ~LogCapturado() { setLogSink({}); }
    QString texto()
    {
        std::lock_guard lock(mutex);
        return linhas.join(QLatin1Char('\n'));
    }
    std::mutex mutex;
    QStringList linhas;
};

TEST(Thread, AFailureThatEndsAThreadIsKeptAndLoggedWithTheThreadsName)
{
    LogCapturado log;
    auto t = std::make_shared<Falha>();
    t->Start();
    TThread::WaitWhile([&] { return !t->Finished(); });
    ASSERT_TRUE(t->FatalException());
    EXPECT_EQ(t->FatalMessage(), QStringLiteral("o passo 3 falhou"));
    EXPECT_TRUE(log.texto().contains(QStringLiteral("falha de teste: terminou com erro: o passo 3 falhou")))
        << log.texto().toStdString();

    // A deliberate silent stop is no failure.
    auto abortada = std::make_shared<Interrompida>();
    abortada->Start();
    TThread::WaitWhile([&] { return !abortada->Finished(); });
    EXPECT_FALSE(abortada->FatalException());
    TThread::EncerraTodas();
}

TEST(Thread, EncerraTodasEndsAndJoinsEveryThreadAlsoOnesWaitingForTheMainThread)
{
    TThread::EncerraTodas();
    const int antes = threadsDoProcesso();
    std::vector<std::weak_ptr<Ocupada>> lancadas;
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_shared<Ocupada>();
        t->Start();
        lancadas.push_back(t);   // nobody keeps them: they free themselves
    }
    EXPECT_EQ(TThread::ThreadsRegistradas(), 3);
    // The main thread is busy here: the threads wait in their hand-over.
    TThread::EncerraTodas();
    EXPECT_EQ(TThread::ThreadsRegistradas(), 0);
    EXPECT_EQ(threadsDoProcesso(), antes) << "a thread of the module outlived its exit";
    for (const auto &w : lancadas)
        EXPECT_TRUE(w.expired()) << "a thread object was not freed";
}

}  // namespace
}  // namespace kaldo::platform

namespace kaldo::platform {
namespace {

// A thread with its own event loop: work handed to it runs there, with its
// failure thrown again to the caller; a timer of one of its objects fires
// while the main thread serves no event; its objects end on it with it.
TEST(ThreadEventos, RunsHandedWorkOnItsThreadAndEndsItsObjectsThere)
{
    std::optional<TThreadEventos> eventos(std::in_place, QStringLiteral("dispositivos de teste"));
    QObject *casa = eventos->casa();
    QThread *ondeRodou = nullptr;
    ASSERT_TRUE(TThread::Executa(casa, [&] { ondeRodou = QThread::currentThread(); }));
    EXPECT_NE(ondeRodou, QThread::currentThread());
    EXPECT_EQ(ondeRodou, casa->thread());
    EXPECT_THROW(TThread::Executa(casa, [] { throw kaldo::Exception(QStringLiteral("porta não abriu")); }), kaldo::Exception);

    // A timer made on the thread fires there while this thread only sleeps.
    std::atomic<int> disparos{0};
    std::atomic<QThread *> ondeFechou{nullptr};
    TThread::Executa(casa, [&] {
        auto *timer = new QTimer(casa);
        QObject::connect(timer, &QTimer::timeout, timer, [&] { ++disparos; });
        QObject::connect(timer, &QObject::destroyed, [&] { ondeFechou = QThread::currentThread(); });
        timer->start(10);
    });
    for (int i = 0; i < 200 && disparos.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(disparos.load(), 3);

    eventos.reset();
    EXPECT_EQ(ondeFechou.load(), ondeRodou) << "the thread's objects are deleted on it";
}

}  // namespace
}  // namespace kaldo::platform
