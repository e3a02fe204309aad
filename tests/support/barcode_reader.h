// Reads barcodes back from images with zxing-cpp, so a test checks what a
// scanner on the line would read, not what the code meant to draw.
#pragma once

#include <QImage>
#include <QString>
#include <string>
#include <vector>

namespace kaldo::test {

struct ReadBarcode {
    std::string format;      // "Code128", "DataMatrix" ...
    std::string text;        // the data, FNC1 separators as the group separator (0x1d)
    std::string symbology;   // "]C1" for GS1-128, "]d2" for GS1 Data Matrix ...
};

// The barcode zxing-cpp finds in the image (any orientation), or none. An
// image with a label's one barcode, or a crop around one symbol.
std::vector<ReadBarcode> readBarcodes(const QImage &image);

// Every Data Matrix and QR code in the image (a page of a report), none
// larger than largestSymbol dots and each at least its size from the next.
std::vector<ReadBarcode> readMatrixCodes(const QImage &image, int largestSymbol);

// The pages of a PDF drawn at dpi dots per inch (pdftoppm), in order.
std::vector<QImage> pdfPages(const QString &path, int dpi);

// The data of the GS1 symbologies as a test writes it: FNC1 as "<FNC1>".
std::string showFnc1(const std::string &text);

}  // namespace kaldo::test
