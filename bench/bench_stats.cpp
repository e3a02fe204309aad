// The production statistics on a plant that has packed for a year:
// 1,000,000 boxes (--boxes N) over the 365 days before today, on ten lines,
// loaded in bulk (one statement per table, on the server), with the
// rejections, device faults, standard-weight boxes and separation lots of a
// real plant. It times, as `kaldo stats` and the station's statistics
// window compute them (stats::computeReport, every statement on the
// server):
//   - yesterday's statistics for the plant and for one line;
//   - one separation lot's compliance;
//   - the plant over the last 7 and 30 days (the time grows with the
//     period asked, not with the table).
// Each figure is the median of 5 runs after one warm-up. SQLite always;
// PostgreSQL when KALDO_BENCH_PG names a maintenance database.
//
//   kaldo_bench_stats [--boxes N] [--only sqlite|postgresql] [--keep]
// (--keep leaves the SQLite file and the PostgreSQL database for a look
// at the plans.)
#include "bench_plant.h"

#include "db/database.h"
#include "db/formats.h"
#include "db/query.h"
#include "stats/statistics.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

using namespace kaldo;
using bench::falha;

namespace {

constexpr int kDias = 365;
constexpr int kLinhas = 10;
constexpr int kRepeticoes = 5;

// Box i of n (from 1): its day (0 = 365 days ago), the line 1 + i % 10, the
// message by i % 100 (4 % already used, 2 % no weight, 1 % underweight, 1 %
// label printer fault, the rest registered), a third of the registered
// boxes hamburger at its standard weight of 12 kg weighed 11.900 to 12.140,
// the others picanha of 15 to 25 kg, and every tenth box of line 3 in a
// separation lot of 50.
const char *const kSqlite = R"(
BEGIN;
CREATE TEMP TABLE n AS WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) SELECT i,
    CAST(julianday('now') - 2415018.5 AS INTEGER) - %2 + (i - 1) * %2 / %1 + ((i - 1) % (%1 / %2)) * 1.0 / (%1 / %2) AS quando
  FROM s;
INSERT INTO "kaldo_pcp.pre_etiqueta" (id_pre_etiqueta, sequencial_produto, id_linha_producao, id_lote_entrada,
       id_lote_separacao, peso_liquido, quantidade, data_criacao)
SELECT 10000000 + i, CASE WHEN i % 3 = 0 THEN 5 ELSE 1 END, 1 + i % %3, CASE WHEN i % 100 >= 8 THEN 10000000 + i END,
       CASE WHEN i % 10 = 2 THEN 30000000 + i / 500 END, CASE WHEN i % 3 = 0 THEN 12 ELSE 15 + i % 11 END, 10,
       quando FROM n;
INSERT INTO "kaldo_pcp.lote_entrada" (id_lote_entrada, numero_caixa, sequencial_produto, peso, peso_padrao_real,
       id_item_tabela_pcp, data_producao, quantidade)
SELECT 10000000 + i, 'B' || i, CASE WHEN i % 3 = 0 THEN 5 ELSE 1 END, CASE WHEN i % 3 = 0 THEN 12 ELSE 15 + i % 11 END,
       CASE WHEN i % 3 = 0 THEN 12 + ((i * 7919) % 241 - 100) / 1000.0 END, 1011, CAST(quando AS INTEGER), 10
  FROM n WHERE i % 100 >= 8;
INSERT INTO "kaldo_pcp.producao_automatica" (id_producao_automatica, id_linha_producao, id_pre_etiqueta,
       id_lote_entrada, data_criacao, mensagem_erro, origem_automatica)
SELECT 10000000 + i, 1 + i % %3, 10000000 + i, CASE WHEN i % 100 >= 8 THEN 10000000 + i END, quando,
       CASE WHEN i % 100 < 4 THEN 'ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)'
            WHEN i % 100 < 6 THEN 'ERROR_0002: Não leitura de peso na balança'
            WHEN i % 100 < 7 THEN 'ERROR_0008: Peso abaixo do permitido'
            WHEN i % 100 < 8 THEN 'ERROR_9992: Erro na impressão da etiqueta testeira'
            ELSE 'Gerado Lote Entrada' END, 1
  FROM n;
DROP TABLE n;
COMMIT;
ANALYZE;)";

