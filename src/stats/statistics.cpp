/*
 * Computes the statistics of a production period from the automation log with grouped, read-only
 * queries and finishes them in memory. keysOf turns a grouping into SQL key expressions, and the
 * statement builders combine these with the shared fromWhere, whose parameters bind fills. For
 * each grouping countMessages, weighProducts and judgeProducts fill one GroupTable, which
 * finishGroups then sorts, labels and judges. addBatches applies the same standard-weight rules
 * per day and line and per lot. computeFigures joins these parts, and computeReport adds the boxes
 * per hour and the longest stops.
 */
#include "stats/statistics.h"

#include "db/formats.h"
#include "db/query.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

namespace kaldo::stats {

namespace {

const QString kRegistered = QStringLiteral("Gerado Lote Entrada");

// A number written into a statement (computed here, never taken from outside).
QString literal(double v)
{
    return QString::number(v, 'f', 10);
}

// The moment of a row as the plant counts it.
const char *const kMoment = "B.DATA_CRIACAO";

// Moves the moment back by the day start before cutting off the time: with a day start of 06:00, a
// box read at 03:00 counts for the day before.
QString productionDayExpr(const Calendar &c)
{
    const double f = c.dayStartFraction();
    if (f == 0)
        return QStringLiteral("TRUNC(%1)").arg(QLatin1String(kMoment));
    return QStringLiteral("TRUNC(%1 - %2)").arg(QLatin1String(kMoment), literal(f));
}

// The clock time of a row as "HH24:MI", compared as text with the shifts'
// limits, as the station compares the day-start hour.
QString clockExpr()
{
    return QStringLiteral("TO_CHAR(%1, 'HH24:MI')").arg(QLatin1String(kMoment));
}

// Hours and minutes are padded to two digits because the server compares them as text: 21600 gives
// '06:00', which sorts before '14:00', while '6:00' would not. Seconds are dropped; parsed shifts
// have whole minutes.
QString clockText(int secondOfDay)
{
    return QStringLiteral("'%1:%2'").arg(secondOfDay / 3600, 2, 10, QLatin1Char('0')).arg(secondOfDay / 60 % 60, 2, 10, QLatin1Char('0'));
}

// The SQL form of Shift::contains, to be kept in step with it. A single shift 22:00-06:00 gives
// CASE WHEN t >= '22:00' OR t < '06:00' THEN 1 ELSE 0 END, with t the clock expression; 0 is the
// number for a moment outside the shifts.
QString shiftExpr(const Calendar &c)
{
    const QString t = clockExpr();
    QString out = QStringLiteral("CASE");
    for (const Shift &sh : c.shifts) {
        const QString a = clockText(sh.startSecond), b = clockText(sh.endSecond);
        if (sh.endSecond > sh.startSecond)
            out += QStringLiteral(" WHEN %1 >= %2 AND %1 < %3 THEN %4").arg(t, a, b).arg(sh.number);
        else
            out += QStringLiteral(" WHEN %1 >= %2 OR %1 < %3 THEN %4").arg(t, a, b).arg(sh.number);
    }
    return out + QStringLiteral(" ELSE 0 END");
}

// The expressions a grouping's rows are grouped by; key2 may be empty.
struct Keys {
    QString key1, key2;
    // K2 is present even for a grouping with one key, as the constant 0, so the readers can fetch
    // K1 and K2 without knowing the grouping.
    QString select() const
    {
        return key1 + QStringLiteral(" K1, ") + (key2.isEmpty() ? QStringLiteral("0") : key2) + QStringLiteral(" K2");
    }
    QString groupBy() const { return key2.isEmpty() ? key1 : key1 + QStringLiteral(", ") + key2; }
};

enum class BatchKeys { DayLine, Lot };

// A shift is keyed by production day and number. With a day start of 06:00 the night shift
// 22:00-06:00 stays one group; with a day start at midnight its two halves fall on different days.
// Hours are clock hours and do not move with the day start.
Keys keysOf(Grouping g, const Calendar &c)
{
    switch (g) {
    case Grouping::Line:
        return {QStringLiteral("B.ID_LINHA_PRODUCAO"), {}};
    case Grouping::Product:
        return {QStringLiteral("B.CODIGO_PRODUTO"), {}};
    case Grouping::Shift:
        return {productionDayExpr(c), shiftExpr(c)};
    case Grouping::Hour:
        return {QStringLiteral("TRUNC(%1, 'HH')").arg(QLatin1String(kMoment)), {}};
    case Grouping::Day:
        return {productionDayExpr(c), {}};
    case Grouping::Lot:
        return {QStringLiteral("B.ID_LOTE_SEPARACAO"), {}};
    }
    return {};
}

// addBatches reads K1 and K2 by position, so the order day, then line, must stay as it is.
Keys keysOf(BatchKeys b, const Calendar &c)
{
    if (b == BatchKeys::DayLine)
        return {productionDayExpr(c), QStringLiteral("B.ID_LINHA_PRODUCAO")};
    return {QStringLiteral("B.ID_LOTE_SEPARACAO"), {}};
}

// Every row of the automation log in the period and the filter (B), with
// what its entry row, pre-label and product say of it. The period and the
// line select the rows through the log's indexes; each row's other values
// are looked up by key (a scalar subquery per value), so the work follows
// the rows of the period and never turns into a scan of the entry rows or
// pre-labels of every day, whatever plan the server would cost for a join.
QString fromWhere(const Filter &f)
{
    // The %1 in these templates is the column to look up by key. The product comes from the entry
    // row and, when that gives none, from the pre-label, so a rejected box without an entry row
    // can still name its product.
    const QString le = QStringLiteral("(SELECT LE.%1 FROM KALDO_PCP.LOTE_ENTRADA LE WHERE LE.ID_LOTE_ENTRADA = PA.ID_LOTE_ENTRADA)");
    const QString pe = QStringLiteral("(SELECT PE.%1 FROM KALDO_PCP.PRE_ETIQUETA PE WHERE PE.ID_PRE_ETIQUETA = PA.ID_PRE_ETIQUETA)");
    const QString product = QStringLiteral("NVL(%1, %2)").arg(le.arg(QStringLiteral("SEQUENCIAL_PRODUTO")), pe.arg(QStringLiteral("SEQUENCIAL_PRODUTO")));
    const QString p = QStringLiteral("(SELECT P.%1 FROM KALDO_VEN.PRODUTO P WHERE P.SEQUENCIAL_PRODUTO = %2)");
    // Period and line are tested inside, on the log's own columns, before the lookups. The other
    // filters use looked-up columns, whose aliases can be named only one level further out. WHERE
    // 1 = 1 lets each later condition, including those the callers append, begin with AND.
    QString sql = QStringLiteral(
        "  FROM (SELECT PA.ID_PRODUCAO_AUTOMATICA, PA.ID_LINHA_PRODUCAO, PA.DATA_CRIACAO, PA.MENSAGEM_ERRO,\n"
        "               %1 PESO, %2 PESO_PADRAO_REAL, %3 ID_ITEM_TABELA_PCP, %4 ID_LOTE_SEPARACAO,\n"
        "               %5 CODIGO_PRODUTO, %6 DESCRICAO\n"
        "          FROM KALDO_PCP.PRODUCAO_AUTOMATICA PA\n"
        "         WHERE PA.DATA_CRIACAO >= :DE AND PA.DATA_CRIACAO < :ATE%7) B\n"
        " WHERE 1 = 1\n")
        .arg(le.arg(QStringLiteral("PESO")), le.arg(QStringLiteral("PESO_PADRAO_REAL")), le.arg(QStringLiteral("ID_ITEM_TABELA_PCP")),
             pe.arg(QStringLiteral("ID_LOTE_SEPARACAO")), p.arg(QStringLiteral("CODIGO_PRODUTO"), product),
             p.arg(QStringLiteral("DESCRICAO"), product),
             f.line ? QStringLiteral(" AND PA.ID_LINHA_PRODUCAO = :LINHA") : QString());
    // Each parameter added here must be set in bind under the same condition; otherwise a
    // statement would have an unset parameter, or bind would look for one that is not in the text.
    if (!f.productCode.isEmpty())
        sql += QStringLiteral("   AND B.CODIGO_PRODUTO = :PRODUTO\n");
    if (f.orderItem)
        sql += QStringLiteral("   AND B.ID_ITEM_TABELA_PCP = :ITEM\n");
    if (f.lot)
        sql += QStringLiteral("   AND B.ID_LOTE_SEPARACAO = :LOTE\n");
    return sql;
}

// A registered row whose entry row gives no weight is left out here but still counted by
// countMessages, so a group's boxes can add up to less than its registered count.
const QString kOnlyRegistered = QStringLiteral("   AND B.MENSAGEM_ERRO = 'Gerado Lote Entrada' AND B.PESO IS NOT NULL\n");

struct Period {
    db::TDateTime from = 0, to = 0;
};

// A half-open range [from, to): the last day is included by adding one day. One single day with a
// day start of 06:00 runs from 06:00 to 06:00 of the next day. The floor drops a time of day left
// in the filter's dates.
Period periodOf(const Filter &f, const Calendar &c)
{
    const double s = c.dayStartFraction();
    return {std::floor(f.fromDay) + s, std::floor(f.toDay) + 1 + s};
}

void bind(db::TQuery &q, const Filter &f, const Period &p)
{
    q.paramByName(QStringLiteral("DE")).setValue(db::Variant::fromDate(p.from));
    q.paramByName(QStringLiteral("ATE")).setValue(db::Variant::fromDate(p.to));
    if (f.line)
        q.paramByName(QStringLiteral("LINHA")).setValue(db::Variant::fromInt64(*f.line));
    if (!f.productCode.isEmpty())
        q.paramByName(QStringLiteral("PRODUTO")).setValue(db::Variant::fromWideString(f.productCode));
    if (f.orderItem)
        q.paramByName(QStringLiteral("ITEM")).setValue(db::Variant::fromInt64(*f.orderItem));
    if (f.lot)
        q.paramByName(QStringLiteral("LOTE")).setValue(db::Variant::fromInt64(*f.lot));
}

// The text goes in first because bind looks the parameters up by the names used in it.
void openQuery(db::TQuery &q, const QString &sql, const Filter &f, const Period &p)
{
    q.setSQL(sql);
    bind(q, f, p);
    q.openReadOnly();
}

// A group's key as text for ordering and lookup.
QString keyText(const db::Variant &v)
{
    // Numbers are written with six decimals so that a key gives the same text whatever numeric
    // type it arrives in. An hour is about 0.041667 of a day, so neighbouring hours stay apart.
    if (v.isNull())
        return {};
    if (v.type() == db::VarType::String || v.type() == db::VarType::WideString)
        return v.toString();
    return QString::number(v.toDouble(), 'f', 6);
}

// Keys compare as numbers (lines, days, lots), texts as texts; Null first.
bool keyLess(const db::Variant &a, const db::Variant &b)
{
    // Two Nulls are not less than each other in either direction, as std::sort requires for equal
    // keys.
    if (a.isNull() || b.isNull())
        return a.isNull() && !b.isNull();
    const bool textA = a.type() == db::VarType::String || a.type() == db::VarType::WideString;
    const bool textB = b.type() == db::VarType::String || b.type() == db::VarType::WideString;
    if (textA || textB)
        return a.toString() < b.toString();
    return a.toDouble() < b.toDouble();
}

QString dayText(db::TDateTime d)
{
    return db::formatDateTime(QStringLiteral("dd/mm/yyyy"), d);
}

QString labelOf(Grouping g, const db::Variant &k1, const db::Variant &k2, const Calendar &c)
{
    // A Null key is caught before the switch, so the conversions below work on real values. Rows
    // without a lot form a group of their own when grouping by lot.
    if (k1.isNull())
        return g == Grouping::Lot ? QStringLiteral("sem lote") : QStringLiteral("-");
    switch (g) {
    case Grouping::Line:
    case Grouping::Lot:
        return QString::number(k1.toInt64());
    case Grouping::Product:
        return k1.toString();
    case Grouping::Day:
        return dayText(k1.toDouble());
    case Grouping::Hour:
        return db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:00"), k1.toDouble());
    case Grouping::Shift: {
        // Number 0 matches no shift, since they are numbered from 1, and keeps the out-of-shift
        // text. A match gives the production day followed by, for example, "T3 22:00-06:00".
        const int n = int(k2.toInt64());
        QString shift = QStringLiteral("fora de turno");
        for (const Shift &s : c.shifts)
            if (s.number == n)
                shift = QStringLiteral("T%1 %2").arg(n).arg(s.text);
        return dayText(k1.toDouble()) + QLatin1Char(' ') + shift;
    }
    }
    return k1.toString();
}

// "ERROR_0005: Código ..." -> 5 and "Código ...".
CodeCount codeOf(const QString &prefix, const QString &message)
{
    // The prefix is the ten characters the statement grouped by, exactly the length of
    // "ERROR_0005". It ends before the colon, so the number is read from the prefix and the text
    // from the whole message.
    static const QRegularExpression re(QStringLiteral("^ERROR_(\\d{4})"));
    CodeCount c;
    const auto m = re.match(prefix.trimmed());
    if (m.hasMatch()) {
        c.code = m.captured(1).toInt();
        const qsizetype colon = message.indexOf(QLatin1Char(':'));
        c.text = (colon >= 0 ? message.mid(colon + 1) : message).trimmed();
    } else {
        // Code 0 stands for a message without a number. Its text must not be empty, as it is all
        // that identifies the entry.
        c.code = 0;
        c.text = message.trimmed().isEmpty() ? QStringLiteral("(sem mensagem)") : message.trimmed();
    }
    return c;
}

bool isDeviceFault(int code)
{
    return code >= 9900 && code <= 9999;
}

// Most frequent first; equal counts go by code, so coded entries keep a steady order from run to
// run.
void sortByCount(std::vector<CodeCount> &v)
{
    std::sort(v.begin(), v.end(), [](const CodeCount &a, const CodeCount &b) {
        return a.count != b.count ? a.count > b.count : a.code < b.code;
    });
}

// Coded messages merge by number alone and keep the first text. Uncoded ones all share code 0, so
// they merge only when the text is the same too; otherwise unrelated messages would be added
// together.
void addCode(std::vector<CodeCount> &list, const CodeCount &c)
{
    for (CodeCount &x : list)
        if (x.code == c.code && (c.code != 0 || x.text == c.text)) {
            x.count += c.count;
            return;
        }
    list.push_back(c);
}

// Collects the groups that several statements contribute to. index_ holds positions in groups_,
// not pointers, because push_back can move the elements. For the same reason a reference from at()
// may be used only until the next call of at().
class GroupTable {
public:
    GroupFigures &at(const db::Variant &k1, const db::Variant &k2)
    {
        const QString key = keyText(k1) + QLatin1Char('|') + keyText(k2);
        auto it = index_.find(key);
        if (it != index_.end())
            return groups_[it->second];
        // The size before push_back is the position the new group is about to take, so this line
        // must come first.
        index_[key] = groups_.size();
        GroupFigures g;
        g.key1 = k1;
        g.key2 = k2;
        groups_.push_back(g);
        return groups_.back();
    }
    std::vector<GroupFigures> take()
    {
        // Sorting breaks the positions kept in index_ and the move gives the groups away, so the
        // table must not be used after this call.
        std::sort(groups_.begin(), groups_.end(), [](const GroupFigures &a, const GroupFigures &b) {
            // When neither first key is less than the other they are equal, and the second key
            // decides, such as the shift within a day.
            if (keyLess(a.key1, b.key1) || keyLess(b.key1, a.key1))
                return keyLess(a.key1, b.key1);
            return keyLess(a.key2, b.key2);
        });
        return std::move(groups_);
    }

private:
    std::map<QString, size_t> index_;
    std::vector<GroupFigures> groups_;
};

// A nominalKg of 0 stands for boxes registered without a standard weight, as weightsSql returns
// them. The comparison of doubles is exact because the nominal weight comes from the same column
// in both statements. The returned reference holds until another product is added to the group.
ProductFigures &productIn(GroupFigures &g, const QString &code, double nominalKg)
{
    // A product registered at a standard weight and otherwise (or at two
    // standard weights in the period) is listed once per weight.
    for (ProductFigures &p : g.products)
        if (p.code == code && p.nominalKg == nominalKg)
            return p;
    ProductFigures p;
    p.code = code;
    p.nominalKg = nominalKg;
    // limitsFor can give no limits for a quantity; the product is then listed with its weights but
    // without a standard block, and judgeProducts passes over it.
    if (nominalKg > 0)
        if (const auto l = limitsFor(nominalKg)) {
            p.standard.emplace();
            p.standard->limits = *l;
        }
    g.products.push_back(p);
    return g.products.back();
}

// --- The statements ---------------------------------------------------------

const QString kLotOnly = QStringLiteral("   AND B.ID_LOTE_SEPARACAO IS NOT NULL\n");

// Returns one row per group key and message prefix, with '*' for registered boxes. Two messages
// "ERROR_0005: A" and "ERROR_0005: B" become one row with N = 2, and MIN picks "ERROR_0005: A" as
// the text to show. A Null message falls to the ELSE branch and comes back as an empty code.
QString messagesSql(const Filter &f, const Keys &k)
{
    const QString codeExpr = QStringLiteral("CASE WHEN B.MENSAGEM_ERRO = 'Gerado Lote Entrada' THEN '*' "
                                            "ELSE SUBSTR(TRIM(B.MENSAGEM_ERRO), 1, 10) END");
    return QStringLiteral("SELECT %1, %2 CODIGO, MIN(B.MENSAGEM_ERRO) TEXTO, COUNT(*) N\n%3 GROUP BY %4, %2")
        .arg(k.select(), codeExpr, fromWhere(f), k.groupBy());
}

QString weightsSql(const Filter &f, const Keys &k)
{
    // The weighed weight: at a standard weight PESO holds the nominal quantity and
    // PESO_PADRAO_REAL what the scale read. Two boxes of nominal 10 kg weighed at 10.1 and 10.2
    // therefore give KG 20 but SW 20.3.
    const QString w = QStringLiteral("NVL(B.PESO_PADRAO_REAL, B.PESO)");
    // Splits a product by nominal quantity, with 0 for boxes without a standard weight, to match
    // productIn.
    const QString qn = QStringLiteral("CASE WHEN B.PESO_PADRAO_REAL IS NULL THEN 0 ELSE B.PESO END");
    return QStringLiteral("SELECT %1, B.CODIGO_PRODUTO CODIGO, MIN(B.DESCRICAO) DESCRICAO, %2 QN, COUNT(*) N,\n"
                          "       SUM(B.PESO) KG, SUM(%3) SW, SUM(%3 * %3) SWW, MIN(%3) WMIN, MAX(%3) WMAX\n"
                          "%4%5 GROUP BY %6, B.CODIGO_PRODUTO, %2")
        .arg(k.select(), qn, w, fromWhere(f), kOnlyRegistered, k.groupBy());
}

// One row per distinct nominal and weighed weight with its number of boxes. extra is SQL text
// placed before GROUP BY, so it has to begin with AND; kLotOnly is such a text.
QString standardWeightsSql(const Filter &f, const Keys &k, const QString &extra)
{
    return QStringLiteral("SELECT %1, B.CODIGO_PRODUTO CODIGO, B.PESO QN, B.PESO_PADRAO_REAL W, COUNT(*) N\n"
                          "%2%3   AND B.PESO_PADRAO_REAL IS NOT NULL\n%4"
                          " GROUP BY %5, B.CODIGO_PRODUTO, B.PESO, B.PESO_PADRAO_REAL")
        .arg(k.select(), fromWhere(f), kOnlyRegistered, extra, k.groupBy());
}

// Counts every row read, rejected ones included, by clock hour. An hour without boxes gives no
// row, so the list can have holes.
QString hoursSql(const Filter &f)
{
    return QStringLiteral("SELECT B.ID_LINHA_PRODUCAO LINHA, TRUNC(B.DATA_CRIACAO, 'HH') HORA, COUNT(*) N\n%1"
                          " GROUP BY B.ID_LINHA_PRODUCAO, TRUNC(B.DATA_CRIACAO, 'HH')\n"
                          " ORDER BY 1, 2")
        .arg(fromWhere(f));
}

// The longest stop of each line: the largest time between a box and the
// one before it on the same line, found by the server.
QString longestGapSql(const Filter &f)
{
    // LAG is Null for a line's first row, which is dropped, so the time before the first and after
    // the last box is not a stop. Boxes at 08:00, 08:02, 08:10 and 08:11 give 8 minutes from
    // 08:02; of equal gaps the earliest wins. The key orders rows of the same moment. With a
    // product, item or lot filter, boxes that do not match are not seen, and a gap spans them.
    return QStringLiteral("SELECT LINHA, INTERVALO, ANTERIOR FROM (\n"
                          "SELECT LINHA, INTERVALO, ANTERIOR,\n"
                          "       ROW_NUMBER() OVER (PARTITION BY LINHA ORDER BY INTERVALO DESC, ANTERIOR) ORDEM FROM (\n"
                          "SELECT B.ID_LINHA_PRODUCAO LINHA,\n"
                          "       LAG(B.DATA_CRIACAO) OVER (PARTITION BY B.ID_LINHA_PRODUCAO ORDER BY B.DATA_CRIACAO, B.ID_PRODUCAO_AUTOMATICA) ANTERIOR,\n"
                          "       B.DATA_CRIACAO - LAG(B.DATA_CRIACAO) OVER (PARTITION BY B.ID_LINHA_PRODUCAO ORDER BY B.DATA_CRIACAO, B.ID_PRODUCAO_AUTOMATICA) INTERVALO\n"
                          "%1) G WHERE INTERVALO IS NOT NULL) O WHERE ORDEM = 1")
        .arg(fromWhere(f));
}

void countMessages(const QString &db, const Filter &f, const Period &p, const Keys &k, GroupTable &table)
{
    db::TQuery q(db);
    openQuery(q, messagesSql(f, k), f, p);
    for (q.first(); !q.eof(); q.next()) {
        GroupFigures &g = table.at(q.fieldByName(QStringLiteral("K1")).asVariant(), q.fieldByName(QStringLiteral("K2")).asVariant());
        const int64_t n = q.fieldByName(QStringLiteral("N")).asLargeInt();
        const QString code = q.fieldByName(QStringLiteral("CODIGO")).asString();
        // Each row adds to read and to exactly one of registered, deviceFaults and rejected, so
        // these three sum to read.
        g.read += n;
        if (code == QLatin1String("*")) {
            g.registered += n;
            continue;
        }
        // codeOf does not set the count, so it is filled in before addCode adds it to an entry.
        CodeCount c = codeOf(code, q.fieldByName(QStringLiteral("TEXTO")).asString());
        c.count = n;
        if (isDeviceFault(c.code)) {
            g.deviceFaults += n;
            addCode(g.faults, c);
        } else {
            g.rejected += n;
            addCode(g.rejections, c);
        }
    }
}

void weighProducts(const QString &db, const Filter &f, const Period &p, const Keys &k, GroupTable &table)
{
    db::TQuery q(db);
    openQuery(q, weightsSql(f, k), f, p);
    for (q.first(); !q.eof(); q.next()) {
        // The statement groups by code and nominal quantity, just as productIn tells products
        // apart, so each row fills its own entry and the figures can be assigned instead of added.
        GroupFigures &g = table.at(q.fieldByName(QStringLiteral("K1")).asVariant(), q.fieldByName(QStringLiteral("K2")).asVariant());
        ProductFigures &pr = productIn(g, q.fieldByName(QStringLiteral("CODIGO")).asString(),
                                       q.fieldByName(QStringLiteral("QN")).asFloat());
        pr.description = q.fieldByName(QStringLiteral("DESCRICAO")).asString();
        const double n = double(q.fieldByName(QStringLiteral("N")).asLargeInt());
        const double sw = q.fieldByName(QStringLiteral("SW")).asFloat();
        const double sww = q.fieldByName(QStringLiteral("SWW")).asFloat();
        pr.boxes = int64_t(n);
        pr.netKg = q.fieldByName(QStringLiteral("KG")).asFloat();
        // N is at least 1 in a grouped row, so the division holds. Weights of 10.0 and 10.2 give
        // sw 20.2 and sww 204.04: a mean of 10.1 and a variance of (204.04 - 204.02) / 1 = 0.02, a
        // deviation of about 0.141. The lower bound of 0 keeps a tiny negative rounding error out
        // of the square root.
        pr.meanKg = sw / n;
        // Sample standard deviation (n - 1); 0 for a single box.
        pr.sdKg = n > 1 ? std::sqrt(std::max(0.0, (sww - sw * sw / n) / (n - 1))) : 0.0;
        pr.minKg = q.fieldByName(QStringLiteral("WMIN")).asFloat();
        pr.maxKg = q.fieldByName(QStringLiteral("WMAX")).asFloat();
        g.netKg += pr.netKg;
    }
}

// Adds boxes of one weight; whole grams keep the sums exact. At a nominal 10000 g, three boxes of
// 10050 g add 150 g of give-away and one box of 9980 g takes 20 g back, so the total can be
// negative. The three tests are independent, so one box can count in more than one of them.
void addToStandard(StandardWeight &s, int64_t weighedGrams, int64_t boxes)
{
    s.histogram.emplace_back(weighedGrams, boxes);
    s.figures.boxes += boxes;
    s.figures.sumGrams += weighedGrams * boxes;
    s.giveawayGrams += (weighedGrams - s.limits.nominalGrams) * boxes;
    if (s.limits.belowNominal(weighedGrams))
        s.belowNominal += boxes;
    if (s.limits.belowT1(weighedGrams))
        s.figures.belowT1 += boxes;
    if (s.limits.belowT2(weighedGrams))
        s.figures.belowT2 += boxes;
}

// Must run after the last addToStandard, because the percentage and the verdict rest on the
// totals. For 100 boxes of nominal 10000 g and 5000 g of give-away it gives 100 * 5000 / 1000000 =
// 0.5 percent; without boxes it stays 0.
void finishStandard(StandardWeight &s)
{
    std::sort(s.histogram.begin(), s.histogram.end());
    const double nominalGrams = double(s.figures.boxes) * double(s.limits.nominalGrams);
    s.giveawayPct = nominalGrams > 0 ? 100.0 * double(s.giveawayGrams) / nominalGrams : 0.0;
    s.verdict = judge(s.limits, s.figures);
}

// The weighed weights of standard-weight boxes, per group, product and
// nominal quantity: one row per distinct weight (to the gram), so the rules
// are applied here to exact counts without fetching a row per box.
struct WeightRow {
    db::Variant k1, k2;
    QString code;
    double nominalKg = 0;
    int64_t weighedGrams = 0;
    int64_t boxes = 0;
};

// Copies all rows into memory, with the weighed weight in grams, so that groups and batches can
// both be built from them.
std::vector<WeightRow> standardWeights(const QString &db, const Filter &f, const Period &p, const Keys &k,
                                       const QString &extra = {})
{
    db::TQuery q(db);
    openQuery(q, standardWeightsSql(f, k, extra), f, p);
    std::vector<WeightRow> out;
    for (q.first(); !q.eof(); q.next())
        out.push_back({q.fieldByName(QStringLiteral("K1")).asVariant(), q.fieldByName(QStringLiteral("K2")).asVariant(),
                       q.fieldByName(QStringLiteral("CODIGO")).asString(), q.fieldByName(QStringLiteral("QN")).asFloat(),
                       grams(q.fieldByName(QStringLiteral("W")).asFloat()), q.fieldByName(QStringLiteral("N")).asLargeInt()});
    return out;
}

// Uses the same keys as weighProducts, so its rows find the products already listed there and add
// the counts the rules need.
void judgeProducts(const QString &db, const Filter &f, const Period &p, const Keys &k, GroupTable &table)
{
    for (const WeightRow &r : standardWeights(db, f, p, k)) {
        ProductFigures &pr = productIn(table.at(r.k1, r.k2), r.code, r.nominalKg);
        if (pr.standard)
            addToStandard(*pr.standard, r.weighedGrams, r.boxes);
    }
}

// Empties the table. Products are ordered by code and then nominal weight, so the entries of one
// product stand together.
std::vector<GroupFigures> finishGroups(GroupTable &table, Grouping g, const Calendar &c)
{
    std::vector<GroupFigures> groups = table.take();
    for (GroupFigures &gr : groups) {
        gr.label = labelOf(g, gr.key1, gr.key2, c);
        sortByCount(gr.rejections);
        sortByCount(gr.faults);
        std::sort(gr.products.begin(), gr.products.end(), [](const ProductFigures &a, const ProductFigures &b) {
            return a.code != b.code ? a.code < b.code : a.nominalKg < b.nominalKg;
        });
        for (ProductFigures &p : gr.products)
            if (p.standard)
                finishStandard(*p.standard);
    }
    return groups;
}

// countMessages reads every row of the period and filter, so it also creates the groups that have
// no registered box. The two steps after it read registered boxes and add to those groups.
std::vector<GroupFigures> groupsOf(const QString &db, const Filter &f, const Period &p, Grouping g, const Calendar &c)
{
    const Keys k = keysOf(g, c);
    GroupTable table;
    countMessages(db, f, p, k, table);
    weighProducts(db, f, p, k, table);
    judgeProducts(db, f, p, k, table);
    return finishGroups(table, g, c);
}

void addBatches(std::vector<Batch> &out, const std::vector<WeightRow> &rows, Batch::Kind kind)
{
    std::map<QString, size_t> index;
    // Marks where this kind's batches begin. Finishing and sorting start there, so batches
    // appended by an earlier call keep their place and are not judged twice.
    const size_t first = out.size();
    for (const WeightRow &r : rows) {
        const auto limits = limitsFor(r.nominalKg);
        if (!limits)
            continue;
        // The nominal weight is part of the key, because a product packed at two nominal weights
        // has to be judged as two batches.
        const QString key = keyText(r.k1) + QLatin1Char('|') + keyText(r.k2) + QLatin1Char('|') + r.code + QLatin1Char('|')
                            + QString::number(limits->nominalGrams);
        auto it = index.find(key);
        if (it == index.end()) {
            Batch b;
            b.kind = kind;
            // The meaning of k1 and k2 follows keysOf for the batch keys: day and line here, the
            // lot alone otherwise.
            if (kind == Batch::DayLine) {
                b.day = r.k1.toDouble();
                b.line = r.k2.toInt64();
            } else {
                b.lot = r.k1.toInt64();
            }
            b.productCode = r.code;
            b.standard.limits = *limits;
            it = index.emplace(key, out.size()).first;
            out.push_back(b);
        }
        addToStandard(out[it->second].standard, r.weighedGrams, r.boxes);
    }
    for (size_t i = first; i < out.size(); ++i)
        finishStandard(out[i].standard);
    // Sorted last, since index refers to positions. Lot batches all have the same untouched day
    // and line, so their order comes from the lot, then product and nominal weight.
    std::sort(out.begin() + long(first), out.end(), [](const Batch &a, const Batch &b) {
        if (a.day != b.day)
            return a.day < b.day;
        if (a.line != b.line)
            return a.line < b.line;
        if (a.lot != b.lot)
            return a.lot < b.lot;
        return a.productCode != b.productCode ? a.productCode < b.productCode
                                              : a.standard.limits.nominalGrams < b.standard.limits.nominalGrams;
    });
}

std::vector<Throughput> throughputOf(const QString &db, const Filter &f, const Period &p)
{
    std::vector<Throughput> out;
    // Finds a line's entry or adds one with no hours and no gap. The reference holds until the
    // next call, which may move the entries.
    auto lineAt = [&out](int64_t line) -> Throughput & {
        for (Throughput &t : out)
            if (t.line == line)
                return t;
        out.push_back({line, {}, 0, 0});
        return out.back();
    };
    {
        // The inner block ends this query before the one for the gaps is created. Its ORDER BY
        // delivers each line's hours in ascending order.
        db::TQuery q(db);
        openQuery(q, hoursSql(f), f, p);
        for (q.first(); !q.eof(); q.next())
            lineAt(q.fieldByName(QStringLiteral("LINHA")).asLargeInt())
                .hours.push_back({q.fieldByName(QStringLiteral("HORA")).asFloat(), q.fieldByName(QStringLiteral("N")).asLargeInt()});
    }
    db::TQuery q(db);
    openQuery(q, longestGapSql(f), f, p);
    for (q.first(); !q.eof(); q.next()) {
        Throughput &t = lineAt(q.fieldByName(QStringLiteral("LINHA")).asLargeInt());
        // Subtracting two dates in Oracle gives days, and 1440 is the minutes of a day: 0.005
        // becomes 7.2 minutes.
        t.longestGapMinutes = q.fieldByName(QStringLiteral("INTERVALO")).asFloat() * 1440.0;
        t.gapStart = q.fieldByName(QStringLiteral("ANTERIOR")).asFloat();
    }
    std::sort(out.begin(), out.end(), [](const Throughput &a, const Throughput &b) { return a.line < b.line; });
    return out;
}

}  // namespace

// Gives the statements computeReport runs, in the same order, with their parameters still as
// names, and does not touch the database. It must be kept in step with computeFigures and
// throughputOf. For a grouping by line the first three appear twice here, while computeFigures
// runs them once.
std::vector<QString> reportStatements(const Filter &filter, Grouping grouping, const Calendar &calendar)
{
    std::vector<QString> out;
    for (Grouping g : {Grouping::Line, grouping}) {
        const Keys k = keysOf(g, calendar);
        out.push_back(messagesSql(filter, k));
        out.push_back(weightsSql(filter, k));
        out.push_back(standardWeightsSql(filter, k, {}));
    }
    out.push_back(standardWeightsSql(filter, keysOf(BatchKeys::DayLine, calendar), {}));
    out.push_back(standardWeightsSql(filter, keysOf(BatchKeys::Lot, calendar), kLotOnly));
    out.push_back(hoursSql(filter));
    out.push_back(longestGapSql(filter));
    return out;
}

QString groupingName(Grouping g)
{
    switch (g) {
    case Grouping::Line: return QStringLiteral("line");
    case Grouping::Product: return QStringLiteral("product");
    case Grouping::Shift: return QStringLiteral("shift");
    case Grouping::Hour: return QStringLiteral("hour");
    case Grouping::Day: return QStringLiteral("day");
    case Grouping::Lot: return QStringLiteral("lot");
    }
    return {};
}

// Matches the exact text of groupingName, case included. A new grouping must be added to this list
// as well, or its name will not be found.
std::optional<Grouping> groupingFromName(const QString &name)
{
    for (Grouping g : {Grouping::Line, Grouping::Product, Grouping::Shift, Grouping::Hour, Grouping::Day, Grouping::Lot})
        if (groupingName(g) == name)
            return g;
    return std::nullopt;
}

// Pads to four digits, so 5 gives ERROR_0005, the form codeOf reads.
QString codeName(int code)
{
    return code == 0 ? QString() : QStringLiteral("ERROR_%1").arg(code, 4, 10, QLatin1Char('0'));
}

// The day start as a part of a day: 05:30 gives 330 / 1440, about 0.22917. An empty text or one of
// another form counts as midnight.
double Calendar::dayStartFraction() const
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const auto m = re.match(dayStart.trimmed());
    if (!m.hasMatch())
        return 0;
    return (m.captured(1).toInt() * 60 + m.captured(2).toInt()) / 1440.0;
}

