// The database layer against the bare C API, on the demo plant: each of the
// station's hot statements run through TQuery and, in the same loop, its
// adapted text prepared once and run through sqlite3/libpq directly; then
// the grid's refresh as the automation log grows.
//
//   kaldo_bench_db [calls [statement]]           SQLite (a file in WAL, FULL)
//   KALDO_BENCH_PG=postgresql://... kaldo_bench_db   also PostgreSQL: an empty
//                                                database the bench fills
//   KALDO_BENCH_SQLITE=0 ...                     PostgreSQL only
// Statement names or parts of them ("Q_Parametros", "insert,MainTable") run
// those alone and skip the
// grid's refresh: for a profiler (perf record -g) on one statement.
//
// Prints, per statement, the median of the module's calls and of the bare
// calls (microseconds) and their ratio; per log size, the grid's median.
#include "db/database.h"
#include "db/dialect.h"
#include "db/formats.h"
#include "db/plant_schema.h"
#include "db/query.h"
#include "production/window_statements.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

using namespace kaldo;
using Clock = std::chrono::steady_clock;

namespace {

QString sqlDaJanela(const char *nome) { return production::Instrucao(QLatin1String(nome)); }

double medianaUs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One statement with its values, run through the module and bare.
struct Caso {
    const char *nome;
    QString sql;
    std::function<db::NamedValues(int)> valores;
    bool consulta;
};

// The adapted text run straight through the C API, prepared once.
// A value as the bare call binds it: its text, and for a number or a date
// the number too (SQLite compares a text with a number column's value as
// text, so the bare call binds numbers as numbers, as the module does).
struct ValorBare {
    QByteArray texto;
    std::optional<double> numero;
    bool isNull() const { return texto.isNull() && !numero; }
};

class Bare {
public:
    virtual ~Bare() = default;
    virtual void roda(const std::vector<ValorBare> &valores) = 0;
};

class BareSqlite : public Bare {
public:
    BareSqlite(sqlite3 *db, const QString &sql) : db_(db)
    {
        const QByteArray t = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, t.constData(), int(t.size()), &st_, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "bare prepare: %s\n", sqlite3_errmsg(db_));
    }
    ~BareSqlite() override { sqlite3_finalize(st_); }
    void roda(const std::vector<ValorBare> &valores) override
    {
        for (size_t i = 0; i < valores.size(); ++i) {
            if (valores[i].isNull())
                sqlite3_bind_null(st_, int(i) + 1);
            else if (valores[i].numero)
                sqlite3_bind_double(st_, int(i) + 1, *valores[i].numero);
            else
                sqlite3_bind_text(st_, int(i) + 1, valores[i].texto.constData(), int(valores[i].texto.size()),
                                  SQLITE_TRANSIENT);
        }
        // Each value read as a program would: a number or the text's bytes.
        volatile double soma = 0;
        while (sqlite3_step(st_) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st_); ++c) {
                const int tipo = sqlite3_column_type(st_, c);
                if (tipo == SQLITE_INTEGER || tipo == SQLITE_FLOAT)
                    soma = soma + sqlite3_column_double(st_, c);
                else if (tipo == SQLITE_TEXT)
                    soma = soma + sqlite3_column_bytes(st_, c) + *sqlite3_column_text(st_, c);
            }
        }
        sqlite3_reset(st_);
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *st_ = nullptr;
};

class BarePg : public Bare {
public:
    BarePg(PGconn *c, const QString &sql, int n) : c_(c)
    {
        static int contador = 0;
        nome_ = "bench_" + QByteArray::number(++contador);
        PQclear(PQprepare(c_, nome_.constData(), sql.toUtf8().constData(), n, nullptr));
    }
    void roda(const std::vector<ValorBare> &valores) override
    {
        std::vector<const char *> p;
        for (const ValorBare &v : valores)
            p.push_back(v.isNull() ? nullptr : v.texto.constData());
        PGresult *r = PQexecPrepared(c_, nome_.constData(), int(p.size()), p.data(), nullptr, nullptr, 0);
        volatile double soma = 0;
        for (int i = 0; i < PQntuples(r); ++i)
            for (int c = 0; c < PQnfields(r); ++c)
                soma = soma + PQgetlength(r, i, c) + *PQgetvalue(r, i, c);
        PQclear(r);
    }

private:
    PGconn *c_;
    QByteArray nome_;
};

