// kaldo stats: production statistics and weight compliance of a period on
// the command line, as a readable table, CSV for spreadsheets or JSON for
// programs (docs/statistics.md).
#include "cli.h"

#include "db/database.h"
#include "db/formats.h"
#include "db/query.h"
#include "platform/settings.h"
#include "stats/report_json.h"
#include "stats/statistics.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace kaldo::host {

namespace {

Command statsCommand()
{
    return {QStringLiteral("stats"),
            QStringLiteral("--db URL [--from DATE] [--to DATE] [--line ID] [--product CODE] [--by GROUP] [--format FORMAT]"),
            QStringLiteral("Production statistics of the production days from --from to --to: boxes read,\n"
                           "registered and rejected (rejections by code, largest first; device faults\n"
                           "apart), net weights per product, and for products sold at a standard weight\n"
                           "the giveaway and the average-quantity rules per batch (a production day's\n"
                           "boxes of a product on a line, and each separation lot). Days follow the\n"
                           "plant's day-start hour, shifts the SHIFTS setting (docs/statistics.md)."),
            {dbOption(), userOption(),
             {QStringLiteral("from"), QStringLiteral("DATE"),
              QStringLiteral("First production day, dd/mm/yyyy (default: --to, else today's).")},
             {QStringLiteral("to"), QStringLiteral("DATE"),
              QStringLiteral("Last production day, dd/mm/yyyy (default: today's).")},
             {QStringLiteral("line"), QStringLiteral("ID"), QStringLiteral("Only this production line.")},
             {QStringLiteral("product"), QStringLiteral("CODE"), QStringLiteral("Only this product (its code).")},
             {QStringLiteral("by"), QStringLiteral("GROUP"),
              QStringLiteral("line (default), product, shift, hour, day or lot.")},
             {QStringLiteral("format"), QStringLiteral("FORMAT"), QStringLiteral("text (default), csv or json.")}},
            false,
            QStringLiteral("Examples:\n"
                           "  kaldo stats --db sqlite:demo.db\n"
                           "  kaldo stats --db sqlite:demo.db --from 01/03/2024 --to 31/03/2024 --line 2 --by day --format csv\n")};
}

enum class Format { Text, Csv, Json };

db::TDateTime parseDay(const QString &text, const QString &option, const QString &command)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    const auto m = re.match(text.trimmed());
    const QDate d = m.hasMatch() ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()) : QDate();
    if (!d.isValid())
        throw UsageError(command, QStringLiteral("--%1 '%2' is not a date dd/mm/yyyy").arg(option, text));
    return db::encodeDate(d.year(), d.month(), d.day());
}

int64_t parseId(const QString &text, const QString &option, const QString &command)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v <= 0)
        throw UsageError(command, QStringLiteral("--%1 '%2' is not a positive whole number").arg(option, text));
    return v;
}

// Today's production day by the database server's clock.
db::TDateTime todayOf(const QString &databaseName, const stats::Calendar &calendar)
{
    db::TQuery q(databaseName);
    q.setSQL(QStringLiteral("SELECT SYSDATE AGORA FROM DUAL"));
    q.openReadOnly();
    return std::floor(q.fieldByName(QStringLiteral("AGORA")).asDateTime() - calendar.dayStartFraction());
}

QString day(db::TDateTime d)
{
    return db::formatDateTime(QStringLiteral("dd/mm/yyyy"), d);
}

QString moment(db::TDateTime d)
{
    return db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), d);
}

QString kg(double v)
{
    return QString::number(v, 'f', 3);
}

using stats::codeName;
QString failedRules(const stats::Verdict &v)
{
    QStringList out;
    for (stats::Rule r : v.failed)
        out << QString::number(int(r));
    return out.join(QLatin1Char(' '));
}

// --- CSV -----------------------------------------------------------------

