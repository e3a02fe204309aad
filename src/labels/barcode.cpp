#include "labels/barcode.h"

#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <zint.h>

namespace kaldo::labels::barcode {

namespace {

struct ZintDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

// The AIs of GS1 element strings: how many digits the AI has and, for the
// predefined-length ones, how many characters its data has (those need no
// FNC1 after them). By the AI's first two digits, as GS1's table of
// Application Identifiers has them.
struct AiShape {
    int aiDigits;
    int fixedData;   // 0: variable length, ended by FNC1 or the end
};

AiShape aiShape(int firstTwo)
{
    switch (firstTwo) {
    case 0: return {2, 18};
    case 1: case 2: case 3: return {2, 14};
    case 4: return {2, 16};
    case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19: return {2, 6};
    case 20: return {2, 2};
    case 31: case 32: case 33: case 34: case 35: case 36: return {4, 6};
    case 41: return {3, 13};
    case 23: case 24: case 25: case 40: case 42: case 71: return {3, 0};
    case 39: case 43: case 70: case 72: case 80: case 81: case 82: return {4, 0};
    default: return {2, 0};
    }
}

int zintType(Symbology s, bool gs1)
{
    switch (s) {
    case Symbology::Code128: return gs1 ? BARCODE_GS1_128 : BARCODE_CODE128;
    case Symbology::Code39: return BARCODE_CODE39;
    case Symbology::Ean13: return BARCODE_EANX;
    case Symbology::Interleaved2of5: return BARCODE_C25INTER;
    case Symbology::QrCode: return BARCODE_QRCODE;
    case Symbology::DataMatrix: return BARCODE_DATAMATRIX;
    }
    return BARCODE_CODE128;
}

// libzint's Data Matrix sizes (option_2), rows x columns.
struct DmSize {
    int index, rows, columns;
};
constexpr DmSize kDmSizes[] = {
    {1, 10, 10},   {2, 12, 12},   {3, 14, 14},   {4, 16, 16},   {5, 18, 18},    {6, 20, 20},
    {7, 22, 22},   {8, 24, 24},   {9, 26, 26},   {10, 32, 32},  {11, 36, 36},   {12, 40, 40},
    {13, 44, 44},  {14, 48, 48},  {15, 52, 52},  {16, 64, 64},  {17, 72, 72},   {18, 80, 80},
    {19, 88, 88},  {20, 96, 96},  {21, 104, 104}, {22, 120, 120}, {23, 132, 132}, {24, 144, 144},
    {25, 8, 18},   {26, 8, 32},   {27, 12, 26},  {28, 12, 36},  {29, 16, 36},   {30, 16, 48},
};

}  // namespace

QString gs1Bracketed(const QByteArray &s)
{
    QString out;
    qsizetype i = 0;
    if (i < s.size() && s[i] == kFnc1)
        ++i;
    while (i < s.size()) {
        if (i + 2 > s.size() || !std::isdigit(uchar(s[i])) || !std::isdigit(uchar(s[i + 1])))
            return {};
        const AiShape shape = aiShape((s[i] - '0') * 10 + (s[i + 1] - '0'));
        if (i + shape.aiDigits > s.size())
            return {};
        for (int k = 0; k < shape.aiDigits; ++k)
            if (!std::isdigit(uchar(s[i + k])))
                return {};
        out += QLatin1Char('[') + QString::fromLatin1(s.mid(i, shape.aiDigits)) + QLatin1Char(']');
        i += shape.aiDigits;
        qsizetype end;
        if (shape.fixedData > 0) {
            end = std::min(s.size(), i + shape.fixedData);
            if (s.indexOf(kFnc1, i) >= 0 && s.indexOf(kFnc1, i) < end)
                end = s.indexOf(kFnc1, i);
        } else {
            end = s.indexOf(kFnc1, i);
            if (end < 0)
                end = s.size();
        }
        if (end == i)
            return {};
        const QByteArray data = s.mid(i, end - i);
        if (data.contains('[') || data.contains(']'))
            return {};
        out += QString::fromLatin1(data);
        i = end;
        if (i < s.size() && s[i] == kFnc1)
            ++i;
    }
    return out;
}

QByteArray gs1FromParentheses(const QByteArray &text)
{
    QByteArray out(1, kFnc1);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != '(')
            return {};
        const qsizetype close = text.indexOf(')', i + 1);
        if (close < 0 || close - i - 1 < 2 || close - i - 1 > 4)
            return {};
        const QByteArray ai = text.mid(i + 1, close - i - 1);
        for (char c : ai)
            if (!std::isdigit(uchar(c)))
                return {};
        qsizetype next = text.indexOf('(', close + 1);
        if (next < 0)
            next = text.size();
        if (next == close + 1)
            return {};
        out += ai + text.mid(close + 1, next - close - 1);
        if (next < text.size() && aiShape((ai[0] - '0') * 10 + (ai[1] - '0')).fixedData == 0)
            out += kFnc1;
        i = next;
    }
    return out.size() > 1 ? out : QByteArray();
}

