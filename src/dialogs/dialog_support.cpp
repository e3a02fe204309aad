#include "dialogs/dialog_support.h"

#include "session/data_module.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initDialogsResource()
{
    Q_INIT_RESOURCE(dialogs);
}

namespace kaldo::dialogs {

QString langText(const session::LangText &text)
{
    if (session::TsiLangDispatcher *dispatcher = languageDispatcher())
        return dispatcher->text(text);
    return QString::fromUtf8(text.pt);
}

session::TsiLangDispatcher *languageDispatcher()
{
    return session::DataModule_Library ? &session::DataModule_Library->siLangDispatcher_Main : nullptr;
}

void initResources()
{
    static const bool done = [] {
        initDialogsResource();
        return true;
    }();
    (void)done;
}

namespace {

constexpr int kIconSize = 32;
const QColor kInk(0x1F, 0x3A, 0x5F);
const QColor kAccent(0xD3, 0x5B, 0x00);

QPixmap canvas()
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A triangle pointing left or right, optionally with a bar at its tip.
void arrow(QPainter &p, bool right, double x, bool bar)
{
    QPainterPath path;
    const double tip = right ? x + 10 : x;
    const double base = right ? x : x + 10;
    path.moveTo(base, 8);
    path.lineTo(tip, 16);
    path.lineTo(base, 24);
    path.closeSubpath();
    p.drawPath(path);
    if (bar)
        p.drawRect(QRectF(right ? tip + 1 : tip - 4, 8, 3, 16));
}

}  // namespace

QIcon toolIcon(ToolIcon icon)
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    switch (icon) {
    case ToolIcon::Exit: {
        // A door with an arrow leaving it.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(17, 8), QPointF(17, 4), QPointF(5, 4), QPointF(5, 28), QPointF(17, 28), QPointF(17, 24)}));
        p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(11, 16), QPointF(27, 16));
        p.drawPolyline(QPolygonF({QPointF(22, 10), QPointF(28, 16), QPointF(22, 22)}));
        break;
    }
    case ToolIcon::Print: {
        p.setBrush(Qt::white);
        p.setPen(QPen(kInk, 1.8));
        p.drawRect(QRectF(9, 3, 14, 10));                 // paper in
        p.setBrush(kInk);
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);   // body
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 20, 14, 9));                 // paper out
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(QPointF(11, 23.5), QPointF(21, 23.5));
        p.drawLine(QPointF(11, 26), QPointF(19, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(25, 15.5), 1.6, 1.6);
        break;
    }
    case ToolIcon::First:
        arrow(p, false, 13, true);
        break;
    case ToolIcon::Prior:
        arrow(p, false, 11, false);
        break;
    case ToolIcon::Next:
        arrow(p, true, 11, false);
        break;
    case ToolIcon::Last:
        arrow(p, true, 9, true);
        break;
    }
    p.end();
    return QIcon(pixmap);
}

}  // namespace kaldo::dialogs
