// The label preview: what each ZPL command draws and where (read back from
// the image), barcodes read back with zxing-cpp to exactly their data, the
// demo plant's layouts against their reference images on both backends,
// and hostile layouts that must end in warnings and a bounded image.
#include "db/formats.h"
#include "db/query.h"
#include "labels/barcode.h"
#include "labels/label_preview.h"
#include "labels/layout_etiqueta.h"
#include "labels/zpl_preview.h"
#include "support/barcode_reader.h"
#include "support/db_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace zpl = kaldo::labels::zpl;
using kaldo::test::readBarcodes;
using kaldo::test::showFnc1;
using Kind = zpl::Element::Kind;

namespace {

// The bounding box of the dark dots of image within `area`.
QRect ink(const QImage &image, QRect area = {})
{
    // Both sides of a null rectangle are zero, so the default argument means the whole image.
    if (area.isNull())
        area = image.rect();
    // Clipping keeps the scan lines and columns read below inside the image, so a caller may pass
    // a field's box widened past the edge.
    area = area.intersected(image.rect());
    // The minima start at the largest int and the maxima at -1, so the first dark dot sets all
    // four. If none is found, x1 is still -1, which the return tests.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // The loop indexes the scan line by x, one byte per dot, so the image must be in an 8-bit
        // grey format; a format with more bytes per dot would be misread.
        const uchar *line = image.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            if (line[x] < 128) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    }
    // A QRect built from two corners includes both: a lone dark dot at (5, 5) gives a rectangle of
    // 1 by 1. No ink gives the null QRect, which callers compare with or test by isNull().
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// For a grey dot the HSV value is its grey level, so this uses the same threshold of 128 as ink().
// x and y must lie in the image.
bool dark(const QImage &image, int x, int y) { return image.pixelColor(x, y).value() < 128; }

// A layout written for 8 dots per mm with each "{N}" a number of dots, for
// another resolution: N * dpmm / 8, as the demo's three programs are.
QString scaled(const QString &tmpl, int dpmm)
{
    // Matches an optional minus sign and digits in braces. Numbers without braces, such as the
    // line count in ^FB{320},3, are not lengths in dots and stay as written.
    static const QRegularExpression number(QStringLiteral("\\{(-?\\d+)\\}"));
    QString out;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &m : number.globalMatch(tmpl)) {
        out += tmpl.mid(last, m.capturedStart() - last);
        // Multiplying before dividing keeps the half steps of 12 dots per mm: {80} becomes 80 * 12
        // / 8 = 120. An odd number is truncated, so {3} becomes 36 / 8 = 4, not 4.5.
        out += QString::number(m.captured(1).toLongLong() * dpmm / 8);
        last = m.capturedEnd();
    }
    // The tail after the last number; a template without braces comes back unchanged, because last
    // is still 0.
    return out + tmpl.mid(last);
}
// The same integer arithmetic as scaled(), so expected boxes and layout numbers agree. A barcode's
// width agrees only while its module scales without truncation: 79 modules of 2 dots are 158, and
// at 12 dots per mm 158 * 12 / 8 = 237 = 79 * 3. A module of 3 would become 4 and break the match.
int dots(int at8, int dpmm) { return at8 * dpmm / 8; }
QRect dots(QRect at8, int dpmm) { return {dots(at8.x(), dpmm), dots(at8.y(), dpmm), dots(at8.width(), dpmm), dots(at8.height(), dpmm)}; }

QString allWarnings(const zpl::Label &l)
{
    QString s;
    for (const zpl::Warning &w : l.warnings)
        s += w.text() + QLatin1Char('\n');
    return s;
}

// Renders text that must hold exactly one label. The count is checked with EXPECT, which does not
// stop the test, so an empty result returns a default Label instead of reading front() of an empty
// vector.
zpl::Label single(const QString &text, int dpmm)
{
    std::vector<zpl::Label> labels = zpl::render(text, dpmm);
    EXPECT_EQ(labels.size(), 1u) << text.toStdString();
    return labels.empty() ? zpl::Label{} : std::move(labels.front());
}

