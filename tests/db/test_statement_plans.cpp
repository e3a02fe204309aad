// The station's statements on a plant whose automation log, boxes and
// pre-labels hold 100,000 rows each: the grid and every lookup of the box
// cycle reach those tables through an index (the backend's own plan for the
// text the dialect adapter writes), so a refresh or a box costs the same on
// the first day and after a year.
#include "db/dialect.h"
#include "production/window_statements.h"
#include "stats/statistics.h"
#include "support/db_fixture.h"

#include <QRegularExpression>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace kaldo::test {
namespace {

constexpr int kLinhas = 100000;

// The tables that grow with every box.
const char *const kTabelasGrandes[] = {"producao_automatica", "lote_entrada", "pre_etiqueta"};

struct Instrucao {
    const char *nome;
    QString sql;
};

QString sqlDaJanela(const char *nome) { return production::Instrucao(QLatin1String(nome)); }

// What the station runs per box and per grid refresh.
std::vector<Instrucao> instrucoes()
{
    std::vector<Instrucao> out;
    for (const char *nome : {"MainTable", "Q_Parametros", "Q_LinhaProducao", "Q_DetalhesProduto", "Q_OrdemProducao",
                             "Q_Prioridade_OP", "Q_OrdemProducaoDefault", "Q_Tara", "Q_ValidarEtiqueta", "Q_DestinoOP",
                             "Q_LoteSeparacao", "Q_PreEtiquetaQtdAmostra", "Q_PreEtiqueta", "Q_BuscaOPAtiva",
                             "Q_AlteraPreEtiqueta", "MainTableDesde", "MainTableChaves", "MainTableContagem"})
        out.push_back({nome, sqlDaJanela(nome)});
    // The cycle's pre-label lookups, built at run time.
    out.push_back({"box already used",
                   QStringLiteral("select id_lote_entrada from kaldo_pcp.producao_automatica "
                                  "where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null")});
    out.push_back({"pre-label and line",
                   QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, "
                                  "l.codigo_empresa from kaldo_pcp.pre_Etiqueta pe "
                                  "join kaldo_pcp.linha_producao l on l.id_linha_producao = pe.id_linha_producao "
                                  "where pe.id_pre_etiqueta = :id_pre_etiqueta")});
    out.push_back({"pre-label by key",
                   QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra "
                                  "from kaldo_pcp.pre_Etiqueta pe where pe.id_pre_etiqueta = :id_pre_etiqueta")});
    // What an order item's boxes add up to (resolucao_ordem.cpp), at every
    // box of the item.
    out.push_back({"boxes of an order item",
                   QStringLiteral("SELECT COUNT(*) QUANTIDADE_PRODUZIDA\n"
                                  "  FROM KALDO_PCP.LOTE_ENTRADA LE\n"
                                  "  JOIN KALDO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = LE.SEQUENCIAL_PRODUTO\n"
                                  " WHERE LE.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP\n"
                                  "   AND P.CODIGO_PRODUTO = :CODIGO_PRODUTO\n"
                                  "   AND LE.PRODUCAO = 1")});
    out.push_back({"weight of an order item",
                   QStringLiteral("SELECT NVL(SUM(LE.PESO), 0) QUANTIDADE_PRODUZIDA\n"
                                  "  FROM KALDO_PCP.LOTE_ENTRADA LE\n"
                                  "  JOIN KALDO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = LE.SEQUENCIAL_PRODUTO\n"
                                  " WHERE LE.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP\n"
                                  "   AND P.CODIGO_PRODUTO = :CODIGO_PRODUTO\n"
                                  "   AND LE.PRODUCAO = 1")});
    out.push_back({"pre-label by reader key",
                   QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra "
                                  "from kaldo_pcp.pre_Etiqueta pe where pe.id_alfa = :vIdAlfanumerico")});
    return out;
}

class StatementPlans : public PlantTest {
protected:
    bool demo() const override { return true; }

