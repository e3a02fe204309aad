// The data grid of the module's windows: a query's rows in a table view
// with chosen columns, and a footer line with the columns' summaries.
#pragma once

#include "db/query.h"
#include "session/language.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QWidget>
#include <memory>
#include <vector>

class QTableView;

namespace kaldo::dialogs {

// A query whose result the windows show. open() runs it and keeps its
// rows (the query is closed again: the rows are kept once, here);
// changed() tells the grids that show it.
class TQueryDataSet : public QObject {
    Q_OBJECT
public:
    explicit TQueryDataSet(const QString &databaseName = QStringLiteral("Data_Base"), QObject *parent = nullptr);

    db::TQuery &query() { return query_; }
    void setSQL(const QString &text) { query_.setSQL(text); }
    QString sqlText() const { return query_.text(); }

    void open();
    void close();
    bool active() const { return aberto_; }
    bool isEmpty() const { return rows_.empty(); }
    int recordCount() const { return int(rows_.size()); }
    const QStringList &fieldNames() const { return fields_; }
    // The value of a field of a row (case-insensitive name); Null when the
    // field does not exist.
    db::Variant value(int row, const QString &field) const;
    // The column of a field (case-insensitive), -1 when there is none.
    int fieldIndex(const QString &field) const;
    // A row's value by column (both in range).
    const db::Variant &at(int row, int column) const { return rows_[size_t(row)][size_t(column)]; }

    // Row edits for a data set kept up to date piece by piece (the caller
    // keeps the rows' order); each tells the grids the rows that moved, so
    // that a view keeps its place and its rows' heights.
    // The current row of q in this data set's field order (by name; a
    // field q lacks is Null).
    std::vector<db::Variant> rowOf(db::TQuery &q) const;
    void insertRow(int position, std::vector<db::Variant> row);
    // Rows in this order at one position: one change for the grids.
    void insertRows(int position, std::vector<std::vector<db::Variant>> rows);
    void removeRows(int first, int count);

signals:
    void changed();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted();
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved();

private:
    db::TQuery query_;
    QStringList fields_;
    std::vector<std::vector<db::Variant>> rows_;
    bool aberto_ = false;
};

// Delphi's FormatFloat for the patterns of the grids' summaries: literal
// text around one number pattern of "0", "#", "," (thousands) and "."
// ("Total:,0" gives "Total:1.234").
QString formatFloat(const QString &pattern, double value);

// A value as the grids and reports show it: dates "dd/mm/yyyy" (with the
// time when there is one), numbers in the module's format.
QString displayText(const db::Variant &value);

struct TGridColumn {
    session::LangText caption;
    QString fieldName;
    int width = 100;
    QString footerCountFormat;   // a count of the rows in this format; empty: no summary
};

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TDataSetModel(TQueryDataSet *dataSet, std::vector<TGridColumn> columns, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const std::vector<TGridColumn> &columns() const { return columns_; }
    void retranslate();

private:
    TQueryDataSet *dataSet_;
    std::vector<TGridColumn> columns_;
};

class TGridFooter;

class TDBGrid : public QWidget {
    Q_OBJECT
public:
    TDBGrid(TDataSetModel *model, QWidget *parent = nullptr);

    QTableView *view() const { return view_; }
    TDataSetModel *model() const { return model_; }
    // The column that has the focus (the grid's selected column).
    int focusedColumn() const { return focusedColumn_; }
    void setFocusedColumn(int column);
    // One column to the right, from the last back to the first.
    void selectNextColumn();
    // The footer's text under a column (empty when it has no summary).
    QString footerText(int column) const;

private:
    QTableView *view_;
    TDataSetModel *model_;
    TGridFooter *footer_;
    int focusedColumn_ = 0;
};

}  // namespace kaldo::dialogs
