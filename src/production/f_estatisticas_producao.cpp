/*
 * Shows one day's production statistics in a dialog and lays the same figures out as a printable
 * report. Atualizar takes the day from the date field, has CalculaEstatisticas read the figures
 * into figuras_, then calls mostraFiguras to refill cards, charts and tables. The Tabela functions
 * turn the figures into rows of text used both on screen and on paper, so the two agree. The
 * callbacks set by montaRelatorio draw from figuras_ when they are called, so the figures have to
 * be read before printing. falha_ holds the last failure text, of a read or of a saved PDF.
 */
#include "production/f_estatisticas_producao.h"

#include "db/formats.h"
#include "dialogs/dialog_support.h"
#include "dialogs/f_preview.h"
#include "platform/settings.h"
#include "production/graficos_estatisticas.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kaldo::production {

namespace {

using dialogs::langText;
using session::LangText;

constexpr LangText kTitulo{"Estatísticas de Produção", "Estadísticas de Producción", "Production Statistics"};
constexpr LangText kLinha{"Linha", "Línea", "Line"};
constexpr LangText kDia{"Dia de produção", "Día de producción", "Production day"};
// mostraFiguras fills these in order: start, end, shift list and the clock time of the display.
// Every translation needs all four placeholders, since the same arguments go to whichever language
// is picked.
constexpr LangText kPeriodo{"%1 a %2 · turnos %3 · atualizado às %4", "%1 a %2 · turnos %3 · actualizado a las %4",
                            "%1 to %2 · shifts %3 · updated at %4"};
constexpr LangText kSemTurnos{"nenhum", "ninguno", "none"};
constexpr LangText kFalhou{"Estatísticas não lidas: %1", "Estadísticas no leídas: %1", "Statistics not read: %1"};
constexpr LangText kAtualizar{"&Atualizar (F5)", "&Actualizar (F5)", "&Refresh (F5)"};
constexpr LangText kImprimir{"&Imprimir", "&Imprimir", "&Print"};
// The ampersand marks the button's keyboard mnemonic. The save dialog reuses this text as its
// title and strips the ampersand there.
constexpr LangText kPdf{"Salvar P&DF...", "Guardar P&DF...", "Save P&DF..."};
constexpr LangText kFechar{"&Fechar", "&Cerrar", "&Close"};
constexpr LangText kLidas{"Lidas", "Leídas", "Read"};
constexpr LangText kRegistradas{"Registradas", "Registradas", "Registered"};
constexpr LangText kRejeitadas{"Rejeitadas", "Rechazadas", "Rejected"};
constexpr LangText kFalhas{"Falhas de equipamento", "Fallas de equipo", "Device faults"};
constexpr LangText kLiquido{"Peso líquido (kg)", "Peso neto (kg)", "Net weight (kg)"};
constexpr LangText kSobrepeso{"Sobrepeso (peso padrão)", "Sobrepeso (peso estándar)", "Giveaway (standard weight)"};
constexpr LangText kConformidade{"Lotes de peso padrão", "Lotes de peso estándar", "Standard-weight batches"};
// %1 counts the batches that comply and %2 the batches judged. A batch without a judgement is in
// neither number.
constexpr LangText kConformeN{"%1 de %2 atendem", "%1 de %2 cumplen", "%1 of %2 comply"};
constexpr LangText kSemLotes{"nenhum", "ninguno", "none"};
constexpr LangText kPareto{"Rejeições por código (Pareto)", "Rechazos por código (Pareto)", "Rejections by code (Pareto)"};
constexpr LangText kHistograma{"Pesos de peso padrão contra Qn, T1 e T2", "Pesos de peso estándar contra Qn, T1 y T2",
                               "Standard weights against Qn, T1 and T2"};
constexpr LangText kPorHora{"Caixas por minuto, hora a hora", "Cajas por minuto, hora a hora", "Boxes per minute, hour by hour"};
constexpr LangText kProdutos{"Produtos", "Productos", "Products"};
constexpr LangText kLotes{"Lotes e regras de quantidade média", "Lotes y reglas de cantidad media",
                          "Batches and average-quantity rules"};
constexpr LangText kTurnos{"Turnos", "Turnos", "Shifts"};
constexpr LangText kAtende{"Atende", "Cumple", "Complies"};
// %1 takes the failed rules joined by commas, so one verdict can name several.
constexpr LangText kNaoAtende{"Não atende: %1", "No cumple: %1", "Fails: %1"};
constexpr LangText kRegra1{"regra 1 (média abaixo de Qn)", "regla 1 (media bajo Qn)", "rule 1 (mean below Qn)"};
constexpr LangText kRegra2{"regra 2 (mais de 2,5% abaixo de T1)", "regla 2 (más del 2,5% bajo T1)", "rule 2 (over 2.5% below T1)"};
constexpr LangText kRegra3{"regra 3 (caixa abaixo de T2)", "regla 3 (caja bajo T2)", "rule 3 (a box below T2)"};
constexpr LangText kLoteSeparacao{"lote %1", "lote %1", "lot %1"};
constexpr LangText kDiaLinha{"%1, linha %2", "%1, línea %2", "%1, line %2"};
constexpr LangText kPdfSalvo{"Relatório salvo em %1", "Informe guardado en %1", "Report saved to %1"};
constexpr LangText kPdfFalhou{"Relatório não salvo em %1: %2", "Informe no guardado en %1: %2", "Report not saved to %1: %2"};
constexpr LangText kGerado{"Gerado em %1", "Generado el %1", "Made on %1"};
constexpr LangText kPagina{"Página %1", "Página %1", "Page %1"};

// Columns.
constexpr LangText kColProduto{"Produto", "Producto", "Product"};
constexpr LangText kColDescricao{"Descrição", "Descripción", "Description"};
constexpr LangText kColCaixas{"Caixas", "Cajas", "Boxes"};
constexpr LangText kColKg{"kg líquido", "kg neto", "net kg"};
constexpr LangText kColMedia{"Média", "Media", "Mean"};
constexpr LangText kColDesvio{"Desvio", "Desvío", "SD"};
constexpr LangText kColMin{"Mín", "Mín", "Min"};
constexpr LangText kColMax{"Máx", "Máx", "Max"};
constexpr LangText kColSobrepesoKg{"Sobrepeso kg", "Sobrepeso kg", "Giveaway kg"};
constexpr LangText kColSobrepesoPct{"Sobrepeso %", "Sobrepeso %", "Giveaway %"};
constexpr LangText kColAbaixoQn{"< Qn", "< Qn", "< Qn"};
constexpr LangText kColVeredito{"Regras", "Reglas", "Rules"};
constexpr LangText kColLote{"Lote", "Lote", "Batch"};
constexpr LangText kColTurno{"Turno", "Turno", "Shift"};
constexpr LangText kColLidas{"Lidas", "Leídas", "Read"};
constexpr LangText kColRegistradas{"Registradas", "Registradas", "Registered"};
constexpr LangText kColRejeitadas{"Rejeitadas", "Rechazadas", "Rejected"};
constexpr LangText kColFalhas{"Falhas", "Fallas", "Faults"};

// Row backgrounds for a judged verdict. A row without colour carries a default QColor instead,
// which is invalid, and both the screen and the report test isValid() before painting.
const QColor kVerde{200, 235, 200};
const QColor kVermelho{255, 190, 190};

// Formats a number with a fixed count of decimals and adds no unit, so the percentages go through
// it too, with casas at 2. The default of three places shows kilograms to the gram.
QString kg(double v, int casas = 3)
{
    return graficos::textoDecimal(v, casas);
}

QString diaTexto(db::TDateTime d)
{
    return db::formatDateTime(QStringLiteral("dd/mm/yyyy"), d);
}

QString momentoTexto(db::TDateTime d)
{
    // Minutes are nn in this format, because mm is the month.
    return db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), d);
}

