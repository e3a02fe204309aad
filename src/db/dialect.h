// Dialect adapter: rewrites the module's Oracle-form statements, token by
// token, into the text each backend runs. The Oracle text stays the contract
// with the plant database and its stored layouts.
#pragma once

#include "db/database_error.h"
#include "db/param_coercion.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kaldo::db {

enum class Dialect { SQLite, PostgreSQL };

// Schemas of the plant database; on SQLite, "schema.object" becomes the
// quoted single name "schema.object" in the main database.
const QStringList &plantSchemas();

struct BackendStatement {
    QString sql;             // backend text, placeholders $1..$n (PostgreSQL) or ?1..?n (SQLite)
    QStringList params;      // upper-cased parameter name of placeholder i+1
    // For each placeholder, the column it is compared with or assigned to
    // (lower case, without table or alias; empty when the context is not a
    // plain column). SQLite uses it to convert text in the module's formats.
    QStringList paramColumns;
    // For each placeholder, what the statement itself makes of it: Number
    // for an operand of "+", "-", "*" or "/" (Oracle converts a text there
    // to a number), Unknown elsewhere.
    std::vector<ExpectedKind> paramKinds;
    // PostgreSQL: for each placeholder, whether it is a TO_CHAR format
    // model, which the station checks with its own parser before the value
    // is sent (PostgreSQL's to_char prints what it does not know; Oracle
    // refuses the model). Empty when none is.
    std::vector<bool> modelParams;
    bool returnsRows = false;
    // qHash of sql, taken once when the statement is adapted, so that a
    // backend finds its prepared statement without hashing the whole text
    // at every run (0: not taken; see statementHash).
    size_t sqlHash = 0;
};

// The statement's hash as backends key their prepared statements: the one
// taken at adaptation, or taken now for a statement made by hand.
size_t statementHash(const BackendStatement &st);

struct AdaptedSql {
    // One statement, or the statements of a PL/SQL block in order (run in
    // one transaction).
    std::vector<BackendStatement> statements;
};

// Throws EDatabaseError naming the construct when the text uses something
// outside the supported list.
AdaptedSql adaptSql(const QString &oracleSql, Dialect dialect);

// Parameter names (":name") in order of first appearance, as written.
QStringList parameterNames(const QString &oracleSql);

// Result column names as the module sees them: a name without upper-case
// letters (unquoted in the statement) comes back in upper case; repeated
// names get "_" and a number.
QStringList oracleColumnNames(const QStringList &backendNames);

}  // namespace kaldo::db
