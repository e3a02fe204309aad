// TQuery: an SQL text with named parameters (":name") run on a connection
// found by its database name. Open fetches the whole result; the cursor
// moves with First/Next/Eof.
#pragma once

#include "db/database.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <map>
#include <vector>

namespace kaldo::db {

class TField {
public:
    TField() = default;
    TField(QString name, Variant value) : name_(std::move(name)), value_(std::move(value)) {}
    const QString &fieldName() const { return name_; }
    const Variant &asVariant() const { return value_; }
    bool isNull() const { return value_.isNull(); }
    QString asString() const { return value_.isNull() ? QString() : value_.toString(); }
    int32_t asInteger() const { return value_.isNull() ? 0 : value_.toInt(); }
    int64_t asLargeInt() const { return value_.isNull() ? 0 : value_.toInt64(); }
    double asFloat() const { return value_.isNull() ? 0.0 : value_.toDouble(); }
    TDateTime asDateTime() const { return value_.isNull() ? 0.0 : value_.toDateTime(); }
    QByteArray asBytes() const { return value_.isNull() ? QByteArray() : value_.toBytes(); }

private:
    QString name_;
    Variant value_;
};

class TParam {
public:
    explicit TParam(QString name = {}) : name_(std::move(name)) {}
    const QString &name() const { return name_; }
    const Variant &value() const { return value_; }
    void setValue(const Variant &v) { value_ = v; }
    void setAsString(const QString &v) { value_ = Variant::fromWideString(v); }
    void setAsInteger(int32_t v) { value_ = Variant::fromInteger(v); }
    void setAsFloat(double v) { value_ = Variant::fromDouble(v); }
    void setAsDateTime(TDateTime v) { value_ = Variant::fromDate(v); }
    void setAsBytes(const QByteArray &v) { value_ = Variant::fromBytes(v); }
    void clear() { value_ = Variant::null(); }

private:
    QString name_;
    Variant value_ = Variant::null();
};

class TQuery {
public:
    explicit TQuery(QString databaseName = QStringLiteral("Data_Base"));
    ~TQuery();
    TQuery(const TQuery &) = delete;
    TQuery &operator=(const TQuery &) = delete;

    // A copy made from another query: SQL text and database name only.
    void copyFrom(const TQuery &other);

    const QString &databaseName() const { return databaseName_; }
    void setDatabaseName(const QString &name);

    // SQL as lines; the statement text is the lines joined by line breaks.
    QStringList &sql() { return sql_; }
    const QStringList &sql() const { return sql_; }
    void setSQL(const QString &text);
    void setSQL(const QStringList &lines);
    void addSQL(const QString &line);
    QString text() const;

    // Parameters found in the text (re-read whenever the text changes).
    TParam &paramByName(const QString &name);   // case-insensitive; throws when missing
    std::vector<TParam> &params();
    int paramCount();

    void open();
    // Opens a query that may only read (a label layout's): a statement that
    // would change data is refused before it changes anything
    // (EStatementNotReadOnly).
    void openReadOnly();
    // Opens queries that may only read together, in the order given: on
    // PostgreSQL in one read-only transaction, all of them in one round
    // trip; on SQLite one after the other. They must share one connection.
    static void openReadOnlyTogether(std::initializer_list<TQuery *> queries);
    void close();
    void execSQL();
    bool active() const { return active_; }
    int64_t rowsAffected() const { return rowsAffected_; }

    bool isEmpty() const { return rows_.empty(); }
    bool eof() const { return !active_ || cursor_ >= rows_.size(); }
    bool bof() const { return cursor_ == 0; }
    void first() { cursor_ = 0; }
    void next() { if (cursor_ < rows_.size()) ++cursor_; }
    int recordCount() const { return int(rows_.size()); }
    int recNo() const { return int(cursor_) + 1; }

    int fieldCount() const { return int(columns_.size()); }
    const QStringList &fieldNames() const { return columns_; }
    TField fields(int index) const;
    // The value of column `column` in row `row` (0-based), without moving
    // the cursor; throws when either is out of range.
    const Variant &valueAt(int row, int column) const;
    TField fieldByName(const QString &name) const;   // case-insensitive; throws when missing
    bool hasField(const QString &name) const;

private:
    TDatabase &database() const;
    void syncParams();
    NamedValues boundValues() const;
    void run(bool expectRows, bool readOnly = false);
    // Readies a run: closed, parameters read, the adapted form kept for its text.
    TDatabase &prepareRun();
    void takeResult(StatementResult &&r, TDatabase &db, bool expectRows);

    QString databaseName_;
    QString databaseKey_;          // databaseName_ upper-cased, as connections are found
    QStringList sql_;
    // The text joined from sql_, kept with the lines it was joined from
    // (sharing their data, so that any change to sql_ detaches it and the
    // two differ again).
    mutable QStringList textFor_;
    mutable QString text_;
    TDatabase::AdaptedMemo adapted_;   // the adapted form of adaptedFor_, from its last run
    QString adaptedFor_;
    QString paramsFor_;            // text the params were read from
    bool paramsRead_ = false;
    std::vector<TParam> params_;
    QStringList columns_;
    QStringList rawColumns_, oracleColumns_;   // the last result's backend names and their module names
    std::vector<std::vector<Variant>> rows_;
    size_t cursor_ = 0;
    bool active_ = false;
    int64_t rowsAffected_ = 0;
    TDatabase *registeredWith_ = nullptr;
};

}  // namespace kaldo::db
