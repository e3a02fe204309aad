// A report as JSON for programs: the document `kaldo stats --format json`
// prints and the dashboard serves at /api/stats (docs/statistics.md, "JSON").
#pragma once

#include "stats/statistics.h"

#include <QJsonObject>

namespace kaldo::stats {

QJsonObject reportJson(const Report &report);

}  // namespace kaldo::stats
