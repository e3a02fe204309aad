// The plant's latest rows of the automation log and the figures of the last
// minutes, for screens that follow the lines live (the dashboard): the rows
// after a key, the latest rows, each line's last row of a period, boxes per
// minute. Like the rest of the statistics, every statement only reads and
// reaches the log through its primary key or its date index.
#pragma once

#include "db/variant.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kaldo::stats {

// One row of KALDO_PCP.PRODUCAO_AUTOMATICA with what its entry row and
// product say of it.
struct LogRow {
    int64_t key = 0;                  // ID_PRODUCAO_AUTOMATICA
    int64_t line = 0;                 // ID_LINHA_PRODUCAO (0 when Null)
    db::TDateTime moment = 0;         // DATA_CRIACAO
    QString productCode, description; // by the entry row's product, else the pre-label's
    std::optional<double> netKg;      // the registered weight (registered boxes only)
    QString message;                  // MENSAGEM_ERRO
    int code = 0;                     // its ERROR_nnnn number; 0 registered or uncoded
    bool registered = false;          // "Gerado Lote Entrada"
    bool deviceFault() const;         // a 99xx device or exchange fault
};

// The number of a message "ERROR_nnnn: ..."; 0 for any other.
int messageCode(const QString &message);
bool isDeviceFaultCode(int code);

// Rows with a key above afterKey, ascending, at most limit of them (the
// lowest keys first, so that a reader that goes on from the last key it got
// misses none).
std::vector<LogRow> rowsAfter(const QString &databaseName, int64_t afterKey, int limit);
// The latest limit rows of the plant, highest key first.
std::vector<LogRow> latestRows(const QString &databaseName, int limit);
// The row of a key, when it exists.
std::optional<LogRow> rowByKey(const QString &databaseName, int64_t key);
// The highest key of the log; 0 when it is empty.
int64_t lastKey(const QString &databaseName);
// Each line's last row with a moment in [from, to), by line.
std::vector<LogRow> lastRowPerLine(const QString &databaseName, db::TDateTime from, db::TDateTime to);

// Boxes read per line and minute from the minute of `from` on, `minutes`
// counts per line (index 0: the minute of `from`).
struct LineMinutes {
    int64_t line = 0;
    std::vector<int64_t> boxes;
};
std::vector<LineMinutes> boxesPerMinute(const QString &databaseName, db::TDateTime from, int minutes);

// The database server's clock.
db::TDateTime serverNow(const QString &databaseName);

struct ActiveLine {
    int64_t id = 0;
    QString description;
    QString supplier;   // FORNECEDOR_ESTEIRA_AUTOMAT; empty for a reader-and-scale line
};
// The plant's active production lines (ATIVA = 1), by id.
std::vector<ActiveLine> activeLines(const QString &databaseName);

}  // namespace kaldo::stats
