#include "boxes.h"

#include <QRegularExpression>
#include <cmath>

namespace kaldo::linesim {

namespace {

bool allDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QByteArray padded(const QString &digits, int width)
{
    return QString(width - digits.size(), QLatin1Char('0')).toLatin1() + digits.toLatin1();
}

QByteArray number(int64_t value, int width)
{
    return padded(QString::number(value), width);
}

// Where a box's text does not fit its device's positions.
[[noreturn]] void refuse(const Box &, const QString &what)
{
    throw ScriptError(what.toStdString());
}

void checkFits(const Box &box, Line line)
{
    const int productWidth = line == Line::Aplipack ? 6 : 9;
    if (!allDigits(box.product) || box.product.size() > productWidth)
        refuse(box, QStringLiteral("product code '%1' must be 1 to %2 digits").arg(box.product).arg(productWidth));
    if (line == Line::Aplipack) {
        if (box.preLabel.isEmpty() || box.preLabel.size() > 7 || box.preLabel.contains(QRegularExpression(QStringLiteral("\\s"))))
            refuse(box, QStringLiteral("Aplipack pre-label identifier '%1' must be 1 to 7 characters").arg(box.preLabel));
    } else if (!allDigits(box.preLabel) || box.preLabel.size() > 10) {
        refuse(box, QStringLiteral("pre-label key '%1' must be 1 to 10 digits").arg(box.preLabel));
    }
    const int maxPieces = line == Line::Aplipack ? 999 : 99;
    if (box.pieces < 0 || box.pieces > maxPieces)
        refuse(box, QStringLiteral("pieces %1 out of 0..%2").arg(box.pieces).arg(maxPieces));
    const int64_t maxGrams = line == Line::Reader ? 999999 : line == Line::Aplipack ? 999900 : 99999999;
    if (box.grams < 0 || box.grams > maxGrams)
        refuse(box, QStringLiteral("weight %1 g out of 0..%2 g").arg(box.grams).arg(maxGrams));
}

int64_t parseWeight(const QString &text, bool *ok)
{
    static const QRegularExpression kilos(QStringLiteral("^\\d{1,6}(\\.\\d{1,3})?$"));
    static const QRegularExpression grams(QStringLiteral("^\\d{1,8}g$"));
    *ok = true;
    if (grams.match(text).hasMatch())
        return text.chopped(1).toLongLong();
    if (kilos.match(text).hasMatch())
        return std::llround(text.toDouble() * 1000);
    *ok = false;
    return 0;
}

}  // namespace

std::vector<Box> parseScript(const QString &text, const QString &source, Line line, unsigned allowed)
{
    std::vector<Box> boxes;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString l = lines[i];
        if (const qsizetype hash = l.indexOf(QLatin1Char('#')); hash >= 0)
            l.truncate(hash);
        const QStringList f = l.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.isEmpty())
            continue;
        const QString where = QStringLiteral("%1:%2: ").arg(source).arg(i + 1);
        if (f.size() < 4)
            throw ScriptError((where + QStringLiteral("a box needs PRODUCT PRE-LABEL PIECES WEIGHT, got '%1'").arg(f.join(' ')))
                                  .toStdString());
        Box box;
        box.scriptLine = i + 1;
        box.product = f[0];
        box.preLabel = f[1];
        bool ok = false;
        box.pieces = f[2].toInt(&ok);
        if (!ok)
            throw ScriptError((where + QStringLiteral("pieces '%1' is not a whole number").arg(f[2])).toStdString());
        box.grams = parseWeight(f[3], &ok);
        if (!ok)
            throw ScriptError((where + QStringLiteral("weight '%1' must be kilograms (12.345) or grams (12345g)").arg(f[3]))
                                  .toStdString());
        for (const QString &name : f.mid(4)) {
            unsigned fault = 0;
            for (const FaultName &n : kFaultNames)
                if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
                    fault = n.fault;
            if (fault == 0)
                throw ScriptError((where + QStringLiteral("unknown fault '%1' (known: %2)").arg(name, faultNames(~0u))).toStdString());
            if ((fault & allowed) == 0)
                throw ScriptError((where + QStringLiteral("fault '%1' does not apply to the devices played here (these do: %2)")
                                               .arg(name, faultNames(allowed)))
                                      .toStdString());
            box.faults |= fault;
        }
        if (!boxes.empty() && (boxes.back().faults & Join) && box.faults != 0)
            throw ScriptError((where + QStringLiteral("the box joined to the one before goes out with it and takes no faults "
                                                      "of its own"))
                                  .toStdString());
        try {
            checkFits(box, line);
        } catch (const ScriptError &e) {
            throw ScriptError((where + QString::fromUtf8(e.what())).toStdString());
        }
        boxes.push_back(box);
    }
    if (!boxes.empty() && (boxes.back().faults & Join))
        throw ScriptError((QStringLiteral("%1:%2: 'join' needs a box after it").arg(source).arg(boxes.back().scriptLine)).toStdString());
    return boxes;
}

