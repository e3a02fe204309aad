/*
 * Turns a computed statistics report into one JSON object. reportJson hands the report to
 * reportJsonOf, which builds the lines, the groups of the chosen grouping and the batches with the
 * same small helpers, so a standard-weight block has one shape under a product and under a batch.
 * Nothing is queried or judged here: the figures arrive finished and are converted to kilograms,
 * rounded and formatted. Lists keep the order they have in the report.
 */
#include "stats/report_json.h"

#include "db/formats.h"

#include <QJsonArray>
#include <cmath>

namespace kaldo::stats {

namespace {

QString isoDay(db::TDateTime d)
{
    return db::formatDateTime(QStringLiteral("yyyy-mm-dd"), d);
}

// Day first and with the time, unlike isoDay. In these formats mm is the month and nn the minute,
// so the two must not be swapped.
QString moment(db::TDateTime d)
{
    return db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), d);
}


// An uncoded message has code 0, which codeName turns into an empty string; its text is then what
// tells it from the others.
QJsonArray codesJson(const std::vector<stats::CodeCount> &codes)
{
    QJsonArray a;
    for (const auto &c : codes)
        a.append(QJsonObject{{QStringLiteral("code"), codeName(c.code)}, {QStringLiteral("text"), c.text},
                             {QStringLiteral("count"), double(c.count)}});
    return a;
}

// Three decimals of a kilogram are whole grams: 12.34567 becomes 12.346. Halves round away from
// zero, so a negative give-away rounds like a positive one.
QJsonValue round3(double v)
{
    return std::round(v * 1000.0) / 1000.0;
}

QJsonObject standardJson(const stats::StandardWeight &s)
{
    QJsonArray failed;
    for (stats::Rule r : s.verdict.failed)
        failed.append(int(r));
    // Each entry is a pair of kilograms and boxes: 12 boxes weighed at 998 grams give [0.998, 12].
    // finishStandard has already put the pairs in order of weight.
    QJsonArray histogram;
    for (const auto &[g, n] : s.histogram)
        histogram.append(QJsonArray{round3(double(g) / 1000.0), double(n)});
    // The three limits keep four decimals, a tenth of a gram, where weights keep three. complies
    // is null while the verdict has not been judged, so that a reader can tell this from false.
    return {{QStringLiteral("nominal_kg"), round3(s.limits.nominalKg())},
            {QStringLiteral("tne_kg"), std::round(s.limits.tneKg() * 10000.0) / 10000.0},
            {QStringLiteral("t1_kg"), std::round(s.limits.t1Kg() * 10000.0) / 10000.0},
            {QStringLiteral("t2_kg"), std::round(s.limits.t2Kg() * 10000.0) / 10000.0},
            {QStringLiteral("giveaway_kg"), round3(double(s.giveawayGrams) / 1000.0)},
            {QStringLiteral("giveaway_pct"), std::round(s.giveawayPct * 1000.0) / 1000.0},
            {QStringLiteral("below_nominal"), double(s.belowNominal)},
            {QStringLiteral("t1"), double(s.figures.belowT1)},
            {QStringLiteral("t2"), double(s.figures.belowT2)},
            {QStringLiteral("complies"), s.verdict.judged ? QJsonValue(s.verdict.complies) : QJsonValue()},
            {QStringLiteral("failed_rules"), failed},
            {QStringLiteral("histogram"), histogram}};
}

// The caller chooses the name and value of the key, so one layout serves both the lines (a number
// or null) and the groups (their label).
QJsonObject groupJson(const stats::GroupFigures &g, const QString &keyName, const QJsonValue &key)
{
    QJsonArray products;
    for (const auto &p : g.products) {
        QJsonObject o{{QStringLiteral("code"), p.code},         {QStringLiteral("description"), p.description},
                      {QStringLiteral("boxes"), double(p.boxes)}, {QStringLiteral("net_kg"), round3(p.netKg)},
                      {QStringLiteral("mean_kg"), round3(p.meanKg)}, {QStringLiteral("sd_kg"), round3(p.sdKg)},
                      {QStringLiteral("min_kg"), round3(p.minKg)},  {QStringLiteral("max_kg"), round3(p.maxKg)}};
        // The member is left out, not set to null, for a product to which productIn gave no
        // limits.
        if (p.standard)
            o.insert(QStringLiteral("standard_weight"), standardJson(*p.standard));
        products.append(o);
    }
    return {{keyName, key},
            {QStringLiteral("read"), double(g.read)},
            {QStringLiteral("registered"), double(g.registered)},
            {QStringLiteral("rejected"), double(g.rejected)},
            {QStringLiteral("device_faults"), double(g.deviceFaults)},
            {QStringLiteral("net_kg"), round3(g.netKg)},
            {QStringLiteral("rejections"), codesJson(g.rejections)},
            {QStringLiteral("device_fault_codes"), codesJson(g.faults)},
            {QStringLiteral("products"), products}};
}

