// The label preview drawing the demo plant's template labels (the box label,
// layout 1, and the rejected box's label, layout 4) at each resolution.
// The layouts are rendered once from a demo plant in a file of its own;
// each iteration draws one label from its ZPL text: parsing, text, the
// barcode by libzint, the image. Goal: under 20 ms per label at 8 dots per
// mm (docs/benchmarks.md).
//
//   build/bin/kaldo_bench_preview [--benchmark_repetitions=5]
#include "db/database.h"
#include "db/plant_schema.h"
#include "db/query.h"
#include "labels/label_preview.h"
#include "labels/layout_etiqueta.h"
#include "labels/zpl_preview.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <map>
#include <unistd.h>

using namespace kaldo;

namespace {

// The ZPL of the demo labels, by layout and resolution code.
std::map<std::pair<int, int>, QString> &demoLabels()
{
    static std::map<std::pair<int, int>, QString> labels = [] {
        std::map<std::pair<int, int>, QString> out;
        const QString path = QDir::tempPath() + QStringLiteral("/kaldo-bench-preview-%1.db").arg(getpid());
        QFile::remove(path);
        {
            auto creator = db::openNativeSession({QStringLiteral("sqlite:") + path, QStringLiteral("bench"), {}, true});
        }
        db::TDatabase database(QStringLiteral("Data_Base"));
        database.setParams({QStringLiteral("SERVER NAME=sqlite:") + path, QStringLiteral("USER NAME=bench")});
        database.open();
        db::PlantOptions options;
        options.demo = true;
        db::createPlant(database, options);
        database.execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                        "DATA_CRIACAO, MENSAGEM_ERRO, STRING_PLC) VALUES (900123, 1, SYSDATE, "
                                        "'ERROR_0005 Caixa já utilizada', 'CB1_Balanza = 0000000000000000000000 Peso = 12345g')"));
        for (const int layout : {1, 4})
            for (int res = 1; res <= 3; ++res) {
                labels::TEtiqueta job;
                labels::AtribuiParametroPadrao(job, QStringLiteral("CODIGO_PRODUTO"), QStringLiteral("1001"));
                labels::AtribuiParametroPadrao(job, QStringLiteral("PESO_LIQUIDO"), QStringLiteral("18,45"));
                labels::AtribuiParametroPadrao(job, QStringLiteral("NUMERO_CAIXA"),
                                               layout == 1 ? QStringLiteral("00000001001") : QStringLiteral("900123"));
                labels::AtribuiParametroPadrao(job, QStringLiteral("DATA_PRODUCAO"), QStringLiteral("17/12/2026"));
                out[{layout, res}] = labels::PreviewLayout(job, layout, QString::number(res), 0).textos.value(0);
            }
        database.close();
        QFile::remove(path);
        return out;
    }();
    return labels;
}

void BM_DemoLabel(benchmark::State &state)
{
    const int layout = int(state.range(0));
    const int res = int(state.range(1));
    const QString text = demoLabels().at({layout, res});
    const int dpmm = labels::zpl::dotsPerMmForResolution(res);
    size_t warnings = 0;
    for (auto _ : state) {
        std::vector<labels::zpl::Label> drawn = labels::zpl::render(text, dpmm);
        warnings += drawn.empty() ? 1 : drawn.front().warnings.size();
        benchmark::DoNotOptimize(drawn);
    }
    state.counters["warnings"] = double(warnings);
    state.SetLabel(QStringLiteral("layout %1, %2 dots/mm").arg(layout).arg(dpmm).toStdString());
}
BENCHMARK(BM_DemoLabel)
    ->ArgsProduct({{1, 4}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
