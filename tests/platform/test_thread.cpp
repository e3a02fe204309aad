// The module's threads: failures that end a thread are kept and logged, and
// the module's exit ends and joins every thread it started, also one that
// is waiting for the main thread.
#include "platform/exception.h"
#include "platform/log.h"
#include "platform/thread.h"

#include <QDir>
#include <QString>
#include <gtest/gtest.h>
#include <mutex>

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
