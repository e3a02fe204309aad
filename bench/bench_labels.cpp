// Rendering one label on the demo plant, next to the data query of its
// layout alone: interleaved with each label, that query prepared once and
// run bare through sqlite3 or libpq (bound as the engine binds it, every
// value read), and after the labels the same query through TQuery. label/bare is
// what the whole module adds (the layout's rows, placeholders or register
// fields, the outer query, the database layer); label/query what the engine
// adds on top of the database layer.
//
//   build/bin/kaldo_bench_labels [--benchmark_repetitions=5]      SQLite file
//   KALDO_BENCH_PG=postgresql://USER@HOST:PORT/EMPTYDB build/bin/kaldo_bench_labels
//                                      PostgreSQL: an empty database the bench fills
#include "db/dialect.h"
#include "db/formats.h"
#include "db/plant_schema.h"
#include "db/query.h"
#include "labels/layout_etiqueta.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

using namespace kaldo;

namespace {

// The demo plant in a file of its own (or in the PostgreSQL database that
// KALDO_BENCH_PG names), opened as the station's Data_Base.
struct DemoPlant {
    QString path = QDir::tempPath() + QStringLiteral("/kaldo-bench-%1.db").arg(getpid());
    QString pg = QString::fromUtf8(qgetenv("KALDO_BENCH_PG"));
    std::unique_ptr<db::TDatabase> database;

    DemoPlant()
    {
        database = std::make_unique<db::TDatabase>(QStringLiteral("Data_Base"));
        db::PlantOptions options;
        options.demo = true;
        if (pg.isEmpty()) {
            QFile::remove(path);
            auto creator = db::openNativeSession({QStringLiteral("sqlite:") + path, QStringLiteral("bench"), {}, true});
            creator.reset();
            database->setParams({QStringLiteral("SERVER NAME=sqlite:") + path, QStringLiteral("USER NAME=bench")});
        } else {
            database->setParams({QStringLiteral("SERVER NAME=") + pg});
            options.reset = true;
        }
        database->open();
        db::createPlant(*database, options);
    }
    ~DemoPlant()
    {
        database.reset();
        if (pg.isEmpty())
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
    job.dataProducao = job.dataImpressa = db::Variant::fromDate(db::nowLocal());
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

// The layout's data query as a program would run it without the module:
// its adapted text prepared once on the plant's connection, the job's
// values bound as the engine binds them (SQLite: numbers and dates as
// numbers, texts as texts; PostgreSQL: as texts the server casts, dates in
// ISO form), every value of every row read.
class BareDataQuery {
public:
    BareDataQuery(const labels::TEtiqueta &job, const QString &sql)
    {
        const db::Dialect dialect = plant().database->dialect();
        const db::AdaptedSql adapted = db::adaptSql(sql, dialect);
        const db::BackendStatement &st = adapted.statements.front();
        const QByteArray text = st.sql.toUtf8();
        if (dialect == db::Dialect::SQLite) {
            db_ = static_cast<sqlite3 *>(plant().database->handle().native);
            if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st_, nullptr) != SQLITE_OK)
                throw std::runtime_error(std::string("bare prepare of the layout's data query: ") + sqlite3_errmsg(db_));
        }
        db::TQuery bound;
        bound.setSQL(sql);
        labels::ParametrosLayout(job, bound);
        for (const QString &name : st.params)
            values_.push_back(bound.paramByName(name).value());
        if (dialect == db::Dialect::PostgreSQL) {
            // Dates and numbers typed, as the database layer ends up
            // preparing this statement (TO_CHAR of an untyped value is
            // ambiguous on the server).
            std::vector<Oid> types;
            for (const db::Variant &v : values_)
                types.push_back(v.type() == db::VarType::Date ? 1114 : v.isNumeric() ? 1700 : 0);
            pg_ = static_cast<PGconn *>(plant().database->handle().native);
            PGresult *r = PQprepare(pg_, "bench_layout_data", text.constData(), int(types.size()), types.data());
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok)
                throw std::runtime_error(std::string("bare prepare of the layout's data query: ") + PQerrorMessage(pg_));
        }
        for (const db::Variant &v : values_) {
            if (v.isNull() || (v.isText() && v.toString().isEmpty()))
                texts_.emplace_back();
            else if (v.type() == db::VarType::Date)
                texts_.push_back(db::fromTDateTime(v.toDouble()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8());
            else if (v.isNumeric())
                texts_.push_back(QByteArray::number(v.toDouble(), 'g', 17));
            else
                texts_.push_back(v.toString().toUtf8());
        }
    }
    ~BareDataQuery()
    {
        if (st_)
            sqlite3_finalize(st_);
        if (pg_)
            PQclear(PQexec(pg_, "DEALLOCATE bench_layout_data"));
    }
    BareDataQuery(const BareDataQuery &) = delete;
    BareDataQuery &operator=(const BareDataQuery &) = delete;