QString csvField(const QString &v)
{
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\n')))
        return v;
    QString q = v;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString csvRow(const QStringList &fields)
{
    QStringList out;
    for (const QString &f : fields)
        out << csvField(f);
    return out.join(QLatin1Char(','));
}

QStringList standardFields(const std::optional<stats::StandardWeight> &s)
{
    if (!s)
        return QStringList() << QString() << QString() << QString() << QString() << QString() << QString() << QString()
                             << QString() << QString();
    return {kg(s->limits.nominalKg()), QString::number(s->limits.tneKg(), 'f', 4), kg(double(s->giveawayGrams) / 1000.0),
            QString::number(s->giveawayPct, 'f', 3), QString::number(s->belowNominal), QString::number(s->figures.belowT1),
            QString::number(s->figures.belowT2),
            s->verdict.judged ? (s->verdict.complies ? QStringLiteral("yes") : QStringLiteral("no")) : QString(),
            failedRules(s->verdict)};
}

const QStringList kStandardHeader = {QStringLiteral("nominal_kg"), QStringLiteral("tne_kg"), QStringLiteral("giveaway_kg"),
                                     QStringLiteral("giveaway_pct"), QStringLiteral("below_nominal"), QStringLiteral("t1"),
                                     QStringLiteral("t2"), QStringLiteral("complies"), QStringLiteral("failed_rules")};

QStringList csv(const stats::Report &r)
{
    QStringList out;
    const QString by = stats::groupingName(r.grouping);
    out << csvRow(QStringList{by, QStringLiteral("read"), QStringLiteral("registered"), QStringLiteral("rejected"),
                              QStringLiteral("device_faults"), QStringLiteral("group_net_kg"), QStringLiteral("product"),
                              QStringLiteral("boxes"), QStringLiteral("net_kg"), QStringLiteral("mean_kg"), QStringLiteral("sd_kg"),
                              QStringLiteral("min_kg"), QStringLiteral("max_kg")}
                  + kStandardHeader);
    for (const auto &g : r.groups) {
        const QStringList head{g.label, QString::number(g.read), QString::number(g.registered), QString::number(g.rejected),
                               QString::number(g.deviceFaults), kg(g.netKg)};
        if (g.products.empty())
            out << csvRow(head + QStringList(7, QString()) + standardFields(std::nullopt));
        for (const auto &p : g.products)
            out << csvRow(head + QStringList{p.code, QString::number(p.boxes), kg(p.netKg), kg(p.meanKg), kg(p.sdKg), kg(p.minKg), kg(p.maxKg)}
                          + standardFields(p.standard));
    }
    out << QString();
    out << csvRow({by, QStringLiteral("kind"), QStringLiteral("code"), QStringLiteral("text"), QStringLiteral("count")});
    for (const auto &g : r.groups) {
        for (const auto &c : g.rejections)
            out << csvRow({g.label, QStringLiteral("rejection"), codeName(c.code), c.text, QString::number(c.count)});
        for (const auto &c : g.faults)
            out << csvRow({g.label, QStringLiteral("device_fault"), codeName(c.code), c.text, QString::number(c.count)});
    }
    out << QString();
    out << csvRow(QStringList{QStringLiteral("batch"), QStringLiteral("day"), QStringLiteral("line"), QStringLiteral("lot"),
                              QStringLiteral("product"), QStringLiteral("boxes")}
                  + kStandardHeader);
    for (const auto &b : r.batches)
        out << csvRow(QStringList{b.kind == stats::Batch::DayLine ? QStringLiteral("day") : QStringLiteral("lot"),
                                  b.kind == stats::Batch::DayLine ? day(b.day) : QString(),
                                  b.kind == stats::Batch::DayLine ? QString::number(b.line) : QString(),
                                  b.kind == stats::Batch::Lot ? QString::number(b.lot) : QString(), b.productCode,
                                  QString::number(b.standard.figures.boxes)}
                      + standardFields(b.standard));
    return out;
}

// --- Text ----------------------------------------------------------------

// Columns padded to their widest cell; numbers to the right.
QStringList table(const QStringList &header, const std::vector<QStringList> &rows)
{
    std::vector<int> width(size_t(header.size()), 0);
    auto measure = [&width](const QStringList &r) {
        for (int i = 0; i < r.size() && i < int(width.size()); ++i)
            width[size_t(i)] = std::max(width[size_t(i)], int(r[i].size()));
    };
    measure(header);
    for (const auto &r : rows)
        measure(r);
    static const QRegularExpression number(QStringLiteral("^-?[\\d.]+%?$"));
    auto line = [&width](const QStringList &r) {
        QStringList cells;
        for (int i = 0; i < r.size(); ++i) {
            const bool last = i + 1 == r.size();
            if (number.match(r[i]).hasMatch())
                cells << r[i].rightJustified(width[size_t(i)]);
            else
                cells << (last ? r[i] : r[i].leftJustified(width[size_t(i)]));
        }
        return cells.join(QStringLiteral("  "));
    };
    QStringList out{line(header)};
    for (const auto &r : rows)
        out << line(r);
    return out;
}

QString verdictText(const stats::Verdict &v)
{
    if (!v.judged)
        return QStringLiteral("-");
    return v.complies ? QStringLiteral("complies") : QStringLiteral("fails rule ") + failedRules(v).replace(QLatin1Char(' '), QLatin1String(", "));
}

QStringList text(const stats::Report &r)
{
    QStringList out;
    out << QStringLiteral("Production statistics, production days %1 to %2 (day starts %3; shifts %4), by %5")
               .arg(day(r.filter.fromDay), day(r.filter.toDay),
                    r.calendar.dayStart.isEmpty() ? QStringLiteral("00:00") : r.calendar.dayStart,
                    [&r] {
                        QStringList s;
                        for (const auto &x : r.calendar.shifts)
                            s << QStringLiteral("T%1 %2").arg(x.number).arg(x.text);
                        return s.join(QStringLiteral(", "));
                    }(),
                    stats::groupingName(r.grouping));
    const QString by = stats::groupingName(r.grouping);
    std::vector<QStringList> rows;
    for (const auto &g : r.groups)
        rows.push_back({g.label, QString::number(g.read), QString::number(g.registered), QString::number(g.rejected),
                        QString::number(g.deviceFaults), kg(g.netKg)});
    out << QString() << table({by, QStringLiteral("read"), QStringLiteral("registered"), QStringLiteral("rejected"),
                               QStringLiteral("device faults"), QStringLiteral("net kg")},
                              rows);

    rows.clear();
    for (const auto &g : r.groups) {
        for (const auto &c : g.rejections)
            rows.push_back({g.label, codeName(c.code), QString::number(c.count), c.text});
        for (const auto &c : g.faults)
            rows.push_back({g.label, codeName(c.code), QString::number(c.count), QStringLiteral("(device) ") + c.text});
    }
    if (!rows.empty())
        out << QString() << QStringLiteral("Rejections, largest first") << table({by, QStringLiteral("code"), QStringLiteral("boxes"), QStringLiteral("text")}, rows);

    rows.clear();
    for (const auto &g : r.groups)
        for (const auto &p : g.products)
            rows.push_back({g.label, p.code, QString::number(p.boxes), kg(p.netKg), kg(p.meanKg), kg(p.sdKg), kg(p.minKg), kg(p.maxKg),
                            p.description});
    if (!rows.empty())
        out << QString() << QStringLiteral("Net weight (weighed) of registered boxes")
            << table({by, QStringLiteral("product"), QStringLiteral("boxes"), QStringLiteral("net kg"), QStringLiteral("mean"),
                      QStringLiteral("sd"), QStringLiteral("min"), QStringLiteral("max"), QStringLiteral("description")},
                     rows);

    rows.clear();
    for (const auto &g : r.groups)
        for (const auto &p : g.products)
            if (p.standard) {
                const auto &s = *p.standard;
                rows.push_back({g.label, p.code, kg(s.limits.nominalKg()), QString::number(s.limits.tneKg(), 'f', 4),
                                kg(double(s.giveawayGrams) / 1000.0), QString::number(s.giveawayPct, 'f', 3) + QLatin1Char('%'),
                                QString::number(s.belowNominal), QString::number(s.figures.belowT1),
                                QString::number(s.figures.belowT2), verdictText(s.verdict)});
            }
    if (!rows.empty())
        out << QString() << QStringLiteral("Standard weight: giveaway and the average-quantity rules over the group")
            << table({by, QStringLiteral("product"), QStringLiteral("Qn kg"), QStringLiteral("TNE kg"), QStringLiteral("giveaway kg"),
                      QStringLiteral("giveaway"), QStringLiteral("< Qn"), QStringLiteral("< T1"), QStringLiteral("< T2"),
                      QStringLiteral("verdict")},
                     rows);

    rows.clear();
    for (const auto &b : r.batches) {
        const auto &s = b.standard;
        rows.push_back({b.kind == stats::Batch::DayLine ? QStringLiteral("day %1 line %2").arg(day(b.day)).arg(b.line)
                                                        : QStringLiteral("lot %1").arg(b.lot),
                        b.productCode, QString::number(s.figures.boxes), kg(s.limits.nominalKg()),
                        kg(double(s.figures.sumGrams) / 1000.0 / double(std::max<int64_t>(1, s.figures.boxes))),
                        QString::number(s.figures.belowT1), QString::number(s.figures.belowT2), verdictText(s.verdict)});
    }
    if (!rows.empty())
        out << QString() << QStringLiteral("Batches (average-quantity rules)")
            << table({QStringLiteral("batch"), QStringLiteral("product"), QStringLiteral("boxes"), QStringLiteral("Qn kg"),
                      QStringLiteral("mean kg"), QStringLiteral("< T1"), QStringLiteral("< T2"), QStringLiteral("verdict")},
                     rows);

    rows.clear();
    for (const auto &t : r.throughput) {
        int64_t boxes = 0;
        double best = 0;
        for (const auto &h : t.hours) {
            boxes += h.boxes;
            best = std::max(best, h.perMinute());
        }
        rows.push_back({QString::number(t.line), QString::number(boxes), QString::number(best, 'f', 2),
                        QString::number(t.longestGapMinutes, 'f', 1), t.longestGapMinutes > 0 ? moment(t.gapStart) : QStringLiteral("-")});
    }
    if (!rows.empty())
        out << QString() << QStringLiteral("Throughput")
            << table({QStringLiteral("line"), QStringLiteral("boxes read"), QStringLiteral("best hour, boxes/min"),
                      QStringLiteral("longest stop, min"), QStringLiteral("stop from")},
                     rows);
    return out;
}

}  // namespace

