/*
 * Ties what labels keep of a layout to the connection session and layout generation it was read
 * under, and turns an unreadable or empty generation table into an error that says what to run.
 */
#include "labels/layout_guardado.h"

#include "db/database.h"

namespace kaldo::labels {

namespace {

const QString kSqlGeracao = QStringLiteral("SELECT GERACAO FROM KALDO_VEN.LAYOUT_EXP_GERACAO");

// A plant created before the generation existed: the message says what
// its administrator runs.
bool faltaAGeracao(const db::EDatabaseError &e)
{
    // Matched without regard to case because PostgreSQL folds unquoted names to lower case.
    return e.message().contains(QLatin1String("layout_exp_geracao"), Qt::CaseInsensitive);
}

}  // namespace

TOrigemLayout origemDoLayout(const QString &baseDados, double idLayout, const QString &parte)
{
    const db::TDatabase *db = db::TDatabase::findByName(baseDados);
    // Session 0 lets a key be formed while no connection has this name.
    return {baseDados, db ? db->sessionGeneration() : 0, idLayout, parte};
}

int64_t abreComGeracao(db::TQuery &consulta)
{
    db::TQuery geracao(consulta.databaseName());
    geracao.setSQL(kSqlGeracao);
    try {
        // The generation goes first: if an edit raises 7 to 8 between the reads, new data is filed
        // under 7 and merely read again, whereas the reverse order could keep old data under 8.
        db::TQuery::openReadOnlyTogether({&geracao, &consulta});
    } catch (const db::EDatabaseError &e) {
        // Errors of consulta itself reach the caller unchanged.
        if (!faltaAGeracao(e))
            throw;
        throw db::EDatabaseError(QStringLiteral("The layout generation KALDO_VEN.LAYOUT_EXP_GERACAO cannot be read (%1): "
                                                "this plant was created before it; create it and its triggers as "
                                                "docs/database.md says (\"The layout generation\").")
                                     .arg(e.message()));
    }
    if (geracao.isEmpty())
        throw db::EDatabaseError(QStringLiteral("KALDO_VEN.LAYOUT_EXP_GERACAO has no row: insert its one row "
                                                "(INSERT INTO KALDO_VEN.LAYOUT_EXP_GERACAO (GERACAO) VALUES (1)); "
                                                "labels cannot tell an edited layout without it."));
    // consulta stays open for the caller to read its rows.
    return geracao.fields(0).asLargeInt();
}

}  // namespace kaldo::labels