const char *const kPostgres = R"(
BEGIN;
CREATE TEMP TABLE n AS SELECT i,
    (current_date - %2 + ((i - 1) * %2 / %1)::int)::timestamp
      + ((i - 1) % (%1 / %2)) * (interval '1 day' / (%1 / %2)) AS quando
  FROM generate_series(1, %1) i;
INSERT INTO kaldo_pcp.pre_etiqueta (id_pre_etiqueta, sequencial_produto, id_linha_producao, id_lote_entrada,
       id_lote_separacao, peso_liquido, quantidade, data_criacao)
SELECT 10000000 + i, CASE WHEN i % 3 = 0 THEN 5 ELSE 1 END, 1 + i % %3, CASE WHEN i % 100 >= 8 THEN 10000000 + i END,
       CASE WHEN i % 10 = 2 THEN 30000000 + i / 500 END, CASE WHEN i % 3 = 0 THEN 12 ELSE 15 + i % 11 END, 10,
       quando FROM n;
INSERT INTO kaldo_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, peso_padrao_real,
       id_item_tabela_pcp, data_producao, quantidade)
SELECT 10000000 + i, 'B' || i, CASE WHEN i % 3 = 0 THEN 5 ELSE 1 END, CASE WHEN i % 3 = 0 THEN 12 ELSE 15 + i % 11 END,
       CASE WHEN i % 3 = 0 THEN 12 + ((i * 7919::bigint) % 241 - 100) / 1000.0 END, 1011, date_trunc('day', quando), 10
  FROM n WHERE i % 100 >= 8;
INSERT INTO kaldo_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,
       id_lote_entrada, data_criacao, mensagem_erro, origem_automatica)
SELECT 10000000 + i, 1 + i % %3, 10000000 + i, CASE WHEN i % 100 >= 8 THEN 10000000 + i END, quando,
       CASE WHEN i % 100 < 4 THEN 'ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)'
            WHEN i % 100 < 6 THEN 'ERROR_0002: Não leitura de peso na balança'
            WHEN i % 100 < 7 THEN 'ERROR_0008: Peso abaixo do permitido'
            WHEN i % 100 < 8 THEN 'ERROR_9992: Erro na impressão da etiqueta testeira'
            ELSE 'Gerado Lote Entrada' END, 1
  FROM n;
DROP TABLE n;
COMMIT;
ANALYZE;)";

