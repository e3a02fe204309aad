// The window's mailboxes: whole-text exchanges under one lock, emptied by
// the reader, and a reader that sleeps until a write wakes it.
#include "production/mailbox.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace kaldo::production {
namespace {

using namespace std::chrono_literals;

// No time-out: only a write (or wake) can end the wait in a test.
constexpr auto kSemFim = TMailboxSignal::kSemLimite;

TEST(Mailbox, WriteReplacesTheWholeTextAndTakeEmptiesIt)
{
    TCaixasPostais caixas;
    TMailbox &m = caixas.vRetornoComPortLeitor;
    EXPECT_TRUE(m.isEmpty());
    m.write(QStringLiteral("primeiro texto"));
    m.write(QStringLiteral("2"));
    EXPECT_EQ(m.read(), QStringLiteral("2"));
    EXPECT_EQ(m.read(), QStringLiteral("2")) << "reading leaves the text";
    EXPECT_EQ(m.take(), QStringLiteral("2"));
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.take(), QString());
    m.write(QStringLiteral("x"));
    m.clear();
    EXPECT_TRUE(m.isEmpty());
}

TEST(Mailbox, EveryWriteOfAnyMailboxCountsOnTheSharedSignal)
{
    TCaixasPostais caixas;
    const uint64_t antes = caixas.sinal.generation();
    caixas.vRetornoComPortBalanca.write(QStringLiteral("a"));
    caixas.vRetornossServerAutomatizacao.write(QStringLiteral("b"));
    caixas.vRetornoComPortBalanca.clear();   // emptying is no news
    EXPECT_EQ(caixas.sinal.generation(), antes + 2);
}

TEST(Mailbox, AWaitingReaderWakesWhenAMailboxIsWritten)
{
    TCaixasPostais caixas;
    const uint64_t vista = caixas.sinal.generation();
    std::atomic<uint64_t> acordou{0};
    QString lido;
    std::thread leitor([&] {
        const uint64_t g = caixas.sinal.waitForWrite(vista, kSemFim);
        lido = caixas.vRetornossClientAutomatizacao.read();
        acordou.store(g);
    });
    caixas.vRetornossClientAutomatizacao.write(QStringLiteral("000012345000000067812 02 12345g"));
    leitor.join();   // returns only because of the write: the wait has no time-out
    EXPECT_EQ(acordou.load(), vista + 1);
    EXPECT_EQ(lido, QStringLiteral("000012345000000067812 02 12345g"));
}

TEST(Mailbox, WakeEndsAWaitWithoutAWrite)
{
    TCaixasPostais caixas;
    const uint64_t vista = caixas.sinal.generation();
    std::atomic<bool> entrou{false};
    uint64_t resultado = 99;
    std::thread leitor([&] {
        entrou.store(true);
        resultado = caixas.sinal.waitForWrite(vista, kSemFim);
    });
    while (!entrou.load())
        std::this_thread::yield();
    // A wake that comes before the reader sleeps must not be lost either:
    // keep waking until it has returned.
    std::atomic<bool> fim{false};
    std::thread despertador([&] {
        while (!fim.load()) {
            caixas.sinal.wake();
            std::this_thread::sleep_for(1ms);
        }
    });
    leitor.join();
    fim.store(true);
    despertador.join();
    EXPECT_EQ(resultado, vista) << "nothing was written";
}

TEST(Mailbox, AStopConditionAlreadyTrueEndsTheWaitWithoutAWakeOrWrite)
{
    // A terminate request made just before the reader starts waiting (its
    // wake() already gone) must still end the wait.
    TCaixasPostais caixas;
    const uint64_t vista = caixas.sinal.generation();
    std::atomic<bool> parar{true};
    EXPECT_EQ(caixas.sinal.waitForWrite(vista, kSemFim, [&] { return parar.load(); }), vista);
}

TEST(Mailbox, AWaitWithNoWriteEndsAtItsTimeOutWithTheSameGeneration)
{
    TCaixasPostais caixas;
    const uint64_t vista = caixas.sinal.generation();
    EXPECT_EQ(caixas.sinal.waitForWrite(vista, 1ms), vista);
}

TEST(Mailbox, TheReaderNeverSeesAPartlyWrittenText)
{
    TCaixasPostais caixas;
    const QString a(4096, QLatin1Char('A'));
    const QString b(2048, QLatin1Char('B'));
    std::atomic<bool> fim{false};
    std::thread escritor([&] {
        for (int i = 0; i < 20000; ++i)
            caixas.vRetornossClientBalanca.write(i % 2 ? a : b);
        fim.store(true);
    });
    int lidos = 0;
    do {   // at least once, also when the writer is done before the reader starts
        const QString t = caixas.vRetornossClientBalanca.read();
        ASSERT_TRUE(t.isEmpty() || t == a || t == b) << "a mixed text of " << t.size() << " characters";
        ++lidos;
    } while (!fim.load());
    escritor.join();
    EXPECT_GT(lidos, 0);
    EXPECT_EQ(caixas.vRetornossClientBalanca.read(), a);   // the last write (i = 19999)
}

struct CasoControle {
    const char *caixa;
    const char *controleAntes;
    bool novo;
    const char *controleDepois;
};

// A label read again while its box was handled is dropped; the same label
// read after the mark (the next cycle's start) is a reading of its own, and
// other labels keep their order.
TEST(Mailbox, OnlyTheRepeatsThatArrivedBeforeTheMarkAreRemoved)
{
    TMailboxSignal sinal;
    TFilaMensagens fila(sinal);
    fila.push(QStringLiteral("A"));
    fila.push(QStringLiteral("B"));
    fila.push(QStringLiteral("A"));
    const uint64_t marca = fila.marca();
    fila.push(QStringLiteral("A"));
    EXPECT_EQ(fila.removeIguaisAntesDe(QStringLiteral("A"), marca), 2);
    EXPECT_EQ(fila.pop(), QStringLiteral("B"));
    EXPECT_EQ(fila.pop(), QStringLiteral("A"));
    EXPECT_EQ(fila.pop(), std::nullopt);
}

TEST(Mailbox, ASocketTextIsTakenOnlyWhenItDiffersFromTheLastOneTaken)
{
    const CasoControle casos[] = {
        {"LEITURA 1", "", true, "LEITURA 1"},
        {"LEITURA 1", "LEITURA 1", false, "LEITURA 1"},
        {"LEITURA 2", "LEITURA 1", true, "LEITURA 2"},
        {"", "LEITURA 1", false, "LEITURA 1"},
        {"", "", false, ""},
    };
    for (const CasoControle &c : casos) {
        SCOPED_TRACE(std::string(c.caixa) + " / " + c.controleAntes);
        TCaixasPostais caixas;
        caixas.vRetornossServerAutomatizacao.write(QString::fromUtf8(c.caixa));
        caixas.vControleValor.write(QString::fromUtf8(c.controleAntes));
        const std::optional<QString> r = TomaSeNovo(caixas.vRetornossServerAutomatizacao, caixas.vControleValor);
        EXPECT_EQ(r.has_value(), c.novo);
        if (c.novo) {
            EXPECT_EQ(*r, QString::fromUtf8(c.caixa));
        }
        EXPECT_EQ(caixas.vControleValor.read(), QString::fromUtf8(c.controleDepois));
        EXPECT_EQ(caixas.vRetornossServerAutomatizacao.read(), QString::fromUtf8(c.caixa)) << "never emptied";
    }
}

}  // namespace
}  // namespace kaldo::production
