#include "labels/zpl_preview.h"

#include "labels/barcode.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStringDecoder>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace kaldo::labels::zpl {

QString Warning::text() const
{
    QString where = line > 0 ? QStringLiteral("line %1, column %2: ").arg(line).arg(column) : QString();
    return where + (command.isEmpty() ? QString() : command + QLatin1Char(' ')) + message;
}

int dotsPerMmForResolution(int code)
{
    switch (code) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 24;
    default: return 0;
    }
}

namespace {

// The typeface of every ZPL font in the preview: a condensed bold sans
// like the printers' font 0, and a CJK face for what it lacks.
const QString kTypeface = QStringLiteral("DejaVu Sans");
const QString kCjkTypeface = QStringLiteral("WenQuanYi Micro Hei");
constexpr int kReferencePixels = 100;   // text is laid out at this size, then scaled to the field's dots

QFont typeface()
{
    QFont f;
    f.setFamilies({kTypeface, kCjkTypeface});
    f.setStretch(QFont::Condensed);
    f.setBold(true);
    f.setPixelSize(kReferencePixels);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

// A command as it stands in the text.
struct Command {
    char prefix = '^';     // '^' format command, '~' control command
    QByteArray name;       // upper case: "FO", "A" (font), "XA"
    char font = 0;         // ^A: the font's name
    QByteArray params;     // after the name, line breaks removed
    qsizetype position = 0;

    QString label() const
    {
        QString s = QChar::fromLatin1(prefix) + QString::fromLatin1(name);
        if (font)
            s += QChar::fromLatin1(font);
        return s;
    }
};

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Splits the label text into commands. A command is ^ or ~ and two
// letters (^A and its font letter); its parameters run to the next ^ or ~
// (field data and comments to the next ^). Line breaks are not part of a
// label, as the printer ignores them.
std::vector<Command> commands(const QByteArray &b, const std::function<void(qsizetype, const QString &)> &warn)
{
    std::vector<Command> out;
    qsizetype i = 0;
    const qsizetype n = b.size();
    while (i < n) {
        const char c = b[i];
        if (c != '^' && c != '~') {
            if (isLineBreak(c) || c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            const qsizetype start = i;
            while (i < n && b[i] != '^' && b[i] != '~')
                ++i;
            warn(start, QStringLiteral("text outside a command is ignored, as the printer ignores it"));
            continue;
        }
        Command cmd;
        cmd.prefix = c;
        cmd.position = i;
        ++i;
        auto next = [&]() -> char {
            while (i < n && isLineBreak(b[i]))
                ++i;
            return i < n ? b[i] : '\0';
        };
        const char first = char(std::toupper(uchar(next())));
        if (first == '\0' || first == '^' || first == '~') {
            warn(cmd.position, QStringLiteral("%1 without a command name is ignored").arg(QChar::fromLatin1(c)));
            continue;
        }
        ++i;
        if (first == 'A' && c == '^') {
            cmd.name = "A";
            const char f = next();
            if (f != '\0' && f != '^' && f != '~') {
                cmd.font = char(std::toupper(uchar(f)));
                ++i;
            }
        } else {
            const char second = char(std::toupper(uchar(next())));
            if (second == '\0' || second == '^' || second == '~') {
                warn(cmd.position, QStringLiteral("%1%2 is not a command").arg(QChar::fromLatin1(c), QChar::fromLatin1(first)));
                continue;
            }
            ++i;
            cmd.name = QByteArray(1, first) + second;
        }
        const bool data = c == '^' && (cmd.name == "FD" || cmd.name == "FV" || cmd.name == "FX");
        while (i < n && b[i] != '^' && (data || b[i] != '~')) {
            if (!isLineBreak(b[i]))
                cmd.params += b[i];
            ++i;
        }
        out.push_back(std::move(cmd));
    }
    return out;
}

struct FieldFont {
    char name = 'A';
    int height = 9;
    int width = 5;
};

enum class BarKind { None, Code128, Code39, Ean13, I2of5, Qr, DataMatrix };

struct Field {
    qsizetype start = -1;        // first command of the field
    QString startCommand;
    int x = 0, y = 0;
    bool typeset = false;
    bool hasOrigin = false;
    bool rightJustified = false;
    std::optional<char> orientation;
    std::optional<FieldFont> font;
    QString fontCommand;
    bool block = false;
    int blockWidth = 0, blockLines = 1, blockSpacing = 0, blockIndent = 0;
    char blockJustify = 'L';
    std::optional<char> hexIndicator;
    bool reverse = false;
    bool box = false;
    int boxW = 1, boxH = 1, boxT = 1, boxRound = 0;
    bool boxWhite = false;
    BarKind bar = BarKind::None;
    QString barCommand;
    QList<QByteArray> barParams;
    bool hasData = false;
    QByteArray data;
    qsizetype dataPosition = 0;

    bool empty() const { return start < 0; }
};

// A field ready to draw: its shape in its own coordinates and where that
// lands on the label.
struct Placed {
    Element element;
    QTransform toLabel;
    std::function<void(QPainter &)> draw;
    bool white = false;
    qsizetype position = 0;
};

class Renderer {
public:
    Renderer(const QByteArray &bytes, int dpmm) : bytes_(bytes), dpmm_(dpmm), font_(typeface()), metrics_(font_) {}

    std::vector<Label> run()
    {
        const std::vector<Command> cmds = commands(bytes_, [&](qsizetype p, const QString &m) { warn(p, QString(), m); });
        for (const Command &c : cmds)
            command(c);
        if (inLabel_) {
            warn(bytes_.size(), QString(), QStringLiteral("the last label has no ^XZ; drawn as if it ended there"));
            endLabel(bytes_.size());
        }
        if (labels_.empty() && !pending_.empty()) {
            Label l;
            l.dotsPerMm = dpmm_;
            l.warnings = std::move(pending_);
            labels_.push_back(std::move(l));
        } else if (!pending_.empty()) {
            for (Warning &w : pending_)
                labels_.back().warnings.push_back(std::move(w));
        }
        return std::move(labels_);
    }

private:
    // --- Warnings -----------------------------------------------------------

    void warn(qsizetype position, const QString &command, const QString &message)
    {
        if (int(pending_.size()) > kMaxWarnings)
            return;
        Warning w;
        w.command = command;
        w.message = message;
        // Line and column of the byte position; columns count characters.
        const qsizetype end = std::min(position, bytes_.size());
        int line = 1;
        qsizetype lineStart = 0;
        for (qsizetype k = 0; k < end; ++k)
            if (bytes_[k] == '\n') {
                ++line;
                lineStart = k + 1;
            }
        int column = 1;
        for (qsizetype k = lineStart; k < end; ++k)
            if ((uchar(bytes_[k]) & 0xC0) != 0x80)
                ++column;
        w.line = line;
        w.column = column;
        if (int(pending_.size()) < kMaxWarnings)
            pending_.push_back(std::move(w));
        else if (int(pending_.size()) == kMaxWarnings) {
            w.message = QStringLiteral("more warnings follow; only the first %1 are listed").arg(kMaxWarnings);
            w.command.clear();
            pending_.push_back(std::move(w));
        }
    }
    void warn(const Command &c, const QString &message) { warn(c.position, c.label(), message); }

    // A number parameter: empty gives the default; out of range is brought
    // into range, with a warning.
    int number(const Command &c, const QList<QByteArray> &p, int index, const char *what, int fallback, int lo, int hi)
    {
        if (index >= p.size() || p[index].trimmed().isEmpty())
            return fallback;
        bool ok = false;
        const QByteArray t = p[index].trimmed();
        const double v = t.toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            warn(c, QStringLiteral("%1 '%2' is not a number; %3 is used").arg(QLatin1String(what), QString::fromLatin1(t)).arg(fallback));
            return fallback;
        }
        if (v < lo || v > hi) {
            const int used = v < lo ? lo : hi;
            warn(c, QStringLiteral("%1 %2 is outside %3 to %4; %5 is used")
                        .arg(QLatin1String(what), QString::fromLatin1(t))
                        .arg(lo)
                        .arg(hi)
                        .arg(used));
            return used;
        }
        return int(v);
    }

    static char letter(const QList<QByteArray> &p, int index, char fallback)
    {
        if (index >= p.size() || p[index].trimmed().isEmpty())
            return fallback;
        return char(std::toupper(uchar(p[index].trimmed()[0])));
    }

    char orientation(const Command &c, const QList<QByteArray> &p, int index)
    {
        const char o = letter(p, index, fieldOrientation_);
        if (o != 'N' && o != 'R' && o != 'I' && o != 'B') {
            warn(c, QStringLiteral("orientation '%1' is not N, R, I or B; %2 is used")
                        .arg(QChar::fromLatin1(o), QChar::fromLatin1(fieldOrientation_)));
            return fieldOrientation_;
        }
        return o;
    }

    Field &field(const Command &c)
    {
        if (field_.empty()) {
            field_.start = c.position;
            field_.startCommand = c.label();
        }
        return field_;
    }

    // --- Commands -----------------------------------------------------------

    void command(const Command &c)
    {
        const QList<QByteArray> p = c.params.split(',');
        if (c.prefix == '~') {
            warn(c, QStringLiteral("is a control command; the preview does not draw it"));
            return;
        }
        const QByteArray &n = c.name;
        if (n == "XA") {
            if (inLabel_) {
                warn(c, QStringLiteral("starts a label inside a label: the one before had no ^XZ"));
                endLabel(c.position);
            }
            startLabel();
            return;
        }
        if (!inLabel_) {
            warn(c, QStringLiteral("stands outside a label (before ^XA or after ^XZ); the printer ignores it"));
            return;
        }
        if (n == "XZ") {
            endLabel(c.position);
        } else if (n == "FX") {
            // A comment.
        } else if (n == "LH") {
            homeX_ = number(c, p, 0, "x", homeX_, 0, kMaxDots);
            homeY_ = number(c, p, 1, "y", homeY_, 0, kMaxDots);
        } else if (n == "PW") {
            width_ = number(c, p, 0, "width", width_.value_or(kDefaultWidthMm * dpmm_), 2, kMaxDots);
            const int max = kMaxWidthMm * dpmm_;
            if (*width_ > max) {
                warn(c, QStringLiteral("width %1 dots is more than the preview draws (%2 mm); the label is cut at %3 dots")
                            .arg(*width_)
                            .arg(kMaxWidthMm)
                            .arg(max));
                width_ = max;
            }
        } else if (n == "LL") {
            length_ = number(c, p, 0, "length", length_.value_or(1), 1, kMaxDots);
            const int max = kMaxLengthMm * dpmm_;
            if (*length_ > max) {
                warn(c, QStringLiteral("length %1 dots is more than the preview draws (%2 mm); the label is cut at %3 dots")
                            .arg(*length_)
                            .arg(kMaxLengthMm)
                            .arg(max));
                length_ = max;
            }
        } else if (n == "FO" || n == "FT") {
            Field &f = field(c);
            f.typeset = n == "FT";
            f.hasOrigin = true;
            if (f.typeset && (p.isEmpty() || (p.size() == 1 && p[0].trimmed().isEmpty())) && lastEnd_) {
                f.x = lastEnd_->x();
                f.y = lastEnd_->y();
            } else {
                f.x = homeX_ + number(c, p, 0, "x", 0, 0, kMaxDots);
                f.y = homeY_ + number(c, p, 1, "y", 0, 0, kMaxDots);
            }
            const int z = number(c, p, 2, "justification", 0, 0, 2);
            f.rightJustified = z == 1;
        } else if (n == "FW") {
            fieldOrientation_ = orientation(c, p, 0);
            if (p.size() > 1 && !p[1].trimmed().isEmpty() && p[1].trimmed() != "0")
                warn(c, QStringLiteral("justification is not drawn; fields are left-justified"));
        } else if (n == "A") {
            Field &f = field(c);
            FieldFont s;
            s.name = c.font ? c.font : '0';
            f.orientation = orientation(c, p, 0);
            const bool scalable = s.name == '0' || s.name == '@';
            const int h = number(c, p, 1, "height", defaultFont_.height, 1, kMaxDots);
            s.height = h;
            s.width = number(c, p, 2, "width", scalable ? h : std::max(1, h * 5 / 9), 1, kMaxDots);
            f.font = s;
            f.fontCommand = c.label();
        } else if (n == "CF") {
            FieldFont s = defaultFont_;
            if (!p.isEmpty() && !p[0].trimmed().isEmpty())
                s.name = char(std::toupper(uchar(p[0].trimmed()[0])));
            s.height = number(c, p, 1, "height", s.height, 1, kMaxDots);
            s.width = number(c, p, 2, "width", p.size() > 1 && !p[1].trimmed().isEmpty() ? s.height : s.width, 1, kMaxDots);
            defaultFont_ = s;
        } else if (n == "FD") {
            Field &f = field(c);
            f.hasData = true;
            f.data = c.params;
            f.dataPosition = c.position;
            if (f.data.size() > kMaxFieldBytes) {
                warn(c, QStringLiteral("field data of %1 bytes is more than the printer takes (%2); the rest is dropped")
                            .arg(f.data.size())
                            .arg(kMaxFieldBytes));
                f.data.truncate(kMaxFieldBytes);
            }
        } else if (n == "FH") {
            Field &f = field(c);
            const QByteArray t = c.params;
            f.hexIndicator = t.isEmpty() ? '_' : t[0];
        } else if (n == "FB") {
            Field &f = field(c);
            f.block = true;
            f.blockWidth = number(c, p, 0, "width", 0, 0, kMaxDots);
            f.blockLines = number(c, p, 1, "lines", 1, 1, kMaxBlockLines);
            f.blockSpacing = number(c, p, 2, "line spacing", 0, -9999, 9999);
            f.blockJustify = letter(p, 3, 'L');
            if (f.blockJustify != 'L' && f.blockJustify != 'C' && f.blockJustify != 'R' && f.blockJustify != 'J') {
                warn(c, QStringLiteral("justification '%1' is not L, C, R or J; L is used").arg(QChar::fromLatin1(f.blockJustify)));
                f.blockJustify = 'L';
            }
            f.blockIndent = number(c, p, 4, "hanging indent", 0, 0, 9999);
        } else if (n == "FR") {
            field(c).reverse = true;
        } else if (n == "GB") {
            Field &f = field(c);
            f.box = true;
            f.boxT = number(c, p, 2, "thickness", 1, 1, kMaxDots);
            // A side shorter than the border is as long as the border
            // (^GB400,0,8 is a line).
            f.boxW = std::max(f.boxT, number(c, p, 0, "width", f.boxT, 0, kMaxDots));
            f.boxH = std::max(f.boxT, number(c, p, 1, "height", f.boxT, 0, kMaxDots));
            const char colour = letter(p, 3, 'B');
            if (colour != 'B' && colour != 'W')
                warn(c, QStringLiteral("colour '%1' is not B or W; B is used").arg(QChar::fromLatin1(colour)));
            f.boxWhite = colour == 'W';
            f.boxRound = number(c, p, 4, "rounding", 0, 0, 8);
        } else if (n == "CI") {
            const int ci = number(c, p, 0, "character set", 0, 0, 36);
            if (ci == 28)
                utf8_ = true, cp1252_ = false;
            else if (ci == 27)
                utf8_ = false, cp1252_ = true;
            else {
                utf8_ = cp1252_ = false;
                if (ci != 0 && ci != 13)
                    warn(c, QStringLiteral("character set %1 is drawn as code page 850 (^CI0)").arg(ci));
            }
            if (p.size() > 1)
                warn(c, QStringLiteral("character remapping is not drawn"));
        } else if (n == "BY") {
            moduleWidth_ = number(c, p, 0, "module width", moduleWidth_, 1, 10);
            if (p.size() > 1 && !p[1].trimmed().isEmpty()) {
                bool ok = false;
                const double r = p[1].trimmed().toDouble(&ok);
                if (!ok || r < 2.0 || r > 3.0)
                    warn(c, QStringLiteral("ratio '%1' is outside 2.0 to 3.0").arg(QString::fromLatin1(p[1].trimmed())));
            }
            barHeight_ = number(c, p, 2, "bar height", barHeight_, 1, kMaxDots);
        } else if (n == "BC" || n == "B3" || n == "BE" || n == "B2" || n == "BQ" || n == "BX") {
            Field &f = field(c);
            f.bar = n == "BC" ? BarKind::Code128
                  : n == "B3" ? BarKind::Code39
                  : n == "BE" ? BarKind::Ean13
                  : n == "B2" ? BarKind::I2of5
                  : n == "BQ" ? BarKind::Qr
                              : BarKind::DataMatrix;
            f.barCommand = c.label();
            f.barParams = p;
            f.orientation = orientation(c, p, 0);
        } else if (n == "FS") {
            endField();
        } else {
            warn(c, QStringLiteral("is not drawn in the preview"));
        }
    }

    // --- Labels ---------------------------------------------------------------

    void startLabel()
    {
        inLabel_ = true;
        homeX_ = homeY_ = 0;
        width_.reset();
        length_.reset();
        defaultFont_ = FieldFont{};
        fieldOrientation_ = 'N';
        moduleWidth_ = 2;
        barHeight_ = 10;
        utf8_ = cp1252_ = false;
        field_ = Field{};
        placed_.clear();
        lastEnd_.reset();
    }

    void endLabel(qsizetype position)
    {
        if (!field_.empty() && (field_.hasData || field_.box)) {
            warn(field_.start, field_.startCommand, QStringLiteral("field has no ^FS; drawn as if it ended at the label's end"));
            endField();
        }
        field_ = Field{};
        inLabel_ = false;
        const int width = width_.value_or(kDefaultWidthMm * dpmm_);
        int length = 0;
        if (length_) {
            length = *length_;
        } else {
            int bottom = 0;
            for (const Placed &pl : placed_)
                bottom = std::max(bottom, std::min(pl.element.box.bottom() + 1, kMaxDots));
            length = std::max(bottom + kMarginWithoutLengthMm * dpmm_, 10 * dpmm_);
            length = (length + dpmm_ - 1) / dpmm_ * dpmm_;   // whole millimetres
            if (length > kMaxLengthMm * dpmm_) {
                warn(position, QString(), QStringLiteral("the fields reach %1 mm down and the label has no ^LL; the preview ends at %2 mm")
                                              .arg(length / dpmm_)
                                              .arg(kMaxLengthMm));
                length = kMaxLengthMm * dpmm_;
            }
        }
        Label label;
        label.dotsPerMm = dpmm_;
        label.image = QImage(width, length, QImage::Format_Grayscale8);
        if (label.image.isNull()) {
            warn(position, QString(), QStringLiteral("no memory for a %1 x %2 dot image").arg(width).arg(length));
        } else {
            label.image.fill(255);
            const QRect paper(0, 0, width, length);
            for (Placed &pl : placed_) {
                const QRect box = pl.element.box;
                if (!paper.intersects(box))
                    warn(pl.position, pl.element.command,
                         QStringLiteral("field at %1,%2 lies outside the %3 x %4 dot label and is not seen")
                             .arg(box.x())
                             .arg(box.y())
                             .arg(width)
                             .arg(length));
                else if (!paper.contains(box))
                    warn(pl.position, pl.element.command,
                         QStringLiteral("field at %1,%2 (%3 x %4 dots) is cut at the edge of the %5 x %6 dot label")
                             .arg(box.x())
                             .arg(box.y())
                             .arg(box.width())
                             .arg(box.height())
                             .arg(width)
                             .arg(length));
                draw(label.image, pl);
            }
        }
        for (Placed &pl : placed_)
            label.elements.push_back(std::move(pl.element));
        label.warnings = std::move(pending_);
        pending_.clear();
        placed_.clear();
        labels_.push_back(std::move(label));
    }

    static void draw(QImage &image, const Placed &pl)
    {
        const QRect target = pl.element.box.intersected(image.rect());
        if (target.isEmpty())
            return;
        if (!pl.element.reverse) {
            QPainter painter(&image);
            painter.setClipRect(target);
            painter.setTransform(pl.toLabel);
            painter.setPen(Qt::NoPen);
            painter.setBrush(pl.white ? Qt::white : Qt::black);
            pl.draw(painter);
            return;
        }
        // ^FR: the field's ink turns what lies under it over, black to
        // white and white to black.
        QImage mask(target.size(), QImage::Format_Grayscale8);
        mask.fill(0);
        {
            QPainter painter(&mask);
            painter.setTransform(pl.toLabel * QTransform::fromTranslate(-target.x(), -target.y()));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            pl.draw(painter);
        }
        for (int y = 0; y < target.height(); ++y) {
            const uchar *m = mask.constScanLine(y);
            uchar *d = image.scanLine(target.y() + y) + target.x();
            for (int x = 0; x < target.width(); ++x) {
                const int ink = m[x];
                d[x] = uchar((d[x] * (255 - ink) + (255 - d[x]) * ink) / 255);
            }
        }
    }

    // --- Fields -----------------------------------------------------------------

    // The field's data as bytes, ^FH escapes turned into the bytes they name.
    QByteArray fieldBytes(const Field &f)
    {
        if (!f.hexIndicator)
            return f.data;
        const char ind = *f.hexIndicator;
        QByteArray out;
        out.reserve(f.data.size());
        for (qsizetype i = 0; i < f.data.size(); ++i) {
            if (f.data[i] != ind) {
                out += f.data[i];
                continue;
            }
            const auto hex = [&](qsizetype k) { return k < f.data.size() && std::isxdigit(uchar(f.data[k])); };
            if (hex(i + 1) && hex(i + 2)) {
                out += char(QByteArray(f.data.constData() + i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                warn(f.dataPosition, QStringLiteral("^FH"),
                     QStringLiteral("'%1' is not a hexadecimal escape (%2 and two hexadecimal digits); drawn as written")
                         .arg(QString::fromLatin1(f.data.mid(i, 3)), QChar::fromLatin1(ind)));
                out += f.data[i];
            }
        }
        return out;
    }

    QString decode(const QByteArray &bytes, const Field &f)
    {
        if (utf8_) {
            QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString s = d(bytes);
            if (d.hasError())
                warn(f.dataPosition, QStringLiteral("^FD"), QStringLiteral("data is not valid UTF-8 (^CI28)"));
            return s;
        }
        bool ascii = true;
        for (char c : bytes)
            if (uchar(c) >= 0x80)
                ascii = false;
        if (ascii)
            return QString::fromLatin1(bytes);
        QStringDecoder d(cp1252_ ? "windows-1252" : "IBM850", QStringDecoder::Flag::Stateless);
        if (!d.isValid())
            return QString::fromLatin1(bytes);
        if (!cp1252_)
            warn(f.dataPosition, QStringLiteral("^FD"),
                 QStringLiteral("data beyond ASCII without ^CI28: the printer reads its UTF-8 bytes in code page 850, "
                                "and so does the preview"));
        return d(bytes);
    }

    QTransform placement(const Field &f, QSizeF size, QPointF anchor, char o)
    {
        // The field's own coordinates turned by its orientation, clockwise.
        QTransform rot;
        QSizeF turned = size;
        switch (o) {
        case 'R': rot = QTransform(0, 1, -1, 0, size.height(), 0); turned.transpose(); break;
        case 'I': rot = QTransform(-1, 0, 0, -1, size.width(), size.height()); break;
        case 'B': rot = QTransform(0, -1, 1, 0, 0, size.width()); turned.transpose(); break;
        default: break;
        }
        if (f.typeset) {
            // ^FT: the anchor (text baseline, barcode foot) lands on x,y.
            const QPointF a = rot.map(anchor);
            return rot * QTransform::fromTranslate(f.x - a.x(), f.y - a.y());
        }
        const double x = f.rightJustified ? f.x - turned.width() : f.x;
        return rot * QTransform::fromTranslate(x, f.y);
    }

    void place(Field &f, Element e, QSizeF size, QPointF anchor, char o, std::function<void(QPainter &)> drawIt, bool white = false)
    {
        Placed pl;
        pl.toLabel = placement(f, size, anchor, o);
        const QRectF r = pl.toLabel.mapRect(QRectF(QPointF(0, 0), size));
        const auto clampDots = [](double v) { return int(std::clamp(std::floor(v + 0.5), -1e6, 1e6)); };
        e.box = QRect(QPoint(clampDots(r.left()), clampDots(r.top())), QPoint(clampDots(r.right()) - 1, clampDots(r.bottom()) - 1));
        e.reverse = f.reverse;
        pl.element = std::move(e);
        pl.draw = std::move(drawIt);
        pl.white = white;
        pl.position = f.start;
        // A ^FT without a position continues where this field ends.
        lastEnd_ = pl.toLabel.map(QPointF(size.width(), anchor.y())).toPoint();
        placed_.push_back(std::move(pl));
    }

    void endField()
    {
        Field f = std::move(field_);
        field_ = Field{};
        if (f.empty())
            return;
        if (f.box)
            boxField(f);
        else if (f.bar != BarKind::None)
            barcodeField(f);
        else if (f.hasData)
            textField(f);
    }

    void boxField(Field &f)
    {
        Element e;
        e.kind = Element::Kind::Box;
        e.command = QStringLiteral("^GB");
        const double w = f.boxW, h = f.boxH, t = f.boxT;
        const double radius = f.boxRound / 8.0 * std::min(w, h) / 2.0;
        place(f, std::move(e), QSizeF(w, h), QPointF(0, h), 'N',
              [w, h, t, radius](QPainter &p) {
                  QPainterPath path;
                  path.setFillRule(Qt::OddEvenFill);
                  if (radius > 0) {
                      p.setRenderHint(QPainter::Antialiasing, true);
                      path.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
                      if (w > 2 * t && h > 2 * t)
                          path.addRoundedRect(QRectF(t, t, w - 2 * t, h - 2 * t), std::max(0.0, radius - t),
                                              std::max(0.0, radius - t));
                  } else {
                      path.addRect(QRectF(0, 0, w, h));
                      if (w > 2 * t && h > 2 * t)
                          path.addRect(QRectF(t, t, w - 2 * t, h - 2 * t));
                  }
                  p.drawPath(path);
              },
              f.boxWhite);
    }

    // The font's size on paper: horizontal and vertical scale of the
    // reference face, so that a line is `height` dots high and characters
    // are as wide as `width` asks.
    struct Scale {
        double x, y;
    };
    Scale scaleFor(const FieldFont &s) const
    {
        const double sy = s.height / metrics_.height();
        return {sy * double(s.width) / double(s.height), sy};
    }

    void missingGlyphs(const Field &f, const QString &text)
    {
        if (!rawMain_.isValid()) {
            QFont main(kTypeface);
            main.setStretch(QFont::Condensed);
            main.setBold(true);
            rawMain_ = QRawFont::fromFont(main);
            rawCjk_ = QRawFont::fromFont(QFont(kCjkTypeface));
        }
        QString missing;
        for (const char32_t cp : text.toUcs4()) {
            if (cp < 0x20 || cp == 0x20 || QChar::isSpace(cp))
                continue;
            if (!rawMain_.supportsCharacter(cp) && !(rawCjk_.isValid() && rawCjk_.supportsCharacter(cp)))
                missing += QString::fromUcs4(&cp, 1);
        }
        if (!missing.isEmpty())
            warn(f.start, f.startCommand,
                 QStringLiteral("the preview has no glyph for '%1' (fonts %2, %3 installed?)").arg(missing, kTypeface, kCjkTypeface));
    }

    void textField(Field &f)
    {
        const FieldFont fonte = f.font.value_or(defaultFont_);
        const char o = f.orientation.value_or(fieldOrientation_);
        const QString text = decode(fieldBytes(f), f);
        if (text.isEmpty())
            return;
        missingGlyphs(f, text);
        const Scale sc = scaleFor(fonte);
        const double ascent = metrics_.ascent() * sc.y;
        const QFont font = font_;
        const QFontMetricsF fm = metrics_;
        const auto advance = [&](const QString &s) { return fm.horizontalAdvance(s) * sc.x; };
        Element e;
        e.kind = Element::Kind::Text;
        e.command = f.fontCommand.isEmpty() ? QStringLiteral("^A") + QChar::fromLatin1(fonte.name) : f.fontCommand;
        e.text = text;

        if (!f.block) {
            const double w = advance(text);
            const double h = fonte.height;
            place(f, std::move(e), QSizeF(std::max(w, 1.0), h), QPointF(0, ascent), o, [font, sc, text, ascent](QPainter &p) {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setRenderHint(QPainter::TextAntialiasing, true);
                p.setFont(font);
                p.setPen(QPen(p.brush().color()));
                p.scale(sc.x, sc.y);
                p.drawText(QPointF(0, ascent / sc.y), text);
            });
            return;
        }

        // ^FB: words wrapped into lines of the block's width; "\&" breaks a
        // line. Lines beyond the block's count print over its last line, as
        // on the printer.
        const double blockWidth = f.blockWidth > 0 ? f.blockWidth : std::max(1.0, advance(text));
        struct Line {
            QString text;
            double x;
            double wordGap;   // J: extra space between words
        };
        std::vector<Line> lines;
        const QStringList paragraphs = text.split(QStringLiteral("\\&"));
        for (const QString &para : paragraphs) {
            const QStringList words = para.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QString current;
            const auto flush = [&](bool last) {
                Line l{current, 0, 0};
                const double indent = lines.empty() ? 0 : f.blockIndent;
                const double free = blockWidth - indent - advance(current);
                switch (f.blockJustify) {
                case 'C': l.x = indent + free / 2; break;
                case 'R': l.x = indent + free; break;
                case 'J': {
                    l.x = indent;
                    const int gaps = int(current.count(QLatin1Char(' ')));
                    if (!last && gaps > 0 && free > 0)
                        l.wordGap = free / gaps;
                    break;
                }
                default: l.x = indent; break;
                }
                lines.push_back(l);
                current.clear();
            };
            if (words.isEmpty()) {
                flush(true);
                continue;
            }
            for (const QString &word : words) {
                const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
                const double indent = lines.empty() ? 0 : f.blockIndent;
                if (!current.isEmpty() && advance(candidate) > blockWidth - indent)
                    flush(false);
                current = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
                if (lines.size() > size_t(kMaxBlockLines))
                    break;
            }
            flush(true);
            if (lines.size() > size_t(kMaxBlockLines))
                break;
        }
        const int n = f.blockLines;
        if (int(lines.size()) > n)
            warn(f.start, f.startCommand,
                 QStringLiteral("text takes %1 lines of a %2-line ^FB; the rest prints over the last line").arg(lines.size()).arg(n));
        const double pitch = fonte.height + f.blockSpacing;
        const double h = std::max(1.0, (n - 1) * pitch + fonte.height);
        place(f, std::move(e), QSizeF(blockWidth, h), QPointF(0, (n - 1) * pitch + ascent), o,
              [font, sc, lines, pitch, n, ascent, fm](QPainter &p) {
                  p.setRenderHint(QPainter::Antialiasing, true);
                  p.setRenderHint(QPainter::TextAntialiasing, true);
                  p.setFont(font);
                  p.setPen(QPen(p.brush().color()));
                  for (size_t i = 0; i < lines.size(); ++i) {
                      const double top = std::min<double>(double(i), double(n - 1)) * pitch;
                      p.save();
                      p.translate(lines[i].x, top + ascent);
                      p.scale(sc.x, sc.y);
                      if (lines[i].wordGap <= 0) {
                          p.drawText(QPointF(0, 0), lines[i].text);
                      } else {
                          double x = 0;
                          for (const QString &word : lines[i].text.split(QLatin1Char(' '))) {
                              p.drawText(QPointF(x, 0), word);
                              x += fm.horizontalAdvance(word + QLatin1Char(' ')) + lines[i].wordGap / sc.x;
                          }
                      }
                      p.restore();
                  }
              });
    }

    // Code 128 data of mode N: the invocation codes (">" and a character)
    // as what they mean. Start and code set changes are libzint's to
    // choose; ">8" is FNC1.
    QByteArray code128Data(const Field &f, const QByteArray &raw)
    {
        QByteArray out;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != '>' || i + 1 >= raw.size()) {
                out += raw[i];
                continue;
            }
            const char c = raw[++i];
            switch (c) {
            case '<': out += '>'; break;
            case '0': out += '>'; break;
            case '=': out += '~'; break;
            case '8': out += barcode::kFnc1; break;
            case '5': case '6': case '7': case '9': case ':': case ';': break;   // code sets: libzint's choice
            default:
                warn(f.dataPosition, QStringLiteral("^FD"),
                     QStringLiteral("Code 128 invocation '>%1' is not drawn; left out").arg(QChar::fromLatin1(c)));
                break;
            }
        }
        return out;
    }

    void barcodeField(Field &f)
    {
        const QList<QByteArray> &p = f.barParams;
        const Command c{'^', f.barCommand.mid(1).toLatin1(), 0, QByteArray(), f.start};
        const char o = f.orientation.value_or(fieldOrientation_);
        QByteArray data = fieldBytes(f);
        barcode::Symbology sym = barcode::Symbology::Code128;
        barcode::Options opt;
        int height = barHeight_;
        bool line = true, above = false;
        int module = moduleWidth_;
        bool matrix = false;
        switch (f.bar) {
        case BarKind::Code128: {
            height = number(c, p, 1, "height", barHeight_, 1, kMaxDots);
            line = letter(p, 2, 'Y') == 'Y';
            above = letter(p, 3, 'N') == 'Y';
            if (letter(p, 4, 'N') == 'Y')
                warn(c, QStringLiteral("the UCC check digit (e = Y) is not drawn"));
            const char mode = letter(p, 5, 'N');
            if (mode == 'D') {
                QByteArray gs1 = data.startsWith('(') ? barcode::gs1FromParentheses(data) : QByteArray(1, barcode::kFnc1) + code128Data(f, data);
                if (gs1.isEmpty()) {
                    warn(c, QStringLiteral("mode D data '%1' is not AIs in parentheses").arg(QString::fromLatin1(data)));
                    gs1 = QByteArray(1, barcode::kFnc1) + data;
                }
                data = gs1;
            } else {
                if (mode == 'U')
                    warn(c, QStringLiteral("mode U is drawn as mode N"));
                data = mode == 'A' ? data : code128Data(f, data);
            }
            break;
        }
        case BarKind::Code39:
            sym = barcode::Symbology::Code39;
            opt.checkDigit = letter(p, 1, 'N') == 'Y';
            height = number(c, p, 2, "height", barHeight_, 1, kMaxDots);
            line = letter(p, 3, 'Y') == 'Y';
            above = letter(p, 4, 'N') == 'Y';
            break;
        case BarKind::Ean13: {
            sym = barcode::Symbology::Ean13;
            height = number(c, p, 1, "height", barHeight_, 1, kMaxDots);
            line = letter(p, 2, 'Y') == 'Y';
            above = letter(p, 3, 'N') == 'Y';
            // Twelve digits and the printer's check digit: shorter data is
            // padded with zeros in front, a thirteenth digit is replaced.
            if (data.size() < 12)
                data = QByteArray(12 - data.size(), '0') + data;
            data.truncate(12);
            break;
        }
        case BarKind::I2of5:
            sym = barcode::Symbology::Interleaved2of5;
            height = number(c, p, 1, "height", barHeight_, 1, kMaxDots);
            line = letter(p, 2, 'Y') == 'Y';
            above = letter(p, 3, 'N') == 'Y';
            opt.checkDigit = letter(p, 4, 'N') == 'Y';
            break;
        case BarKind::Qr: {
            sym = barcode::Symbology::QrCode;
            matrix = true;
            line = false;
            if (number(c, p, 1, "model", 2, 1, 2) == 1)
                warn(c, QStringLiteral("model 1 is drawn as model 2"));
            const int defaultMagnification = dpmm_ >= 24 ? 6 : dpmm_ >= 12 ? 3 : 2;
            module = number(c, p, 2, "magnification", defaultMagnification, 1, 10);
            const auto ecc = [](char l) { return l == 'L' ? 1 : l == 'M' ? 2 : l == 'H' ? 4 : l == 'Q' ? 3 : 0; };
            opt.qrEccLevel = ecc(letter(p, 3, 'Q')) ? ecc(letter(p, 3, 'Q')) : 3;
            // The data starts with its error correction and input mode:
            // "QA," (automatic) or "QM,B0012..." (manual, with the kind).
            if (data.size() >= 3 && ecc(char(std::toupper(uchar(data[0])))) && (data[1] == 'A' || data[1] == 'a') && data[2] == ',') {
                opt.qrEccLevel = ecc(char(std::toupper(uchar(data[0]))));
                data = data.mid(3);
            } else if (data.size() >= 4 && ecc(char(std::toupper(uchar(data[0])))) && (data[1] == 'M' || data[1] == 'm')
                       && data[2] == ',') {
                opt.qrEccLevel = ecc(char(std::toupper(uchar(data[0]))));
                const char kind = char(std::toupper(uchar(data[3])));
                data = data.mid(4);
                if (kind == 'B' && data.size() >= 4)
                    data = data.mid(4);
                else if (kind != 'N' && kind != 'A')
                    warn(c, QStringLiteral("manual input kind '%1' is drawn as bytes").arg(QChar::fromLatin1(kind)));
            } else {
                warn(c, QStringLiteral("data does not start with its error correction and input mode (\"QA,\"); "
                                       "all of it is encoded"));
            }
            break;
        }
        case BarKind::DataMatrix: {
            sym = barcode::Symbology::DataMatrix;
            matrix = true;
            line = false;
            module = number(c, p, 1, "module size", 0, 0, kMaxDots);
            const int quality = number(c, p, 2, "quality", 0, 0, 200);
            if (quality != 200)
                warn(c, QStringLiteral("quality %1 is drawn as ECC 200").arg(quality));
            opt.dataMatrixColumns = number(c, p, 3, "columns", 0, 0, 144);
            opt.dataMatrixRows = number(c, p, 4, "rows", 0, 0, 144);
            const char esc = p.size() > 6 && !p[6].isEmpty() ? p[6][0] : '~';
            QByteArray out;
            for (qsizetype i = 0; i < data.size(); ++i) {
                if (data[i] != esc || i + 1 >= data.size()) {
                    out += data[i];
                    continue;
                }
                const char k = data[i + 1];
                if (k == '1') {
                    out += barcode::kFnc1;
                    ++i;
                } else if (k == esc) {
                    out += esc;
                    ++i;
                } else if ((k == 'd' || k == 'D') && i + 4 < data.size() && std::isdigit(uchar(data[i + 2]))
                           && std::isdigit(uchar(data[i + 3])) && std::isdigit(uchar(data[i + 4]))) {
                    out += char(std::min(255, data.mid(i + 2, 3).toInt()));
                    i += 4;
                } else {
                    warn(f.dataPosition, QStringLiteral("^FD"),
                         QStringLiteral("Data Matrix escape '%1%2' is not drawn; taken as written")
                             .arg(QChar::fromLatin1(esc), QChar::fromLatin1(k)));
                    out += data[i];
                }
            }
            data = out;
            break;
        }
        case BarKind::None:
            return;
        }
        if (!f.hasData || data.isEmpty()) {
            warn(c, QStringLiteral("has no data (^FD); nothing is drawn"));
            return;
        }
        const barcode::Symbol s = barcode::encode(sym, data, opt);
        if (!s.ok()) {
            warn(c, QStringLiteral("data '%1' is refused: %2").arg(QString::fromLatin1(data).replace(barcode::kFnc1, QStringLiteral("<FNC1>")), s.error));
            return;
        }
        if (!s.warning.isEmpty())
            warn(c, s.warning);
        if (matrix && module == 0)
            module = std::max(1, barHeight_ / std::max(1, s.rows));
        Element e;
        e.kind = Element::Kind::Barcode;
        e.command = f.barCommand;
        e.data = data;
        e.text = s.humanReadable;
        const double barsW = double(s.columns) * module;
        const double barsH = matrix ? double(s.rows) * module : height;
        if (matrix || !line) {
            place(f, std::move(e), QSizeF(barsW, barsH), QPointF(0, barsH), o, [s, barsW, barsH](QPainter &p) {
                barcode::paint(p, s, QRectF(0, 0, barsW, barsH));
            });
            return;
        }
        // The interpretation line under (or over) the bars, centred.
        FieldFont hri;
        hri.height = std::max(10, module * 9);
        hri.width = hri.height * 3 / 4;
        const Scale sc = scaleFor(hri);
        const double gap = std::max(2, module);
        const QString text = s.humanReadable;
        const double textW = metrics_.horizontalAdvance(text) * sc.x;
        const double totalW = std::max(barsW, textW);
        const double totalH = barsH + gap + hri.height;
        const double barsTop = above ? hri.height + gap : 0;
        const double textTop = above ? 0 : barsH + gap;
        const double barsX = (totalW - barsW) / 2;
        const QFont font = font_;
        const double ascent = metrics_.ascent();
        place(f, std::move(e), QSizeF(totalW, totalH), QPointF(barsX, barsTop + barsH), o,
              [s, barsW, barsH, barsX, barsTop, textTop, totalW, textW, text, font, sc, ascent](QPainter &p) {
                  barcode::paint(p, s, QRectF(barsX, barsTop, barsW, barsH));
                  p.setRenderHint(QPainter::Antialiasing, true);
                  p.setFont(font);
                  p.setPen(QPen(p.brush().color()));
                  p.translate((totalW - textW) / 2, textTop);
                  p.scale(sc.x, sc.y);
                  p.drawText(QPointF(0, ascent), text);
              });
    }

    static constexpr int kMaxWarnings = 200;

    QByteArray bytes_;
    int dpmm_;
    QFont font_;
    QFontMetricsF metrics_;
    QRawFont rawMain_, rawCjk_;
    std::vector<Label> labels_;
    std::vector<Warning> pending_;

    bool inLabel_ = false;
    int homeX_ = 0, homeY_ = 0;
    std::optional<int> width_, length_;
    FieldFont defaultFont_;
    char fieldOrientation_ = 'N';
    int moduleWidth_ = 2;
    int barHeight_ = 10;
    bool utf8_ = false, cp1252_ = false;
    Field field_;
    std::vector<Placed> placed_;
    std::optional<QPoint> lastEnd_;
};

}  // namespace

std::vector<Label> render(const QString &zpl, int dotsPerMm)
{
    const bool known = std::find(std::begin(kResolutions), std::end(kResolutions), dotsPerMm) != std::end(kResolutions);
    Renderer r(zpl.toUtf8(), known ? dotsPerMm : 8);
    std::vector<Label> labels = r.run();
    if (!known && !labels.empty()) {
        Warning w;
        w.message = QStringLiteral("%1 dots per mm is not a printer resolution (8, 12, 24); drawn at 8").arg(dotsPerMm);
        labels.front().warnings.insert(labels.front().warnings.begin(), w);
    }
    return labels;
}

QImage renderText(const QStringList &lines, int dotsPerMm)
{
    const int dpmm = std::find(std::begin(kResolutions), std::end(kResolutions), dotsPerMm) != std::end(kResolutions) ? dotsPerMm : 8;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(3 * dpmm);   // 3 mm characters
    const QFontMetrics fm(font);
    const int margin = 3 * dpmm;
    int width = 0;
    for (const QString &l : lines)
        width = std::max(width, fm.horizontalAdvance(l));
    width = std::clamp(width + 2 * margin, kDefaultWidthMm * dpmm / 2, kMaxWidthMm * dpmm);
    const int height = std::clamp(int(lines.size()) * fm.lineSpacing() + 2 * margin, 10 * dpmm, kMaxLengthMm * dpmm);
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    int y = margin + fm.ascent();
    for (const QString &l : lines) {
        if (y - fm.ascent() > height)
            break;
        p.drawText(margin, y, l);
        y += fm.lineSpacing();
    }
    return image;
}

}  // namespace kaldo::labels::zpl