// --- What each command draws, and where --------------------------------------

struct Drawn {
    const char *name;
    const char *zpl;         // {N}: dots at 8 dots per mm
    Kind kind;
    // A size of 0 marks a side that is not checked; it stays 0 when scaled to another resolution.
    QRect box;               // at 8 dots per mm; text: x, y and height (the font's), width unknown (0)
    bool exactInk = true;    // graphics and barcodes: the dark dots fill exactly the box
};

// The expected boxes follow from the commands. ^FT gives the foot, so y is 120 - 40 = 80; a
// right-justified origin gives the right edge, so x is 400 - 80 = 320; a line of height 0 is as
// high as its thickness, 8. Code 128 packs 12345678 into four digit pairs: start, four pairs and
// check of 11 modules each plus a stop of 13 make 79. EAN-13 has 95 modules, the smallest QR code
// 21 a side, and this Data Matrix 12.
const Drawn kDrawn[] = {
    {"box with a border", "^FO{40},{24}^GB{200},{96},{8}^FS", Kind::Box, {40, 24, 200, 96}},
    {"filled box", "^FO{40},{24}^GB{120},{48},{48}^FS", Kind::Box, {40, 24, 120, 48}},
    {"horizontal line", "^FO{16},{80}^GB{400},{0},{8}^FS", Kind::Box, {16, 80, 400, 8}},
    {"label home moves fields", "^LH{24},{16}^FO{16},{16}^GB{80},{40},{40}^FS", Kind::Box, {40, 32, 80, 40}},
    {"^FT places a box by its foot", "^FT{40},{120}^GB{80},{40},{40}^FS", Kind::Box, {40, 80, 80, 40}},
    {"right-justified origin", "^FO{400},{24},1^GB{80},{40},{40}^FS", Kind::Box, {320, 24, 80, 40}},
    {"text of font 0", "^FO{48},{40}^A0N,{40},{40}^FDHELLO^FS", Kind::Text, {48, 40, 0, 40}, false},
    {"text of the ^CF font", "^CF0,{32}^FO{48},{40}^FDHELLO^FS", Kind::Text, {48, 40, 0, 32}, false},
    {"^A@ scalable font", "^FO{48},{40}^A@N,{56},{40},E:ARIAL.TTF^FDHELLO^FS", Kind::Text, {48, 40, 0, 56}, false},
    {"field block of three lines", "^FO{48},{40}^FB{320},3,{8},C^A0N,{32},{32}^FDA B C\\&D^FS", Kind::Text,
     {48, 40, 320, 3 * 32 + 2 * 8}, false},
    {"Code 128, bars only", "^FO{40},{40}^BY{2}^BCN,{80},N,N,N^FD12345678^FS", Kind::Barcode, {40, 40, 79 * 2, 80}},
    {"Code 128 turned right", "^FO{40},{40}^BY{2}^BCR,{80},N,N,N^FD12345678^FS", Kind::Barcode, {40, 40, 80, 79 * 2}},
    {"Code 128 by ^FT", "^FT{40},{200}^BY{2}^BCN,{80},N,N,N^FD12345678^FS", Kind::Barcode, {40, 120, 79 * 2, 80}},
    {"EAN-13", "^FO{40},{40}^BY{2}^BEN,{80},N,N^FD590123412345^FS", Kind::Barcode, {40, 40, 95 * 2, 80}},
    {"QR code", "^FO{40},{40}^BQN,2,{2}^FDQA,KALDO^FS", Kind::Barcode, {40, 40, 21 * 2, 21 * 2}},
    {"Data Matrix", "^FO{40},{40}^BXN,{4},200^FDKALDO^FS", Kind::Barcode, {40, 40, 12 * 4, 12 * 4}},
    {"^FW turns the fields", "^FWB^FO{40},{40}^BY{2}^BC,{80},N,N,N^FD12345678^FS", Kind::Barcode, {40, 40, 80, 79 * 2}},
    {"orientation given beats ^FW", "^FWB^FO{40},{40}^BY{2}^BCN,{80},N,N,N^FD12345678^FS", Kind::Barcode, {40, 40, 79 * 2, 80}},
    {"text turned right", "^FO{48},{40}^A0R,{40},{40}^FDHELLO^FS", Kind::Text, {48, 40, 40, 0}, false},
};