    void run()
    {
        const int rows = pg_ ? runPg() : runSqlite();
        if (rows == 0)
            throw std::runtime_error("the layout's data query found no row for the benchmark's job");
    }

private:
    int runSqlite()
    {
        for (size_t i = 0; i < values_.size(); ++i) {
            const db::Variant &v = values_[i];
            const int at = int(i) + 1;
            if (v.isNull() || (v.isText() && v.toString().isEmpty())) {
                sqlite3_bind_null(st_, at);
            } else if (v.isNumeric() || v.type() == db::VarType::Date) {
                sqlite3_bind_double(st_, at, v.toDouble());
            } else {
                const QByteArray t = v.toString().toUtf8();
                sqlite3_bind_text(st_, at, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
        int rows = 0;
        volatile double sum = 0;
        while (sqlite3_step(st_) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(st_); ++c) {
                const int type = sqlite3_column_type(st_, c);
                if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
                    sum = sum + sqlite3_column_double(st_, c);
                else if (type == SQLITE_TEXT)
                    sum = sum + sqlite3_column_bytes(st_, c) + *sqlite3_column_text(st_, c);
            }
        }
        sqlite3_reset(st_);
        return rows;
    }

    int runPg()
    {
        std::vector<const char *> p;
        for (const QByteArray &t : texts_)
            p.push_back(t.isNull() ? nullptr : t.constData());
        PGresult *r = PQexecPrepared(pg_, "bench_layout_data", int(p.size()), p.data(), nullptr, nullptr, 0);
        volatile double sum = 0;
        const int rows = PQntuples(r);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < PQnfields(r); ++c)
                sum = sum + PQgetlength(r, i, c) + *PQgetvalue(r, i, c);
        PQclear(r);
        return rows;
    }

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *st_ = nullptr;
    PGconn *pg_ = nullptr;
    std::vector<db::Variant> values_;
    std::vector<QByteArray> texts_;   // the values as PostgreSQL gets them
};

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Times render() and the bare data query in turns, one of each per
// iteration; reports their medians and ratios, and the data query through
// TQuery measured afterwards.
template <class Render>
void labelAgainstBare(benchmark::State &state, const labels::TEtiqueta &job, const QString &sql, Render render)
{
    BareDataQuery bare(job, sql);
    std::vector<double> label, direct;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        render();
        const auto t1 = Clock::now();
        bare.run();
        const auto t2 = Clock::now();
        label.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        direct.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    const double labelMicros = median(label), bareMicros = median(direct);
    const double queryMicros = dataQueryMicros(job, sql, int(std::min<size_t>(label.size(), 2000)));
    state.counters["label_us"] = labelMicros;
    state.counters["bare_us"] = bareMicros;
    state.counters["bare_ratio"] = labelMicros / bareMicros;
    state.counters["query_us"] = queryMicros;
    state.counters["engine_ratio"] = labelMicros / queryMicros;
}

void BM_TemplateLabel(benchmark::State &state)
{
    plant();
    const labels::TEtiqueta job = demoJob(QStringLiteral("1001"));
    const QString sql = layoutSql(1);
    qint64 sent = 0;
    labelAgainstBare(state, job, sql, [&] {
        auto params = labels::ParametrosLayout(job, db::parameterNames(sql));
        labels::ImprimeEtiquetaZPL(*params, QString(), QString(), QStringLiteral("1"), 1,
                                   [&](const QString &text, const QString &) { sent += text.size(); },
                                   QStringLiteral("Data_Base"), /*registraUso=*/state.range(0) != 0);
    });
    benchmark::DoNotOptimize(sent);
}
// Argument 1: each label stamps the layout's use (one committed UPDATE, as
// the station does); 0: rendering alone.
BENCHMARK(BM_TemplateLabel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RegisterLabel(benchmark::State &state)
{
    plant();
    const labels::TEtiqueta job = demoJob(QStringLiteral("2001"));
    const QString sql = layoutSql(2);
    labelAgainstBare(state, job, sql, [&] {
        const labels::TEtiquetaRegistro label = labels::MontaEtiquetaRegistro(job, 2, sql, QStringLiteral("Data_Base"));
        benchmark::DoNotOptimize(label.linhas.size());
    });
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