// Held as int so a table can store one per column. The report ORs Qt::TextWordWrap into the value,
// while the screen converts it back to Qt::Alignment.
constexpr int kDireita = int(Qt::AlignRight | Qt::AlignVCenter);
constexpr int kEsquerda = int(Qt::AlignLeft | Qt::AlignVCenter);

// The totals of the day over the lines shown.
struct Totais {
    // Starting from zero means a day without lines shows zeros and needs no case of its own.
    int64_t lidas = 0, registradas = 0, rejeitadas = 0, falhas = 0;
    double liquido = 0;
    // Rejections and device faults stay in separate lists because desenhaPareto takes them as two
    // arguments.
    std::vector<stats::CodeCount> rejeicoes, falhasPorCodigo;
};

// Merges one line's counts into the running list. Entries join only when both code and text match,
// so one code with two texts keeps two entries. A list holding 3 of a code that receives 2 more of
// the same code and text ends with one entry of 5.
void soma(std::vector<stats::CodeCount> &total, const std::vector<stats::CodeCount> &parte)
{
    for (const auto &c : parte) {
        auto it = std::find_if(total.begin(), total.end(), [&](const stats::CodeCount &t) { return t.code == c.code && t.text == c.text; });
        if (it == total.end())
            total.push_back(c);
        else
            it->count += c.count;
    }
}

// Largest count first, the order a Pareto needs. Equal counts fall back to the lower code, which
// keeps the bars from swapping places between two refreshes with the same figures.
void ordena(std::vector<stats::CodeCount> &codigos)
{
    std::stable_sort(codigos.begin(), codigos.end(), [](const stats::CodeCount &a, const stats::CodeCount &b) {
        return a.count != b.count ? a.count > b.count : a.code < b.code;
    });
}

// Adds up the lines of the day's report. The code lists are sorted once, after the last line,
// because each merge can change the counts that decide the order.
Totais totaisDe(const TFigurasEstatisticas &f)
{
    Totais t;
    for (const auto &l : f.dia.lines) {
        t.lidas += l.read;
        t.registradas += l.registered;
        t.rejeitadas += l.rejected;
        t.falhas += l.deviceFaults;
        t.liquido += l.netKg;
        soma(t.rejeicoes, l.rejections);
        soma(t.falhasPorCodigo, l.faults);
    }
    ordena(t.rejeicoes);
    ordena(t.falhasPorCodigo);
    return t;
}

// Giveaway over every standard-weight box of the day, as a share of their
// nominal total; nullopt when there is none.
std::optional<double> sobrepesoPct(const TFigurasEstatisticas &f)
{
    // Summed in whole grams, so the division at the end is the only rounding. With 20 boxes of
    // nominal 500 g and 150 g given away, nominal is 10000 and the result is 1.5 percent.
    // Weighting by nominal total makes this differ from an average of the products' own
    // percentages.
    int64_t gramas = 0, nominal = 0;
    for (const auto &p : f.produtos)
        if (p.standard) {
            gramas += p.standard->giveawayGrams;
            nominal += p.standard->figures.boxes * p.standard->limits.nominalGrams;
        }
    // Covers a day without standard-weight boxes, where the division would have no meaning. The
    // callers show a dash for nullopt.
    if (nominal <= 0)
        return std::nullopt;
    return 100.0 * double(gramas) / double(nominal);
}

// Builds a list such as "T1 name, T2 name" from the calendar, or the word for none when it has no
// shifts. The shift text is put in last, so a percent sign inside it is not taken for a
// placeholder.
QString turnosTexto(const stats::Calendar &c)
{
    QStringList t;
    for (const auto &s : c.shifts)
        t << QStringLiteral("T%1 %2").arg(s.number).arg(s.text);
    return t.isEmpty() ? langText(kSemTurnos) : t.join(QStringLiteral(", "));
}

// Makes the large label of a card. It reads "-" until mostraFiguras first writes a figure into it.
QLabel *novoNumero(const QString &nome, QWidget *pai)
{
    auto *l = new QLabel(QStringLiteral("-"), pai);
    l->setObjectName(nome);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 2.2);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Puts a caption above a number label inside a white panel. The label is created earlier by
// novoNumero and moves into the panel here, which becomes its parent and so its owner.
QWidget *cartao(const QString &titulo, QLabel *numero, QWidget *pai)
{
    auto *c = new QFrame(pai);
    c->setFrameShape(QFrame::StyledPanel);
    // Without this a child widget does not paint its own background, and the white set in the
    // palette below would not show.
    c->setAutoFillBackground(true);
    QPalette p = c->palette();
    p.setColor(QPalette::Window, Qt::white);
    c->setPalette(p);
    auto *l = new QVBoxLayout(c);
    l->setContentsMargins(8, 4, 8, 6);
    auto *t = new QLabel(titulo, c);
    t->setAlignment(Qt::AlignCenter);
    t->setStyleSheet(QStringLiteral("color: #555;"));
    l->addWidget(t);
    numero->setParent(c);
    l->addWidget(numero);
    return c;
}