class PreviewAtEachResolution : public ::testing::TestWithParam<int> {};

// Each row is rendered alone and checked twice: by the element's reported box and by the dark dots
// found in the image, so a box reported correctly but drawn elsewhere fails as well.
TEST_P(PreviewAtEachResolution, EachCommandDrawsItsBoxWhereTheLayoutPutsIt)
{
    const int dpmm = GetParam();
    for (const Drawn &d : kDrawn) {
        SCOPED_TRACE(d.name);
        const QString text = QStringLiteral("^XA") + scaled(QString::fromLatin1(d.zpl), dpmm) + QStringLiteral("^XZ");
        const zpl::Label l = single(text, dpmm);
        ASSERT_FALSE(l.image.isNull());
        // No row gives ^PW, so the label takes the default width.
        EXPECT_EQ(l.image.width(), zpl::kDefaultWidthMm * dpmm);
        EXPECT_TRUE(l.warnings.empty()) << allWarnings(l).toStdString();
        // Fatal, because front() on an empty list below would be undefined.
        ASSERT_GE(l.elements.size(), 1u);
        const zpl::Element &e = l.elements.front();
        EXPECT_EQ(e.kind, d.kind);
        const QRect want = dots(d.box, dpmm);
        // The dots the field drew (its own area, a dot of smoothing around).
        const QRect drawn = ink(l.image, e.box.adjusted(-2, -2, 2, 2));
        // Boxes and barcodes have sizes known to the dot, so both the reported box and the ink
        // must equal the expected one. Text depends on the glyphs and gets the looser checks after
        // the continue.
        if (d.kind != Kind::Text) {
            EXPECT_EQ(e.box, want);
            if (d.exactInk)
                EXPECT_EQ(drawn, want);
            continue;
        }
        // Text: where the field starts and how high (or, turned, how wide)
        // its lines are; the other side is as long as the text is.
        EXPECT_EQ(e.box.topLeft(), want.topLeft());
        // A height of 0 in the table means the text is turned and its length runs downwards; then
        // the width is the side checked.
        if (want.height() > 0)
            EXPECT_EQ(e.box.height(), want.height());
        if (want.width() > 0)
            EXPECT_EQ(e.box.width(), want.width());
        // Capitals stand on the baseline, about two thirds of the line high.
        EXPECT_TRUE(e.box.adjusted(-1, -1, 1, 1).contains(drawn)) << drawn.x() << "," << drawn.y();
        // Guards against an empty or tiny drawing, which the containment check above could let
        // pass: at least half of the line height, or of the width when turned, must be inked.
        if (want.height() > 0)
            EXPECT_GE(drawn.height(), want.height() / 2);
        else
            EXPECT_GE(drawn.width(), want.width() / 2);
    }
}

// The four fields are placed so that single dots tell them apart: a hollow box, a filled one, a
// reversed one lying wholly within the filled one, and a white one on empty paper.
TEST_P(PreviewAtEachResolution, ABoxIsHollowInsideItsBorderAndReverseTurnsWhatLiesUnder)
{
    const int dpmm = GetParam();
    const zpl::Label l = single(scaled(QStringLiteral("^XA^FO{40},{24}^GB{200},{96},{8}^FS"
                                                      "^FO{300},{24}^GB{200},{96},{96}^FS"
                                                      "^FO{340},{40}^FR^GB{120},{40},{40}^FS"
                                                      "^FO{560},{24}^GB{100},{100},{100},W^FS^XZ"),
                                       dpmm),
                                dpmm);
    EXPECT_TRUE(l.warnings.empty()) << allWarnings(l).toStdString();
    // The border is 8 dots thick from (40, 24), so (42, 26) lies 2 dots into it, while (140, 72)
    // below is the middle of the box.
    EXPECT_TRUE(dark(l.image, dots(42, dpmm), dots(26, dpmm)));    // the border
    EXPECT_FALSE(dark(l.image, dots(140, dpmm), dots(72, dpmm)));  // inside it
    // The filled box starts at x 300 and the reversed one at 340, so x 310 is still plain black;
    // (400, 60) below lies under both.
    EXPECT_TRUE(dark(l.image, dots(310, dpmm), dots(30, dpmm)));   // the filled box
    EXPECT_FALSE(dark(l.image, dots(400, dpmm), dots(60, dpmm)));  // reversed over it: white
    // The area starts at x 540, past the filled box that ends at 499, so any ink found here would
    // come from the white box.
    EXPECT_EQ(ink(l.image, dots(QRect(540, 0, 200, 200), dpmm)), QRect());   // a white box draws nothing on white
    // Reversal depends on what lies under the field: the same kind of box that came out white over
    // black must come out black on blank paper.
    const zpl::Label reversedOnWhite = single(scaled(QStringLiteral("^XA^FO{40},{40}^FR^GB{80},{40},{40}^FS^XZ"), dpmm), dpmm);
    EXPECT_EQ(ink(reversedOnWhite.image), dots(QRect(40, 40, 80, 40), dpmm));
}

