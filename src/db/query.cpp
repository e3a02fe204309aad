#include "db/query.h"

#include "db/dialect.h"

namespace kaldo::db {

TQuery::TQuery(QString databaseName) : databaseName_(std::move(databaseName)), databaseKey_(databaseName_.toUpper()) {}

TQuery::~TQuery()
{
    close();
}

void TQuery::copyFrom(const TQuery &other)
{
    close();
    setDatabaseName(other.databaseName_);
    setSQL(other.sql_);
}

void TQuery::setDatabaseName(const QString &name)
{
    close();
    databaseName_ = name;
    databaseKey_ = name.toUpper();
}

QString TQuery::text() const
{
    // Equal at once while sql_ still shares the lines the text was made
    // from; a list edited in place has detached and compares by content.
    if (sql_ != textFor_ || text_.isNull()) {
        text_ = sql_.join(QLatin1Char('\n'));
        textFor_ = sql_;
    }
    return text_;
}

void TQuery::setSQL(const QString &text)
{
    setSQL(text.split(QLatin1Char('\n')));
    // The lines joined again give this very text.
    text_ = text;
    textFor_ = sql_;
}

void TQuery::setSQL(const QStringList &lines)
{
    close();
    sql_ = lines;
}

void TQuery::addSQL(const QString &line)
{
    close();
    sql_ << line;
}

void TQuery::syncParams()
{
    const QString t = text();
    if (paramsRead_ && (t.constData() == paramsFor_.constData() || t == paramsFor_))
        return;
    std::vector<TParam> fresh;
    for (const QString &name : parameterNames(t)) {
        TParam p(name);
        // Values already assigned survive a change of text, as a data set's do.
        for (const TParam &old : params_) {
            if (old.name().compare(name, Qt::CaseInsensitive) == 0) {
                p.setValue(old.value());
                break;
            }
        }
        fresh.push_back(p);
    }
    params_ = std::move(fresh);
    paramsFor_ = t;
    paramsRead_ = true;
}

std::vector<TParam> &TQuery::params()
{
    syncParams();
    return params_;
}

int TQuery::paramCount()
{
    syncParams();
    return int(params_.size());
}

TParam &TQuery::paramByName(const QString &name)
{
    syncParams();
    const QString bare = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (TParam &p : params_) {
        if (p.name().compare(bare, Qt::CaseInsensitive) == 0)
            return p;
    }
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(bare));
}

TDatabase &TQuery::database() const
{
    TDatabase *db = TDatabase::findByKey(databaseKey_);
    if (!db)
        throw EDatabaseError(QStringLiteral("Database name '%1' is unknown: no connection of that name exists")
                                 .arg(databaseName_));
    return *db;
}

NamedValues TQuery::boundValues() const
{
    NamedValues values;
    for (const TParam &p : params_)
        values.emplace_back(p.name(), p.value());
    return values;
}

TDatabase &TQuery::prepareRun()
{
    close();
    syncParams();
    TDatabase &db = database();
    const QString t = text();
    if (adapted_.adapted && t.constData() != adaptedFor_.constData() && t != adaptedFor_)
        adapted_ = {};
    adaptedFor_ = t;
    return db;
}

void TQuery::run(bool expectRows, bool readOnly)
{
    TDatabase &db = prepareRun();
    takeResult(db.run(adaptedFor_, boundValues(), readOnly, &adapted_), db, expectRows);
}

void TQuery::takeResult(StatementResult &&r, TDatabase &db, bool expectRows)
{
    rowsAffected_ = r.rowsAffected;
    if (expectRows) {
        if (!r.returnsRows)
            throw EDatabaseError(QStringLiteral("The statement returns no rows: use ExecSQL for it"));
        // The same statement gives the same columns: named once.
        if (r.columns != rawColumns_) {
            rawColumns_ = r.columns;
            oracleColumns_ = r.oracleColumns.size() == r.columns.size() ? r.oracleColumns : oracleColumnNames(r.columns);
        }
        columns_ = oracleColumns_;
        rows_ = std::move(r.rows);
        cursor_ = 0;
        active_ = true;
        registeredWith_ = &db;
        db.registerQuery(this);
    }
}

void TQuery::openReadOnlyTogether(std::initializer_list<TQuery *> queries)
{
    std::vector<TDatabase::ReadOnlyRun> runs;
    TDatabase *db = nullptr;
    for (TQuery *q : queries) {
        TDatabase &d = q->prepareRun();
        if (db && db != &d)
            throw EDatabaseError(QStringLiteral("Queries opened together must share one connection: '%1' is not '%2'")
                                     .arg(q->databaseName_, (*queries.begin())->databaseName_));
        db = &d;
        runs.push_back({q->adaptedFor_, q->boundValues(), &q->adapted_});
    }
    if (!db)
        return;
    std::vector<StatementResult> results = db->runReadOnlyTogether(runs);
    size_t i = 0;
    for (TQuery *q : queries)
        q->takeResult(std::move(results[i++]), *db, true);
}

void TQuery::open()
{
    run(true);
}

void TQuery::openReadOnly()
{
    run(true, true);
}

void TQuery::execSQL()
{
    run(false);
}

void TQuery::close()
{
    if (registeredWith_) {
        // The connection may already be gone when the host exits first.
        if (TDatabase::findByKey(databaseKey_) == registeredWith_)
            registeredWith_->unregisterQuery(this);
        registeredWith_ = nullptr;
    }
    active_ = false;
    columns_.clear();
    rows_.clear();
    cursor_ = 0;
}

TField TQuery::fields(int index) const
{
    if (!active_ || index < 0 || index >= columns_.size())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    const Variant v = cursor_ < rows_.size() ? rows_[cursor_][size_t(index)] : Variant::null();
    return TField(columns_[index], v);
}

const Variant &TQuery::valueAt(int row, int column) const
{
    if (!active_ || row < 0 || size_t(row) >= rows_.size() || column < 0 || column >= columns_.size())
        throw EDatabaseError(QStringLiteral("Row %1, field %2 out of range").arg(row).arg(column));
    return rows_[size_t(row)][size_t(column)];
}

bool TQuery::hasField(const QString &name) const
{
    return columns_.contains(name, Qt::CaseInsensitive);
}

TField TQuery::fieldByName(const QString &name) const
{
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
            return fields(i);
    }
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

}  // namespace kaldo::db
