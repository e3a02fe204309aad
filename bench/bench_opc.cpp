// The OPC client library against the controller simulator on loopback: one
// read cycle of the Asuan exchange (box flag + 32 data channels) in one
// request and item by item, and one flag write. Needs node-opcua in the
// build tree (scripts/opcua-peer.sh build).
//
//   build/bin/kaldo_bench_opc
#include "support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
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
    if (!server.start({}, 0, &log)) {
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
