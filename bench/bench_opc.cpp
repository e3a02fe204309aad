// The OPC client library against the controller simulator on loopback: one
// read cycle of the Asuan exchange (box flag + 32 data channels) in one
// request and item by item, one flag write, one box's whole handshake, and
// the CPU of an Asuan station waiting for a box (the library's side alone,
// and the whole station process). Needs node-opcua in the build tree
// (scripts/opcua-peer.sh build).
//
//   build/bin/kaldo_bench_opc
#include "support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

struct Line {
    int32_t connection = -1, group = -1, dsr = -1;
    std::vector<int32_t> cycle;   // box flag, then data channels 0..31
};

Line g_line;

void BM_ReadCycleOneRequest(benchmark::State &state)
{
    const opctest::Api &api = opctest::Api::get();
    std::vector<WTVariant> values(g_line.cycle.size());
    for (auto _ : state)
        if (api.ReadOPCItems(g_line.connection, g_line.group, static_cast<int32_t>(g_line.cycle.size()),
                             g_line.cycle.data(), values.data(), nullptr, nullptr, nullptr) != 0)
            state.SkipWithError(api.lastError().c_str());
}
BENCHMARK(BM_ReadCycleOneRequest)->Unit(benchmark::kMicrosecond);

void BM_ReadCycleItemByItem(benchmark::State &state)
{
    const opctest::Api &api = opctest::Api::get();
    WTVariant value;
    for (auto _ : state)
        for (int32_t item : g_line.cycle)
            if (api.ReadOPCItem(g_line.connection, g_line.group, item, &value, nullptr, nullptr) != 0)
                state.SkipWithError(api.lastError().c_str());
}
BENCHMARK(BM_ReadCycleItemByItem)->Unit(benchmark::kMicrosecond);

void BM_WriteReadyFlag(benchmark::State &state)
{
    const opctest::Api &api = opctest::Api::get();
    WTVariant one{};
    one.vt = WT_VT_BSTR;
    one.text[0] = '1';
    for (auto _ : state)
        if (api.WriteOPCItem(g_line.connection, g_line.group, g_line.dsr, &one, 0) != 0)
            state.SkipWithError(api.lastError().c_str());
}
BENCHMARK(BM_WriteReadyFlag)->Unit(benchmark::kMicrosecond);

// One box of the Asuan handshake as the station plays it against the
// simulator's controller (--boxes ... --repeat): ready flag up, look at the
// box flag every OPC_POLL_MS until it is raised, read the 32 channels in
// one request, both flags down. The simulator looks at the flags every
// 20 ms, which is most of the time per box.
constexpr int kIntervaloMs = 50;   // the station's default OPC_POLL_MS

