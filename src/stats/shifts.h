// The plant's shifts, from the SHIFTS setting: "HH:MM-HH:MM" periods of the
// clock separated by commas, numbered 1, 2, ... in the order given; a
// period whose end is not after its start runs past midnight. A moment in
// no period belongs to shift 0 ("fora de turno").
#pragma once

#include <QString>
#include <stdexcept>
#include <vector>

namespace kaldo::stats {

inline const QString kDefaultShifts = QStringLiteral("06:00-14:00,14:00-22:00,22:00-06:00");

struct Shift {
    int number = 0;        // 1-based, in the order of the setting
    int startSecond = 0;   // seconds after midnight
    int endSecond = 0;     // exclusive; <= startSecond: past midnight
    QString text;          // "22:00-06:00"
    bool contains(int secondOfDay) const;
};

// A SHIFTS text that cannot be used: the message names what is wrong.
class ShiftError : public std::runtime_error {
public:
    explicit ShiftError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// Throws ShiftError for a malformed period, a period of no length, or two
// periods that overlap.
std::vector<Shift> parseShifts(const QString &text);

// The SHIFTS setting, kDefaultShifts when it is not set.
QString shiftsSetting();

// The shift of a moment of the day (0: in none).
int shiftOf(const std::vector<Shift> &shifts, int secondOfDay);

}  // namespace kaldo::stats