int runStatsCommand(const QStringList &argList)
{
    const Command command = statsCommand();
    const Arguments args = parseArguments(argList, command);
    if (args.help) {
        printOut(helpText(command));
        return 0;
    }
    stats::Filter filter;
    if (args.isSet(QStringLiteral("line")))
        filter.line = parseId(args.value(QStringLiteral("line")), QStringLiteral("line"), command.name);
    if (args.isSet(QStringLiteral("product"))) {
        filter.productCode = args.value(QStringLiteral("product")).trimmed();
        if (filter.productCode.isEmpty())
            throw UsageError(command.name, QStringLiteral("--product needs a product code"));
    }
    stats::Grouping grouping = stats::Grouping::Line;
    if (args.isSet(QStringLiteral("by"))) {
        const auto g = stats::groupingFromName(args.value(QStringLiteral("by")));
        if (!g)
            throw UsageError(command.name, QStringLiteral("--by '%1': give line, product, shift, hour, day or lot")
                                               .arg(args.value(QStringLiteral("by"))));
        grouping = *g;
    }
    Format format = Format::Text;
    if (args.isSet(QStringLiteral("format"))) {
        const QString f = args.value(QStringLiteral("format"));
        if (f == QLatin1String("csv"))
            format = Format::Csv;
        else if (f == QLatin1String("json"))
            format = Format::Json;
        else if (f != QLatin1String("text"))
            throw UsageError(command.name, QStringLiteral("--format '%1': give text, csv or json").arg(f));
    }
    std::optional<db::TDateTime> from, to;
    if (args.isSet(QStringLiteral("from")))
        from = parseDay(args.value(QStringLiteral("from")), QStringLiteral("from"), command.name);
    if (args.isSet(QStringLiteral("to")))
        to = parseDay(args.value(QStringLiteral("to")), QStringLiteral("to"), command.name);
    if (from && to && *from > *to)
        throw UsageError(command.name, QStringLiteral("--from %1 is after --to %2").arg(day(*from), day(*to)));

    stats::Calendar calendar;
    try {
        calendar.shifts = stats::parseShifts(stats::shiftsSetting());
    } catch (const stats::ShiftError &e) {
        printErr(QStringLiteral("kaldo stats: ") + e.message());
        return 1;
    }

    const db::ConnectionSpec spec = connectionSpec(args, command.name, /*create=*/false);
    auto session = db::openNativeSession(spec);
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.attachHandle(session->handle);
    const int company = platform::settingInt(QStringLiteral("DEFAULT_COMPANY"), 1, 1, 9999);
    calendar.dayStart = stats::dayStartOf(database.databaseName(), filter.line, company);
    if (!from || !to) {
        const db::TDateTime today = todayOf(database.databaseName(), calendar);
        if (!to)
            to = std::max(today, from.value_or(today));
        if (!from)
            from = *to;
    }
    filter.fromDay = *from;
    filter.toDay = *to;
    const stats::Report report = stats::computeReport(database.databaseName(), filter, grouping, calendar);
    database.detachHandle();

    switch (format) {
    case Format::Text:
        for (const QString &l : text(report))
            printOut(l);
        break;
    case Format::Csv:
        for (const QString &l : csv(report))
            printOut(l);
        break;
    case Format::Json:
        printOut(QString::fromUtf8(QJsonDocument(stats::reportJson(report)).toJson(QJsonDocument::Indented)).trimmed());
        break;
    }
    return 0;
}

}  // namespace kaldo::host
