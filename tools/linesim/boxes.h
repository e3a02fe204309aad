// The boxes a line simulator plays and the texts each device sends for
// them. Written from what the station expects of the line's equipment, not
// from the station's own parsing code: a simulator that shared the
// station's code would agree with it even where both are wrong.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kaldo::linesim {

// What the simulator plays: the line's controller, or the station's own
// label reader with a scale.
enum class Line { Aplipack, Torfresma, Reader };

// Faults to inject on one box, as flags.
enum Fault : unsigned {
    Garbage = 1u << 0,     // a junk message (TCP) or junk bytes (serial, scale) before the box
    Unstable = 1u << 1,    // the scale sends moving weights before the stable one
    Silence = 1u << 2,     // the scale (reader line) or the controller sends nothing for this box
    Reconnect = 1u << 3,   // the TCP connection is closed and made again before the box
    Repeat = 1u << 4,      // the box's message is sent twice
    Split = 1u << 5,       // the message is written in two parts with a pause between
    Join = 1u << 6,        // the message and the next box's go out in one write (TCP)
    NoRead = 1u << 7,      // Aplipack: "NO LEIDO" instead of the reply
};

struct FaultName {
    Fault fault;
    const char *name;
};
inline constexpr FaultName kFaultNames[] = {
    {Garbage, "garbage"}, {Unstable, "unstable"}, {Silence, "silence"}, {Reconnect, "reconnect"},
    {Repeat, "repeat"},   {Split, "split"},       {Join, "join"},       {NoRead, "noread"},
};

struct Box {
    int scriptLine = 0;   // 0 for a generated box
    QString product;      // product code, digits
    QString preLabel;     // pre-label key (digits), or the Aplipack identifier
    int pieces = 0;
    int64_t grams = 0;    // net weight the scale or the controller reports
    unsigned faults = 0;
};

// A script line or an option that cannot be played; the message names it.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The script format, one box per line (see --help):
//   PRODUCT PRE-LABEL PIECES WEIGHT [FAULT...]   # comment
// WEIGHT is kilograms with "." ("12.345") or grams with "g" ("12345g").
// `allowed` holds the faults that fit the devices being played; any other
// fault named in the script is refused.
std::vector<Box> parseScript(const QString &text, const QString &source, Line line, unsigned allowed);

// An endless stream from the demo plant's unused pre-labels of the line
// (cycling after the last), weights drawn around each pre-label's net
// weight plus its box's tare; with faultRate > 0 some boxes get one of the
// `allowed` faults.
class DemoStream {
public:
    DemoStream(Line line, uint32_t seed, double faultRate, unsigned allowed);
    Box next();

private:
    uint32_t random();
    int64_t fillerGrams(int index);
    void addFault(Box &box);

    Line line_;
    uint32_t state_;
    double faultRate_;
    std::vector<unsigned> faults_;
    int index_ = 0;
};

// The texts, as the devices send them.
QByteArray readerLabel(const Box &box);          // the 25-character label, without the reader's delimiters
QByteArray aplipackReply(const Box &box);        // 25 characters by position
QByteArray torfresmaReading(const Box &box);     // the whole reading string
QByteArray scaleBody(int64_t grams, bool stable);   // stability character + 6 digits (grams)
QByteArray garbageFor(Line line);
inline const QByteArray kNoRead = "NO LEIDO";

// Bytes shown on one line of standard output: printable ASCII as it is,
// "\\" doubled, everything else as \xHH (\r, \n and \t by name).
QString escaped(const QByteArray &bytes);

QString faultNames(unsigned faults);

}  // namespace kaldo::linesim