Symbol encode(Symbology symbology, const QByteArray &data, const Options &options)
{
    Symbol result;
    const bool gs1 = (symbology == Symbology::Code128 || symbology == Symbology::DataMatrix) && data.startsWith(kFnc1);
    QByteArray input = data;
    if (gs1) {
        const QString bracketed = gs1Bracketed(data);
        if (bracketed.isEmpty()) {
            result.error = QStringLiteral("the data after FNC1 is not GS1 element strings (AI and data)");
            return result;
        }
        input = bracketed.toLatin1();
    }
    // Without a leading FNC1, a later one has no GS1 meaning: libzint takes
    // the group separator that marks it as data.
    if (input.isEmpty()) {
        result.error = QStringLiteral("no data");
        return result;
    }
    std::unique_ptr<zint_symbol, ZintDeleter> s(ZBarcode_Create());
    if (!s) {
        result.error = QStringLiteral("libzint could not allocate a symbol");
        return result;
    }
    s->symbology = zintType(symbology, gs1);
    s->input_mode = gs1 ? (GS1_MODE | GS1NOCHECK_MODE) : DATA_MODE;
    s->show_hrt = 1;
    s->scale = 0.5f;   // one bitmap pixel per module
    s->height = 1;
    s->whitespace_width = 0;
    s->whitespace_height = 0;
    s->border_width = 0;
    s->output_options = BARCODE_NO_QUIET_ZONES;
    switch (symbology) {
    case Symbology::Code39:
    case Symbology::Interleaved2of5:
        s->option_2 = options.checkDigit ? 1 : 0;
        break;
    case Symbology::QrCode:
        s->option_1 = std::clamp(options.qrEccLevel, 1, 4);
        break;
    case Symbology::DataMatrix:
        if (options.dataMatrixRows > 0 || options.dataMatrixColumns > 0) {
            for (const DmSize &d : kDmSizes)
                if (d.rows == options.dataMatrixRows && d.columns == options.dataMatrixColumns)
                    s->option_2 = d.index;
            if (s->option_2 == 0)
                result.warning = QStringLiteral("Data Matrix has no %1 x %2 size; the smallest that holds the data is used")
                                     .arg(options.dataMatrixRows)
                                     .arg(options.dataMatrixColumns);
        }
        s->option_3 = DM_SQUARE;
        break;
    default:
        break;
    }
    const int encoded = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char *>(input.constData()), int(input.size()));
    if (encoded >= ZINT_ERROR) {
        result.error = QString::fromLatin1(s->errtxt);
        return result;
    }
    if (encoded != 0 && result.warning.isEmpty())
        result.warning = QString::fromLatin1(s->errtxt);
    // The human-readable text before drawing: the bitmap is drawn without it.
    result.humanReadable = QString::fromUtf8(reinterpret_cast<const char *>(s->text));
    s->show_hrt = 0;
    const int drawn = ZBarcode_Buffer(s.get(), 0);
    if (drawn >= ZINT_ERROR || !s->bitmap || s->bitmap_width <= 0 || s->bitmap_height <= 0) {
        result.error = QString::fromLatin1(s->errtxt);
        if (result.error.isEmpty())
            result.error = QStringLiteral("libzint drew no bitmap");
        return result;
    }
    const bool linear = s->rows <= 1;
    result.columns = s->bitmap_width;
    result.rows = linear ? 1 : s->bitmap_height;
    result.modules.resize(size_t(result.rows) * size_t(result.columns));
    for (int r = 0; r < result.rows; ++r)
        for (int c = 0; c < result.columns; ++c) {
            const unsigned char *px = s->bitmap + (size_t(r) * size_t(s->bitmap_width) + size_t(c)) * 3;
            result.modules[size_t(r) * size_t(result.columns) + size_t(c)] = px[0] < 128;
        }
    return result;
}

void paint(QPainter &painter, const Symbol &symbol, const QRectF &target)
{
    if (!symbol.ok())
        return;
    const double mw = target.width() / symbol.columns;
    const double mh = target.height() / symbol.rows;
    const QBrush brush = painter.brush();
    for (int r = 0; r < symbol.rows; ++r) {
        int c = 0;
        while (c < symbol.columns) {
            if (!symbol.dark(r, c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end < symbol.columns && symbol.dark(r, end))
                ++end;
            // Whole dots: a bar edge between two dots would be half grey.
            const QRectF run(target.left() + c * mw, target.top() + r * mh, (end - c) * mw, mh);
            painter.fillRect(run, brush);
            c = end;
        }
    }
}

}  // namespace kaldo::labels::barcode