QJsonObject reportJsonOf(const stats::Report &r)
{
    QJsonArray lines;
    for (const auto &g : r.lines) {
        QJsonObject o = groupJson(g, QStringLiteral("line"), g.key1.isNull() ? QJsonValue() : QJsonValue(double(g.key1.toInt64())));
        // Throughput is matched by line number, not by position, since the two lists are built
        // separately. A group with a Null line gets none, because Throughput holds a plain number
        // and cannot express Null. A report from computeFigures has no throughput, so these three
        // members are then absent.
        for (const auto &t : r.throughput) {
            if (g.key1.isNull() || t.line != g.key1.toInt64())
                continue;
            QJsonArray hours;
            for (const auto &h : t.hours)
                hours.append(QJsonObject{{QStringLiteral("hour"), moment(h.hour)},
                                         {QStringLiteral("boxes"), double(h.boxes)},
                                         {QStringLiteral("per_minute"), std::round(h.perMinute() * 1000.0) / 1000.0}});
            o.insert(QStringLiteral("throughput"), hours);
            o.insert(QStringLiteral("longest_stop_min"), std::round(t.longestGapMinutes * 100.0) / 100.0);
            // A line with a single box has no gap: the length stays 0 and the start goes out as
            // null instead of a meaningless date.
            o.insert(QStringLiteral("longest_stop_from"), t.longestGapMinutes > 0 ? QJsonValue(moment(t.gapStart)) : QJsonValue());
        }
        lines.append(o);
    }
    QJsonArray groups;
    for (const auto &g : r.groups)
        groups.append(groupJson(g, QStringLiteral("group"), g.label));
    QJsonArray batches;
    for (const auto &b : r.batches) {
        QJsonObject o{{QStringLiteral("kind"), b.kind == stats::Batch::DayLine ? QStringLiteral("day") : QStringLiteral("lot")},
                      {QStringLiteral("product"), b.productCode},
                      {QStringLiteral("boxes"), double(b.standard.figures.boxes)},
                      {QStringLiteral("standard_weight"), standardJson(b.standard)}};
        // A day batch is identified by day and line, a lot batch by its lot; addBatches fills the
        // fields of one kind and leaves the others untouched, so those are not written.
        if (b.kind == stats::Batch::DayLine) {
            o.insert(QStringLiteral("day"), isoDay(b.day));
            o.insert(QStringLiteral("line"), double(b.line));
        } else {
            o.insert(QStringLiteral("lot"), double(b.lot));
        }
        batches.append(o);
    }
    QJsonArray shifts;
    for (const auto &s : r.calendar.shifts)
        shifts.append(s.text);
    // Both days are inclusive, as in the filter. An empty day start counts as midnight in the
    // calendar, so it is written as 00:00.
    const QJsonObject root{{QStringLiteral("from"), isoDay(r.filter.fromDay)},
                           {QStringLiteral("to"), isoDay(r.filter.toDay)},
                           {QStringLiteral("day_start"), r.calendar.dayStart.isEmpty() ? QStringLiteral("00:00") : r.calendar.dayStart},
                           {QStringLiteral("shifts"), shifts},
                           {QStringLiteral("by"), stats::groupingName(r.grouping)},
                           {QStringLiteral("lines"), lines},
                           {QStringLiteral("groups"), groups},
                           {QStringLiteral("batches"), batches}};
    return root;
}

}  // namespace

QJsonObject reportJson(const Report &report)
{
    return reportJsonOf(report);
}

}  // namespace kaldo::stats