void BM_HandshakePerBox(benchmark::State &state)
{
    const opctest::Api &api = opctest::Api::get();
    const int32_t flag = g_line.cycle[0];
    WTVariant one{}, zero{}, value{};
    one.vt = zero.vt = WT_VT_BSTR;
    one.text[0] = '1';
    zero.text[0] = '0';
    std::vector<WTVariant> values(32);
    const int intervalo = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (api.WriteOPCItem(g_line.connection, g_line.group, g_line.dsr, &one, 0) != 0)
            state.SkipWithError(api.lastError().c_str());
        for (;;) {
            if (api.ReadOPCItem(g_line.connection, g_line.group, flag, &value, nullptr, nullptr) != 0) {
                state.SkipWithError(api.lastError().c_str());
                break;
            }
            if (value.text[0] == '1')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalo));
        }
        if (api.ReadOPCItems(g_line.connection, g_line.group, 32, g_line.cycle.data() + 1, values.data(), nullptr,
                             nullptr, nullptr) != 0)
            state.SkipWithError(api.lastError().c_str());
        api.WriteOPCItem(g_line.connection, g_line.group, g_line.dsr, &zero, 0);
        api.WriteOPCItem(g_line.connection, g_line.group, flag, &zero, 0);
    }
}
BENCHMARK(BM_HandshakePerBox)->Arg(kIntervaloMs)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// An Asuan station waiting for a box: the box flag looked at every
// OPC_POLL_MS, nothing raised. CPU of this process (the look and the
// library's keeper thread) over the wall time, from getrusage.
void BM_IdleStationCpu(benchmark::State &state)
{
    const opctest::Api &api = opctest::Api::get();
    const int32_t flag = g_line.cycle[0];
    WTVariant zero{}, value{};
    zero.vt = WT_VT_BSTR;
    zero.text[0] = '0';
    api.WriteOPCItem(g_line.connection, g_line.group, g_line.dsr, &zero, 0);   // no box comes while not ready
    const auto intervalo = std::chrono::milliseconds(state.range(0));
    double cpu = 0, parede = 0;
    for (auto _ : state) {
        rusage antes{}, depois{};
        getrusage(RUSAGE_SELF, &antes);
        const auto inicio = std::chrono::steady_clock::now();
        const auto fim = inicio + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < fim) {
            api.ReadOPCItem(g_line.connection, g_line.group, flag, &value, nullptr, nullptr);
            std::this_thread::sleep_for(intervalo);
        }
        getrusage(RUSAGE_SELF, &depois);
        auto segundos = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        cpu += segundos(depois.ru_utime) - segundos(antes.ru_utime) + segundos(depois.ru_stime) - segundos(antes.ru_stime);
        parede += std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    }
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / parede;
}
BENCHMARK(BM_IdleStationCpu)->Arg(kIntervaloMs)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The whole station waiting for a box: `kaldo --headless --demo` on demo
// line 1 (Asuan) against a simulator on the demo's endpoint (port 9104),
// the real window offscreen and the real reader thread with its log. CPU of
// that process over 10 s once it waits, from /proc/PID/stat.
void BM_IdleStationProcess(benchmark::State &state)
{
    opctest::PlcServer demo;
    std::string log;
    if (!demo.start({}, 9104, &log)) {
        state.SkipWithError(("no simulator on the demo's port 9104: " + log).c_str());
        return;
    }
    char pasta[] = "/tmp/kaldo-bench-station.XXXXXX";
    if (mkdtemp(pasta) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string saida = std::string(pasta) + "/station.log";
    const std::string banco = std::string(pasta) + "/demo.db";
    double percentual = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("KALDO_DEMO_DB", banco.c_str(), 1);
            if (freopen(saida.c_str(), "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0)
                _exit(126);
            execl(KALDO_BIN, KALDO_BIN, "--headless", "--demo", "--line", "1", "--seconds", "60", "--station",
                  "ESTACAO-DEMO", static_cast<char *>(nullptr));
            _exit(127);
        }
        // Waiting for a box once its ready flag is up (its log goes to a
        // file, buffered).
        const opctest::Api &api = opctest::Api::get();
        const int32_t conexao = api.ConnectOPC("", demo.url().c_str(), -1);
        const int32_t grupo = api.AddOPCGroup(conexao, "", nullptr, nullptr);
        const int32_t pronto = api.AddOPCItem(conexao, grupo, "ns=1;s=Line1.DSR");
        bool esperando = false;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!esperando && pronto > 0 && std::chrono::steady_clock::now() < limite) {
            WTVariant v{};
            esperando = api.ReadOPCItem(conexao, grupo, pronto, &v, nullptr, nullptr) == 0 && v.text[0] == '1';
            if (!esperando)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        api.DisconnectOPC(conexao);
        auto ticks = [pid] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string linha;
            std::getline(stat, linha);
            std::istringstream campos(linha.substr(linha.rfind(')') + 2));
            std::string c;
            long long total = 0;
            for (int k = 3; k <= 15 && (campos >> c); ++k)
                if (k == 14 || k == 15)
                    total += std::stoll(c);
            return total;
        };
        if (!esperando) {
            std::ifstream in(saida);
            std::stringstream s;
            s << in.rdbuf();
            state.SkipWithError(("the station did not start waiting for a box; its output:\n" + s.str()).c_str());
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const long long antes = ticks();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            percentual = 100.0 * double(ticks() - antes) / double(sysconf(_SC_CLK_TCK)) / 10.0;
        }
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
    }
    state.counters["cpu_percent_of_a_core"] = percentual;
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
}
BENCHMARK(BM_IdleStationProcess)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (std::string why = opctest::PlcServer::skipReason(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    opctest::PlcServer server;
    std::string log;
    // The controller presents the same box again and again for the
    // handshake benchmark.
    char boxes[] = "/tmp/kaldo-bench-boxes.XXXXXX";
    const int fd = mkstemp(boxes);
    const std::string box = "0000010010000003001R1012%18800g\n";
    if (fd < 0 || write(fd, box.data(), box.size()) != static_cast<ssize_t>(box.size())) {
        std::fprintf(stderr, "the boxes file could not be written in /tmp\n");
        return 1;
    }
    close(fd);
    const bool started = server.start({"--boxes", boxes, "--repeat"}, 0, &log);
    unlink(boxes);
    if (!started) {
        std::fprintf(stderr, "the controller simulator did not start:\n%s\n", log.c_str());
        return 1;
    }
    const opctest::Api &api = opctest::Api::get();
    g_line.connection = api.ConnectOPC("", server.url().c_str(), -1);
    g_line.group = api.AddOPCGroup(g_line.connection, "", nullptr, nullptr);
    g_line.dsr = api.AddOPCItem(g_line.connection, g_line.group, "ns=1;s=Line1.DSR");
    g_line.cycle.push_back(api.AddOPCItem(g_line.connection, g_line.group, "ns=1;s=Line1.DTR"));
    for (int n = 0; n < 32; ++n)
        g_line.cycle.push_back(api.AddOPCItem(g_line.connection, g_line.group,
                                              ("ns=1;s=Line1.Data[" + std::to_string(n) + "]").c_str()));
    for (int32_t h : g_line.cycle)
        if (h < 0) {
            std::fprintf(stderr, "items not added: %s\n", api.lastError().c_str());
            return 1;
        }
    benchmark::RunSpecifiedBenchmarks();
    api.DisconnectOPC(g_line.connection);
    benchmark::Shutdown();
    return 0;
}
