#include "support/barcode_reader.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace kaldo::test {

std::vector<ReadBarcode> readBarcodes(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    // One symbol per image: zxing-cpp 1.4 asserts when it merges several
    // readings of a linear symbol (Result::operator==), so images hold one.
    std::vector<ReadBarcode> out;
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (r.isValid())
        out.push_back({ZXing::ToString(r.format()), r.text(), r.symbologyIdentifier()});
    return out;
}

std::string showFnc1(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\x1d' ? std::string("<FNC1>") : std::string(1, c);
    return out;
}

}  // namespace kaldo::test
