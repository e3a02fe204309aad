// Statistics over the small plant of tests/support/stats_fixture.cpp,
// compared with the figures worked out by hand from its boxes, on both
// backends.
#include "db/formats.h"
#include "stats/statistics.h"
#include "support/db_fixture.h"
#include "support/stats_fixture.h"

#include <cmath>

namespace kaldo::test {
namespace {

using stats::Grouping;
using stats::Rule;

class Statistics : public PlantTest {
protected:
    void SetUp() override
    {
        PlantTest::SetUp();
        insertStatsFixture();
        calendar.shifts = stats::parseShifts(stats::kDefaultShifts);
        calendar.dayStart = stats::dayStartOf(QStringLiteral("Data_Base"), std::nullopt, 1);
        filter.fromDay = filter.toDay = db::encodeDate(2024, 3, 15);
    }

    stats::Report report(Grouping g = Grouping::Line)
    {
        return stats::computeReport(QStringLiteral("Data_Base"), filter, g, calendar);
    }

    // "label read/registered/rejected/faults net" of each group.
    static QString counts(const std::vector<stats::GroupFigures> &groups)
    {
        QStringList out;
        for (const auto &g : groups)
            out << QStringLiteral("%1 %2/%3/%4/%5 %6")
                       .arg(g.label).arg(g.read).arg(g.registered).arg(g.rejected).arg(g.deviceFaults)
                       .arg(g.netKg, 0, 'f', 3);
        return out.join(QStringLiteral("; "));
    }

