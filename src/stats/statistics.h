// Production statistics of a period: what the station's rows in the plant
// database add up to per line, product, shift, hour, production day or
// separation lot. Every figure is aggregated by the database server (one
// statement per kind of figure, reaching the automation log through its
// date index); the program only merges the groups' rows.
//
// Called from any thread that may use the named connection; it runs only
// queries.
#pragma once

#include "db/variant.h"
#include "stats/compliance.h"
#include "stats/shifts.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kaldo::stats {

enum class Grouping { Line, Product, Shift, Hour, Day, Lot };

// "line", "product", "shift", "hour", "day", "lot".
QString groupingName(Grouping g);
std::optional<Grouping> groupingFromName(const QString &name);

struct Filter {
    db::TDateTime fromDay = 0;          // first production day (whole day)
    db::TDateTime toDay = 0;            // last production day, inclusive
    std::optional<int64_t> line;        // ID_LINHA_PRODUCAO
    QString productCode;                // CODIGO_PRODUTO; empty: every product
    std::optional<int64_t> orderItem;   // ID_ITEM_TABELA_PCP (registered boxes only)
    std::optional<int64_t> lot;         // ID_LOTE_SEPARACAO
};

// How the plant counts its days and shifts.
struct Calendar {
    QString dayStart;              // "HH:MM" the production day begins; empty: midnight
    std::vector<Shift> shifts;
    double dayStartFraction() const;   // of a day, 0 for midnight
};

// The plant's day-start hour (KALDO_PCP.PARAMETROS.HORA_INICIO_DIA, "HH:MM",
// empty when none) of the line's company, else of the company given.
QString dayStartOf(const QString &databaseName, std::optional<int64_t> line, int64_t company);

struct CodeCount {
    int code = 0;        // the number of "ERROR_nnnn"; 0 for a message without one
    QString text;        // the message without its "ERROR_nnnn: "
    int64_t count = 0;
};

// The system's text form of a code: "ERROR_0005"; empty for 0.
QString codeName(int code);

struct StandardWeight {
    Limits limits;
    int64_t giveawayGrams = 0;      // sum of weighed - Qn
    double giveawayPct = 0;         // of the nominal quantity of the boxes
    int64_t belowNominal = 0;
    BatchFigures figures;
    Verdict verdict;                // the three rules applied to these boxes
    std::vector<std::pair<int64_t, int64_t>> histogram;   // weighed grams, boxes; ascending
};

struct ProductFigures {
    QString code;
    QString description;
    double nominalKg = 0;           // the standard weight the boxes were registered at; 0: none
    int64_t boxes = 0;
    double netKg = 0;               // registered weight (what the label says)
    double meanKg = 0, sdKg = 0, minKg = 0, maxKg = 0;   // weighed net weight
    std::optional<StandardWeight> standard;   // registered at a standard weight
};

struct GroupFigures {
    QString label;                  // "2", "1001", "15/03/2024", "15/03/2024 T1 06:00-14:00", ...
    db::Variant key1, key2;         // the group's raw key (line id, day, ...)
    int64_t read = 0, registered = 0, rejected = 0, deviceFaults = 0;
    double netKg = 0;
    std::vector<CodeCount> rejections;     // box rejections, largest first
    std::vector<CodeCount> faults;         // 99xx device and exchange faults, largest first
    std::vector<ProductFigures> products;  // by code
};

// A batch in the sense of the average-quantity rules: one production day's
// boxes of a product on a line, or one separation lot's boxes.
struct Batch {
    enum Kind { DayLine, Lot } kind = DayLine;
    db::TDateTime day = 0;          // DayLine
    int64_t line = 0;               // DayLine
    int64_t lot = 0;                // Lot
    QString productCode;
    StandardWeight standard;
};

struct HourCount {
    db::TDateTime hour = 0;
    int64_t boxes = 0;
    double perMinute() const { return double(boxes) / 60.0; }
};

struct Throughput {
    int64_t line = 0;
    std::vector<HourCount> hours;
    double longestGapMinutes = 0;   // longest time between two boxes read
    db::TDateTime gapStart = 0;     // the box before it
};

struct Report {
    Filter filter;
    Calendar calendar;
    Grouping grouping = Grouping::Line;
    db::TDateTime fromMoment = 0, toMoment = 0;   // the moments the period covers, [from, to)
    std::vector<GroupFigures> lines;    // always by line
    std::vector<GroupFigures> groups;   // by the grouping asked
    std::vector<Batch> batches;         // standard-weight batches of the period
    std::vector<Throughput> throughput;
};

// Throws kaldo::Exception (db) when a statement fails.
Report computeReport(const QString &databaseName, const Filter &filter, Grouping grouping, const Calendar &calendar);

// computeReport without the throughput (boxes per hour, longest stop): the
// figures of the lines and the batches, for screens that add them up often.
Report computeFigures(const QString &databaseName, const Filter &filter, Grouping grouping, const Calendar &calendar);

// The statements computeReport runs for a filter and grouping, in Oracle
// form, with the parameters :DE and :ATE (the period's moments) and :LINHA,
// :PRODUTO, :ITEM, :LOTE for the filter's parts that are set (for checking
// their plans and timing them).
std::vector<QString> reportStatements(const Filter &filter, Grouping grouping, const Calendar &calendar);

// The groups alone, without the per-line figures, batches and throughput.
std::vector<GroupFigures> computeGroups(const QString &databaseName, const Filter &filter, Grouping grouping,
                                        const Calendar &calendar);

}  // namespace kaldo::stats