// Wraps a chart in a titled box; the layout reparents both widgets to the box. extra, when given,
// sits above the chart at its natural height, and conteudo takes the remaining space.
QGroupBox *grupo(const QString &titulo, QWidget *conteudo, QWidget *pai, QWidget *extra = nullptr)
{
    auto *g = new QGroupBox(titulo, pai);
    auto *l = new QVBoxLayout(g);
    l->setContentsMargins(4, 4, 4, 4);
    if (extra)
        l->addWidget(extra);
    l->addWidget(conteudo, 1);
    return g;
}

}  // namespace

// --- Figures and tables --------------------------------------------------------

QString TextoVeredito(const stats::Verdict &v)
{
    // Checked before complies, since a verdict that was not judged has no pass or fail to report.
    if (!v.judged)
        return QStringLiteral("-");
    if (v.complies)
        return langText(kAtende);
    // Every failed rule is listed, not just the first. A value other than the first two rules is
    // worded as rule 3, so a new stats::Rule needs its own branch here.
    QStringList regras;
    for (stats::Rule r : v.failed)
        regras << langText(r == stats::Rule::MeanBelowNominal ? kRegra1 : r == stats::Rule::TooManyBelowT1 ? kRegra2 : kRegra3);
    return langText(kNaoAtende).arg(regras.join(QStringLiteral(", ")));
}

// Names a batch by its lot number when it is a separation lot. Otherwise the batch is a day on a
// line, and both are needed to tell it from the others.
QString RotuloLote(const stats::Batch &b)
{
    if (b.kind == stats::Batch::Lot)
        return langText(kLoteSeparacao).arg(b.lot);
    return langText(kDiaLinha).arg(diaTexto(b.day)).arg(b.line);
}

// Reads everything the window and the report show for one day. It touches no widget and changes no
// member, and read errors other than a bad shift setting are left to the caller. Atualizar relies
// on this to keep the previous figures when a read throws.
TFigurasEstatisticas CalculaEstatisticas(const TAlvoEstatisticas &alvo)
{
    TFigurasEstatisticas f;
    stats::Calendar calendario;
    try {
        calendario.shifts = stats::parseShifts(stats::shiftsSetting());
    } catch (const stats::ShiftError &e) {
        // A malformed shift setting does not stop the statistics. The default shifts take over,
        // and aviso makes the header say so in red, because the figures are then split by shifts
        // other than those configured.
        f.aviso = QStringLiteral("SHIFTS: %1").arg(e.message());
        calendario.shifts = stats::parseShifts(stats::kDefaultShifts);
    }
    calendario.dayStart = stats::dayStartOf(alvo.databaseName, alvo.linha, alvo.empresa);
    stats::Filter filtro;
    // Both ends are the same day, so the filter covers a single production day.
    filtro.fromDay = filtro.toDay = db::encodeDate(alvo.dia.year(), alvo.dia.month(), alvo.dia.day());
    filtro.line = alvo.linha;
    // Grouped by shift, so dia.groups holds the rows of TabelaTurnos. The batches, the hourly
    // throughput and the per-line totals come from this same result.
    f.dia = stats::computeReport(alvo.databaseName, filtro, stats::Grouping::Shift, calendario);
    // A second pass grouped by product. The products of all groups are flattened into one list,
    // which feeds the product table, the histogram choices and the overall giveaway.
    for (const auto &g : stats::computeGroups(alvo.databaseName, filtro, stats::Grouping::Product, calendario))
        for (const auto &p : g.products)
            f.produtos.push_back(p);
    // One code can occur with several nominal weights, so the nominal breaks the tie and its rows
    // stand together in rising weight.
    std::sort(f.produtos.begin(), f.produtos.end(), [](const stats::ProductFigures &a, const stats::ProductFigures &b) {
        return a.code != b.code ? a.code < b.code : a.nominalKg < b.nominalKg;
    });
    return f;
}

// One row per product, in 16 columns: eight that any product has and eight that exist only for
// standard weight. Each row must fill all 16 and add exactly one entry to cores, because the
// readers index cells by column and colours by row.
TTabelaEstatisticas TabelaProdutos(const TFigurasEstatisticas &f)
{
    TTabelaEstatisticas t;
    t.cabecalho = QStringList{langText(kColProduto),   langText(kColDescricao),     langText(kColCaixas),
                              langText(kColKg),        langText(kColMedia),         langText(kColDesvio),
                              langText(kColMin),       langText(kColMax),           QStringLiteral("Qn"),
                              QStringLiteral("TNE"),   langText(kColSobrepesoKg),   langText(kColSobrepesoPct),
                              langText(kColAbaixoQn),  QStringLiteral("< T1"),      QStringLiteral("< T2"),
                              langText(kColVeredito)};
    // Numbers are the common case, so every column starts right-aligned and the text columns are
    // then switched by index. Moving a column means changing these indexes and larguras as well.
    t.alinhamento.assign(size_t(t.cabecalho.size()), kDireita);
    t.alinhamento[1] = t.alinhamento[15] = kEsquerda;
    // Relative widths for paper only, scaled by largurasMm. The screen sizes its columns from
    // their contents.
    t.larguras = {1.1, 3.6, 1, 1.4, 1.1, 0.9, 1.1, 1.1, 1.1, 0.9, 1.3, 1.2, 0.8, 0.8, 0.8, 3.2};
    for (const auto &p : f.produtos) {
        QStringList l{p.code,       p.description,   QString::number(p.boxes), kg(p.netKg),
                      kg(p.meanKg), kg(p.sdKg),      kg(p.minKg),              kg(p.maxKg)};
        if (p.standard) {
            const auto &s = *p.standard;
            // The fourth decimal of a kilogram is a tenth of a gram, so it is shown only when the
            // limit has one. A tneTenths of 45 is 4.5 g and needs 0.0045, while 90 is 9 g and fits
            // in 0.009.
            l << kg(s.limits.nominalKg()) << kg(s.limits.tneKg(), s.limits.tneTenths % 10 ? 4 : 3)
              << kg(double(s.giveawayGrams) / 1000.0) << kg(s.giveawayPct, 2) << QString::number(s.belowNominal)
              << QString::number(s.figures.belowT1) << QString::number(s.figures.belowT2) << TextoVeredito(s.verdict);
            // No colour without a judgement, otherwise green for a pass and red for a failure.
            t.cores.push_back(!s.verdict.judged ? QColor() : s.verdict.complies ? kVerde : kVermelho);
        } else {
            // Eight blanks stand for the standard-weight columns, so the row keeps the width of
            // the heading.
            for (int i = 0; i < 8; ++i)
                l << QString();
            t.cores.emplace_back();
        }
        t.linhas.push_back(l);
    }
    return t;
}

