// The scale's path through the station: the parser per string
// (processarString), the network framer per frame (geraStringLeitura), and
// the latency from a scale frame written on a pseudo-terminal to the weight
// text the reader thread sees in its mailbox.
//
//   build/bin/kaldo_bench_devices [--benchmark_repetitions=5]
//
// The latency case runs the station's serial scale as the station does: a
// QSerialPort with the scale's packet splitter (STX ... ETX) on an event
// loop of its own, feeding the window's mailboxes; this thread plays the
// reader thread, waiting on the mailboxes' signal. Counters: median_us and
// p99_us over every frame of the run.
#include "devices/balanca.h"
#include "devices/com_data_packet.h"
#include "production/mailbox.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace kaldo;

namespace {

// The demo plant's scale model: stability character "E" at 1, weight at 2,
// six digits, three decimals.
void demoLayout(devices::TBalanca &b)
{
    b.setPosicaoInicioPeso(2);
    b.setTamanhoPeso(6);
    b.setCasasDecimaisPeso(3);
    b.setUtilizaEstabilizacaoBalanca(1);
    b.setPosicaoCaracterEstabilizacao(1);
    b.setCaracterPesoEstavel(QStringLiteral("E"));
}

void BM_ProcessarString(benchmark::State &state)
{
    devices::TBalanca b;
    demoLayout(b);
    const QString textos[] = {QStringLiteral("E016750"), QStringLiteral("M016065"), QStringLiteral("E017200")};
    size_t i = 0;
    for (auto _ : state) {
        b.processarString(textos[i++ % 3]);
        benchmark::DoNotOptimize(b.Peso());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessarString);

// One network read of one frame (STX + 7 characters + ETX), as the demo's
// network scale sends it, framed with a frame length of 7.
void BM_GeraStringLeitura(benchmark::State &state)
{
    devices::TBalanca b;
    demoLayout(b);
    b.setTamanhoBuffer(7);
    b.setCaracterInicioString(2);
    const QString leitura = QStringLiteral("\x02" "E016750" "\x03");
    QString frame;
    for (auto _ : state) {
        frame = b.geraStringLeitura(leitura, frame);
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeraStringLeitura);

// The station's scale port on its own event loop.
class Estacao : public QThread {
public:
    Estacao(QString porta, production::TCaixasPostais &caixas) : porta_(std::move(porta)), caixas_(caixas) {}
    bool pronta() const { return pronta_.load(); }

protected:
    void run() override
    {
        QSerialPort porta;
        porta.setPortName(porta_);
        devices::TComDataPacket pacote;
        pacote.setComPort(&porta);
        pacote.setStartString(QStringLiteral("\x02"));
        pacote.setStopString(QStringLiteral("\x03"));
        QObject::connect(&pacote, &devices::TComDataPacket::packet, [this](const QString &p) { caixas_.DataPacketBalancaPacket(p); });
        if (!porta.open(QIODevice::ReadWrite)) {
            std::fprintf(stderr, "kaldo_bench_devices: cannot open %s\n", qPrintable(porta_));
            return;
        }
        pronta_ = true;
        exec();
    }

private:
    QString porta_;
    production::TCaixasPostais &caixas_;
    std::atomic<bool> pronta_{false};
};

void BM_LatenciaBalancaSerial(benchmark::State &state)
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    const QString nome = QString::fromLocal8Bit(::ttyname(slave));
    ::close(slave);

    production::TCaixasPostais caixas;
    Estacao estacao(nome, caixas);
    estacao.start();
    while (!estacao.pronta() && estacao.isRunning())
        QThread::msleep(5);
    if (!estacao.pronta()) {
        state.SkipWithError("the scale port could not be opened");
        ::close(master);
        return;
    }
    std::vector<double> amostras;
    int peso = 0;
    for (auto _ : state) {
        // A new weight each frame, so that each one is seen as new.
        const QByteArray corpo = "E" + QByteArray::number(100000 + (peso++ % 899999));
        const QByteArray frame = "\x02" + corpo + "\x03";
        const QString esperado = QString::fromLatin1(corpo);
        const uint64_t geracao = caixas.sinal.generation();
        const auto inicio = std::chrono::steady_clock::now();
        if (::write(master, frame.constData(), size_t(frame.size())) != frame.size()) {
            state.SkipWithError("write on the pseudo-terminal failed");
            break;
        }
        uint64_t vista = geracao;
        while (caixas.vRetornoComPortBalanca.read() != esperado
               && std::chrono::steady_clock::now() - inicio < std::chrono::seconds(5))
            vista = caixas.sinal.waitForWrite(vista, std::chrono::milliseconds(1000));
        const auto fim = std::chrono::steady_clock::now();
        if (caixas.vRetornoComPortBalanca.read() != esperado) {
            state.SkipWithError("a frame did not reach the mailbox within 5 s");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(fim - inicio).count();
        amostras.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    estacao.quit();
    estacao.wait();
    ::close(master);
    if (amostras.empty())
        return;
    std::sort(amostras.begin(), amostras.end());
    state.counters["median_us"] = amostras[amostras.size() / 2];
    state.counters["p99_us"] = amostras[std::min(amostras.size() - 1, amostras.size() * 99 / 100)];
}
BENCHMARK(BM_LatenciaBalancaSerial)->UseManualTime()->Iterations(2000);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
