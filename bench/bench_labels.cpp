// Rendering one label on the demo plant (SQLite), next to the data query of
// its layout alone, measured in the same run: the ratio is the layout
// engine's own overhead (placeholders or register fields, the outer query,
// parameter binding).
//
//   build/bin/kaldo_bench_labels [--benchmark_repetitions=5]
#include "db/dialect.h"
#include "db/formats.h"
#include "db/plant_schema.h"
#include "db/query.h"
#include "labels/layout_etiqueta.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace kaldo;

namespace {

// The demo plant in a file of its own, opened as the station's Data_Base.
struct DemoPlant {
    QString path = QDir::tempPath() + QStringLiteral("/kaldo-bench-%1.db").arg(getpid());
    std::unique_ptr<db::TDatabase> database;

    DemoPlant()
    {
        QFile::remove(path);
        database = std::make_unique<db::TDatabase>(QStringLiteral("Data_Base"));
        auto creator = db::openNativeSession({QStringLiteral("sqlite:") + path, QStringLiteral("bench"), {}, true});
        creator.reset();
        database->setParams({QStringLiteral("SERVER NAME=sqlite:") + path, QStringLiteral("USER NAME=bench")});
        database->open();
        db::PlantOptions options;
        options.demo = true;
        db::createPlant(*database, options);
    }
    ~DemoPlant()
    {
        database.reset();
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
    }
};

DemoPlant &plant()
{
    static DemoPlant p;
    return p;
}

labels::TEtiqueta demoJob(const QString &product)
{
    labels::TEtiqueta job;
    job.dataProducao = job.dataImpressa = db::nowLocal();
    job.qtdEtiquetas = 1;
    labels::AtribuiParametroPadrao(job, QStringLiteral("CODIGO_PRODUTO"), product);
    labels::AtribuiParametroPadrao(job, QStringLiteral("PESO_LIQUIDO"), QStringLiteral("18,45"));
    labels::AtribuiParametroPadrao(job, QStringLiteral("NUMERO_CAIXA"), QStringLiteral("00000001001"));
    return job;
}

QString layoutSql(double idLayout)
{
    db::TQuery q;
    q.setSQL(QStringLiteral("SELECT SQL FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :ID"));
    q.paramByName(QStringLiteral("ID")).setAsFloat(idLayout);
    q.open();
    return q.fieldByName(QStringLiteral("SQL")).asString();
}

// Average microseconds of the layout's data query alone, bound as the
// engine binds it.
double dataQueryMicros(const labels::TEtiqueta &job, const QString &sql, int rounds)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        db::TQuery q;
        q.setSQL(sql);
        labels::ParametrosLayout(job, q);
        q.open();
        benchmark::DoNotOptimize(q.recordCount());
    }
    return double(timer.nsecsElapsed()) / 1000.0 / rounds;
}

void reportAgainstQuery(benchmark::State &state, double labelMicros, double queryMicros)
{
    state.counters["label_us"] = labelMicros;
    state.counters["query_us"] = queryMicros;
    state.counters["engine_ratio"] = labelMicros / queryMicros;
}

void BM_TemplateLabel(benchmark::State &state)
{
    plant();
    const labels::TEtiqueta job = demoJob(QStringLiteral("1001"));
    const QString sql = layoutSql(1);
    qint64 sent = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        auto params = labels::ParametrosLayout(job, db::parameterNames(sql));
        labels::ImprimeEtiquetaZPL(*params, QString(), QString(), QStringLiteral("1"), 1,
                                   [&](const QString &text, const QString &) { sent += text.size(); },
                                   QStringLiteral("Data_Base"), /*registraUso=*/state.range(0) != 0);
    }
    const double labelMicros = double(timer.nsecsElapsed()) / 1000.0 / double(state.iterations());
    benchmark::DoNotOptimize(sent);
    reportAgainstQuery(state, labelMicros, dataQueryMicros(job, sql, int(state.iterations())));
}
// Argument 1: each label stamps the layout's use (one committed UPDATE, as
// the station does); 0: rendering alone.
BENCHMARK(BM_TemplateLabel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RegisterLabel(benchmark::State &state)
{
    plant();
    const labels::TEtiqueta job = demoJob(QStringLiteral("2001"));
    const QString sql = layoutSql(2);
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const labels::TEtiquetaRegistro label = labels::MontaEtiquetaRegistro(job, 2, sql, QStringLiteral("Data_Base"));
        benchmark::DoNotOptimize(label.linhas.size());
    }
    const double labelMicros = double(timer.nsecsElapsed()) / 1000.0 / double(state.iterations());
    reportAgainstQuery(state, labelMicros, dataQueryMicros(job, sql, int(state.iterations())));
}
BENCHMARK(BM_RegisterLabel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