    void SetUp() override
    {
        PlantTest::SetUp();
        // A year of boxes on earlier days, each with its pre-label and its
        // entry lot, half of them in separation lots of 20 boxes, loaded in
        // one statement per table.
        const kaldo_host_session h = db->handle();
        if (GetParam() == BackendKind::SQLite) {
            const char *sql = R"(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
INSERT INTO "kaldo_pcp.pre_etiqueta" (id_pre_etiqueta, sequencial_produto, id_linha_producao, id_tabela_pcp,
       id_lote_entrada, id_lote_separacao, id_alfa, peso_liquido, data_criacao)
SELECT 1000000 + i, 1, 1 + i % 4, 101 + i % 4, 1000000 + i, CASE WHEN i % 2 = 0 THEN 2000000 + i / 40 END,
       printf('A%07d', i), 10, 45000 - i % 365 - 0.5 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
INSERT INTO "kaldo_pcp.lote_entrada" (id_lote_entrada, numero_caixa, sequencial_produto, peso, id_tabela_pcp,
       id_item_tabela_pcp, data_producao, quantidade)
SELECT 1000000 + i, 'C' || i, 1, 10, 101 + i % 4, 1001 + i % 400, 45000 - i % 365, 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
INSERT INTO "kaldo_pcp.producao_automatica" (id_producao_automatica, id_linha_producao, id_pre_etiqueta,
       id_lote_entrada, data_criacao, mensagem_erro, origem_automatica)
SELECT 1000000 + i, 1 + i % 4, 1000000 + i, 1000000 + i, 45000 - i % 365 - 0.5, 'Gerado Lote Entrada', 1 FROM n;
COMMIT;
ANALYZE;)";
            char *err = nullptr;
            ASSERT_EQ(sqlite3_exec(static_cast<sqlite3 *>(h.native), QString::fromUtf8(sql).arg(kLinhas).toUtf8().constData(),
                                   nullptr, nullptr, &err),
                      SQLITE_OK)
                << (err ? err : "");
        } else {
            const char *sql = R"(
BEGIN;
INSERT INTO kaldo_pcp.pre_etiqueta (id_pre_etiqueta, sequencial_produto, id_linha_producao, id_tabela_pcp,
       id_lote_entrada, id_lote_separacao, id_alfa, peso_liquido, data_criacao)
SELECT 1000000 + i, 1, 1 + i % 4, 101 + i % 4, 1000000 + i, CASE WHEN i % 2 = 0 THEN 2000000 + i / 40 END,
       'A' || lpad(i::text, 7, '0'), 10,
       (current_date - 1 - i % 365)::timestamp + interval '12 hours' FROM generate_series(1, %1) i;
INSERT INTO kaldo_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, id_tabela_pcp,
       id_item_tabela_pcp, data_producao, quantidade)
SELECT 1000000 + i, 'C' || i, 1, 10, 101 + i % 4, 1001 + i % 400, (current_date - 1 - i % 365)::timestamp, 1
  FROM generate_series(1, %1) i;
INSERT INTO kaldo_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,
       id_lote_entrada, data_criacao, mensagem_erro, origem_automatica)
SELECT 1000000 + i, 1 + i % 4, 1000000 + i, 1000000 + i, (current_date - 1 - i % 365)::timestamp + interval '12 hours',
       'Gerado Lote Entrada', 1 FROM generate_series(1, %1) i;
COMMIT;
ANALYZE;)";
            PGresult *r = PQexec(static_cast<PGconn *>(h.native), QString::fromUtf8(sql).arg(kLinhas).toUtf8().constData());
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            const std::string msg = PQresultErrorMessage(r);
            PQclear(r);
            ASSERT_TRUE(ok) << msg;
        }
    }

    // The backend's plan of an adapted statement, one line per step.
    QStringList plano(const db::BackendStatement &st)
    {
        const kaldo_host_session h = db->handle();
        QStringList linhas;
        if (GetParam() == BackendKind::SQLite) {
            auto *s = static_cast<sqlite3 *>(h.native);
            sqlite3_stmt *p = nullptr;
            const QByteArray sql = ("EXPLAIN QUERY PLAN " + st.sql).toUtf8();
            if (sqlite3_prepare_v2(s, sql.constData(), -1, &p, nullptr) != SQLITE_OK) {
                ADD_FAILURE() << sqlite3_errmsg(s) << "\n" << st.sql.toStdString();
                return {};
            }
            while (sqlite3_step(p) == SQLITE_ROW)
                linhas << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(p, 3)));
            sqlite3_finalize(p);
            return linhas;
        }
        // The plan the server keeps for a prepared statement run many times
        // (its generic plan): the one the station's statements end up with.
        auto *c = static_cast<PGconn *>(h.native);
        const auto exec = [&](const QByteArray &sql) {
            PGresult *r = PQexec(c, sql.constData());
            if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
                ADD_FAILURE() << PQresultErrorMessage(r) << "\n" << sql.toStdString();
            for (int i = 0; i < PQntuples(r); ++i)
                linhas << QString::fromUtf8(PQgetvalue(r, i, 0));
            PQclear(r);
        };
        exec("SET plan_cache_mode = force_generic_plan");
        PGresult *prep = PQprepare(c, "plano", st.sql.toUtf8().constData(), int(st.params.size()), nullptr);
        const bool ok = PQresultStatus(prep) == PGRES_COMMAND_OK;
        if (!ok)
            ADD_FAILURE() << PQresultErrorMessage(prep) << "\n" << st.sql.toStdString();
        PQclear(prep);
        if (ok) {
            QStringList nulos;
            for (qsizetype i = 0; i < st.params.size(); ++i)
                nulos << QStringLiteral("NULL");
            exec(("EXPLAIN EXECUTE plano" + (nulos.isEmpty() ? QString() : "(" + nulos.join(',') + ")")).toUtf8());
            exec("DEALLOCATE plano");
        }
        linhas.removeAll(QString());
        exec("RESET plan_cache_mode");
        return linhas;
    }

    // Steps of the plan that read a whole big table (or all of an index
    // on it). SQLite names a table by its alias in the statement.
    QStringList leiturasCompletas(const db::BackendStatement &st, const QStringList &plano)
    {
        QStringList nomes;
        for (const char *t : kTabelasGrandes) {
            nomes << QStringLiteral("kaldo_pcp.") + QLatin1String(t) << QLatin1String(t);
            const QRegularExpression alias(QStringLiteral("\"?kaldo_pcp\\.%1\"?\\s+(?:as\\s+)?(\\w+)").arg(QLatin1String(t)),
                                           QRegularExpression::CaseInsensitiveOption);
            for (auto it = alias.globalMatch(st.sql); it.hasNext();)
                nomes << it.next().captured(1);
        }
        QStringList out;
        for (const QString &linha : plano) {
            for (const QString &nome : nomes) {
                const QRegularExpression completa(
                    GetParam() == BackendKind::SQLite
                        ? QStringLiteral("^SCAN %1( |$)").arg(QRegularExpression::escape(nome))
                        : QStringLiteral("Seq Scan on %1( |$)").arg(QRegularExpression::escape(nome)));
                if (completa.match(linha.trimmed()).hasMatch() || (GetParam() == BackendKind::PostgreSQL
                        && linha.contains(QStringLiteral("Seq Scan on ") + nome + QLatin1Char(' '))))
                    out << linha;
            }
        }
        out.removeDuplicates();
        return out;
    }
};
KALDO_ON_BOTH_BACKENDS(StatementPlans);