// Draws each symbol, cuts it out of the image and decodes it, so a barcode of the right size with
// wrong bars, wrong data or a missing GS1 marker fails.
TEST_P(PreviewAtEachResolution, EveryBarcodeReadsBackAsExactlyItsFieldsData)
{
    const int dpmm = GetParam();
    struct Case {
        const char *zpl;
        const char *format;
        std::string text;        // FNC1 as <FNC1>
        const char *symbology;   // zxing's identifier: GS1 symbols say so
    };
    // In Code 128 data, >8 is FNC1. Right after the start code it marks the symbol as GS1, shown
    // by ]C1 and not by the text; later it ends a variable-length field, as after 10LOTE7. Mode D
    // drops the parentheses and places that separator itself. In the Data Matrix rows ~1 stands
    // for FNC1. The EAN-13 gets 12 digits and reads back 13: the odd places sum to 17 and the even
    // ones to 22, 17 + 3 * 22 = 83, so the check digit is 7.
    const Case cases[] = {
        {"^BY{2}^BCN,{80},Y,N,N^FDKALDO-0042^FS", "Code128", "KALDO-0042", "]C0"},
        {"^BY{2}^BCN,{80},Y,N,N^FD>:caixa>;>6 12^FS", "Code128", "caixa 12", "]C0"},
        {"^BY{2}^BCN,{80},Y,N,N^FD>;>8011234567890123117150315>810LOTE7^FS", "Code128", "01123456789012311715031510LOTE7", "]C1"},
        {"^BY{2}^BCN,{80},Y,N,N^FD>;>810LOTE7>8171503150112345678901231^FS", "Code128",
         "10LOTE7<FNC1>171503150112345678901231", "]C1"},
        {"^BY{2}^BCN,{80},Y,N,N,D^FD(01)12345678901231(10)LOTE7(17)150315^FS", "Code128",
         "011234567890123110LOTE7<FNC1>17150315", "]C1"},
        {"^BY{2}^BCB,{80},Y,N,N^FDTURNED 270^FS", "Code128", "TURNED 270", "]C0"},
        {"^FH^BY{2}^BCN,{80},N,N,N^FDA_2DB_5F^FS", "Code128", "A-B_", "]C0"},
        {"^BY{2}^B3N,N,{80},Y,N^FDKALDO42^FS", "Code39", "KALDO42", "]A0"},
        {"^BY{3}^BEN,{80},Y,N^FD590123412345^FS", "EAN-13", "5901234123457", "]E0"},
        {"^BY{3}^B2N,{80},Y,N,N^FD10012345678902^FS", "ITF", "10012345678902", "]I1"},
        {"^BQN,2,{3}^FDQA,https://kaldo.example/caixa/00000001001^FS", "QRCode", "https://kaldo.example/caixa/00000001001", "]Q1"},
        {"^BXN,{6},200^FDCB1 Peso = 12345g^FS", "DataMatrix", "CB1 Peso = 12345g", "]d1"},
        {"^BXN,{6},200^FD~10112345678901231~110LOTE7~117150315^FS", "DataMatrix",
         "011234567890123110LOTE7<FNC1>17150315", "]d2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zpl);
        const QString text = scaled(QStringLiteral("^XA^FO{64},{64}") + QString::fromLatin1(c.zpl) + QStringLiteral("^XZ"), dpmm);
        const zpl::Label l = single(text, dpmm);
        EXPECT_TRUE(l.warnings.empty()) << allWarnings(l).toStdString();
        ASSERT_EQ(l.elements.size(), 1u);
        // The margin of 40 dots gives the reader the quiet zone a barcode needs. The field's
        // origin is at least 64 dots from the top and left edges, which leaves room for it there.
        const std::vector<kaldo::test::ReadBarcode> read = readBarcodes(l.image.copy(l.elements[0].box.adjusted(-40, -40, 40, 40)));
        // Exactly one symbol must be found, and the check is fatal because read[0] is used next.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].format, c.format);
        EXPECT_EQ(read[0].symbology, c.symbology);
        // The data as the field gave it: zxing reads FNC1 separators as GS.
        EXPECT_EQ(showFnc1(read[0].text), c.text);
    }
}

// Lengths written for 8 dots per mm stay as they are at 8, grow by half at 12 and triple at 24.
// The suffix is letters and digits, as test names require.
INSTANTIATE_TEST_SUITE_P(Resolutions, PreviewAtEachResolution, ::testing::Values(8, 12, 24),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "dpmm"; });

