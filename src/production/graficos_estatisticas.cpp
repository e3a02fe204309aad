/*
 * Draws three statistics charts with QPainter and shows one of them in a widget. The widget keeps
 * a drawing function, and each paint event calls it with a painter, the area inside the margins
 * and the widget's font. Each chart first takes the font's line height as its unit, and margins,
 * label boxes and pen widths are multiples of it, so a chart scales with the font and the paint
 * device. A chart without data shows a centred message instead. The charts save the painter's
 * state on entry and restore it on every way out, because the helpers change its font and pen
 * freely.
 */
#include "production/graficos_estatisticas.h"

#include "db/formats.h"
#include "dialogs/dialog_support.h"
#include "production/f_producao_automatizada.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace kaldo::production::graficos {

namespace {

using session::LangText;

// Each text is given in Portuguese, Spanish and English, in that order, and langText turns it into
// the string to draw.
constexpr LangText kNadaRejeitado{"Nenhuma caixa rejeitada", "Ninguna caja rechazada", "No box rejected"};
constexpr LangText kSemPesos{"Nenhuma caixa de peso padrão", "Ninguna caja de peso estándar", "No standard-weight box"};
constexpr LangText kSemProducao{"Nenhuma caixa lida", "Ninguna caja leída", "No box read"};
constexpr LangText kSemCodigo{"(sem código)", "(sin código)", "(no code)"};
constexpr LangText kMedia{"média", "media", "mean"};
constexpr LangText kCaixas{"caixas", "cajas", "boxes"};
constexpr LangText kCaixasMinuto{"caixas/min", "cajas/min", "boxes/min"};
constexpr LangText kLinha{"Linha", "Línea", "Line"};
// %1 takes the minutes and %2 the time of day, so each language has to keep both places.
constexpr LangText kParadaMaisLonga{"parada mais longa %1 min às %2", "parada más larga %1 min a las %2",
                                    "longest stop %1 min at %2"};

// Distinct colours for the lines of the hourly chart.
const std::array<QColor, 6> kCoresLinhas{QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                                         QColor(148, 103, 189), QColor(140, 86, 75), QColor(23, 190, 207)};

// Takes kilograms; callers holding tenths of a gram divide by 10000 first, so 123450 comes out as
// "12,345". With one decimal it also serves for percentages and minutes.
QString kg(double v, int casas = 3)
{
    return textoDecimal(v, casas);
}

QString porcento(double v)
{
    return kg(v, 1) + QLatin1Char('%');
}

// The unit of a chart: a line of its font.
double unidade(QPainter &p, const QFont &fonte)
{
    // The font stays set on the painter, and the charts' later drawText calls rely on it.
    p.setFont(fonte);
    return QFontMetricsF(fonte, p.device()).height();
}

void mensagemCentral(QPainter &p, const QRectF &area, const QString &texto)
{
    p.setPen(QColor(110, 110, 110));
    p.drawText(area, Qt::AlignCenter, texto);
}

// The flat cap ends a line exactly at its end points; Qt's default square cap would add half the
// pen's width at each end and lengthen the dashes.
QPen traco(const QColor &cor, double largura, Qt::PenStyle estilo = Qt::SolidLine)
{
    QPen pen(cor, largura, estilo);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// A step for an axis: 1, 2 or 5 times a power of ten, so that at most
// `marcas` steps cover the span.
double passoRedondo(double span, int marcas)
{
    // A span of zero has no logarithm, so it gets a step of 1.
    if (span <= 0)
        return 1;
    const double bruto = span / std::max(1, marcas);
    // The power of ten at or just below the raw step. A span of 33 in 5 marks gives a raw step of
    // 6.6 and a power of 1; 1, 2 and 5 are too small, so the step is 10.
    const double dez = std::pow(10.0, std::floor(std::log10(bruto)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * dez >= bruto)
            return m * dez;
    // Ten times the power normally covers the raw step, so this is reached only when rounding in
    // log10 or pow leaves it a little short.
    return 10 * dez;
}

// The y axis of a bar chart: grid lines and their values on the left, as
// many decimals as the step needs (none for whole boxes).
void eixoY(QPainter &p, const QRectF &grafico, double maximo, double u, bool inteiro)
{
    // The maximum must be above zero, since each line's height is divided by it; both callers keep
    // it so with a lower bound.
    double passo = passoRedondo(maximo, 5);
    // Boxes are whole: a maximum of 1,1 would give a step of 0,5, which is raised to 1 so that no
    // line stands for half a box.
    if (inteiro)
        passo = std::max(1.0, passo);
    // A step of 0,05 needs two decimals and 0,2 needs one. The small subtraction keeps a step of
    // 0,1 at one decimal when its logarithm comes out a hair above 1.
    const int casas = passo >= 1 ? 0 : int(std::ceil(-std::log10(passo) - 1e-9));
    // The tolerance keeps the top line when the repeated additions of the step overshoot the
    // maximum by a rounding error.
    for (double v = 0; v <= maximo + 1e-9; v += passo) {
        const double y = grafico.bottom() - v / maximo * grafico.height();
        p.setPen(traco(QColor(225, 225, 225), std::max(1.0, u / 16)));
        p.drawLine(QPointF(grafico.left(), y), QPointF(grafico.right(), y));
        p.setPen(QColor(90, 90, 90));
        // The label's box reaches 4 units left of the plot, so callers must leave at least that
        // margin; they leave 4.5.
        p.drawText(QRectF(grafico.left() - 4 * u, y - u / 2, 3.7 * u, u), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', casas).replace(QLatin1Char('.'), QLatin1Char(',')));
    }
}

}  // namespace

QString textoDecimal(double v, int casas)
{
    // QString::number ignores the locale and writes a point, so swapping it for a comma is enough;
    // thousands are not separated.
    return QString::number(v, 'f', casas).replace(QLatin1Char('.'), QLatin1Char(','));
}

QColor corRejeicao(int codigo)
{
    return codigo == 5 ? kCorCaixaUtilizada : kCorErroGeral;
}

// --- Pareto ------------------------------------------------------------------

void desenhaPareto(QPainter &p, const QRectF &area, const QFont &fonte, const std::vector<stats::CodeCount> &rejeicoes,
                   const std::vector<stats::CodeCount> &falhas)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double u = unidade(p, fonte);
    struct Barra {
        QString rotulo;
        int64_t n;
        QColor cor;
        bool falha;
    };
    // The bars are drawn in the order received, rejections before failures, with no sorting here;
    // the running percentage follows that order.
    std::vector<Barra> barras;
    // Only rejections enter this total, so the failures do not lower the percentages.
    int64_t totalRejeicoes = 0;
    for (const auto &r : rejeicoes) {
        const QString nome = r.code == 0 ? dialogs::langText(kSemCodigo) : stats::codeName(r.code);
        barras.push_back({nome + QLatin1Char(' ') + r.text, r.count, corRejeicao(r.code), false});
        totalRejeicoes += r.count;
    }
    for (const auto &f : falhas)
        barras.push_back({stats::codeName(f.code) + QLatin1Char(' ') + f.text, f.count, kCorFalha, true});
    if (barras.empty()) {
        mensagemCentral(p, area, dialogs::langText(kNadaRejeitado));
        p.restore();
        return;
    }
    // Starting at 1 keeps the bar length's divisor above zero even if every count is zero.
    int64_t maior = 1;
    for (const auto &b : barras)
        maior = std::max(maior, b.n);

    // The bars share the height, but none is taller than 1.9 units, so a few bars stay together at
    // the top instead of stretching.
    const double altura = std::min(area.height() / double(barras.size()), 1.9 * u);
    const double larguraRotulo = area.width() * 0.42;
    // Measured on a sample with a four-digit count and two full percentages, this width is kept
    // free to the right of the longest bar.
    const double larguraValor = QFontMetricsF(fonte, p.device()).horizontalAdvance(QStringLiteral("0000  100,0%  Σ 100,0%")) + u;
    const double inicioBarra = area.left() + larguraRotulo + 0.4 * u;
    const double larguraBarras = std::max(u, area.right() - larguraValor - inicioBarra);
    const QFontMetricsF fm(fonte, p.device());
    int64_t acumulado = 0;
    for (size_t i = 0; i < barras.size(); ++i) {
        const Barra &b = barras[i];
        const double y = area.top() + double(i) * altura;
        const QRectF rotulo(area.left(), y, larguraRotulo, altura);
        p.setPen(b.falha ? QColor(90, 90, 90) : QColor(20, 20, 20));
        p.drawText(rotulo, Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(b.rotulo, Qt::ElideRight, larguraRotulo));
        // A very small count still gets a visible sliver, an eighth of a unit wide.
        const double comprimento = std::max(u / 8, larguraBarras * double(b.n) / double(maior));
        const QRectF barra(inicioBarra, y + altura * 0.15, comprimento, altura * 0.7);
        p.fillRect(barra, b.cor);
        p.setPen(traco(b.cor.darker(140), std::max(1.0, u / 14)));
        p.drawRect(barra);
        QString valor = QString::number(b.n);
        // Counts of 6, 3 and 1 show 60,0%, 90,0% and 100,0% after the Σ. A failure shows its count
        // alone.
        if (!b.falha) {
            acumulado += b.n;
            valor += QStringLiteral("  %1  Σ %2")
                         .arg(porcento(100.0 * double(b.n) / double(totalRejeicoes)),
                              porcento(100.0 * double(acumulado) / double(totalRejeicoes)));
        }
        p.setPen(QColor(20, 20, 20));
        p.drawText(QRectF(barra.right() + 0.3 * u, y, area.right() - barra.right(), altura), Qt::AlignLeft | Qt::AlignVCenter,
                   valor);
    }
    p.restore();
}

// --- Histogram ----------------------------------------------------------------

void desenhaHistograma(QPainter &p, const QRectF &area, const QFont &fonte, const stats::StandardWeight &padrao)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double u = unidade(p, fonte);
    if (padrao.histogram.empty() || padrao.limits.nominalGrams <= 0) {
        mensagemCentral(p, area, dialogs::langText(kSemPesos));
        p.restore();
        return;
    }
    const stats::Limits &l = padrao.limits;
    // Tenths of a gram, as the limits count.
    const double qn = double(l.nominalGrams) * 10, t1 = qn - double(l.tneTenths), t2 = qn - 2.0 * double(l.tneTenths);
    const double tne = double(l.tneTenths);
    // The first and last entries are taken as the lightest and heaviest weights, so the histogram
    // must come sorted by weight.
    double menor = double(padrao.histogram.front().first) * 10, maior = double(padrao.histogram.back().first) * 10;
    // The span is widened to take in T2, with half a tolerance to its left, and one tolerance
    // above Qn, so the limits are in view even when no box weighs near them.
    menor = std::min(menor, t2 - tne / 2);
    maior = std::max(maior, qn + tne);
    // Bins of a round number of grams, about 30 of them over the span.
    const double passo = std::max(10.0, passoRedondo(maior - menor, 30));
    // Bins start at a multiple of the step. With Qn at 100000 tenths, a tolerance of 1500 and all
    // boxes inside the widened span, that span runs from 96250 to 101500, the step is 200 (20 g),
    // the first bin starts at 96200 and there are 28 bins.
    const double inicio = std::floor(menor / passo) * passo;
    // The extra bin receives a weight that falls exactly on the upper end of the span.
    const int nBins = std::max(1, int(std::ceil((maior - inicio) / passo)) + 1);
    // Each bin's boxes by zone: below T2, below T1, below Qn, at or above Qn.
    std::vector<std::array<int64_t, 4>> bins(size_t(nBins), {0, 0, 0, 0});
    int64_t topo = 1;
    for (const auto &[gramas, caixas] : padrao.histogram) {
        const double w = double(gramas) * 10;
        const int b = std::clamp(int((w - inicio) / passo), 0, nBins - 1);
        // The lowest limit is tested first: a box under T2 also lies under the higher limits and
        // must count only in its worst zone.
        const int zona = l.belowT2(gramas) ? 0 : l.belowT1(gramas) ? 1 : l.belowNominal(gramas) ? 2 : 3;
        bins[size_t(b)][size_t(zona)] += caixas;
    }
    for (const auto &b : bins)
        topo = std::max(topo, b[0] + b[1] + b[2] + b[3]);

    // The top margin of 2.4 units holds two rows of limit labels, and the 1.8 left at the bottom
    // hold the ticks and their weights.
    const QRectF grafico(area.left() + 4.5 * u, area.top() + 2.4 * u, area.width() - 5 * u, area.height() - 4.2 * u);
    if (grafico.width() <= u || grafico.height() <= u) {
        p.restore();
        return;
    }
    const double maximo = double(topo) * 1.1;
    eixoY(p, grafico, maximo, u, true);
    // Maps a weight over the full width of all the bins, not over the data's span, so the limit
    // lines agree with the bars' edges.
    const auto xDe = [&](double decimosGrama) { return grafico.left() + (decimosGrama - inicio) / (passo * nBins) * grafico.width(); };
    const std::array<QColor, 4> cores{kCorAbaixoT2, kCorAbaixoT1, kCorAbaixoQn, kCorConforme};
    const double larguraBin = grafico.width() / nBins;
    for (int b = 0; b < nBins; ++b) {
        double base = grafico.bottom();
        // The zones are stacked from the axis up, lowest weights at the bottom; each piece starts
        // where the previous one ended.
        for (size_t z = 0; z < 4; ++z) {
            const int64_t n = bins[size_t(b)][z];
            if (n == 0)
                continue;
            const double h = double(n) / maximo * grafico.height();
            const QRectF barra(grafico.left() + b * larguraBin + larguraBin * 0.06, base - h, larguraBin * 0.88, h);
            p.fillRect(barra, cores[z]);
            base -= h;
        }
    }
    // The x axis: kilograms under a few bins.
    p.setPen(traco(QColor(60, 60, 60), std::max(1.0, u / 12)));
    p.drawLine(grafico.bottomLeft(), grafico.bottomRight());
    // Each label is allowed 5.5 units: a plot 55 units wide has room for 10, so 28 bins are
    // labelled at every third one.
    const int cada = std::max(1, int(std::ceil(nBins / std::max(1.0, grafico.width() / (5.5 * u)))));
    for (int b = 0; b <= nBins; b += cada) {
        const double x = grafico.left() + b * larguraBin;
        p.drawLine(QPointF(x, grafico.bottom()), QPointF(x, grafico.bottom() + u / 4));
        p.drawText(QRectF(x - 3 * u, grafico.bottom() + u / 4, 6 * u, u), Qt::AlignHCenter | Qt::AlignTop,
                   kg((inicio + b * passo) / 10000.0));
    }
    p.drawText(QRectF(grafico.left() - 4.5 * u, grafico.top() - 2.4 * u, 4.3 * u, u), Qt::AlignRight | Qt::AlignVCenter,
               dialogs::langText(kCaixas));
    // The limits, and the batch's mean.
    struct Marca {
        double x;
        QString texto;
        QColor cor;
        Qt::PenStyle estilo;
        int fila;
    };
    // Without boxes there is no mean, and its mark falls on Qn.
    const double media = padrao.figures.boxes > 0 ? double(padrao.figures.sumGrams) * 10 / double(padrao.figures.boxes) : qn;
    // The last number is the label's row. T2, T1 and Qn alternate between the two rows so that
    // neighbouring labels do not run into each other.
    const Marca marcas[] = {
        {t2, QStringLiteral("T2 ") + kg(t2 / 10000.0), kCorAbaixoT2.darker(130), Qt::SolidLine, 0},
        {t1, QStringLiteral("T1 ") + kg(t1 / 10000.0), kCorAbaixoT1.darker(130), Qt::SolidLine, 1},
        {qn, QStringLiteral("Qn ") + kg(qn / 10000.0), QColor(30, 30, 30), Qt::SolidLine, 0},
        {media, dialogs::langText(kMedia) + QLatin1Char(' ') + kg(media / 10000.0), kCorConforme.darker(150), Qt::DashLine, 1},
    };
    for (const Marca &m : marcas) {
        const double x = xDe(m.x);
        p.setPen(traco(m.cor, std::max(1.5, u / 7), m.estilo));
        // The line rises to just under its own label, so marks of the upper row start one unit
        // higher.
        p.drawLine(QPointF(x, grafico.top() - (m.fila == 0 ? 1.1 : 0.1) * u), QPointF(x, grafico.bottom()));
        p.setPen(m.cor);
        const double y = grafico.top() - (m.fila == 0 ? 2.3 : 1.2) * u;
        p.drawText(QRectF(x - 5 * u, y, 10 * u, 1.1 * u), Qt::AlignHCenter | Qt::AlignVCenter, m.texto);
    }
    p.restore();
}

// --- Boxes per hour -----------------------------------------------------------

void desenhaProducaoPorHora(QPainter &p, const QRectF &area, const QFont &fonte, const std::vector<stats::Throughput> &producao)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double u = unidade(p, fonte);
    std::map<int64_t, size_t> horas;   // hour (whole hours since 1899) -> column
    // The hour is a date counted in days, so times 24 gives whole hours; rounding absorbs the
    // error of fractions such as 7/24, where truncation could land on the hour before.
    for (const auto &t : producao)
        for (const auto &h : t.hours)
            horas.emplace(std::llround(h.hour * 24), 0);
    if (horas.empty()) {
        mensagemCentral(p, area, dialogs::langText(kSemProducao));
        p.restore();
        return;
    }
    // Every hour from the first to the last, so a stop shows as a gap.
    const int64_t primeira = horas.begin()->first, ultima = horas.rbegin()->first;
    const size_t nHoras = size_t(ultima - primeira + 1);
    double maximo = 0;
    for (const auto &t : producao)
        for (const auto &h : t.hours)
            maximo = std::max(maximo, h.perMinute());
    // The 15% is headroom above the tallest bar, and the floor of 0,1 keeps the divisions by the
    // maximum valid when every rate is zero.
    maximo = std::max(0.1, maximo * 1.15);