// The demo plant's unused pre-labels (schema/demo/70_production.sql): 20 per
// line, holding 10 pieces each. On the controllers' lines the n-th (from
// 0) is of the n % 3-th product of the first cycle below and weighs net
// 16, 17, ... 21, 15 kg in turn; on the reader line liver and hamburger
// take turns at their own weights. The Torfresma line has 40 more, 2021 to
// 2060, of hamburger, played two between each of the others.
//
// Hamburger is sold at its standard weight of 12 kg (T1 11.850, T2 11.700,
// band 11.5 to 12.3 kg): its filler aims 45 g over and drifts down a gram
// a box, with a spread of 50 g, as a real filler does while the product
// warms; the later boxes of a run come near the nominal quantity.
namespace {
struct DemoProduct {
    const char *code;
    int tareGrams;
    int netKilos;   // 0: the controllers' turn of weights
};
constexpr DemoProduct kDemoCycle[3] = {{"1002", 800, 0}, {"2001", 900, 0}, {"1001", 800, 0}};
constexpr DemoProduct kDemoReaderCycle[3] = {{"3001", 850, 10}, {"4001", 625, 12}, {"3001", 850, 10}};
constexpr DemoProduct kDemoStandard{"4001", 625, 12};   // the box and its bag
constexpr int kDemoNetKilos[7] = {16, 17, 18, 19, 20, 21, 15};
constexpr int kDemoPreLabels = 20;
constexpr int kDemoStandardPreLabels = 40;   // Torfresma only
constexpr int kDemoStandardFirst = 2021;
constexpr int kDemoPieces = 10;
constexpr int kFillerOverGrams = 45;
constexpr double kFillerDriftGrams = 1.0;
constexpr double kFillerSpreadGrams = 50;
}  // namespace

DemoStream::DemoStream(Line line, uint32_t seed, double faultRate, unsigned allowed)
    : line_(line), state_(seed), faultRate_(faultRate)
{
    // Faults that need a neighbour or a new connection are left to scripts.
    for (const FaultName &n : kFaultNames)
        if ((allowed & n.fault) && n.fault != Join && n.fault != Reconnect)
            faults_.push_back(n.fault);
}

uint32_t DemoStream::random()
{
    // A small generator of our own: the same seed gives the same stream on
    // every machine.
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
}

// A standard-weight box's net grams: about normal (the sum of four
// uniform draws) around the filler's aim of that moment.
int64_t DemoStream::fillerGrams(int index)
{
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += double(random() % 20001) / 10000.0 - 1.0;   // -1 .. 1
    const double aim = 12000 + kFillerOverGrams - kFillerDriftGrams * index;
    return int64_t(std::llround(aim + sum * kFillerSpreadGrams / 1.1547));   // the sum's sd is 2/sqrt(3)
}