// One row per batch the rules are applied to, with the verdict spelled out in the last column. As
// in the product table, cores grows with linhas so that both have the same length.
TTabelaEstatisticas TabelaLotes(const TFigurasEstatisticas &f)
{
    TTabelaEstatisticas t;
    t.cabecalho = QStringList{langText(kColLote), langText(kColProduto), langText(kColCaixas), QStringLiteral("Qn"),
                              langText(kColMedia), langText(kColSobrepesoPct), QStringLiteral("< T1"), QStringLiteral("< T2"),
                              langText(kColVeredito)};
    t.alinhamento.assign(size_t(t.cabecalho.size()), kDireita);
    t.alinhamento[0] = t.alinhamento[8] = kEsquerda;
    t.larguras = {2.6, 1.1, 1, 1.1, 1.1, 1.2, 0.8, 0.8, 5};
    for (const auto &b : f.dia.batches) {
        const auto &s = b.standard;
        // The mean is derived from the exact gram sum: 10040 g over 10 boxes gives 1.004 kg. A
        // batch with no boxes gives 0 instead of a division by zero.
        const double media = s.figures.boxes > 0 ? double(s.figures.sumGrams) / 1000.0 / double(s.figures.boxes) : 0;
        t.linhas.push_back({RotuloLote(b), b.productCode, QString::number(s.figures.boxes), kg(s.limits.nominalKg()), kg(media),
                            kg(s.giveawayPct, 2), QString::number(s.figures.belowT1), QString::number(s.figures.belowT2),
                            TextoVeredito(s.verdict)});
        t.cores.push_back(!s.verdict.judged ? QColor() : s.verdict.complies ? kVerde : kVermelho);
    }
    return t;
}

// One row per shift group of the day's report. These rows carry no verdict, so each gets an
// invalid colour just to keep cores as long as linhas.
TTabelaEstatisticas TabelaTurnos(const TFigurasEstatisticas &f)
{
    TTabelaEstatisticas t;
    t.cabecalho = QStringList{langText(kColTurno), langText(kColLidas), langText(kColRegistradas), langText(kColRejeitadas),
                              langText(kColFalhas), langText(kColKg)};
    t.alinhamento.assign(size_t(t.cabecalho.size()), kDireita);
    t.alinhamento[0] = kEsquerda;
    t.larguras = {4, 1, 1, 1, 1, 1.4};
    for (const auto &g : f.dia.groups) {
        t.linhas.push_back({g.label, QString::number(g.read), QString::number(g.registered), QString::number(g.rejected),
                            QString::number(g.deviceFaults), kg(g.netKg)});
        t.cores.emplace_back();
    }
    return t;
}

// --- The window -------------------------------------------------------------------

TF_EstatisticasProducao::TF_EstatisticasProducao(const TAlvoEstatisticas &alvo, QWidget *parent)
    : QDialog(parent), alvo_(alvo)
{
    setObjectName(QStringLiteral("F_EstatisticasProducao"));
    setWindowTitle(langText(kTitulo) + QStringLiteral(" - ") + alvo.descricaoLinha);
    resize(1280, 860);
    criarControles();
    montaRelatorio();
    atualizacao_ = new QTimer(this);
    atualizacao_->setObjectName(QStringLiteral("atualizacaoEstatisticas"));
    // Seconds between automatic refreshes; zero turns them off.
    const int segundos = platform::settingInt(QStringLiteral("STATS_REFRESH_S"), 30, 0, 3600);
    atualizacao_->setInterval(segundos * 1000);
    connect(atualizacao_, &QTimer::timeout, this, [this] { Atualizar(); });
    // A running QTimer with interval 0 fires whenever the event loop is idle, which would read the
    // database without pause. The property tells showEvent not to start it.
    if (segundos == 0)
        atualizacao_->setProperty("desligada", true);
}

TF_EstatisticasProducao::~TF_EstatisticasProducao() = default;

