#include "dialogs/db_grid.h"

#include "db/formats.h"
#include "dialogs/dialog_support.h"

#include <QHeaderView>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace kaldo::dialogs {

TQueryDataSet::TQueryDataSet(const QString &databaseName, QObject *parent) : QObject(parent), query_(databaseName) {}

void TQueryDataSet::open()
{
    query_.open();
    fields_ = query_.fieldNames();
    rows_.clear();
    for (query_.first(); !query_.eof(); query_.next()) {
        std::vector<db::Variant> row;
        row.reserve(size_t(fields_.size()));
        for (int i = 0; i < fields_.size(); ++i)
            row.push_back(query_.fields(i).asVariant());
        rows_.push_back(std::move(row));
    }
    // The rows live here: the query's own copy of them goes (a station's
    // grid holds the day's boxes, each a row of both).
    query_.close();
    aberto_ = true;
    emit changed();
}

void TQueryDataSet::close()
{
    query_.close();
    rows_.clear();
    aberto_ = false;
    emit changed();
}

int TQueryDataSet::fieldIndex(const QString &field) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::vector<db::Variant> TQueryDataSet::rowOf(db::TQuery &q) const
{
    std::vector<db::Variant> row;
    row.reserve(size_t(fields_.size()));
    for (const QString &f : fields_)
        row.push_back(q.hasField(f) ? q.fieldByName(f).asVariant() : db::Variant::null());
    return row;
}

void TQueryDataSet::insertRow(int position, std::vector<db::Variant> row)
{
    position = std::clamp(position, 0, recordCount());
    emit rowsAboutToBeInserted(position, position);
    rows_.insert(rows_.begin() + position, std::move(row));
    emit rowsInserted();
}

void TQueryDataSet::insertRows(int position, std::vector<std::vector<db::Variant>> rows)
{
    if (rows.empty())
        return;
    position = std::clamp(position, 0, recordCount());
    emit rowsAboutToBeInserted(position, position + int(rows.size()) - 1);
    rows_.insert(rows_.begin() + position, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    emit rowsInserted();
}

void TQueryDataSet::removeRows(int first, int count)
{
    first = std::clamp(first, 0, recordCount());
    count = std::clamp(count, 0, recordCount() - first);
    if (count == 0)
        return;
    emit rowsAboutToBeRemoved(first, first + count - 1);
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    emit rowsRemoved();
}

db::Variant TQueryDataSet::value(int row, const QString &field) const
{
    if (row < 0 || row >= recordCount())
        return db::Variant::null();
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].compare(field, Qt::CaseInsensitive) == 0)
            return rows_[size_t(row)][size_t(i)];
    return db::Variant::null();
}

