#include "dialogs/report.h"

#include "platform/exception.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

namespace kaldo::report {

QFont reportFont(double points, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}


namespace {
constexpr double kMmPerInch = 25.4;
constexpr int kPdfResolution = 600;
}

QRectF TReportCanvas::toDevice(double x, double y, double w, double h) const
{
    return QRectF(x * dpiX_ / kMmPerInch, (originY_ + y) * dpiY_ / kMmPerInch, w * dpiX_ / kMmPerInch,
                  h * dpiY_ / kMmPerInch);
}

void TReportCanvas::text(double x, double y, double w, double h, const QString &text, const QFont &font, int flags)
{
    painter_.setFont(font);
    painter_.setPen(Qt::black);
    painter_.drawText(toDevice(x, y, w, h), flags, text);
}

double TReportCanvas::textHeight(double w, const QString &text, const QFont &font)
{
    painter_.setFont(font);
    const QRectF box = toDevice(0, 0, w, 10000);
    const QRectF needed = painter_.boundingRect(QRectF(0, 0, box.width(), box.height()),
                                                Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return needed.height() * kMmPerInch / dpiY_;
}

void TReportCanvas::line(double x1, double y1, double x2, double y2, double widthMm)
{
    painter_.setPen(QPen(Qt::black, widthMm * dpiX_ / kMmPerInch));
    const QRectF a = toDevice(x1, y1, 0, 0);
    const QRectF b = toDevice(x2, y2, 0, 0);
    painter_.drawLine(a.topLeft(), b.topLeft());
}

void TReportCanvas::fill(double x, double y, double w, double h, const QColor &color)
{
    painter_.fillRect(toDevice(x, y, w, h), color);
}

void TReportCanvas::image(double x, double y, double w, double h, const QImage &image)
{
    if (image.isNull())
        return;
    // Keep the picture's proportions inside the box.
    const QRectF box = toDevice(x, y, w, h);
    QSizeF size = image.size();
    size.scale(box.size(), Qt::KeepAspectRatio);
    painter_.drawImage(QRectF(box.topLeft(), size), image);
}

TReport::TReport() = default;
TReport::~TReport() = default;

QPageLayout TReport::pageLayout() const
{
    return QPageLayout(pageSize, orientation, margins, QPageLayout::Millimeter);
}

int TReport::print(QPagedPaintDevice &device)
{
    ++generations_;
    if (beforePrint)
        beforePrint();
    device.setPageLayout(pageLayout());
    QPainter painter;
    if (!painter.begin(&device))
        throw kaldo::Exception(QStringLiteral("O relatório não pôde ser impresso: o dispositivo de saída não está disponível."));
    const double dpiX = device.logicalDpiX();
    const double dpiY = device.logicalDpiY();
    TReportCanvas canvas(painter, dpiX, dpiY);
    const QRectF paint = device.pageLayout().paintRect(QPageLayout::Millimeter);
    TPageInfo page{1, paint.width()};
    const double height = paint.height();
    const double detailBottom = height - footerHeight;

    auto startPage = [&] {
        canvas.setOrigin(0);
        if (drawHeader)
            drawHeader(canvas, page);
    };
    auto endPage = [&] {
        canvas.setOrigin(detailBottom);
        if (drawFooter)
            drawFooter(canvas, page);
    };

    startPage();
    double y = headerHeight;
    const int records = recordCount ? recordCount() : 0;
    for (int record = 0; record < records; ++record) {
        const double h = detailHeight ? detailHeight(canvas, record, page) : 0;
        // A band taller than a whole page is cut at the page's end rather
        // than pushed forward for ever.
        if (y + h > detailBottom && y > headerHeight) {
            endPage();
            if (!device.newPage()) {
                painter.end();
                throw kaldo::Exception(QStringLiteral("O relatório não pôde ser impresso: falha ao iniciar a página %1.").arg(page.pageNo + 1));
            }
            ++page.pageNo;
            startPage();
            y = headerHeight;
        }
        canvas.setOrigin(y);
        painter.save();
        painter.setClipRect(canvas.toDevice(0, 0, page.width, detailBottom - y));
        if (drawDetail)
            drawDetail(canvas, record, page);
        painter.restore();
        y += h;
    }
    endPage();
    painter.end();
    return page.pageNo;
}

int TReport::printToPdf(const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(kPdfResolution);
    writer.setTitle(documentName);
    writer.setCreator(QStringLiteral("KALDO"));
    return print(writer);
}

bool TReport::printWithDialog(QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    printer.setPageLayout(pageLayout());
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    print(printer);
    return true;
}

}  // namespace kaldo::report