// --- Text: code pages and escapes ---------------------------------------------

TEST(ZplPreview, FieldDataIsReadInTheLabelsCodePageAndHexadecimalEscapes)
{
    struct Case {
        const char *zpl;
        QString text;
        const char *warning;   // nullptr: none
    };
    const Case cases[] = {
        {"^CI28^FO10,10^A0N,30^FDCarne é boa^FS", QStringLiteral("Carne é boa"), nullptr},
        {"^CI28^FO10,10^A0N,30^FD牛肉^FS", QStringLiteral("牛肉"), nullptr},
        {"^CI28^FO10,10^FH^A0N,30^FDa_C3_A9b^FS", QStringLiteral("aéb"), nullptr},
        {"^FO10,10^FH\\^A0N,30^FDa\\41\\7E^FS", QStringLiteral("aA~"), nullptr},
        // UTF-8 bytes without ^CI28: what the printer prints, in code page 850.
        {"^FO10,10^A0N,30^FDé^FS", QStringLiteral("├®"), "code page 850"},
        {"^CI28^FO10,10^FH^A0N,30^FDbad _G1 and _4^FS", QStringLiteral("bad _G1 and _4"), "not a hexadecimal escape"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zpl);
        // The cases hold UTF-8 text, so reading them as Latin-1, as the tables of plain ASCII
        // commands are, would change the characters under test.
        const zpl::Label l = single(QStringLiteral("^XA") + QString::fromUtf8(c.zpl) + QStringLiteral("^XZ"), 8);
        ASSERT_EQ(l.elements.size(), 1u);
        EXPECT_EQ(l.elements[0].text, c.text);
        if (c.warning)
            EXPECT_TRUE(allWarnings(l).contains(QLatin1String(c.warning))) << allWarnings(l).toStdString();
        else
            EXPECT_TRUE(l.warnings.empty()) << allWarnings(l).toStdString();
        // A warning must not suppress the drawing: each case has to leave ink on the label.
        EXPECT_FALSE(ink(l.image).isNull());
    }
}

TEST(ZplPreview, ALabelWithoutLengthEndsBelowItsLowestFieldAndEachLabelIsAnImage)
{
    const std::vector<zpl::Label> labels =
        zpl::render(QStringLiteral("^XA^FO10,10^GB100,200,2^FS^XZ\r\n^XA^PW400^LL300^FO10,10^GB50,50,50^FS^XZ"), 8);
    ASSERT_EQ(labels.size(), 2u);
    // 210 dots down, 3 mm below, in whole millimetres: 240 dots.
    EXPECT_EQ(labels[0].image.size(), QSize(zpl::kDefaultWidthMm * 8, 240));
    // A given ^PW and ^LL are used as dots without change, although the box ends at dot 60, so the
    // length is not fitted to the content here.
    EXPECT_EQ(labels[1].image.size(), QSize(400, 300));
}

