#include "support/barcode_reader.h"

#include "support/run_program.h"

#include <QDir>
#include <QTemporaryDir>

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

std::vector<ReadBarcode> readMatrixCodes(const QImage &image, int largestSymbol)
{
    // zxing-cpp 1.4 finds one Data Matrix in an image: the page is read in
    // overlapping tiles a third larger than the largest symbol, a quarter
    // tile apart, so each symbol lies whole in a tile that holds no other
    // whole one; a symbol found in two tiles counts once (by its centre).
    const int kTile = std::max(8, largestSymbol * 4 / 3), kStep = std::max(1, kTile / 4), kSame = std::max(2, largestSymbol / 3);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::QRCode);
    std::vector<ReadBarcode> out;
    std::vector<QPoint> centres;
    for (int y = 0; y < grey.height(); y += kStep)
        for (int x = 0; x < grey.width(); x += kStep) {
            // Beyond the page's edge the tile is white paper.
            const QImage tile = grey.copy(x, y, kTile, kTile);
            QImage white(tile.size(), QImage::Format_Grayscale8);
            white.fill(255);
            const QRect inside = QRect(x, y, kTile, kTile).intersected(grey.rect()).translated(-x, -y);
            for (int r = inside.top(); r <= inside.bottom(); ++r)
                std::copy_n(tile.constScanLine(r) + inside.left(), inside.width(), white.scanLine(r) + inside.left());
            // A whole symbol is about half dark and fills half the tile:
            // a tile of text alone is not read.
            qint64 darkDots = 0;
            for (int r = 0; r < white.height(); ++r)
                for (int c = 0; c < white.width(); ++c)
                    darkDots += white.constScanLine(r)[c] < 128;
            if (darkDots * 8 < qint64(white.width()) * white.height())
                continue;
            const ZXing::ImageView view(white.constBits(), white.width(), white.height(), ZXing::ImageFormat::Lum,
                                        int(white.bytesPerLine()));
            const ZXing::Result r = ZXing::ReadBarcode(view, hints);
            if (!r.isValid())
                continue;
            QPoint c;
            for (const auto &p : r.position())
                c += QPoint(p.x, p.y);
            c = c / 4 + QPoint(x, y);
            if (std::any_of(centres.begin(), centres.end(), [&](const QPoint &o) { return (o - c).manhattanLength() < kSame; }))
                continue;
            centres.push_back(c);
            out.push_back({ZXing::ToString(r.format()), r.text(), r.symbologyIdentifier()});
        }
    return out;
}

std::vector<QImage> pdfPages(const QString &path, int dpi)
{
    QTemporaryDir dir;
    const ProgramRun r = runProgram(QStringLiteral("pdftoppm"),
                                    {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                     path, dir.filePath(QStringLiteral("pagina"))});
    std::vector<QImage> pages;
    if (r.exitCode != 0)
        return pages;
    QStringList files = QDir(dir.path()).entryList({QStringLiteral("pagina*.pgm")}, QDir::Files, QDir::Name);
    for (const QString &f : files)
        pages.push_back(QImage(dir.filePath(f)));
    return pages;
}

std::string showFnc1(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\x1d' ? std::string("<FNC1>") : std::string(1, c);
    return out;
}

}  // namespace kaldo::test