// Builds the widgets and connects them, but reads no figures. The date is passed to the QDateEdit
// constructor before dateChanged is connected, so setting it up triggers no read; the first one
// comes from showEvent.
void TF_EstatisticasProducao::criarControles()
{
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(8, 8, 8, 8);

    // Header: what is shown, the day, the commands.
    auto *topo = new QHBoxLayout;
    auto *titulo = new QLabel(QStringLiteral("%1 · %2 %3").arg(langText(kTitulo), langText(kLinha), alvo_.descricaoLinha), this);
    QFont ft = titulo->font();
    ft.setPointSizeF(ft.pointSizeF() * 1.5);
    ft.setBold(true);
    titulo->setFont(ft);
    topo->addWidget(titulo);
    topo->addStretch(1);
    auto *rotuloDia = new QLabel(langText(kDia), this);
    topo->addWidget(rotuloDia);
    edtDia = new QDateEdit(alvo_.dia, this);
    edtDia->setObjectName(QStringLiteral("edtDia"));
    edtDia->setCalendarPopup(true);
    edtDia->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    rotuloDia->setBuddy(edtDia);
    topo->addWidget(edtDia);
    btnAtualizar = new QPushButton(langText(kAtualizar), this);
    btnImprimir = new QPushButton(langText(kImprimir), this);
    btnPdf = new QPushButton(langText(kPdf), this);
    btnFechar = new QPushButton(langText(kFechar), this);
    for (QPushButton *b : {btnAtualizar, btnImprimir, btnPdf, btnFechar}) {
        // Push buttons in a QDialog are auto-default, so Enter typed in the date field would press
        // one of them.
        b->setAutoDefault(false);
        topo->addWidget(b);
    }
    raiz->addLayout(topo);
    lblPeriodo = new QLabel(this);
    lblPeriodo->setObjectName(QStringLiteral("lblPeriodo"));
    lblPeriodo->setWordWrap(true);
    raiz->addWidget(lblPeriodo);

    // The day at a glance.
    auto *cartoes = new QHBoxLayout;
    lblLidas = novoNumero(QStringLiteral("lblLidas"), this);
    lblRegistradas = novoNumero(QStringLiteral("lblRegistradas"), this);
    lblRejeitadas = novoNumero(QStringLiteral("lblRejeitadas"), this);
    lblFalhas = novoNumero(QStringLiteral("lblFalhas"), this);
    lblLiquido = novoNumero(QStringLiteral("lblLiquido"), this);
    lblSobrepeso = novoNumero(QStringLiteral("lblSobrepeso"), this);
    lblConformidade = novoNumero(QStringLiteral("lblConformidade"), this);
    // Pairs each caption with its label, so the order of this list is the order of the cards. The
    // report's summary has its own list and must be changed along with it.
    const std::pair<const LangText *, QLabel *> numeros[] = {
        {&kLidas, lblLidas},       {&kRegistradas, lblRegistradas}, {&kRejeitadas, lblRejeitadas},
        {&kFalhas, lblFalhas},     {&kLiquido, lblLiquido},         {&kSobrepeso, lblSobrepeso},
        {&kConformidade, lblConformidade}};
    for (const auto &[texto, numero] : numeros)
        cartoes->addWidget(cartao(langText(*texto), numero, this), 1);
    raiz->addLayout(cartoes);

    // Charts: the Pareto and the histogram side by side, then the tables
    // and the hourly chart in tabs.
    auto *divisor = new QSplitter(Qt::Vertical, this);
    // The charts sit in a horizontal splitter nested in a vertical one, so the user can resize the
    // two charts against each other and the charts against the tabs.
    auto *graficos = new QSplitter(Qt::Horizontal, divisor);
    grPareto = new graficos::TGrafico(graficos);
    grPareto->setObjectName(QStringLiteral("grPareto"));
    graficos->addWidget(grupo(langText(kPareto), grPareto, graficos));
    grHistograma = new graficos::TGrafico(graficos);
    grHistograma->setObjectName(QStringLiteral("grHistograma"));
    cbProdutoPadrao = new QComboBox(graficos);
    cbProdutoPadrao->setObjectName(QStringLiteral("cbProdutoPadrao"));
    graficos->addWidget(grupo(langText(kHistograma), grHistograma, graficos, cbProdutoPadrao));
    divisor->addWidget(graficos);

    abas = new QTabWidget(divisor);
    // The tables are read-only views: preencheTabela rewrites them on each refresh, so anything
    // typed into them would be lost.
    const auto novaTabela = [this](const QString &nome) {
        auto *t = new QTableWidget(this);
        t->setObjectName(nome);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->verticalHeader()->hide();
        // Alternating colours are off because a row's background already tells the verdict.
        t->setAlternatingRowColors(false);
        t->horizontalHeader()->setStretchLastSection(true);
        return t;
    };
    tbProdutos = novaTabela(QStringLiteral("tbProdutos"));
    tbLotes = novaTabela(QStringLiteral("tbLotes"));
    tbTurnos = novaTabela(QStringLiteral("tbTurnos"));
    abas->addTab(tbProdutos, langText(kProdutos));
    abas->addTab(tbLotes, langText(kLotes));
    abas->addTab(tbTurnos, langText(kTurnos));
    grPorHora = new graficos::TGrafico(abas);
    grPorHora->setObjectName(QStringLiteral("grPorHora"));
    abas->addTab(grPorHora, langText(kPorHora));
    divisor->addWidget(abas);
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 2);
    raiz->addWidget(divisor, 1);

    connect(btnAtualizar, &QPushButton::clicked, this, [this] { Atualizar(); });
    connect(btnImprimir, &QPushButton::clicked, this, [this] { Imprimir(); });
    connect(btnPdf, &QPushButton::clicked, this, [this] {
        const QString arquivo = QFileDialog::getSaveFileName(
            this, langText(kPdf).remove(QLatin1Char('&')),
            QStringLiteral("estatisticas-%1.pdf").arg(edtDia->date().toString(QStringLiteral("yyyy-MM-dd"))),
            QStringLiteral("PDF (*.pdf)"));
        // An empty name means the dialog was cancelled, so nothing is written and no message
        // appears.
        if (arquivo.isEmpty())
            return;
        if (SalvarPdf(arquivo))
            QMessageBox::information(this, windowTitle(), langText(kPdfSalvo).arg(arquivo));
        else
            QMessageBox::warning(this, windowTitle(), falha_);
    });
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
    connect(edtDia, &QDateEdit::dateChanged, this, [this] { Atualizar(); });
    // Choosing another product redraws only the histogram from figures already in memory; the
    // database is not read again.
    connect(cbProdutoPadrao, &QComboBox::currentIndexChanged, this, [this] { mostraHistograma(); });
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, [this] { Atualizar(); });
    auto *ctrlP = new QShortcut(QKeySequence::Print, this);
    connect(ctrlP, &QShortcut::activated, this, [this] { Imprimir(); });
}

void TF_EstatisticasProducao::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    Atualizar();
    // Atualizar has already run once at this point, so the timer only covers the refreshes after
    // it.
    if (!atualizacao_->property("desligada").toBool())
        atualizacao_->start();
}

void TF_EstatisticasProducao::hideEvent(QHideEvent *event)
{
    atualizacao_->stop();
    QDialog::hideEvent(event);
}

// Reads the figures again for the day in the date field. The buttons, F5, the timer and a date
// change all arrive here, so they share the same handling of failures.
void TF_EstatisticasProducao::Atualizar()
{
    alvo_.dia = edtDia->date();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // figuras_ is assigned only after CalculaEstatisticas returns. If it throws, the previous
        // figures are untouched and the catch below just records the reason.
        figuras_ = CalculaEstatisticas(alvo_);
        falha_.clear();
    } catch (const std::exception &e) {
        // The last figures stay; the header says what failed.
        falha_ = langText(kFalhou).arg(QString::fromUtf8(e.what()));
    }
    // Placed after the catch, so a failed read caught there gives the normal cursor back too.
    QApplication::restoreOverrideCursor();
    // Runs after a failure as well, since this is what puts falha_ in the header.
    mostraFiguras();
}