void carrega(const db::TDatabase &base, bool sqlite, int caixas)
{
    // %1 boxes, %2 days, %3 lines; a "%" before a space is the modulo.
    const QString sql = QString::fromUtf8(sqlite ? kSqlite : kPostgres).arg(caixas).arg(kDias).arg(kLinhas);
    const kaldo_host_session h = base.handle();
    if (sqlite) {
        char *erro = nullptr;
        if (sqlite3_exec(static_cast<sqlite3 *>(h.native), sql.toUtf8().constData(), nullptr, nullptr, &erro) != SQLITE_OK) {
            const QString m = QString::fromUtf8(erro ? erro : "?");
            sqlite3_free(erro);
            falha(QStringLiteral("loading the boxes: ") + m);
        }
        return;
    }
    PGresult *r = PQexec(static_cast<PGconn *>(h.native), sql.toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const QString m = QString::fromUtf8(PQresultErrorMessage(r));
    PQclear(r);
    if (!ok)
        falha(QStringLiteral("loading the boxes: ") + m);
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds of one report, median of kRepeticoes runs after a warm-up;
// *linhas: the boxes read it counted.
double mede(const QString &nome, const stats::Filter &filtro, const stats::Calendar &calendario, int64_t *lidas)
{
    std::vector<double> ms;
    for (int i = 0; i <= kRepeticoes; ++i) {
        QElapsedTimer t;
        t.start();
        const stats::Report r = stats::computeReport(nome, filtro, stats::Grouping::Line, calendario);
        const double d = double(t.nsecsElapsed()) / 1e6;
        if (i > 0)
            ms.push_back(d);
        *lidas = 0;
        for (const auto &l : r.lines)
            *lidas += l.read;
    }
    return mediana(ms);
}

void rodaBackend(const char *titulo, const QString &url, int caixas)
{
    std::printf("== %s, %d boxes over %d days on %d lines\n", titulo, caixas, kDias, kLinhas);
    std::fflush(stdout);
    bench::criaPlanta(url);
    auto sessao = db::openNativeSession({url, {}, {}, false});
    db::TDatabase base(QStringLiteral("Data_Base"));
    base.attachHandle(sessao->handle);
    const bool sqlite = url.startsWith(QLatin1String("sqlite:"));
    QElapsedTimer carga;
    carga.start();
    carrega(base, sqlite, caixas);
    std::printf("loaded in %.1f s\n", double(carga.elapsed()) / 1000.0);

    stats::Calendar calendario;
    calendario.shifts = stats::parseShifts(stats::kDefaultShifts);
    calendario.dayStart = stats::dayStartOf(base.databaseName(), std::nullopt, 1);
    db::TQuery q(base.databaseName());
    q.setSQL(QStringLiteral("SELECT TRUNC(SYSDATE) HOJE FROM DUAL"));
    q.openReadOnly();
    const db::TDateTime ontem = q.fieldByName(QStringLiteral("HOJE")).asDateTime() - 1;
    // A separation lot of yesterday: its boxes are line 3's.
    q.close();
    q.setSQL(QStringLiteral("SELECT MAX(ID_LOTE_SEPARACAO) LOTE FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA > 10000000"));
    q.openReadOnly();
    const int64_t lote = q.fieldByName(QStringLiteral("LOTE")).asInteger();

    struct Caso {
        const char *nome;
        stats::Filter filtro;
    };
    stats::Filter dia;
    dia.fromDay = dia.toDay = ontem;
    stats::Filter linha = dia;
    linha.line = 2;
    stats::Filter doLote = dia;
    doLote.lot = lote;
    stats::Filter semana = dia;
    semana.fromDay = ontem - 6;
    stats::Filter mes = dia;
    mes.fromDay = ontem - 29;
    const Caso casos[] = {{"plant, one day", dia},  {"one line, one day", linha}, {"one lot's compliance", doLote},
                          {"plant, 7 days", semana}, {"plant, 30 days", mes}};
    std::printf("%-24s %10s %12s\n", "statistics", "ms", "boxes read");
    for (const Caso &c : casos) {
        int64_t lidas = 0;
        const double ms = mede(base.databaseName(), c.filtro, calendario, &lidas);
        std::printf("%-24s %10.1f %12lld\n", c.nome, ms, static_cast<long long>(lidas));
    }
    if (qEnvironmentVariableIsSet("KALDO_BENCH_STATEMENTS")) {
        // Each statement of the week's report alone, to find the slow one.
        int n = 0;
        for (const QString &sql : stats::reportStatements(semana, stats::Grouping::Line, calendario)) {
            db::TQuery s(base.databaseName());
            s.setSQL(sql);
            const double d = calendario.dayStartFraction();
            s.paramByName(QStringLiteral("DE")).setValue(db::Variant::fromDate(std::floor(semana.fromDay) + d));
            s.paramByName(QStringLiteral("ATE")).setValue(db::Variant::fromDate(std::floor(semana.toDay) + 1 + d));
            QElapsedTimer t;
            t.start();
            s.openReadOnly();
            int linhas = 0;
            for (s.first(); !s.eof(); s.next())
                ++linhas;
            std::printf("statement %d: %.1f ms, %d rows\n%s\n", ++n, double(t.nsecsElapsed()) / 1e6, linhas, qPrintable(sql));
        }
    }
    base.detachHandle();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int caixas = 1000000;
    QString so;
    bool manter = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--boxes") && i + 1 < args.size())
            caixas = args[++i].toInt();
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            so = args[++i];
        else if (args[i] == QLatin1String("--keep"))
            manter = true;
        else {
            std::fprintf(stderr, "usage: kaldo_bench_stats [--boxes N] [--only sqlite|postgresql] [--keep]\n");
            return 2;
        }
    }
    if (caixas < kDias * 10) {
        std::fprintf(stderr, "kaldo_bench_stats: --boxes must be at least %d\n", kDias * 10);
        return 2;
    }
    try {
        bench::rodaNosBancos(QStringLiteral("kaldo_bench_stats"), so, manter,
                             [caixas](bool sqlite, const QString &url, const QString &) {
                                 rodaBackend(sqlite ? "SQLite" : "PostgreSQL", url, caixas);
                             });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaldo_bench_stats: %s\n", e.what());
        return 1;
    }
    return 0;
}
