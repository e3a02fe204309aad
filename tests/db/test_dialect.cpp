// The dialect adapter against its table of cases (dialect_cases.h).
#include "dialect_cases.h"

#include "db/dialect.h"

#include <gtest/gtest.h>

namespace kaldo::db {
namespace {

std::string str(const QString &s) { return s.toStdString(); }

void expectAdapted(const DialectCase &c, Dialect dialect, const QStringList &expected)
{
    const AdaptedSql adapted = adaptSql(c.oracle, dialect);
    ASSERT_EQ(adapted.statements.size(), size_t(expected.size()));
    for (size_t i = 0; i < adapted.statements.size(); ++i) {
        const BackendStatement &st = adapted.statements[i];
        EXPECT_EQ(str(st.sql), str(expected[qsizetype(i)])) << "statement " << i;

        QStringList params;
        for (qsizetype p = 0; p < st.params.size(); ++p)
            params << st.params[p] + QLatin1Char(':') + st.paramColumns.value(p);
        const QStringList expectedParams = i < c.params.size() ? c.params[i] : QStringList();
        EXPECT_EQ(str(params.join(u' ')), str(expectedParams.join(u' '))) << "statement " << i;
        EXPECT_EQ(st.paramColumns.size(), st.params.size());
        EXPECT_EQ(st.returnsRows, c.returnsRows) << "statement " << i;
    }
}

class DialectCaseTest : public ::testing::TestWithParam<DialectCase> {};

TEST_P(DialectCaseTest, PostgreSQL) { expectAdapted(GetParam(), Dialect::PostgreSQL, GetParam().postgres); }

TEST_P(DialectCaseTest, SQLite) { expectAdapted(GetParam(), Dialect::SQLite, GetParam().sqlite); }

INSTANTIATE_TEST_SUITE_P(Oracle, DialectCaseTest, ::testing::ValuesIn(dialectCases()),
                         [](const auto &info) { return std::string(info.param.label); });

class DialectFailureTest : public ::testing::TestWithParam<DialectFailure> {};

TEST_P(DialectFailureTest, NamesTheConstruct)
{
    const DialectFailure &f = GetParam();
    for (Dialect dialect : {Dialect::PostgreSQL, Dialect::SQLite}) {
        try {
            adaptSql(f.oracle, dialect);
            ADD_FAILURE() << "no error for: " << str(f.oracle);
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.message().startsWith(f.message)) << str(e.message());
            EXPECT_TRUE(e.message().endsWith(QLatin1String("in statement: ") + f.oracle.trimmed())) << str(e.message());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Oracle, DialectFailureTest, ::testing::ValuesIn(dialectFailures()),
                         [](const auto &info) { return std::string(info.param.label); });

// Statements built to nest deeper than any plant statement: refused with the
// limit named, before the adapter's recursion follows them.
// TRIM with LEADING, TRAILING, BOTH or FROM is PostgreSQL's own syntax too
// and passes as written; only the plain form takes numbers there.
TEST(DialectTrim, OnlyThePlainFormIsAdaptedOnPostgreSQL)
{
    const struct {
        const char *oracle;
        const char *postgres;
    } casos[] = {
        {"SELECT TRIM(LEADING '0' FROM X) FROM T", "select trim(leading '0' from x) from t"},
        {"SELECT TRIM(BOTH FROM (X)) FROM T", "select trim(both from (x)) from t"},
        {"SELECT TRIM(TRAILING FROM TRIM(X)) FROM T", "select trim(trailing from kaldo_compat.trim(x)) from t"},
        {"SELECT TRIM (X) FROM T", "select kaldo_compat.trim (x) from t"},
        {"SELECT TRIM(F(X, Y)) FROM T", "select kaldo_compat.trim(f(x, y)) from t"},
    };
    for (const auto &caso : casos)
        EXPECT_EQ(adaptSql(QString::fromUtf8(caso.oracle), Dialect::PostgreSQL).statements.front().sql,
                  QString::fromUtf8(caso.postgres))
            << caso.oracle;
}

TEST(DialectNesting, RefusedPastTheLimitWithoutExhaustingTheStack)
{
    const auto nested = [](const QString &open, const QString &inner, const QString &close, int levels) {
        return QStringLiteral("SELECT %1%2%3 X FROM DUAL").arg(open.repeated(levels), inner, close.repeated(levels));
    };
    const struct {
        const char *label;
        QString sql;
    } deep[] = {
        {"parentheses", nested("(", "1", ")", 14000)},
        {"NVL calls", nested("NVL(", "1", ", 2)", 7000)},
        {"CASE expressions", nested("CASE WHEN 1 = 1 THEN ", "1", " END", 7000)},
        {"unbalanced", nested("(", "1", "", 14000)},
        {"just past the limit", nested("(", "1", ")", 257)},
    };
    for (const auto &row : deep) {
        for (Dialect dialect : {Dialect::PostgreSQL, Dialect::SQLite}) {
            try {
                adaptSql(row.sql, dialect);
                ADD_FAILURE() << row.label << ": no error";
            } catch (const EDatabaseError &e) {
                EXPECT_TRUE(e.message().startsWith(QLatin1String("Statement nested deeper than 256 levels")))
                    << row.label << ": " << str(e.message().left(300));
            }
        }
    }
    // At the limit the statement is still adapted.
    for (const QString &sql : {nested("(", "1", ")", 256), nested("NVL(", "'a' || 1", ", 2)", 255)}) {
        EXPECT_NO_THROW(adaptSql(sql, Dialect::SQLite));
        EXPECT_NO_THROW(adaptSql(sql, Dialect::PostgreSQL));
    }
}

TEST(DialectParameterNames, InOrderOfFirstAppearanceAsWritten)
{
    const struct {
        QString sql;
        QStringList names;
    } rows[] = {
        {"select 1 from dual where :Nome = :b and :NOME = :1 and x = ':literal' -- :comment\n and y::int = 1",
         {"Nome", "b", "1"}},
        {" begin \n   kaldo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; ", {"id_layout_exp"}},
        {"begin x := 1; end;", {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(str(parameterNames(row.sql).join(u',')), str(row.names.join(u','))) << str(row.sql);
}

TEST(DialectColumnNames, UnquotedComeBackInUpperCaseAndRepeatsAreNumbered)
{
    const struct {
        QStringList backend;
        QStringList oracle;
    } rows[] = {
        {{"numero_caixa", "Data", "user", "count(*)"}, {"NUMERO_CAIXA", "Data", "USER", "COUNT(*)"}},
        {{"x1", "x1", "x1", "id", "ID", "x1_1"}, {"X1", "X1_1", "X1_2", "ID", "ID_1", "X1_1_1"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(str(oracleColumnNames(row.backend).join(u',')), str(row.oracle.join(u',')));
}

}  // namespace
}  // namespace kaldo::db