// The grid's refresh after a box reads the rows above a key through the
// automation log's primary key, not the whole day through the day's index:
// its cost is the rows added, whatever the size of the day.
TEST_P(StatementPlans, TheGridsRefreshAfterABoxReadsTheNewRowsByKey)
{
    for (const QString &sql : {sqlDaJanela("MainTableDesde"), sqlDaJanela("MainTableChaves")})
    for (const db::BackendStatement &st : db::adaptSql(sql, dialect()).statements) {
        const QStringList p = plano(st);
        const QString texto = p.join(QStringLiteral("\n  "));
        int dia = 0;
        for (qsizetype i = 0; i < p.size(); ++i) {
            if (!p[i].contains(QStringLiteral("ix_producao_automatica_dia"), Qt::CaseInsensitive))
                continue;
            ++dia;
            // The key bounds the index's range: SQLite's seek names it, the
            // server's index condition holds it.
            const QString condicao = GetParam() == BackendKind::SQLite ? p[i] : p.value(i + 1);
            static const QRegularExpression chave(QStringLiteral("(rowid|id_producao_automatica) ?> ?[?$]"));
            EXPECT_TRUE(chave.match(condicao).hasMatch())
                << "the day's index is read without the key:\n  " << texto.toStdString();
        }
        EXPECT_GT(dia, 0) << texto.toStdString();
        EXPECT_TRUE(leiturasCompletas(st, p).isEmpty()) << texto.toStdString();
    }
}

TEST_P(StatementPlans, TheGridAndTheBoxLookupsReachTheBigTablesThroughAnIndex)
{
    for (const Instrucao &i : instrucoes()) {
        const db::AdaptedSql adaptado = db::adaptSql(i.sql, dialect());
        for (const db::BackendStatement &st : adaptado.statements) {
            const QStringList p = plano(st);
            ASSERT_FALSE(p.isEmpty()) << i.nome;
            const QStringList completas = leiturasCompletas(st, p);
            EXPECT_TRUE(completas.isEmpty()) << i.nome << " reads a big table whole:\n  "
                                             << completas.join(QStringLiteral("\n  ")).toStdString()
                                             << "\nplan:\n  " << p.join(QStringLiteral("\n  ")).toStdString()
                                             << "\nstatement:\n" << st.sql.toStdString();
        }
    }
}

// The statistics of a day for the plant, for one line and for one lot
// reach the automation log through its date index (or the line's), so
// their time grows with the period asked, not with the table.
TEST_P(StatementPlans, TheStatisticsOfAPeriodReachTheBigTablesThroughAnIndex)
{
    stats::Calendar calendar;
    calendar.shifts = stats::parseShifts(stats::kDefaultShifts);
    calendar.dayStart = QStringLiteral("06:00");
    stats::Filter plant;
    stats::Filter line = plant;
    line.line = 2;
    stats::Filter lot = plant;
    lot.lot = 2000001;
    const std::pair<const char *, stats::Filter> cases[] = {{"plant", plant}, {"line", line}, {"lot", lot}};
    for (const auto &[what, filter] : cases) {
        for (stats::Grouping g : {stats::Grouping::Line, stats::Grouping::Shift}) {
            for (const QString &sql : stats::reportStatements(filter, g, calendar)) {
                for (const db::BackendStatement &st : db::adaptSql(sql, dialect()).statements) {
                    const QStringList p = plano(st);
                    ASSERT_FALSE(p.isEmpty()) << what;
                    const QStringList completas = leiturasCompletas(st, p);
                    EXPECT_TRUE(completas.isEmpty()) << what << " statistics read a big table whole:\n  "
                                                     << completas.join(QStringLiteral("\n  ")).toStdString()
                                                     << "\nplan:\n  " << p.join(QStringLiteral("\n  ")).toStdString()
                                                     << "\nstatement:\n" << st.sql.toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace kaldo::test
