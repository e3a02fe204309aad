// The average-quantity rules at their edges: the TNE at each band's limits
// and just past them, and batches exactly on the 2.5 % and T2 limits.
#include "stats/compliance.h"
#include "stats/shifts.h"

#include <gtest/gtest.h>

namespace kaldo::stats {
namespace {

struct TneCase {
    int64_t nominalGrams;
    std::optional<int64_t> tenths;
};

TEST(Compliance, TolerableNegativeErrorByNominalQuantity)
{
    const TneCase cases[] = {
        {4, std::nullopt},   // below 5 g the rules do not apply
        {5, 5},              // 9 % of 5 g = 0.45 g, rounded up to 0.5 g
        {50, 45},            // 9 % = 4.5 g
        {51, 45},            // 4.5 g
        {100, 45},
        {101, 46},           // 4.5 % = 4.545 g -> 4.6 g
        {200, 90},
        {201, 90},           // 9 g
        {300, 90},
        {301, 91},           // 3 % = 9.03 g -> 9.1 g
        {500, 150},
        {501, 150},          // 15 g
        {1000, 150},
        {1001, 151},         // 1.5 % = 15.015 g -> 15.1 g
        {10000, 1500},       // 1.5 % = 150 g
        {10001, 1500},       // 150 g
        {12000, 1500},
        {15000, 1500},
        {15001, 1501},       // 1 % = 150.01 g -> 150.1 g
        {25000, 2500},       // 250 g
        {30000, 3000},       // beyond 25 kg: still 1 %
    };
    for (const TneCase &c : cases) {
        SCOPED_TRACE(c.nominalGrams);
        EXPECT_EQ(tneTenthsOfGram(c.nominalGrams), c.tenths);
    }
}

// A batch of weighed weights (grams) judged against Qn 12 kg: TNE 150 g,
// T1 11.850 kg, T2 11.700 kg.
Verdict judge12(const std::vector<int64_t> &weights)
{
    const Limits l = *limitsFor(12.0);
    BatchFigures b;
    for (int64_t w : weights) {
        ++b.boxes;
        b.sumGrams += w;
        b.belowT1 += l.belowT1(w) ? 1 : 0;
        b.belowT2 += l.belowT2(w) ? 1 : 0;
    }
    return judge(l, b);
}

std::vector<int64_t> boxes(int n, int64_t grams)
{
    return std::vector<int64_t>(size_t(n), grams);
}

std::vector<int64_t> operator+(std::vector<int64_t> a, const std::vector<int64_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct VerdictCase {
    const char *what;
    std::vector<int64_t> weights;
    bool judged;
    std::vector<Rule> failed;
};

TEST(Compliance, VerdictAtTheLimitsOfEachRule)
{
    const VerdictCase cases[] = {
        {"empty batch", {}, false, {}},
        {"mean exactly Qn", boxes(10, 12000), true, {}},
        {"mean a gram short of Qn", boxes(9, 12000) + boxes(1, 11999), true, {Rule::MeanBelowNominal}},
        // 1 of 40 below T1 is exactly 2.5 %; the others make up the mean.
        {"exactly 2.5 % below T1", boxes(1, 11849) + boxes(39, 12010), true, {}},
        {"just over 2.5 % below T1", boxes(1, 11849) + boxes(38, 12010), true, {Rule::TooManyBelowT1}},
        {"a box exactly at T1 is not below it", boxes(2, 11850) + boxes(38, 12100), true, {}},
        {"a box exactly at T2", boxes(1, 11700) + boxes(39, 12050), true, {}},
        {"a box a gram below T2", boxes(1, 11699) + boxes(39, 12050), true, {Rule::BelowT2}},
        {"all three", boxes(2, 11000), true, {Rule::MeanBelowNominal, Rule::TooManyBelowT1, Rule::BelowT2}},
    };
    for (const VerdictCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = judge12(c.weights);
        EXPECT_EQ(v.judged, c.judged);
        EXPECT_EQ(v.complies, c.judged && c.failed.empty());
        EXPECT_EQ(v.failed, c.failed);
    }
}

TEST(Compliance, LimitsInKilograms)
{
    const Limits l = *limitsFor(12.0);
    EXPECT_DOUBLE_EQ(l.tneKg(), 0.15);
    EXPECT_DOUBLE_EQ(l.t1Kg(), 11.85);
    EXPECT_DOUBLE_EQ(l.t2Kg(), 11.7);
    EXPECT_FALSE(limitsFor(0.004).has_value());
}

struct ShiftCase {
    const char *text;
    const char *error;   // nullptr: valid
};

TEST(Shifts, ParsedOrRefusedWithTheReason)
{
    const ShiftCase cases[] = {
        {"06:00-14:00,14:00-22:00,22:00-06:00", nullptr},
        {"6:00-18:00, 18:00-6:00", nullptr},
        {"00:00-00:00", nullptr},
        {"", "SHIFTS is empty"},
        {"06:00-14:00,13:00-22:00", "'13:00-22:00' overlaps '06:00-14:00'"},
        {"22:00-06:00,05:00-07:00", "'05:00-07:00' overlaps '22:00-06:00'"},
        {"06:00-25:00", "'25:00' in '06:00-25:00' is not a time of day"},
        {"06:00", "'06:00' is not a period HH:MM-HH:MM"},
        {"06:00-06:00,07:00-08:00", "covers the whole day beside other shifts"},
    };
    for (const ShiftCase &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const auto shifts = parseShifts(QString::fromUtf8(c.text));
            EXPECT_EQ(c.error, nullptr);
        } catch (const ShiftError &e) {
            ASSERT_NE(c.error, nullptr) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.error))) << e.message().toStdString();
        }
    }
    const auto night = parseShifts(kDefaultShifts);
    EXPECT_EQ(shiftOf(night, 5 * 3600 + 59 * 60), 3);
    EXPECT_EQ(shiftOf(night, 22 * 3600), 3);
    EXPECT_EQ(shiftOf(night, 6 * 3600), 1);
    EXPECT_EQ(shiftOf(parseShifts(QStringLiteral("08:00-12:00")), 13 * 3600), 0);
}

}  // namespace
}  // namespace kaldo::stats