QString formatFloat(const QString &pattern, double value)
{
    static const QString numberChars = QStringLiteral("0#,.");
    qsizetype start = 0;
    while (start < pattern.size() && !numberChars.contains(pattern[start]))
        ++start;
    qsizetype end = start;
    while (end < pattern.size() && numberChars.contains(pattern[end]))
        ++end;
    const QString numberPattern = pattern.mid(start, end - start);
    const bool thousands = numberPattern.contains(QLatin1Char(','));
    const qsizetype point = numberPattern.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 ? 0 : int(numberPattern.size() - point - 1);
    const db::FormatSettings fs = db::formatSettings();
    QString digits = QString::number(std::fabs(value), 'f', decimals);
    QString integral = digits.section(QLatin1Char('.'), 0, 0);
    const QString fraction = decimals ? digits.section(QLatin1Char('.'), 1, 1) : QString();
    if (thousands)
        for (qsizetype i = integral.size() - 3; i > 0; i -= 3)
            integral.insert(i, fs.thousandSeparator);
    QString number = integral;
    if (decimals)
        number += fs.decimalSeparator + fraction;
    if (value < 0 && number.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        number.prepend(QLatin1Char('-'));
    return pattern.left(start) + number + pattern.mid(end);
}

QString displayText(const db::Variant &value)
{
    if (value.isNull())
        return {};
    if (value.type() == db::VarType::Date) {
        const db::TDateTime d = value.toDateTime();
        const bool timeOfDay = std::fabs(d - std::floor(d)) > 1e-9;
        return db::formatDateTime(timeOfDay ? db::formatSettings().shortDateFormat + QStringLiteral(" hh:nn")
                                            : db::formatSettings().shortDateFormat,
                                  d);
    }
    return value.toString();
}

TDataSetModel::TDataSetModel(TQueryDataSet *dataSet, std::vector<TGridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), dataSet_(dataSet), columns_(std::move(columns))
{
    connect(dataSet_, &TQueryDataSet::changed, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : dataSet_->recordCount();
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= int(columns_.size()))
        return {};
    const db::Variant v = dataSet_->value(index.row(), columns_[size_t(index.column())].fieldName);
    switch (role) {
    case Qt::DisplayRole:
        return displayText(v);
    case Qt::ToolTipRole: {
        const QString text = displayText(v);
        return text.size() > 40 ? QVariant(text) : QVariant();
    }
    case Qt::TextAlignmentRole:
        return int((v.isNumeric() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(columns_.size()))
        return langText(columns_[size_t(section)].caption);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TDataSetModel::retranslate()
{
    if (!columns_.empty())
        emit headerDataChanged(Qt::Horizontal, 0, int(columns_.size()) - 1);
}

// The footer line: each column's summary under the column, following the
// header's widths and the horizontal scroll.
class TGridFooter : public QWidget {
public:
    TGridFooter(TDBGrid *grid) : QWidget(grid), grid_(grid)
    {
        setFixedHeight(fontMetrics().height() + 10);
        QHeaderView *header = grid->view()->horizontalHeader();
        connect(header, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
        connect(header, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
        connect(grid->view()->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
        connect(grid->model(), &QAbstractItemModel::modelReset, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(rect().topLeft(), rect().topRight());
        QHeaderView *header = grid_->view()->horizontalHeader();
        const int offset = grid_->view()->viewport()->mapTo(grid_, QPoint(0, 0)).x();
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(palette().color(QPalette::ButtonText));
        for (int c = 0; c < grid_->model()->columnCount(); ++c) {
            const QString text = grid_->footerText(c);
            if (text.isEmpty())
                continue;
            const QRect cell(offset + header->sectionViewportPosition(c) + 4, 0, header->sectionSize(c) - 8, height());
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }

private:
    TDBGrid *grid_;
};

TDBGrid::TDBGrid(TDataSetModel *model, QWidget *parent) : QWidget(parent), model_(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new QTableView(this);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAlternatingRowColors(true);
    view_->setWordWrap(false);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 8);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view_->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < int(model_->columns().size()); ++c)
        view_->setColumnWidth(c, model_->columns()[size_t(c)].width);
    layout->addWidget(view_);
    footer_ = new TGridFooter(this);
    layout->addWidget(footer_);
    setFocusProxy(view_);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            focusedColumn_ = current.column();
    });
}

void TDBGrid::setFocusedColumn(int column)
{
    if (column < 0 || column >= model_->columnCount())
        return;
    focusedColumn_ = column;
    const QModelIndex current = view_->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    if (row < model_->rowCount())
        view_->setCurrentIndex(model_->index(row, column));
}

void TDBGrid::selectNextColumn()
{
    const int count = model_->columnCount();
    if (count == 0)
        return;
    setFocusedColumn((focusedColumn_ + 1) % count);
}

QString TDBGrid::footerText(int column) const
{
    if (column < 0 || column >= int(model_->columns().size()))
        return {};
    const QString &format = model_->columns()[size_t(column)].footerCountFormat;
    return format.isEmpty() ? QString() : formatFloat(format, model_->rowCount());
}

}  // namespace kaldo::dialogs
