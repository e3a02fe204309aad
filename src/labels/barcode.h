// Barcode symbols made by libzint, as modules (bars and squares) that the
// label preview and the reports scale to their own dots: the ZPL preview
// draws each module as ^BY's or ^BQ's dots, the error-code report as a
// fraction of a millimetre. Nothing here knows ZPL's own escapes; the
// renderer turns a field into the plain data and FNC1 marks given here.
#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace kaldo::labels::barcode {

enum class Symbology {
    Code128,      // FNC1 first: GS1-128
    Code39,
    Ean13,
    Interleaved2of5,
    QrCode,
    DataMatrix,   // ECC 200; FNC1 first: GS1 Data Matrix
};

// Marks an FNC1 in Code 128 and Data Matrix data: first, the data is GS1
// element strings (GS1-128, GS1 Data Matrix); later, it separates a
// variable-length element from the next one.
inline constexpr char kFnc1 = '\x1d';

struct Options {
    bool checkDigit = false;   // Code 39 (modulo 43), Interleaved 2 of 5 (modulo 10)
    int qrEccLevel = 3;        // QR: 1 = L, 2 = M, 3 = Q, 4 = H
    int dataMatrixRows = 0;    // Data Matrix size; 0 = the smallest that holds the data
    int dataMatrixColumns = 0;
};

// An encoded symbol: `rows` rows of `columns` modules, true = dark. A
// linear symbol has one row (its bars, no quiet zones).
struct Symbol {
    int rows = 0;
    int columns = 0;
    std::vector<bool> modules;
    QString humanReadable;   // the interpretation line libzint gives ("(01)..." for GS1)
    QString error;           // empty when encoded; else libzint's reason
    QString warning;         // encoded, with libzint's remark

    bool ok() const { return error.isEmpty() && rows > 0 && columns > 0; }
    bool dark(int row, int column) const { return modules[size_t(row) * size_t(columns) + size_t(column)]; }
};

// Encodes data (bytes as the printer has them; kFnc1 where an FNC1 goes).
// Never throws: a refused input comes back with `error` set.
Symbol encode(Symbology symbology, const QByteArray &data, const Options &options = {});

// Paints a symbol's dark modules into target (each module
// target.width() / columns wide and target.height() / rows high) in the
// painter's current brush colour.
void paint(QPainter &painter, const Symbol &symbol, const QRectF &target);

// GS1 element strings (AI, data, AI, data..., variable-length ones ended
// by kFnc1) in libzint's bracketed form "[01]...[10]...". Empty when the
// text is not a run of known AIs.
QString gs1Bracketed(const QByteArray &elementStrings);
// "(01)...(10)..." (the AIs in parentheses, as written under a GS1
// barcode) as element strings: a leading kFnc1, and kFnc1 after each
// variable-length element that another follows. Empty when the text is
// not of that form.
QByteArray gs1FromParentheses(const QByteArray &text);

}  // namespace kaldo::labels::barcode
