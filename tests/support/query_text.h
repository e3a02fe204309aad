// A query's rows as text, for comparing what the plant holds with what a
// test expects in one assertion: fields joined by "|", rows by line ends.
#pragma once

#include "db/query.h"

#include <QString>
#include <QStringList>

namespace kaldo::test {

inline QString texto(const QString &sql)
{
    db::TQuery q;
    q.setSQL(sql);
    q.open();
    QStringList linhas;
    for (q.first(); !q.eof(); q.next()) {
        QStringList campos;
        for (int i = 0; i < q.fieldCount(); ++i)
            campos << q.fields(i).asString();
        linhas << campos.join(QLatin1Char('|'));
    }
    return linhas.join(QLatin1Char('\n'));
}

}  // namespace kaldo::test
