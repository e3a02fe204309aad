// The charts of the production statistics, drawn with a QPainter into a
// rectangle of any device: the statistics window's widgets on the screen
// and the same charts in its printed report (a printer or a PDF). Sizes
// follow the font given (its height is the charts' unit), so a chart looks
// alike at 96 dpi and at 1200 dpi.
#pragma once

#include "stats/statistics.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

namespace kaldo::production::graficos {

// Bar colours: a rejection as the station's grid paints its row (a box
// already used in yellow, every other error in red), device faults in
// grey; the weights by where they lie against the limits.
QColor corRejeicao(int codigo);
inline const QColor kCorFalha{160, 160, 164};
inline const QColor kCorAbaixoT2{204, 0, 0};
inline const QColor kCorAbaixoT1{255, 140, 0};
inline const QColor kCorAbaixoQn{240, 200, 40};
inline const QColor kCorConforme{60, 150, 75};

// The rejection Pareto: one bar per code, largest first (as given), each
// with its count, its share and the running share; device faults after
// them in grey. Says so when there is nothing to show.
void desenhaPareto(QPainter &p, const QRectF &area, const QFont &fonte, const std::vector<stats::CodeCount> &rejeicoes,
                   const std::vector<stats::CodeCount> &falhas);

// The weighed net weights of a standard-weight product against Qn, T1 and
// T2: bars of equal width coloured by the zone they fall in, and the three
// limits as vertical lines with their values.
void desenhaHistograma(QPainter &p, const QRectF &area, const QFont &fonte, const stats::StandardWeight &padrao);

// Boxes read per clock hour of each line (bars per line side by side) and
// the longest stop of each.
void desenhaProducaoPorHora(QPainter &p, const QRectF &area, const QFont &fonte,
                            const std::vector<stats::Throughput> &producao);

// A number as the statistics show it: fixed decimals, decimal comma.
QString textoDecimal(double v, int casas = 3);

// A widget that draws one of the charts above and follows its data.
class TGrafico : public QWidget {
public:
    using Desenho = std::function<void(QPainter &, const QRectF &, const QFont &)>;
    explicit TGrafico(QWidget *parent = nullptr);
    void setDesenho(Desenho desenho);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Desenho desenho_;
};

}  // namespace kaldo::production::graficos
