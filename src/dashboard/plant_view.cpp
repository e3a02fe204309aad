#include "dashboard/plant_view.h"

#include "db/formats.h"
#include "stats/report_json.h"

#include <cmath>
#include <map>

namespace kaldo::dashboard {

namespace {

double rounded(double v, int decimals)
{
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

using stats::codeName;
QJsonArray paretoJson(const std::vector<stats::CodeCount> &codes)
{
    QJsonArray a;
    for (const auto &c : codes)
        a.append(QJsonObject{{QStringLiteral("code"), codeName(c.code)},
                             {QStringLiteral("text"), c.text},
                             {QStringLiteral("count"), double(c.count)}});
    return a;
}

// The production day a moment belongs to.
db::TDateTime productionDay(db::TDateTime moment, const stats::Calendar &c)
{
    return std::floor(moment - c.dayStartFraction());
}

}  // namespace

PlantView::PlantView(QString databaseName, stats::Calendar calendar)
    : databaseName_(std::move(databaseName)), calendar_(std::move(calendar))
{
}

QString PlantView::momentText(db::TDateTime t)
{
    return db::formatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss"), t);
}

QJsonObject PlantView::boxJson(const stats::LogRow &r)
{
    return {{QStringLiteral("key"), double(r.key)},
            {QStringLiteral("line"), double(r.line)},
            {QStringLiteral("time"), momentText(r.moment)},
            {QStringLiteral("product"), r.productCode},
            {QStringLiteral("description"), r.description},
            {QStringLiteral("net_kg"), r.netKg ? QJsonValue(rounded(*r.netKg, 3)) : QJsonValue()},
            {QStringLiteral("message"), r.message},
            {QStringLiteral("code"), codeName(r.code)},
            {QStringLiteral("registered"), r.registered},
            {QStringLiteral("device_fault"), r.deviceFault()}};
}

QJsonArray PlantView::boxesJson(const std::vector<stats::LogRow> &rows)
{
    QJsonArray a;
    for (const auto &r : rows)
        a.append(boxJson(r));
    return a;
}

QJsonObject PlantView::summary() const
{
    const db::TDateTime now = stats::serverNow(databaseName_);
    stats::Filter filter;
    filter.fromDay = filter.toDay = productionDay(now, calendar_);
    const stats::Report report = stats::computeFigures(databaseName_, filter, stats::Grouping::Line, calendar_);

    std::map<int64_t, const stats::GroupFigures *> figures;
    for (const auto &g : report.lines)
        if (!g.key1.isNull())
            figures[g.key1.toInt64()] = &g;
    std::map<int64_t, stats::LogRow> last;
    for (auto &r : stats::lastRowPerLine(databaseName_, report.fromMoment, report.toMoment))
        last[r.line] = r;
    // The ten minutes up to now, the current one included.
    std::map<int64_t, int64_t> recent;
    for (const auto &l : stats::boxesPerMinute(databaseName_, now - double(kRateMinutes - 1) / 1440.0, kRateMinutes))
        for (int64_t n : l.boxes)
            recent[l.line] += n;

    QJsonArray tiles;
    for (const stats::ActiveLine &line : stats::activeLines(databaseName_)) {
        QJsonObject t{{QStringLiteral("id"), double(line.id)},
                      {QStringLiteral("description"), line.description},
                      {QStringLiteral("supplier"), line.supplier}};
        const stats::GroupFigures *g = figures.count(line.id) ? figures[line.id] : nullptr;
        t.insert(QStringLiteral("read"), double(g ? g->read : 0));
        t.insert(QStringLiteral("registered"), double(g ? g->registered : 0));
        t.insert(QStringLiteral("rejected"), double(g ? g->rejected : 0));
        t.insert(QStringLiteral("device_faults"), double(g ? g->deviceFaults : 0));
        t.insert(QStringLiteral("net_kg"), rounded(g ? g->netKg : 0.0, 3));
        t.insert(QStringLiteral("rejections"), paretoJson(g ? g->rejections : std::vector<stats::CodeCount>{}));
        t.insert(QStringLiteral("device_fault_codes"), paretoJson(g ? g->faults : std::vector<stats::CodeCount>{}));
        t.insert(QStringLiteral("per_minute"), rounded(double(recent[line.id]) / kRateMinutes, 2));

        // Today's standard-weight batches of the line: the giveaway over
        // all of them, and the light: red when any batch fails the rules,
        // green when every judged batch meets them, none without a batch.
        double giveawayGrams = 0, nominalGrams = 0;
        int judged = 0, failing = 0;
        for (const stats::Batch &b : report.batches) {
            if (b.kind != stats::Batch::DayLine || b.line != line.id)
                continue;
            giveawayGrams += double(b.standard.giveawayGrams);
            nominalGrams += double(b.standard.figures.boxes) * double(b.standard.limits.nominalGrams);
            if (b.standard.verdict.judged) {
                ++judged;
                if (!b.standard.verdict.complies)
                    ++failing;
            }
        }
        t.insert(QStringLiteral("giveaway_pct"), nominalGrams > 0 ? QJsonValue(rounded(100.0 * giveawayGrams / nominalGrams, 2)) : QJsonValue());
        t.insert(QStringLiteral("compliance"), failing > 0 ? QStringLiteral("fail")
                                               : judged > 0 ? QStringLiteral("ok")
                                                            : QStringLiteral("none"));
        t.insert(QStringLiteral("batches"), judged);

        QString state = QStringLiteral("stopped");
        if (auto it = last.find(line.id); it != last.end()) {
            const stats::LogRow &r = it->second;
            if (r.deviceFault())
                state = QStringLiteral("fault");
            else if ((now - r.moment) * 1440.0 <= kRunningMinutes)
                state = QStringLiteral("running");
            t.insert(QStringLiteral("last_box"), boxJson(r));
        } else {
            t.insert(QStringLiteral("last_box"), QJsonValue());
        }
        t.insert(QStringLiteral("state"), state);
        tiles.append(t);
    }
    return {{QStringLiteral("now"), momentText(now)},
            {QStringLiteral("day"), db::formatDateTime(QStringLiteral("yyyy-mm-dd"), filter.fromDay)},
            {QStringLiteral("running_minutes"), kRunningMinutes},
            {QStringLiteral("lines"), tiles}};
}

QJsonObject PlantView::chart() const
{
    const db::TDateTime now = stats::serverNow(databaseName_);
    const db::TDateTime from = now - double(kChartMinutes - 1) / 1440.0;
    QJsonArray lines;
    for (const auto &l : stats::boxesPerMinute(databaseName_, from, kChartMinutes)) {
        QJsonArray boxes;
        for (int64_t n : l.boxes)
            boxes.append(double(n));
        lines.append(QJsonObject{{QStringLiteral("line"), double(l.line)}, {QStringLiteral("boxes"), boxes}});
    }
    return {{QStringLiteral("from"), db::formatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:00"), from)},
            {QStringLiteral("minutes"), kChartMinutes},
            {QStringLiteral("lines"), lines}};
}

QJsonObject PlantView::report(stats::Filter filter) const
{
    return stats::reportJson(stats::computeReport(databaseName_, filter, stats::Grouping::Line, calendar_));
}

}  // namespace kaldo::dashboard