Box DemoStream::next()
{
    const int first = line_ == Line::Aplipack ? 1001 : line_ == Line::Torfresma ? 2001 : 4001;
    Box box;
    box.pieces = kDemoPieces;
    if (line_ == Line::Torfresma) {
        // Of every three boxes, one of the line's first 20 and two hamburgers.
        const int k = index_++ % (kDemoPreLabels + kDemoStandardPreLabels);
        if (k % 3 != 0) {
            const int n = k - (k + 2) / 3;
            box.product = QString::fromLatin1(kDemoStandard.code);
            box.preLabel = QString::number(kDemoStandardFirst + n);
            box.grams = fillerGrams(n) + kDemoStandard.tareGrams;
            addFault(box);
            return box;
        }
        const int n = k / 3;
        const DemoProduct &p = kDemoCycle[n % 3];
        box.product = QString::fromLatin1(p.code);
        box.preLabel = QString::number(first + n);
        box.grams = int64_t(kDemoNetKilos[n % 7]) * 1000 + p.tareGrams + int64_t(random() % 401) - 200;
        addFault(box);
        return box;
    }
    const int n = index_++ % kDemoPreLabels;
    const DemoProduct &p = (line_ == Line::Reader ? kDemoReaderCycle : kDemoCycle)[n % 3];
    box.product = QString::fromLatin1(p.code);
    box.preLabel = line_ == Line::Aplipack ? QStringLiteral("AP0%1").arg(first + n) : QString::number(first + n);
    if (line_ == Line::Reader && p.netKilos == kDemoStandard.netKilos)
        box.grams = fillerGrams(n / 3) + p.tareGrams;
    else
        box.grams = int64_t(p.netKilos > 0 ? p.netKilos : kDemoNetKilos[n % 7]) * 1000 + p.tareGrams + int64_t(random() % 401) - 200;
    addFault(box);
    return box;
}

void DemoStream::addFault(Box &box)
{
    if (!faults_.empty() && double(random() % 10000) / 10000.0 < faultRate_)
        box.faults = faults_[random() % faults_.size()];
}

QByteArray readerLabel(const Box &box)
{
    // Product 1-9, pre-label key 10-19, temperature class, line type,
    // pieces 22-24 (23-24 are read), separator.
    return padded(box.product, 9) + padded(box.preLabel, 10) + "R1" + number(box.pieces, 3) + "%";
}

QByteArray aplipackReply(const Box &box)
{
    // Kilograms with "." in five characters: as many decimals as fit.
    QByteArray kilos;
    const int64_t g = box.grams;
    if (g < 10000)
        kilos = QByteArray::number(g / 1000) + '.' + number(g % 1000, 3);
    else if (g < 100000)
        kilos = QByteArray::number(g / 1000) + '.' + number(g % 1000 / 10, 2);
    else
        kilos = QByteArray::number(g / 1000) + '.' + QByteArray::number(g % 1000 / 100);
    // 1-2 unused, identifier 3-9, 10 unused, product 11-16, pieces 17-19,
    // 20 unused, weight 21-25.
    return "00" + padded(box.preLabel, 7) + "-" + padded(box.product, 6) + number(box.pieces, 3) + "-" + kilos;
}

QByteArray torfresmaReading(const Box &box)
{
    return readerLabel(box) + QByteArray::number(box.grams) + "g";
}

QByteArray scaleBody(int64_t grams, bool stable)
{
    return QByteArray(1, stable ? 'E' : 'M') + number(grams, 6);
}

QByteArray garbageFor(Line line)
{
    switch (line) {
    case Line::Aplipack:
        return QByteArray("##GARBAGE").leftJustified(25, '#');
    case Line::Torfresma:
        return QByteArray("##GARBAGE").leftJustified(25, '#') + "0g";
    case Line::Reader:
        break;
    }
    return "#GARBAGE#";
}

QString escaped(const QByteArray &bytes)
{
    QString out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c == '\t')
            out += QStringLiteral("\\t");
        else if (c >= 0x20 && c < 0x7f)
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString faultNames(unsigned faults)
{
    QStringList names;
    for (const FaultName &n : kFaultNames)
        if (faults & n.fault)
            names << QLatin1String(n.name);
    return names.join(QLatin1Char(','));
}

}  // namespace kaldo::linesim