// --- Hostile layouts ----------------------------------------------------------

TEST(ZplPreview, HostileLayoutsEndInAWarningAndABoundedImage)
{
    struct Case {
        const char *name;
        QString zpl;
        const char *warning;
    };
    // 380 words of 8 characters are 3040 bytes, just under the 3072 that the field data case
    // exceeds, so this case tests the line count and not the data length.
    const QString manyWords = QStringLiteral("palavra ").repeated(380);
    // The warning is a fragment searched for in the joined text, so a case may give further
    // warnings without failing.
    const Case cases[] = {
        {"huge width and length", QStringLiteral("^XA^PW99999^LL99999^FO10,10^GB50,50,50^FS^XZ"), "more than the preview draws"},
        {"enormous position", QStringLiteral("^XA^FO99999999,99999999^A0N,30^FDlonge^FS^XZ"), "outside 0 to 32000"},
        {"negative position", QStringLiteral("^XA^FO-50,-50^A0N,30^FDX^FS^XZ"), "outside 0 to 32000"},
        {"field far below, no ^LL", QStringLiteral("^XA^FO10,31000^GB10,10,10^FS^XZ"), "the preview ends at 400 mm"},
        {"field block of 10,000 lines", QStringLiteral("^XA^FO10,10^FB400,10000,0^A0N,20^FD") + manyWords + QStringLiteral("^FS^XZ"),
         "outside 1 to 9999"},
        {"huge font", QStringLiteral("^XA^FO0,0^A0N,32000,32000^FDW^FS^XZ"), "cut at the edge"},
        {"bad ^FH escape at the end", QStringLiteral("^XA^FO10,10^FH^A0N,30^FDfim_4^FS^XZ"), "not a hexadecimal escape"},
        {"field without ^FS", QStringLiteral("^XA^FO10,10^A0N,30^FDsem fim^XZ"), "has no ^FS"},
        {"label without ^XZ", QStringLiteral("^XA^FO10,10^A0N,30^FDsem fim"), "no ^XZ"},
        {"field data over 3072 bytes", QStringLiteral("^XA^FO10,10^A0N,10^FD") + QString(5000, QLatin1Char('x')) + QStringLiteral("^FS^XZ"),
         "more than the printer takes"},
        {"command the preview does not draw", QStringLiteral("^XA^FO10,10^GC100,10,B^FS^XZ"), "^GC is not drawn"},
        {"control command", QStringLiteral("~SD25^XA^XZ"), "~SD is a control command"},
        {"barcode without data", QStringLiteral("^XA^FO10,10^BCN,50^FS^XZ"), "has no data"},
        {"EAN-13 of letters", QStringLiteral("^XA^FO10,10^BEN,50^FDABCDEFGHIJKL^FS^XZ"), "refused"},
        {"GS1 data that is no AI", QStringLiteral("^XA^FO10,10^BCN,50^FD>;>8ABC^FS^XZ"), "refused"},
        {"QR code of 3000 bytes", QStringLiteral("^XA^FO10,10^BQN,2,10^FDQA,") + QString(3000, QLatin1Char('z')) + QStringLiteral("^FS^XZ"),
         "refused"},
        {"lone caret", QStringLiteral("^XA^FO10,10^"), "without a command name"},
    };
    // The size limits are in millimetres and the image in dots, so the bounds are checked again at
    // each resolution.
    for (const int dpmm : zpl::kResolutions)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpmm));
            const std::vector<zpl::Label> labels = zpl::render(c.zpl, dpmm);
            ASSERT_FALSE(labels.empty());
            QString warnings;
            for (const zpl::Label &l : labels) {
                warnings += allWarnings(l);
                // A label may come back without an image; the bounds apply where there is one.
                if (!l.image.isNull()) {
                    EXPECT_LE(l.image.width(), zpl::kMaxWidthMm * dpmm);
                    EXPECT_LE(l.image.height(), zpl::kMaxLengthMm * dpmm);
                }
            }
            EXPECT_TRUE(warnings.contains(QLatin1String(c.warning))) << warnings.toStdString();
        }
}

