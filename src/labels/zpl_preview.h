// The label preview: draws a ZPL label into an image as the plant's label
// printers print it, at 8, 12 or 24 dots per millimetre (203, 300, 600
// dpi), so a layout can be seen before it reaches the line. One image dot
// is one printer dot. Barcodes come from libzint (labels/barcode.h).
//
// Drawn: ^XA ^XZ ^LH ^PW ^LL ^FO ^FT ^FW ^A (font 0 and ^A@ scalable fonts,
// the bitmap fonts with the same typeface) ^CF ^FD ^FS ^FH ^FB ^FR ^GB ^CI
// ^BY ^BC ^B3 ^BE ^B2 ^BQ ^BX, and ^FX comments. Every other command is a
// warning with its place in the text, as is anything the preview draws
// otherwise than the printer (a size cut to the preview's limits, a field
// without ^FS, a bad ^FH escape, data a barcode refuses).
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

namespace kaldo::labels::zpl {

// Printer resolutions the preview draws at, dots per millimetre.
inline constexpr int kResolutions[] = {8, 12, 24};
// The layouts' resolution code (LAYOUT_ETIQUETA = 1, _300DPI = 2,
// _600DPI = 3) as dots per millimetre; 0 for any other code.
int dotsPerMmForResolution(int code);

// Without ^PW a label is this wide: the 4-inch printheads of the plant's
// printers. Without ^LL it ends kMarginWithoutLengthMm below its lowest
// field.
inline constexpr int kDefaultWidthMm = 104;
inline constexpr int kMarginWithoutLengthMm = 3;
// The largest label drawn: wider or longer ones are cut, with a warning,
// so a hostile layout cannot ask for an unbounded image.
inline constexpr int kMaxWidthMm = 216;
inline constexpr int kMaxLengthMm = 400;
// ZPL's own limits: positions and sizes up to 32000 dots, field data up to
// 3072 bytes, field blocks up to 9999 lines.
inline constexpr int kMaxDots = 32000;
inline constexpr int kMaxFieldBytes = 3072;
inline constexpr int kMaxBlockLines = 9999;

struct Warning {
    int line = 0;     // 1-based, in the label text
    int column = 0;   // 1-based, in characters
    QString command;  // "^PQ", or empty for the text as a whole
    QString message;

    // "line 3, column 5: ^PQ ..."
    QString text() const;
};

// One field as drawn, in the label's dots (before cutting at the edges).
struct Element {
    enum class Kind { Text, Box, Barcode };
    Kind kind = Kind::Text;
    QString command;   // the command that shaped it: "^A0", "^GB", "^BC" ...
    QRect box;         // bounding box, rotations included
    QString text;      // text fields: the text drawn; barcodes: the human-readable line
    QByteArray data;   // barcodes: the data encoded (FNC1 marked as barcode::kFnc1)
    bool reverse = false;
};

struct Label {
    QImage image;    // Format_Grayscale8, white paper, black ink
    int dotsPerMm = 8;
    std::vector<Element> elements;
    std::vector<Warning> warnings;
};

// Draws every label (^XA ... ^XZ) of zpl. The text is what the station
// sends: it reaches the printer as UTF-8, so without ^CI28 characters
// beyond ASCII are read in the printer's default code page (850), as the
// printer would. dotsPerMm outside kResolutions draws at 8 with a warning.
std::vector<Label> render(const QString &zpl, int dotsPerMm);

// A register layout's label (a text file for a line printer) as an image
// of its lines in a fixed-width font, at the same resolutions.
QImage renderText(const QStringList &lines, int dotsPerMm);

}  // namespace kaldo::labels::zpl