// With a line, the company that the line belongs to decides, and the company argument is not used.
// The result is empty when there is no row, which dayStartFraction takes as midnight.
QString dayStartOf(const QString &databaseName, std::optional<int64_t> line, int64_t company)
{
    db::TQuery q(databaseName);
    if (line) {
        q.setSQL(QStringLiteral("SELECT TO_CHAR(T.HORA_INICIO_DIA, 'HH24:MI') HORA_INICIO_DIA\n"
                                "  FROM KALDO_PCP.LINHA_PRODUCAO L\n"
                                "  JOIN KALDO_PCP.PARAMETROS T ON T.CODIGO_EMPRESA = L.CODIGO_EMPRESA\n"
                                " WHERE L.ID_LINHA_PRODUCAO = :LINHA"));
        q.paramByName(QStringLiteral("LINHA")).setValue(db::Variant::fromInt64(*line));
    } else {
        q.setSQL(QStringLiteral("SELECT TO_CHAR(T.HORA_INICIO_DIA, 'HH24:MI') HORA_INICIO_DIA\n"
                                "  FROM KALDO_PCP.PARAMETROS T WHERE T.CODIGO_EMPRESA = :EMPRESA"));
        q.paramByName(QStringLiteral("EMPRESA")).setValue(db::Variant::fromInt64(company));
    }
    q.openReadOnly();
    return q.eof() ? QString() : q.fieldByName(QStringLiteral("HORA_INICIO_DIA")).asString().trimmed();
}