// Lines and columns count from 1. The two spaces before ^PQ2 put it at column 3, and on the last
// line ^FO20,20 takes 8 characters, so ^FD is at column 9.
TEST(ZplPreview, AWarningNamesTheCommandAndItsLineAndColumn)
{
    const zpl::Label l = single(QStringLiteral("^XA\n^FO10,10^GB5,5,5^FS\n  ^PQ2\n^FO20,20^FDé^XZ"), 8);
    ASSERT_EQ(l.warnings.size(), 3u) << allWarnings(l).toStdString();
    EXPECT_EQ(l.warnings[0].line, 3);
    EXPECT_EQ(l.warnings[0].column, 3);
    EXPECT_EQ(l.warnings[0].command, QStringLiteral("^PQ"));
    EXPECT_EQ(l.warnings[0].text(), QStringLiteral("line 3, column 3: ^PQ is not drawn in the preview"));
    // The field without ^FS, where it starts; then its data, read in code page 850.
    EXPECT_EQ(l.warnings[1].text(),
              QStringLiteral("line 4, column 1: ^FO field has no ^FS; drawn as if it ended at the label's end"));
    EXPECT_EQ(l.warnings[2].line, 4);
    EXPECT_EQ(l.warnings[2].column, 9);
    EXPECT_EQ(l.warnings[2].command, QStringLiteral("^FD"));
}

}  // namespace

// --- The demo plant's layouts, on both backends -------------------------------

namespace {

// Compares a drawn label with its reference image in tests/labels/reference/:
// the same size, and at most 0.2 % of the dots off by more than a quarter
// of the grey scale (smoothing of the glyphs' edges may differ). With
// KALDO_UPDATE_REFERENCE_IMAGES=1 the reference is written instead.
void compareWithReference(const QImage &image, const QString &name)
{
    const QString path = QStringLiteral(KALDO_TESTS_DIR "/labels/reference/") + name;
    // Only the value 1 switches to writing; unset, empty or another number compares. A writing run
    // compares nothing.
    if (qEnvironmentVariableIntValue("KALDO_UPDATE_REFERENCE_IMAGES") == 1) {
        QDir().mkpath(QFileInfo(path).path());
        // A fatal check leaves this function alone: the calling test goes on to its next checks.
        ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return;
    }
    QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << "no reference image " << path.toStdString()
                                     << " (KALDO_UPDATE_REFERENCE_IMAGES=1 writes it)";
    // A PNG may load in another pixel format, and the loop below compares one byte per dot.
    reference = reference.convertToFormat(QImage::Format_Grayscale8);
    // Must come before the loop, which reads the reference with the drawn image's width and
    // height.
    ASSERT_EQ(image.size(), reference.size()) << name.toStdString();
    qint64 off = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *a = image.constScanLine(y);
        const uchar *b = reference.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            off += std::abs(int(a[x]) - int(b[x])) > 64;
    }
    // Dividing by 500 is the 0.2 %: an image of 800 by 400 dots has 320000, so up to 640 may
    // differ.
    EXPECT_LE(off, qint64(image.width()) * image.height() / 500) << name.toStdString() << ": " << off << " dots differ";
}

// Supplies the label job for the demo layouts. Its dates are fixed, the printing date included,
// because a clock value would change the drawn text and no reference image could match.
class DemoLabelPreview : public kaldo::test::DemoPlantTest {
protected:
    // The job a box of the demo line gives its label, on a fixed day.
    static kaldo::labels::TEtiqueta job(const QString &caixa)
    {
        kaldo::labels::TEtiqueta e;
        e.qtdEtiquetas = 1;
        const std::pair<const char *, QString> values[] = {
            {"CODIGO_PRODUTO", QStringLiteral("1001")},         {"PESO_LIQUIDO", QStringLiteral("18,45")},
            {"NUMERO_CAIXA", caixa},                            {"DATA_PRODUCAO", QStringLiteral("17/12/2026 10:30:00")},
            {"DATA_IMPRESSA", QStringLiteral("17/12/2026 10:30:00")}, {"DATA_VALIDADE", QStringLiteral("15/03/2027")},
        };
        // Sets the values by parameter name and as text, so the weight's decimal comma and the
        // day-first dates are converted by the label code and not by the test.
        for (const auto &[name, value] : values)
            kaldo::labels::AtribuiParametroPadrao(e, QString::fromLatin1(name), value);
        return e;
    }
};

