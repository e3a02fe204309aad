// A small plant of known boxes for the statistics: production day
// 15/03/2024 (the day starts at 06:00), two lines, a product sold at a
// standard weight of 12 kg and one sold by weight, each kind of rejection,
// a device fault, a night shift across midnight and a separation lot, plus
// rows just outside the day. The figures they add up to are worked out by
// hand in test_statistics.cpp.
#pragma once

namespace kaldo::test {

// Runs the fixture's statements on the connection Data_Base (a plant
// without the demo rows).
void insertStatsFixture();

}  // namespace kaldo::test
