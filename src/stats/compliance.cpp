#include "stats/compliance.h"

#include <cmath>

namespace kaldo::stats {

namespace {

// OIML R 87 table 2: up to each band's upper nominal quantity (grams), the
// TNE as a percentage of Qn (in hundredths of a percent) or in grams (in
// tenths). The bands meet without a step (50 g x 9 % = 4.5 g, ...), so a Qn on
// an edge has the same TNE in either band.
struct Band {
    int64_t upToGrams;   // inclusive; -1: no upper bound
    int64_t basisPoints; // percentage of Qn in hundredths of a percent, 0: fixed
    int64_t fixedTenths; // fixed TNE in tenths of a gram
};

constexpr Band kBands[] = {
    {50, 900, 0},       //     5 g to 50 g: 9 %
    {100, 0, 45},       //    50 g to 100 g: 4.5 g
    {200, 450, 0},      //   100 g to 200 g: 4.5 %
    {300, 0, 90},       //   200 g to 300 g: 9 g
    {500, 300, 0},      //   300 g to 500 g: 3 %
    {1000, 0, 150},     //   500 g to 1 kg: 15 g
    {10000, 150, 0},    //    1 kg to 10 kg: 1.5 %
    {15000, 0, 1500},   //   10 kg to 15 kg: 150 g
    {-1, 100, 0},       //   above 15 kg: 1 %
};

constexpr int64_t kMinimumGrams = 5;

}  // namespace

int64_t grams(double kg)
{
    return std::llround(kg * 1000.0);
}

std::optional<int64_t> tneTenthsOfGram(int64_t nominalGrams)
{
    if (nominalGrams < kMinimumGrams)
        return std::nullopt;
    for (const Band &b : kBands) {
        if (b.upToGrams >= 0 && nominalGrams > b.upToGrams)
            continue;
        if (b.basisPoints == 0)
            return b.fixedTenths;
        // Qn (g) x bp / 10000 in grams is Qn x bp / 1000 in tenths; rounded up.
        return (nominalGrams * b.basisPoints + 999) / 1000;
    }
    return std::nullopt;
}

std::optional<Limits> limitsFor(double nominalKg)
{
    const int64_t g = grams(nominalKg);
    const auto tne = tneTenthsOfGram(g);
    if (!tne)
        return std::nullopt;
    return Limits{g, *tne};
}

Verdict judge(const Limits &limits, const BatchFigures &batch)
{
    Verdict v;
    if (batch.boxes <= 0 || limits.nominalGrams < kMinimumGrams)
        return v;
    v.judged = true;
    if (batch.sumGrams < batch.boxes * limits.nominalGrams)
        v.failed.push_back(Rule::MeanBelowNominal);
    // 2.5 % of the batch: belowT1 / boxes <= 1 / 40.
    if (batch.belowT1 * 40 > batch.boxes)
        v.failed.push_back(Rule::TooManyBelowT1);
    if (batch.belowT2 > 0)
        v.failed.push_back(Rule::BelowT2);
    v.complies = v.failed.empty();
    return v;
}

}  // namespace kaldo::stats