// The values as the bare call gets them: the texts the server or SQLite
// would get (numbers and dates as the adapter's backend text expects).
std::vector<ValorBare> textos(const db::NamedValues &valores, const db::BackendStatement &st, db::Dialect d)
{
    std::vector<ValorBare> out;
    for (const QString &nome : st.params) {
        for (const auto &[n, v] : valores) {
            if (n.compare(nome, Qt::CaseInsensitive) != 0)
                continue;
            if (v.isNull())
                out.emplace_back();
            else if (v.type() == db::VarType::Date)
                out.push_back({d == db::Dialect::SQLite ? QByteArray::number(v.toDouble(), 'g', 17)
                                                        : db::fromTDateTime(v.toDouble()).toString(Qt::ISODate).toUtf8(),
                               v.toDouble()});
            else if (v.isNumeric())
                out.push_back({QByteArray::number(v.toDouble(), 'g', 17), v.toDouble()});
            else
                out.push_back({v.toString().toUtf8(), std::nullopt});
        }
    }
    return out;
}

void comparaCasos(db::TDatabase &database, const std::vector<Caso> &casos, int chamadas, const QString &so)
{
    const db::Dialect dialeto = database.dialect();
    const kaldo_host_session h = database.handle();
    std::printf("%-28s %12s %12s %8s\n", "statement", "module us", "bare us", "ratio");
    for (const Caso &c : casos) {
        if (!so.isEmpty()) {
            const QStringList partes = so.split(QLatin1Char(','));
            if (std::none_of(partes.begin(), partes.end(),
                             [&](const QString &p) { return QLatin1String(c.nome).contains(p, Qt::CaseInsensitive); }))
                continue;
        }
        const db::AdaptedSql adaptado = db::adaptSql(c.sql, dialeto);
        const db::BackendStatement &st = adaptado.statements.front();
        std::unique_ptr<Bare> bare;
        if (dialeto == db::Dialect::SQLite)
            bare = std::make_unique<BareSqlite>(static_cast<sqlite3 *>(h.native), st.sql);
        else
            bare = std::make_unique<BarePg>(static_cast<PGconn *>(h.native), st.sql, int(st.params.size()));
        std::vector<double> modulo, direto;
        db::TQuery q(database.databaseName());
        q.setSQL(c.sql);
        for (int i = 0; i < chamadas; ++i) {
            const db::NamedValues v = c.valores(2 * i);
            auto t0 = Clock::now();
            for (const auto &[n, valor] : v)
                q.paramByName(n).setValue(valor);
            if (c.consulta)
                q.open();
            else
                q.execSQL();
            auto t1 = Clock::now();
            const std::vector<ValorBare> tx = textos(c.valores(2 * i + 1), st, dialeto);
            auto t2 = Clock::now();
            bare->roda(tx);
            auto t3 = Clock::now();
            modulo.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            direto.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
        }
        const double m = medianaUs(modulo), b = medianaUs(direto);
        std::printf("%-28s %12.1f %12.1f %8.2f\n", c.nome, m, b, b > 0 ? m / b : 0);
    }
}

void gradeCrescente(db::TDatabase &database)
{
    std::printf("%-28s %12s\n", "grid refresh, log rows", "module us");
    db::TQuery grade(database.databaseName());
    grade.setSQL(sqlDaJanela("MainTable"));
    const double hoje = std::floor(db::nowLocal());
    int feitas = 0;
    for (int alvo : {1000, 10000, 100000}) {
        // Older days fill the log; today keeps the rows the grid shows.
        {
            db::TTransacao t(database);
            db::TQuery ins(database.databaseName());
            ins.setSQL(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, DATA_CRIACAO, "
                                      "MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (:ID, :D, 'ERROR_0002', 1)"));
            for (; feitas < alvo; ++feitas) {
                ins.paramByName(QStringLiteral("ID")).setAsFloat(1000000 + feitas);
                ins.paramByName(QStringLiteral("D")).setAsDateTime(hoje - 1 - feitas % 365);
                ins.execSQL();
            }
            t.Commit();
        }
        std::vector<double> tempos;
        for (int i = 0; i < 50; ++i) {
            auto t0 = Clock::now();
            grade.close();
            grade.paramByName(QStringLiteral("DATA_CRIACAO")).setAsDateTime(hoje);
            grade.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(0);
            grade.open();
            tempos.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        std::printf("%-28d %12.1f\n", alvo, medianaUs(tempos));
    }
}