    stats::Calendar calendar;
    stats::Filter filter;
};

const stats::ProductFigures *product(const stats::GroupFigures &g, const QString &code)
{
    for (const auto &p : g.products)
        if (p.code == code)
            return &p;
    return nullptr;
}

TEST_P(Statistics, LinesOfAProductionDay)
{
    EXPECT_EQ(calendar.dayStart, QStringLiteral("06:00"));
    const stats::Report r = report();
    // Line 1: 12 rows of the 15th (06:00 to 06:00 the next morning), 7
    // registered (5 x 12 kg + 20 + 22.5), 4 rejections, 1 device fault;
    // line 2: the box of 14:30 (its 05:00 box belongs to the 14th).
    EXPECT_EQ(counts(r.lines), QStringLiteral("1 12/7/4/1 102.500; 2 1/1/0/0 18.000"));
    ASSERT_EQ(r.lines.size(), 2u);
    const auto &line1 = r.lines[0];
    QStringList pareto;
    for (const auto &c : line1.rejections)
        pareto << QStringLiteral("%1 %2 %3").arg(c.code).arg(c.count).arg(c.text);
    EXPECT_EQ(pareto.join(QStringLiteral("; ")),
              QString::fromUtf8("2 2 Não leitura de peso na balança; "
                                "5 1 Código com etiqueta de caixa gerada (Caixa já utilizada); "
                                "15 1 Utilização de peso padrão fora do limite mínimo e máximo permitidos"));
    ASSERT_EQ(line1.faults.size(), 1u);
    EXPECT_EQ(line1.faults[0].code, 9992);

    const auto *byWeight = product(line1, QStringLiteral("1001"));
    ASSERT_NE(byWeight, nullptr);
    EXPECT_EQ(byWeight->boxes, 2);
    EXPECT_NEAR(byWeight->netKg, 42.5, 1e-9);
    EXPECT_NEAR(byWeight->meanKg, 21.25, 1e-9);
    EXPECT_NEAR(byWeight->sdKg, std::sqrt(3.125), 1e-9);   // (1.25^2 + 1.25^2) / (2 - 1)
    EXPECT_NEAR(byWeight->minKg, 20.0, 1e-9);
    EXPECT_NEAR(byWeight->maxKg, 22.5, 1e-9);
    EXPECT_FALSE(byWeight->standard.has_value());

    // 12.100, 11.900, 11.840, 12.300, 11.700 weighed, registered at 12.
    const auto *standard = product(line1, QStringLiteral("4001"));
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->boxes, 5);
    EXPECT_NEAR(standard->netKg, 60.0, 1e-9);
    EXPECT_NEAR(standard->meanKg, 11.968, 1e-9);
    EXPECT_NEAR(standard->sdKg, std::sqrt(0.22048 / 4), 1e-9);
    EXPECT_NEAR(standard->minKg, 11.7, 1e-9);
    EXPECT_NEAR(standard->maxKg, 12.3, 1e-9);
    ASSERT_TRUE(standard->standard.has_value());
    const auto &s = *standard->standard;
    EXPECT_EQ(s.giveawayGrams, -160);
    EXPECT_NEAR(s.giveawayPct, -0.16 / 60 * 100, 1e-9);
    EXPECT_EQ(s.belowNominal, 3);
    EXPECT_EQ(s.figures.belowT1, 2);   // 11.840 and 11.700
    EXPECT_EQ(s.figures.belowT2, 0);   // 11.700 is T2 itself
    EXPECT_TRUE(s.verdict.judged);
    EXPECT_EQ(s.verdict.failed, (std::vector<Rule>{Rule::MeanBelowNominal, Rule::TooManyBelowT1}));
    EXPECT_EQ(s.histogram.size(), 5u);
}

TEST_P(Statistics, BatchesOfTheDayAndOfTheLot)
{
    const stats::Report r = report();
    QStringList batches;
    for (const auto &b : r.batches)
        batches << QStringLiteral("%1 %2 %3 %4 %5 n%6 %7 [%8]")
                       .arg(b.kind == stats::Batch::DayLine ? QStringLiteral("day") : QStringLiteral("lot"))
                       .arg(b.kind == stats::Batch::DayLine ? db::formatDateTime(QStringLiteral("dd/mm/yyyy"), b.day) : QString::number(b.lot))
                       .arg(b.line).arg(b.productCode).arg(b.standard.limits.nominalKg(), 0, 'f', 3)
                       .arg(b.standard.figures.boxes)
                       .arg(b.standard.verdict.complies ? QStringLiteral("complies") : QStringLiteral("fails"))
                       .arg([&b] {
                           QStringList f;
                           for (Rule x : b.standard.verdict.failed)
                               f << QString::number(int(x));
                           return f.join(QLatin1Char(','));
                       }());
    // The day's five boxes fail rules 1 and 2; lot 501 (12.100 and 12.300)
    // complies.
    EXPECT_EQ(batches.join(QStringLiteral("; ")),
              QStringLiteral("day 15/03/2024 1 4001 12.000 n5 fails [1,2]; lot 501 0 4001 12.000 n2 complies []"));
}

TEST_P(Statistics, ShiftsOfTheProductionDayAcrossMidnight)
{
    // T1 06-14: 8 rows of line 1; T2 14-22: the rejection of 15:00 and
    // line 2's box; T3 22-06: the boxes of 23:00, 01:00 and 05:59.
    EXPECT_EQ(counts(report(Grouping::Shift).groups),
              QStringLiteral("15/03/2024 T1 06:00-14:00 8/4/3/1 66.500; "
                             "15/03/2024 T2 14:00-22:00 2/1/1/0 18.000; "
                             "15/03/2024 T3 22:00-06:00 3/3/0/0 36.000"));
}

TEST_P(Statistics, OtherGroupings)
{
    EXPECT_EQ(counts(report(Grouping::Product).groups),
              QStringLiteral("- 2/0/1/1 0.000; 1001 5/3/2/0 60.500; 4001 6/5/1/0 60.000"));
    EXPECT_EQ(counts(report(Grouping::Lot).groups), QStringLiteral("sem lote 11/6/4/1 96.500; 501 2/2/0/0 24.000"));
    EXPECT_EQ(counts(report(Grouping::Day).groups), QStringLiteral("15/03/2024 13/8/4/1 120.500"));
    const auto hours = report(Grouping::Hour).groups;
    ASSERT_EQ(hours.size(), 12u);
    EXPECT_EQ(hours.front().label, QStringLiteral("15/03/2024 07:00"));
    EXPECT_EQ(hours.back().label, QStringLiteral("16/03/2024 05:00"));
}

TEST_P(Statistics, FiltersAndThroughput)
{
    filter.line = 1;
    filter.productCode = QStringLiteral("4001");
    const stats::Report r = report();
    EXPECT_EQ(counts(r.lines), QStringLiteral("1 6/5/1/0 60.000"));
    // The longest stop of line 1's 4001 boxes: 15:00 to 23:00.
    ASSERT_EQ(r.throughput.size(), 1u);
    EXPECT_NEAR(r.throughput[0].longestGapMinutes, 480.0, 0.01);
    EXPECT_EQ(db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), r.throughput[0].gapStart), QStringLiteral("15/03/2024 15:00"));

    filter = {};
    filter.fromDay = filter.toDay = db::encodeDate(2024, 3, 15);
    filter.lot = 501;
    EXPECT_EQ(counts(report().lines), QStringLiteral("1 2/2/0/0 24.000"));

    // The 14th and the 16th hold one row each of line 2.
    filter = {};
    filter.fromDay = db::encodeDate(2024, 3, 14);
    filter.toDay = db::encodeDate(2024, 3, 16);
    EXPECT_EQ(counts(report().lines), QStringLiteral("1 12/7/4/1 102.500; 2 3/2/1/0 48.000"));
}

KALDO_ON_BOTH_BACKENDS(Statistics);

}  // namespace
}  // namespace kaldo::test
