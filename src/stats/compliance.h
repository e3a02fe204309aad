// The average-quantity rules for packages sold at a stated (nominal)
// quantity Qn: the tolerable negative error TNE by Qn (OIML R 87, table 2;
// the UK Weights and Measures (Packaged Goods) Regulations 2006, schedule 2)
// and the verdict on a batch of boxes. Weights in kilograms to the gram, as
// the plant stores them; the rules count in whole grams and tenths of a gram
// so that a box exactly on a limit is judged exactly.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kaldo::stats {

// The TNE of a nominal quantity in tenths of a gram, percentages rounded up
// to the next tenth of a gram; none below 5 g, where the rules do not apply.
std::optional<int64_t> tneTenthsOfGram(int64_t nominalGrams);

// A weight in kilograms as whole grams (the plant stores weights to the gram).
int64_t grams(double kg);

// The limits of a nominal quantity: T1 = Qn - TNE, T2 = Qn - 2 TNE.
struct Limits {
    int64_t nominalGrams = 0;
    int64_t tneTenths = 0;
    double nominalKg() const { return double(nominalGrams) / 1000.0; }
    double tneKg() const { return double(tneTenths) / 10000.0; }
    double t1Kg() const { return double(nominalGrams * 10 - tneTenths) / 10000.0; }
    double t2Kg() const { return double(nominalGrams * 10 - 2 * tneTenths) / 10000.0; }
    bool belowNominal(int64_t weighedGrams) const { return weighedGrams < nominalGrams; }
    bool belowT1(int64_t weighedGrams) const { return weighedGrams * 10 < nominalGrams * 10 - tneTenths; }
    bool belowT2(int64_t weighedGrams) const { return weighedGrams * 10 < nominalGrams * 10 - 2 * tneTenths; }
};
std::optional<Limits> limitsFor(double nominalKg);

// What a batch's verdict needs: its boxes, the sum of their weighed weights
// (grams, exact), and how many lie below T1 and below T2.
struct BatchFigures {
    int64_t boxes = 0;
    int64_t sumGrams = 0;
    int64_t belowT1 = 0;
    int64_t belowT2 = 0;
};

enum class Rule : int {
    MeanBelowNominal = 1,   // rule 1: the batch mean is at least Qn
    TooManyBelowT1 = 2,     // rule 2: at most 2.5 % of the batch below T1
    BelowT2 = 3,            // rule 3: no box below T2
};

struct Verdict {
    bool judged = false;      // false: an empty batch, or Qn below 5 g
    bool complies = false;
    std::vector<Rule> failed; // in rule order
};

Verdict judge(const Limits &limits, const BatchFigures &batch);

}  // namespace kaldo::stats