std::vector<GroupFigures> computeGroups(const QString &databaseName, const Filter &filter, Grouping grouping,
                                        const Calendar &calendar)
{
    return groupsOf(databaseName, filter, periodOf(filter, calendar), grouping, calendar);
}

// computeFigures plus the throughput of the lines, which costs two more statements over the same
// period.
Report computeReport(const QString &databaseName, const Filter &filter, Grouping grouping, const Calendar &calendar)
{
    Report r = computeFigures(databaseName, filter, grouping, calendar);
    r.throughput = throughputOf(databaseName, filter, periodOf(filter, calendar));
    return r;
}

Report computeFigures(const QString &databaseName, const Filter &filter, Grouping grouping, const Calendar &calendar)
{
    Report r;
    r.filter = filter;
    r.calendar = calendar;
    r.grouping = grouping;
    const Period p = periodOf(filter, calendar);
    r.fromMoment = p.from;
    r.toMoment = p.to;
    r.lines = groupsOf(databaseName, filter, p, Grouping::Line, calendar);
    // When the report is grouped by line the figures already computed are copied instead of
    // queried again.
    r.groups = grouping == Grouping::Line ? r.lines : groupsOf(databaseName, filter, p, grouping, calendar);
    addBatches(r.batches, standardWeights(databaseName, filter, p, keysOf(BatchKeys::DayLine, calendar)), Batch::DayLine);
    // Boxes without a lot are left out here, since a Null key cannot name a batch; they still
    // count in the batches by day and line.
    addBatches(r.batches, standardWeights(databaseName, filter, p, keysOf(BatchKeys::Lot, calendar),
                                          kLotOnly),
               Batch::Lot);
    return r;
}

}  // namespace kaldo::stats