    // The legend takes one row of 1.3 units per line out of the plot's height, so more lines make
    // the plot shorter.
    const double legenda = 1.3 * u * double(producao.size());
    const QRectF grafico(area.left() + 4.5 * u, area.top() + 1.4 * u, area.width() - 5 * u, area.height() - 3.2 * u - legenda);
    if (grafico.width() <= u || grafico.height() <= u) {
        p.restore();
        return;
    }
    eixoY(p, grafico, maximo, u, false);
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRectF(grafico.left() - 4.5 * u, area.top(), 8 * u, u), Qt::AlignLeft | Qt::AlignVCenter,
               dialogs::langText(kCaixasMinuto));
    const double larguraHora = grafico.width() / double(nHoras);
    // The lines' bars share 84% of the hour, with 8% free on each side: an hour 40 wide with two
    // lines gives bars of 16.8. A line without boxes in an hour leaves its place empty.
    const double larguraBarra = larguraHora * 0.84 / double(producao.size());
    for (size_t i = 0; i < producao.size(); ++i) {
        // Colours go by position and repeat after the sixth line; the legend uses the same index
        // and must stay in step.
        const QColor cor = kCoresLinhas[i % kCoresLinhas.size()];
        for (const auto &h : producao[i].hours) {
            // Must round exactly as when the hours were gathered, or a bar could land outside the
            // columns.
            const size_t coluna = size_t(std::llround(h.hour * 24) - primeira);
            const double alto = h.perMinute() / maximo * grafico.height();
            p.fillRect(QRectF(grafico.left() + double(coluna) * larguraHora + larguraHora * 0.08 + double(i) * larguraBarra,
                              grafico.bottom() - alto, larguraBarra, alto),
                       cor);
        }
    }
    p.setPen(traco(QColor(60, 60, 60), std::max(1.0, u / 12)));
    p.drawLine(grafico.bottomLeft(), grafico.bottomRight());
    const size_t cada = std::max<size_t>(1, size_t(std::ceil(double(nHoras) / std::max(1.0, grafico.width() / (3.2 * u)))));
    for (size_t c = 0; c < nHoras; c += cada) {
        const double x = grafico.left() + double(c) * larguraHora;
        // The count starts at a midnight, so the remainder by 24 is the hour of the day: 26 gives
        // "02h".
        const int hora = int((primeira + int64_t(c)) % 24);
        p.drawText(QRectF(x, grafico.bottom() + u / 5, larguraHora * double(cada), u), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("%1h").arg(hora, 2, 10, QLatin1Char('0')));
    }
    // Legend: each line's colour and its longest stop.
    double y = grafico.bottom() + 1.5 * u;
    for (size_t i = 0; i < producao.size(); ++i, y += 1.3 * u) {
        const auto &t = producao[i];
        p.fillRect(QRectF(grafico.left(), y + 0.2 * u, 0.8 * u, 0.8 * u), kCoresLinhas[i % kCoresLinhas.size()]);
        QString texto = QStringLiteral("%1 %2").arg(dialogs::langText(kLinha)).arg(t.line);
        // A line without a stop shows only its name and number.
        if (t.longestGapMinutes > 0)
            texto += QStringLiteral(": ") + dialogs::langText(kParadaMaisLonga)
                                               .arg(kg(t.longestGapMinutes, 1), db::formatDateTime(QStringLiteral("hh:nn"), t.gapStart));
        p.setPen(QColor(20, 20, 20));
        p.drawText(QRectF(grafico.left() + 1.2 * u, y, grafico.width(), 1.2 * u), Qt::AlignLeft | Qt::AlignVCenter, texto);
    }
    p.restore();
}

// --- Widget ---------------------------------------------------------------------

TGrafico::TGrafico(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
    // widget itself before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(260, 180);
}

// The function is kept and called again at every repaint, so whatever it refers to must live as
// long as it is set. The new drawing appears at the next paint event, not during this call.
void TGrafico::setDesenho(Desenho desenho)
{
    desenho_ = std::move(desenho);
    update();
}

void TGrafico::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Until a drawing is set, the widget stays plain white.
    if (desenho_)
        desenho_(p, QRectF(rect()).adjusted(6, 6, -6, -6), font());
}

}  // namespace kaldo::production::graficos