void roda(db::TDatabase &database, int chamadas, const QString &so)
{
    db::PlantOptions opcoes;
    opcoes.demo = true;
    opcoes.reset = true;
    db::createPlant(database, opcoes);
    const double hoje = std::floor(db::nowLocal());
    const std::vector<Caso> casos = {
        {"SQ_NUMERO_CAIXA.NEXTVAL", QStringLiteral("SELECT KALDO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL"),
         [](int) { return db::NamedValues{}; }, true},
        {"insert producao_automatica", sqlDaJanela("Q_InsereProducao_Automatica"),
         [](int i) {
             return db::NamedValues{{QStringLiteral("ID_PRODUCAO_AUTOMATICA"), db::Variant(QString::number(500000 + i))},
                                    {QStringLiteral("ID_LINHA_PRODUCAO"), db::Variant(QStringLiteral("1"))},
                                    {QStringLiteral("ID_PRE_ETIQUETA"), db::Variant::null()},
                                    {QStringLiteral("ID_LOTE_ENTRADA"), db::Variant::null()},
                                    {QStringLiteral("DATA_PRODUCAO"), db::Variant(QStringLiteral("15/03/2024"))},
                                    {QStringLiteral("STRING_PLC"), db::Variant(QStringLiteral("000012345000000012312 03 12345g"))},
                                    {QStringLiteral("MENSAGEM_ERRO"), db::Variant(QStringLiteral("ERROR_0002: Não leitura de peso na balança"))},
                                    {QStringLiteral("ID_TABELA_PCP"), db::Variant::null()}};
         },
         false},
        {"Q_Parametros", sqlDaJanela("Q_Parametros"),
         [](int) { return db::NamedValues{{QStringLiteral("CODIGO_EMPRESA"), db::Variant(1.0)}}; }, true},
        {"MainTable", sqlDaJanela("MainTable"),
         [hoje](int) {
             return db::NamedValues{{QStringLiteral("DATA_CRIACAO"), db::Variant::fromDate(hoje)},
                                    {QStringLiteral("ID_LINHA_PRODUCAO"), db::Variant(0.0)}};
         },
         true},
    };
    comparaCasos(database, casos, chamadas, so);
    if (so.isEmpty())
        gradeCrescente(database);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int chamadas = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
    const QString so = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    const QString arquivo = QDir::tempPath() + QStringLiteral("/kaldo-bench-db-%1.db").arg(getpid());
    if (qgetenv("KALDO_BENCH_SQLITE") != "0") {
        std::printf("== SQLite (WAL, synchronous=FULL): %s\n", qPrintable(arquivo));
        db::openNativeSession({QStringLiteral("sqlite:") + arquivo, QStringLiteral("bench"), {}, true}).reset();
        db::TDatabase database(QStringLiteral("Data_Base"));
        database.setParams({QStringLiteral("SERVER NAME=sqlite:") + arquivo, QStringLiteral("USER NAME=bench")});
        database.open();
        roda(database, chamadas, so);
    }
    for (const char *s : {"", "-wal", "-shm"})
        QFile::remove(arquivo + QLatin1String(s));

    if (const QByteArray pg = qgetenv("KALDO_BENCH_PG"); !pg.isEmpty()) {
        std::printf("== PostgreSQL\n");
        db::TDatabase database(QStringLiteral("Data_Base"));
        database.setParams({QStringLiteral("SERVER NAME=") + QString::fromUtf8(pg)});
        database.open();
        roda(database, chamadas, so);
    }
    return 0;
}