// Copies figuras_ and falha_ to the widgets without reading the database. On a failure it shows
// the older figures again, under a header that gives the error.
void TF_EstatisticasProducao::mostraFiguras()
{
    const stats::Report &r = figuras_.dia;
    // The four arguments go in one arg() call, which replaces all placeholders in a single pass.
    // With chained calls, a %4 inside a shift name would be filled by mistake.
    QString periodo = langText(kPeriodo).arg(momentoTexto(r.fromMoment), momentoTexto(r.toMoment), turnosTexto(r.calendar),
                                             QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    if (!figuras_.aviso.isEmpty())
        periodo += QStringLiteral(" · ") + figuras_.aviso;
    // A failure replaces the whole line, period and notice included, so the old period with a
    // fresh clock time is not shown as if it had just been read.
    if (!falha_.isEmpty())
        periodo = falha_;
    lblPeriodo->setText(periodo);
    lblPeriodo->setStyleSheet(falha_.isEmpty() && figuras_.aviso.isEmpty() ? QString() : QStringLiteral("color: #c00000;"));

    const Totais t = totaisDe(figuras_);
    lblLidas->setText(QString::number(t.lidas));
    lblRegistradas->setText(QString::number(t.registradas));
    lblRejeitadas->setText(QString::number(t.rejeitadas));
    lblFalhas->setText(QString::number(t.falhas));
    lblLiquido->setText(kg(t.liquido, 1));
    const auto pct = sobrepesoPct(figuras_);
    lblSobrepeso->setText(pct ? kg(*pct, 2) + QLatin1Char('%') : QStringLiteral("-"));
    // Only judged batches enter the ratio. With five batches, four judged and three complying, the
    // card reads 3 of 4.
    int julgados = 0, conformes = 0;
    for (const auto &b : r.batches)
        if (b.standard.verdict.judged) {
            ++julgados;
            conformes += b.standard.verdict.complies;
        }
    lblConformidade->setText(julgados == 0 ? langText(kSemLotes) : langText(kConformeN).arg(conformes).arg(julgados));
    // Green needs every judged batch to comply; a single failure turns the card red. With none
    // judged it keeps the default colour.
    lblConformidade->setStyleSheet(julgados == 0              ? QString()
                                   : conformes == julgados ? QStringLiteral("color: #2e7d32;")
                                                           : QStringLiteral("color: #c00000;"));
    lblRejeitadas->setStyleSheet(t.rejeitadas > 0 ? QStringLiteral("color: #c00000;") : QString());

    // The chart calls this function when it paints, long after this method has returned. The
    // totals are therefore captured by value, and so is the throughput below.
    grPareto->setDesenho([t](QPainter &p, const QRectF &a, const QFont &f) { graficos::desenhaPareto(p, a, f, t.rejeicoes, t.falhasPorCodigo); });
    const auto producao = r.throughput;
    grPorHora->setDesenho([producao](QPainter &p, const QRectF &a, const QFont &f) { graficos::desenhaProducaoPorHora(p, a, f, producao); });

    // The standard-weight products, the one chosen kept when it is still there.
    const QString escolhido = cbProdutoPadrao->currentData().toString();
    {
        // Clearing and refilling the list would emit currentIndexChanged and redraw the histogram
        // on the way. The signals stay blocked for this scope, and mostraHistograma is called once
        // afterwards.
        const QSignalBlocker bloqueio(cbProdutoPadrao);
        cbProdutoPadrao->clear();
        for (size_t i = 0; i < figuras_.produtos.size(); ++i) {
            const auto &p = figuras_.produtos[i];
            if (!p.standard)
                continue;
            // The code alone is not enough, as the same product may appear with two nominal
            // weights. padraoEscolhido rebuilds this key to find the product, so both must format
            // it identically.
            const QString chave = p.code + QLatin1Char('@') + kg(p.nominalKg);
            cbProdutoPadrao->addItem(QStringLiteral("%1 %2 (Qn %3 kg)").arg(p.code, p.description, kg(p.nominalKg)), chave);
        }
        // findData gives -1 when the earlier choice is not in today's list, and the first product
        // is taken. With no standard-weight product at all the list has no current item.
        const int i = cbProdutoPadrao->findData(escolhido);
        cbProdutoPadrao->setCurrentIndex(i >= 0 ? i : 0);
    }
    // With one product or none there is nothing to choose.
    cbProdutoPadrao->setEnabled(cbProdutoPadrao->count() > 1);
    mostraHistograma();

    preencheTabela(tbProdutos, TabelaProdutos(figuras_));
    preencheTabela(tbLotes, TabelaLotes(figuras_));
    preencheTabela(tbTurnos, TabelaTurnos(figuras_));
}

// Finds the product behind the current key, or nullptr when the list is empty: the key is then an
// empty string, while a real one contains at least the @. The pointer refers into
// figuras_.produtos and is good only until the next refresh replaces it.
const stats::StandardWeight *TF_EstatisticasProducao::padraoEscolhido() const
{
    const QString chave = cbProdutoPadrao->currentData().toString();
    for (const auto &p : figuras_.produtos)
        if (p.standard && p.code + QLatin1Char('@') + kg(p.nominalKg) == chave)
            return &*p.standard;
    return nullptr;
}

void TF_EstatisticasProducao::mostraHistograma()
{
    const stats::StandardWeight *s = padraoEscolhido();
    // A copy, because the chart may repaint after a refresh has replaced figuras_ and the pointer
    // with it. With no product chosen, a default StandardWeight goes to the drawing function.
    const stats::StandardWeight padrao = s ? *s : stats::StandardWeight{};
    grHistograma->setDesenho([padrao](QPainter &p, const QRectF &a, const QFont &f) { graficos::desenhaHistograma(p, a, f, padrao); });
}

// Replaces the whole content of a screen table. It expects one colour per row and one alignment
// per column, as the Tabela functions supply them.
void TF_EstatisticasProducao::preencheTabela(QTableWidget *t, const TTabelaEstatisticas &tabela)
{
    // clear() also drops the heading items, so the labels are set again on every refresh.
    t->clear();
    t->setColumnCount(int(tabela.cabecalho.size()));
    t->setHorizontalHeaderLabels(tabela.cabecalho);
    t->setRowCount(int(tabela.linhas.size()));
    for (size_t i = 0; i < tabela.linhas.size(); ++i)
        for (int c = 0; c < tabela.linhas[i].size(); ++c) {
            auto *item = new QTableWidgetItem(tabela.linhas[i][c]);
            item->setTextAlignment(Qt::Alignment(tabela.alinhamento[size_t(c)]));
            if (tabela.cores[i].isValid())
                item->setBackground(tabela.cores[i]);
            // The table takes ownership of the item and deletes it on the next clear().
            t->setItem(int(i), c, item);
        }
    t->resizeColumnsToContents();
}

// --- Report -------------------------------------------------------------------------

namespace {

constexpr double kMargemMm = 10;
// The least height of a table row; alturaLinha raises it for text that wraps.
constexpr double kLinhaMm = 5;

// Sections of the printed report, in order; a histogram per
// standard-weight product.
enum class Secao { Resumo, Pareto, Produtos, Lotes, Turnos, Histograma, PorHora };

struct ItemRelatorio {
    Secao secao;
    size_t produto = 0;   // Histograma: index in produtos
};

// Lists the report's records: each is one section, and the record number is an index here. Batches
// are left out when there are none. With batches and three products, the first and third of
// standard weight, there are eight records, the histograms carrying product indexes 0 and 2.
std::vector<ItemRelatorio> itensDe(const TFigurasEstatisticas &f)
{
    std::vector<ItemRelatorio> itens{{Secao::Resumo}, {Secao::Pareto}, {Secao::Produtos}};
    if (!f.dia.batches.empty())
        itens.push_back({Secao::Lotes});
    itens.push_back({Secao::Turnos});
    for (size_t i = 0; i < f.produtos.size(); ++i)
        if (f.produtos[i].standard)
            itens.push_back({Secao::Histograma, i});
    itens.push_back({Secao::PorHora});
    return itens;
}

// Used both to measure rows and to draw them. The two have to match, or text would overflow its
// row.
constexpr double kFonteTabela = 7;

// The widths of a table's columns on paper, mm.
std::vector<double> largurasMm(const TTabelaEstatisticas &t, double largura)
{
    // The relative widths are scaled to fill the page exactly. The shift table's add up to 9.4, so
    // on 188 mm the first column gets 80 mm, the plain ones 20 mm and the last 28 mm.
    double soma = 0;
    for (double l : t.larguras)
        soma += l;
    std::vector<double> w;
    for (double l : t.larguras)
        w.push_back(largura * l / soma);
    return w;
}

// A row as high as its longest text wrapped in its column needs.
double alturaLinha(report::TReportCanvas &c, const std::vector<double> &w, const QStringList &textos, bool negrito)
{
    // Each text is measured 1 mm narrower than its column, matching the half millimetre that
    // desenhaLinhaTabela leaves on each side. The 1.2 mm is padding: a text 6.4 mm high makes a
    // 7.6 mm row, while one of 3 mm stays at the 5 mm minimum.
    double h = kLinhaMm;
    for (int i = 0; i < textos.size(); ++i)
        h = std::max(h, c.textHeight(w[size_t(i)] - 1, textos[i], report::reportFont(kFonteTabela, negrito)) + 1.2);
    return h;
}

// Must follow the layout of desenhaTabela step by step: 8 mm for the title, the heading in bold,
// then the rows. The heading is measured in bold because wider letters can wrap onto an extra
// line.
double alturaTabela(report::TReportCanvas &c, double largura, const TTabelaEstatisticas &t)
{
    const auto w = largurasMm(t, largura);
    double h = 8 + alturaLinha(c, w, t.cabecalho, true);
    for (const auto &l : t.linhas)
        h += alturaLinha(c, w, l, false);
    return h;
}

// The Pareto's bars, 6.5 mm each, at most 20 to a page's section.
double alturaPareto(const Totais &t)
{
    // The 12 mm hold the title and spacing. Four codes give 38 mm, and an empty day still gets one
    // bar's room, 18.5 mm. From 20 codes on the height stays at 142 mm.
    return 12.0 + std::clamp(double(t.rejeicoes.size() + t.falhasPorCodigo.size()), 1.0, 20.0) * 6.5;
}

void desenhaTitulo(report::TReportCanvas &c, double largura, const QString &texto)
{
    c.text(0, 0, largura, 6, texto, report::reportFont(11, true));
    c.line(0, 6.5, largura, 6.5, 0.3);
}

// Draws one row at y, moving x by each column's full width. The heading comes through here too, so
// its labels are aligned like the cells below them.
void desenhaLinhaTabela(report::TReportCanvas &c, const std::vector<double> &w, const TTabelaEstatisticas &t,
                        const QStringList &textos, double y, double h, bool negrito)
{
    double x = 0;
    for (int i = 0; i < textos.size(); ++i) {
        c.text(x + 0.5, y, w[size_t(i)] - 1, h, textos[i], report::reportFont(kFonteTabela, negrito),
               t.alinhamento[size_t(i)] | Qt::TextWordWrap);
        x += w[size_t(i)];
    }
}

// Draws title, heading and rows from the top of the section. Row heights are computed by the same
// alturaLinha that alturaTabela uses, so the drawing ends where the reserved height does.
void desenhaTabela(report::TReportCanvas &c, double largura, const QString &titulo, const TTabelaEstatisticas &t)
{
    desenhaTitulo(c, largura, titulo);
    const auto w = largurasMm(t, largura);
    double y = 8;
    double h = alturaLinha(c, w, t.cabecalho, true);
    desenhaLinhaTabela(c, w, t, t.cabecalho, y, h, true);
    y += h;
    c.line(0, y, largura, y, 0.2);
    for (size_t l = 0; l < t.linhas.size(); ++l) {
        h = alturaLinha(c, w, t.linhas[l], false);
        // Filled before the text is drawn, since the colour would otherwise cover it.
        if (t.cores[l].isValid())
            c.fill(0, y, largura, h, t.cores[l]);
        desenhaLinhaTabela(c, w, t, t.linhas[l], y, h, false);
        y += h;
    }
}

}  // namespace

// Sets up the report once, in the constructor. The callbacks capture this and look at the widgets
// and figuras_ only when they run, so no new setup is needed after a refresh, and relatorio_ must
// not be used once the window is gone.
void TF_EstatisticasProducao::montaRelatorio()
{
    report::TReport &r = relatorio_;
    r.documentName = QStringLiteral("EstatisticasProducao");
    r.pageSize = QPageSize(QPageSize::A4);
    r.orientation = QPageLayout::Landscape;
    r.margins = QMarginsF(kMargemMm, kMargemMm, kMargemMm, kMargemMm);
    // In millimetres, like the drawing below. The closing line at 15 leaves 3 mm before the first
    // section.
    r.headerHeight = 18;
    r.drawHeader = [this](report::TReportCanvas &c, const report::TPageInfo &page) {
        c.text(0, 0, page.width, 8, QStringLiteral("%1 · %2 %3").arg(langText(kTitulo), langText(kLinha), alvo_.descricaoLinha),
               report::reportFont(14, true));
        const stats::Report &d = figuras_.dia;
        c.text(0, 8, page.width, 6,
               QStringLiteral("%1 %2 · %3 - %4 · %5")
                   .arg(langText(kDia), edtDia->date().toString(QStringLiteral("dd/MM/yyyy")), momentoTexto(d.fromMoment),
                        momentoTexto(d.toMoment), turnosTexto(d.calendar)),
               report::reportFont(8));
        c.line(0, 15, page.width, 15, 0.4);
    };
    r.footerHeight = 7;
    r.drawFooter = [](report::TReportCanvas &c, const report::TPageInfo &page) {
        c.line(0, 1, page.width, 1, 0.2);
        c.text(0, 2, page.width / 2, 5, langText(kGerado).arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"))),
               report::reportFont(7));
        c.text(page.width / 2, 2, page.width / 2, 5, langText(kPagina).arg(page.pageNo), report::reportFont(7),
               Qt::AlignRight | Qt::AlignVCenter);
    };
    // All three record callbacks rebuild the same list from figuras_, so a record number means the
    // same section in each of them as long as the figures are the same.
    r.recordCount = [this] { return int(itensDe(figuras_).size()); };
    // Says how much height a section needs before it is drawn. Each case has to cover what the
    // matching case in drawDetail uses: the histogram draws 68 mm from 9 mm down, ending at 77 of
    // its 80. The tables get 4 mm extra as a gap to the next section.
    r.detailHeight = [this](report::TReportCanvas &c, int record, const report::TPageInfo &page) {
        const auto itens = itensDe(figuras_);
        const ItemRelatorio &item = itens[size_t(record)];
        const Totais t = totaisDe(figuras_);
        switch (item.secao) {
        case Secao::Resumo:
            return 22.0;
        case Secao::Pareto:
            return alturaPareto(t);
        case Secao::Produtos:
            return alturaTabela(c, page.width, TabelaProdutos(figuras_)) + 4;
        case Secao::Lotes:
            return alturaTabela(c, page.width, TabelaLotes(figuras_)) + 4;
        case Secao::Turnos:
            return alturaTabela(c, page.width, TabelaTurnos(figuras_)) + 4;
        case Secao::Histograma:
            return 80.0;
        case Secao::PorHora:
            return 85.0;
        }
        // Reached only for a value outside the enum, since every section returns above.
        return 10.0;
    };
    r.drawDetail = [this](report::TReportCanvas &c, int record, const report::TPageInfo &page) {
        const auto itens = itensDe(figuras_);
        const ItemRelatorio &item = itens[size_t(record)];
        const Totais t = totaisDe(figuras_);
        const double w = page.width;
        QPainter &p = c.painter();
        switch (item.secao) {
        case Secao::Resumo: {
            const auto pct = sobrepesoPct(figuras_);
            const std::pair<QString, QString> campos[] = {
                {langText(kLidas), QString::number(t.lidas)},
                {langText(kRegistradas), QString::number(t.registradas)},
                {langText(kRejeitadas), QString::number(t.rejeitadas)},
                {langText(kFalhas), QString::number(t.falhas)},
                {langText(kLiquido), kg(t.liquido, 1)},
                {langText(kSobrepeso), pct ? kg(*pct, 2) + QLatin1Char('%') : QStringLiteral("-")},
                {langText(kConformidade), lblConformidade->text()},
            };
            // The cards share the page width equally, whatever the number of entries in campos.
            const double cw = w / std::size(campos);
            for (size_t i = 0; i < std::size(campos); ++i) {
                c.text(double(i) * cw, 1, cw - 2, 6, campos[i].first, report::reportFont(8), Qt::AlignHCenter | Qt::AlignVCenter);
                // The largest size up to 16 points at which the value fits its card.
                double pontos = 16;
                // The text is measured once at card width and once at 1000 mm, where it stays on
                // one line. A height over 1.5 times the single line means it wrapped, so the size
                // drops a point and is tried again. At 8 points the loop stops, even if the text
                // still wraps.
                while (pontos > 8 && c.textHeight(cw - 2, campos[i].second, report::reportFont(pontos, true)) >
                                         c.textHeight(1000, campos[i].second, report::reportFont(pontos, true)) * 1.5)
                    pontos -= 1;
                c.text(double(i) * cw, 7, cw - 2, 10, campos[i].second, report::reportFont(pontos, true),
                       Qt::AlignHCenter | Qt::AlignVCenter);
            }
            break;
        }
        case Secao::Pareto:
            desenhaTitulo(c, w, langText(kPareto));
            // The charts draw through the QPainter and not through the canvas, so the rectangle in
            // millimetres goes through toDevice first. Starting at 9 with the height less 10
            // leaves 1 mm free at the bottom.
            graficos::desenhaPareto(p, c.toDevice(0, 9, w, alturaPareto(t) - 10), report::reportFont(8), t.rejeicoes,
                                    t.falhasPorCodigo);
            break;
        case Secao::Produtos:
            desenhaTabela(c, w, langText(kProdutos), TabelaProdutos(figuras_));
            break;
        case Secao::Lotes:
            desenhaTabela(c, w, langText(kLotes), TabelaLotes(figuras_));
            break;
        case Secao::Turnos:
            desenhaTabela(c, w, langText(kTurnos), TabelaTurnos(figuras_));
            break;
        case Secao::Histograma: {
            const auto &prod = figuras_.produtos[item.produto];
            desenhaTitulo(c, w, QStringLiteral("%1 · %2 %3 (Qn %4 kg)").arg(langText(kHistograma), prod.code, prod.description, kg(prod.nominalKg)));
            // The dereference holds because itensDe adds a histogram only for products with
            // standard set.
            graficos::desenhaHistograma(p, c.toDevice(0, 9, w, 68), report::reportFont(8), *prod.standard);
            break;
        }
        case Secao::PorHora:
            desenhaTitulo(c, w, langText(kPorHora));
            graficos::desenhaProducaoPorHora(p, c.toDevice(0, 9, w, 73), report::reportFont(8), figuras_.dia.throughput);
            break;
        }
    };
}

// Shows the report in a preview whose callbacks draw the figures last read; nothing is read again
// here. The preview is destroyed when this method returns and does not wait for its parent.
void TF_EstatisticasProducao::Imprimir()
{
    auto preview = std::make_unique<dialogs::TF_Preview>(this);
    if (aoMostrarRelatorio) {
        dialogs::TF_Preview *p = preview.get();
        // Queued before Execute so the hook runs from the event loop, with the preview as its
        // argument. As p is also the timer's context object, the call is dropped if the preview is
        // destroyed first.
        QTimer::singleShot(0, p, [p, f = aoMostrarRelatorio] { f(*p); });
    }
    preview->Execute(&relatorio_);
}

// Writes the same report to a file and returns whether it worked. On false the reason is in
// falha_, which the button's handler shows at once; the next successful Atualizar clears it.
bool TF_EstatisticasProducao::SalvarPdf(const QString &arquivo)
{
    try {
        relatorio_.printToPdf(arquivo);
        return true;
    } catch (const std::exception &e) {
        // Both texts go into a single arg() call, so a percent sign in the file name is not taken
        // for a placeholder.
        falha_ = langText(kPdfFalhou).arg(arquivo, QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace kaldo::production
