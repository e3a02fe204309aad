// What the dashboard shows of the plant, as JSON, every figure from the
// statistics layer (src/stats/): the tile of each active line, the day's
// rejection Pareto, boxes per minute, the latest boxes. Runs on the thread
// that owns the named connection (the server's).
#pragma once

#include "stats/latest.h"
#include "stats/statistics.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace kaldo::dashboard {

// How recent a line's last box must be for the line to count as running.
constexpr double kRunningMinutes = 3;
// The tile's rate: boxes of the last ten minutes, per minute.
constexpr int kRateMinutes = 10;
// The chart: boxes per minute over the last eight hours.
constexpr int kChartMinutes = 8 * 60;
// The plant's latest boxes on the page.
constexpr int kLatestBoxes = 50;

class PlantView {
public:
    PlantView(QString databaseName, stats::Calendar calendar);

    // Today's production day of every active line:
    // {"now", "day", "lines": [tile, ...]}; a tile carries its line's
    // Pareto ("rejections") too.
    QJsonObject summary() const;
    // {"from", "minutes", "lines": [{"line", "boxes": [per minute]}]}
    QJsonObject chart() const;
    // The report of kaldo stats --format json for a filter.
    QJsonObject report(stats::Filter filter) const;
    const stats::Calendar &calendar() const { return calendar_; }
    const QString &databaseName() const { return databaseName_; }

    static QJsonObject boxJson(const stats::LogRow &row);
    static QJsonArray boxesJson(const std::vector<stats::LogRow> &rows);
    static QString momentText(db::TDateTime t);   // "2024-03-15T10:20:30"

private:
    QString databaseName_;
    stats::Calendar calendar_;
};

}  // namespace kaldo::dashboard