// Draws four demo layouts at three resolutions and checks each against its reference image; for
// layouts 1 and 4 the barcode is also decoded, which a comparison with a small tolerance does not
// prove readable.
TEST_P(DemoLabelPreview, TheDemoLayoutsDrawWithoutWarningsAsTheirReferenceImagesAndTheirBarcodesRead)
{
    // The rejected box that the error label (layout 4) describes.
    db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                               "DATA_CRIACAO, MENSAGEM_ERRO, STRING_PLC, ORIGEM_AUTOMATICA) VALUES (900123, 1, "
                               "TO_DATE('17/12/2026 10:31:05', 'DD/MM/YYYY HH24:MI:SS'), :M, :S, 1)"),
                {{QStringLiteral("M"), QStringLiteral("ERROR_0005 Caixa já utilizada")},
                 {QStringLiteral("S"), QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g")}});
    struct Demo {
        double layout;
        QString caixa;
        const char *barcode;   // what the label's barcode reads; nullptr: none
    };
    // Layout 4 takes 900123, the key of the row inserted above, as its box number; both must
    // change together.
    const Demo demos[] = {
        {1, QStringLiteral("00000001001"), "00000001001"},
        {4, QStringLiteral("900123"), "900123"},
        {3, QString(), nullptr},   // a register layout that is a ZPL program
        {2, QStringLiteral("00000001001"), nullptr},   // a register layout of EPL lines: its text
    };
    for (const Demo &d : demos)
        for (int resolucao = 1; resolucao <= 3; ++resolucao) {
            // PreviewLayout takes the resolution as a number from 1 to 3, while the checks and the
            // reference names use dots per mm.
            const int dpmm = zpl::dotsPerMmForResolution(resolucao);
            SCOPED_TRACE("layout " + std::to_string(int(d.layout)) + " at " + std::to_string(dpmm));
            const kaldo::labels::TPreviewEtiqueta p =
                kaldo::labels::PreviewLayout(job(d.caixa), d.layout, QString::number(resolucao), 0);
            EXPECT_EQ(p.pontosPorMm, dpmm);
            // Layouts 1 and 4 must be reported as models; 2 and 3 are the register layouts.
            EXPECT_EQ(p.modelo, d.layout == 1 || d.layout == 4);
            ASSERT_EQ(p.etiquetas.size(), 1u);
            const zpl::Label &l = p.etiquetas.front();
            EXPECT_TRUE(l.warnings.empty()) << allWarnings(l).toStdString();
            // The name holds the layout and resolution but not the backend, so both databases must
            // produce the same picture. When references are being written, each backend's run
            // writes the same files.
            compareWithReference(l.image, QStringLiteral("demo-layout%1-%2dpmm.png").arg(int(d.layout)).arg(dpmm));
            if (d.barcode) {
                // A label holds text and boxes too, so the first barcode element is looked up, and
                // its box tells where to cut the image for the reader.
                const auto bar = std::find_if(l.elements.begin(), l.elements.end(),
                                              [](const zpl::Element &e) { return e.kind == Kind::Barcode; });
                ASSERT_NE(bar, l.elements.end());
                const std::vector<kaldo::test::ReadBarcode> read = readBarcodes(l.image.copy(bar->box.adjusted(-40, -40, 40, 40)));
                ASSERT_EQ(read.size(), 1u);
                EXPECT_EQ(read[0].text, d.barcode);
            }
        }
}

KALDO_ON_BOTH_BACKENDS(DemoLabelPreview);

}  // namespace
