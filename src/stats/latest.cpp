#include "stats/latest.h"

#include "db/formats.h"
#include "db/query.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

namespace kaldo::stats {

namespace {

const QString kRegistered = QStringLiteral("Gerado Lote Entrada");

// A log row's columns with its entry row's weight and its product, looked
// up by key as the statistics do (statistics.cpp, fromWhere).
QString rowColumns()
{
    const QString le = QStringLiteral("(SELECT LE.%1 FROM KALDO_PCP.LOTE_ENTRADA LE WHERE LE.ID_LOTE_ENTRADA = PA.ID_LOTE_ENTRADA)");
    const QString pe = QStringLiteral("(SELECT PE.%1 FROM KALDO_PCP.PRE_ETIQUETA PE WHERE PE.ID_PRE_ETIQUETA = PA.ID_PRE_ETIQUETA)");
    const QString product = QStringLiteral("NVL(%1, %2)").arg(le.arg(QStringLiteral("SEQUENCIAL_PRODUTO")), pe.arg(QStringLiteral("SEQUENCIAL_PRODUTO")));
    const QString p = QStringLiteral("(SELECT P.%1 FROM KALDO_VEN.PRODUTO P WHERE P.SEQUENCIAL_PRODUTO = %2)");
    return QStringLiteral("SELECT PA.ID_PRODUCAO_AUTOMATICA CHAVE, PA.ID_LINHA_PRODUCAO LINHA, PA.DATA_CRIACAO MOMENTO,\n"
                          "       PA.MENSAGEM_ERRO MENSAGEM, %1 PESO, %2 CODIGO_PRODUTO, %3 DESCRICAO\n"
                          "  FROM KALDO_PCP.PRODUCAO_AUTOMATICA PA\n")
        .arg(le.arg(QStringLiteral("PESO")), p.arg(QStringLiteral("CODIGO_PRODUTO"), product),
             p.arg(QStringLiteral("DESCRICAO"), product));
}

std::vector<LogRow> readRows(db::TQuery &q)
{
    std::vector<LogRow> out;
    for (q.first(); !q.eof(); q.next()) {
        LogRow r;
        r.key = q.fieldByName(QStringLiteral("CHAVE")).asLargeInt();
        const db::Variant line = q.fieldByName(QStringLiteral("LINHA")).asVariant();
        r.line = line.isNull() ? 0 : line.toInt64();
        r.moment = q.fieldByName(QStringLiteral("MOMENTO")).asFloat();
        r.message = q.fieldByName(QStringLiteral("MENSAGEM")).asString();
        r.productCode = q.fieldByName(QStringLiteral("CODIGO_PRODUTO")).asString();
        r.description = q.fieldByName(QStringLiteral("DESCRICAO")).asString();
        r.registered = r.message == kRegistered;
        r.code = messageCode(r.message);
        const db::Variant kg = q.fieldByName(QStringLiteral("PESO")).asVariant();
        if (r.registered && !kg.isNull())
            r.netKg = kg.toDouble();
        out.push_back(std::move(r));
    }
    return out;
}

// Rows with keys in (low, high], ordered as asked.
std::vector<LogRow> rowsBetween(const QString &databaseName, int64_t low, int64_t high, bool descending)
{
    db::TQuery q(databaseName);
    q.setSQL(rowColumns()
             + QStringLiteral(" WHERE PA.ID_PRODUCAO_AUTOMATICA > :DE AND PA.ID_PRODUCAO_AUTOMATICA <= :ATE\n"
                              " ORDER BY PA.ID_PRODUCAO_AUTOMATICA%1")
                   .arg(descending ? QStringLiteral(" DESC") : QString()));
    q.paramByName(QStringLiteral("DE")).setValue(db::Variant::fromInt64(low));
    q.paramByName(QStringLiteral("ATE")).setValue(db::Variant::fromInt64(high));
    q.openReadOnly();
    return readRows(q);
}

int64_t firstKey(const QString &databaseName)
{
    db::TQuery q(databaseName);
    q.setSQL(QStringLiteral("SELECT MIN(ID_PRODUCAO_AUTOMATICA) CHAVE FROM KALDO_PCP.PRODUCAO_AUTOMATICA"));
    q.openReadOnly();
    const db::Variant v = q.fieldByName(QStringLiteral("CHAVE")).asVariant();
    return v.isNull() ? 0 : v.toInt64();
}

}  // namespace

bool LogRow::deviceFault() const
{
    return isDeviceFaultCode(code);
}

int messageCode(const QString &message)
{
    static const QRegularExpression re(QStringLiteral("^\\s*ERROR_(\\d{4})"));
    const auto m = re.match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool isDeviceFaultCode(int code)
{
    return code >= 9900 && code <= 9999;
}

// The statement language has no row limit (ROWNUM is refused): the rows
// are read in key ranges that grow until they hold enough, each range one
// look-up of the primary key's index.
std::vector<LogRow> rowsAfter(const QString &databaseName, int64_t afterKey, int limit)
{
    std::vector<LogRow> out;
    if (limit <= 0)
        return out;
    const int64_t last = lastKey(databaseName);
    int64_t low = std::max<int64_t>(afterKey, 0);
    if (low == 0)
        low = std::max<int64_t>(firstKey(databaseName) - 1, 0);
    int64_t window = limit;
    while (low < last && int(out.size()) < limit) {
        const int64_t high = std::min(last, low + window);
        for (LogRow &r : rowsBetween(databaseName, low, high, false)) {
            if (int(out.size()) == limit)
                break;
            out.push_back(std::move(r));
        }
        low = out.empty() ? high : std::max(high, out.back().key);
        if (int(out.size()) == limit)
            break;
        window *= 4;
    }
    return out;
}

std::vector<LogRow> latestRows(const QString &databaseName, int limit)
{
    std::vector<LogRow> out;
    if (limit <= 0)
        return out;
    const int64_t last = lastKey(databaseName);
    const int64_t first = firstKey(databaseName);
    int64_t high = last;
    int64_t window = limit;
    while (high >= first && high > 0 && int(out.size()) < limit) {
        const int64_t low = std::max<int64_t>(first - 1, high - window);
        for (LogRow &r : rowsBetween(databaseName, low, high, true)) {
            if (int(out.size()) == limit)
                break;
            out.push_back(std::move(r));
        }
        high = low;
        window *= 4;
    }
    return out;
}

std::optional<LogRow> rowByKey(const QString &databaseName, int64_t key)
{
    std::vector<LogRow> r = rowsBetween(databaseName, key - 1, key, false);
    if (r.empty())
        return std::nullopt;
    return r.front();
}

int64_t lastKey(const QString &databaseName)
{
    db::TQuery q(databaseName);
    q.setSQL(QStringLiteral("SELECT MAX(ID_PRODUCAO_AUTOMATICA) CHAVE FROM KALDO_PCP.PRODUCAO_AUTOMATICA"));
    q.openReadOnly();
    const db::Variant v = q.fieldByName(QStringLiteral("CHAVE")).asVariant();
    return v.isNull() ? 0 : v.toInt64();
}

std::vector<LogRow> lastRowPerLine(const QString &databaseName, db::TDateTime from, db::TDateTime to)
{
    db::TQuery q(databaseName);
    q.setSQL(rowColumns()
             + QStringLiteral(" WHERE PA.ID_PRODUCAO_AUTOMATICA IN (\n"
                              "       SELECT MAX(U.ID_PRODUCAO_AUTOMATICA) FROM KALDO_PCP.PRODUCAO_AUTOMATICA U\n"
                              "        WHERE U.DATA_CRIACAO >= :DE AND U.DATA_CRIACAO < :ATE\n"
                              "        GROUP BY U.ID_LINHA_PRODUCAO)\n"
                              " ORDER BY PA.ID_LINHA_PRODUCAO"));
    q.paramByName(QStringLiteral("DE")).setValue(db::Variant::fromDate(from));
    q.paramByName(QStringLiteral("ATE")).setValue(db::Variant::fromDate(to));
    q.openReadOnly();
    return readRows(q);
}

std::vector<LineMinutes> boxesPerMinute(const QString &databaseName, db::TDateTime from, int minutes)
{
    // The minute as text ("YYYYMMDDHH24MI"), which both backends group by
    // alike; counted per line by the server.
    const QDateTime start = db::fromTDateTime(from);
    const QDateTime firstMinute(start.date(), QTime(start.time().hour(), start.time().minute()));
    const db::TDateTime begin = db::toTDateTime(firstMinute);
    db::TQuery q(databaseName);
    q.setSQL(QStringLiteral("SELECT PA.ID_LINHA_PRODUCAO LINHA, TO_CHAR(PA.DATA_CRIACAO, 'YYYYMMDDHH24MI') MINUTO, COUNT(*) N\n"
                            "  FROM KALDO_PCP.PRODUCAO_AUTOMATICA PA\n"
                            " WHERE PA.DATA_CRIACAO >= :DE AND PA.DATA_CRIACAO < :ATE\n"
                            " GROUP BY PA.ID_LINHA_PRODUCAO, TO_CHAR(PA.DATA_CRIACAO, 'YYYYMMDDHH24MI')"));
    q.paramByName(QStringLiteral("DE")).setValue(db::Variant::fromDate(begin));
    q.paramByName(QStringLiteral("ATE")).setValue(db::Variant::fromDate(begin + double(minutes) / 1440.0));
    q.openReadOnly();
    std::map<int64_t, LineMinutes> lines;
    for (q.first(); !q.eof(); q.next()) {
        const db::Variant lv = q.fieldByName(QStringLiteral("LINHA")).asVariant();
        const int64_t line = lv.isNull() ? 0 : lv.toInt64();
        const QDateTime m = QDateTime::fromString(q.fieldByName(QStringLiteral("MINUTO")).asString().trimmed(),
                                                  QStringLiteral("yyyyMMddHHmm"));
        if (!m.isValid())
            continue;
        const int index = int(firstMinute.secsTo(m) / 60);
        if (index < 0 || index >= minutes)
            continue;
        LineMinutes &l = lines[line];
        l.line = line;
        l.boxes.resize(size_t(minutes), 0);
        l.boxes[size_t(index)] += q.fieldByName(QStringLiteral("N")).asLargeInt();
    }
    std::vector<LineMinutes> out;
    for (auto &[id, l] : lines)
        out.push_back(std::move(l));
    return out;
}

db::TDateTime serverNow(const QString &databaseName)
{
    db::TQuery q(databaseName);
    q.setSQL(QStringLiteral("SELECT SYSDATE AGORA FROM DUAL"));
    q.openReadOnly();
    return q.fieldByName(QStringLiteral("AGORA")).asDateTime();
}

std::vector<ActiveLine> activeLines(const QString &databaseName)
{
    db::TQuery q(databaseName);
    q.setSQL(QStringLiteral("SELECT ID_LINHA_PRODUCAO, DESCRICAO, FORNECEDOR_ESTEIRA_AUTOMAT\n"
                            "  FROM KALDO_PCP.LINHA_PRODUCAO WHERE ATIVA = 1 ORDER BY ID_LINHA_PRODUCAO"));
    q.openReadOnly();
    std::vector<ActiveLine> out;
    for (q.first(); !q.eof(); q.next())
        out.push_back({q.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asLargeInt(),
                       q.fieldByName(QStringLiteral("DESCRICAO")).asString().trimmed(),
                       q.fieldByName(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString().trimmed()});
    return out;
}

}  // namespace kaldo::stats
