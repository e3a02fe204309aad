// TReport: the module's reports, drawn with QPainter on any paged device:
// the preview's printer (TF_Preview), a real printer, or a PDF file. A
// report is a header band and a footer band on every page, and one detail
// band per record between them; a detail band may grow (a multi-line memo)
// and moves to the next page when it no longer fits.
//
// Bands draw through a TReportCanvas in millimetres from the band's top
// left corner, so a report looks the same on every device.
#pragma once

#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <functional>

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QWidget;

namespace kaldo::report {

// The reports' typeface (installed on every station) at a point size.
QFont reportFont(double points, bool bold = false);

struct TPageInfo {
    int pageNo = 1;
    double width = 0;   // printable width, mm
};

class TReportCanvas {
public:
    TReportCanvas(QPainter &painter, double dpiX, double dpiY) : painter_(painter), dpiX_(dpiX), dpiY_(dpiY) {}

    QPainter &painter() { return painter_; }
    // Origin of the band being drawn, mm from the printable area's corner.
    void setOrigin(double y) { originY_ = y; }

    // Text in the box (x, y, w, h), mm; flags as QPainter::drawText.
    void text(double x, double y, double w, double h, const QString &text, const QFont &font,
              int flags = Qt::AlignLeft | Qt::AlignVCenter);
    // Height that a word-wrapped text needs in a box w mm wide.
    double textHeight(double w, const QString &text, const QFont &font);
    void line(double x1, double y1, double x2, double y2, double widthMm = 0.2);
    void fill(double x, double y, double w, double h, const QColor &color);
    void image(double x, double y, double w, double h, const QImage &image);

    QRectF toDevice(double x, double y, double w, double h) const;

private:
    QPainter &painter_;
    double dpiX_;
    double dpiY_;
    double originY_ = 0;
};

class TReport {
public:
    TReport();
    virtual ~TReport();

    QString documentName = QStringLiteral("Report");
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{10, 10, 10, 10};   // mm

    // Runs before each printing (fills labels from the caller's values).
    std::function<void()> beforePrint;

    // Bands; heights in mm.
    double headerHeight = 0;
    std::function<void(TReportCanvas &, const TPageInfo &)> drawHeader;
    double footerHeight = 0;
    std::function<void(TReportCanvas &, const TPageInfo &)> drawFooter;
    // Records: their count, each one's height and drawing.
    std::function<int()> recordCount;
    std::function<double(TReportCanvas &, int record, const TPageInfo &)> detailHeight;
    std::function<void(TReportCanvas &, int record, const TPageInfo &)> drawDetail;

    QPageLayout pageLayout() const;

    // Draws every page on the device (its page layout is set to the
    // report's first); returns the number of pages. Throws
    // kaldo::Exception when the device cannot be painted on.
    int print(QPagedPaintDevice &device);
    // Writes the report as a PDF file.
    int printToPdf(const QString &path);
    // Prints on the printer the operator chooses in the print dialog;
    // false when the dialog is cancelled.
    bool printWithDialog(QWidget *parent);

    // How many times the report has been drawn (the preview's engine draws
    // it each time it generates its pages).
    int generations() const { return generations_; }

private:
    int generations_ = 0;
};

}  // namespace kaldo::report
