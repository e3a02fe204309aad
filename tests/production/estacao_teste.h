// What the tests that run the real reader thread on the demo plant share:
// the station window as the thread sees it (support/janela_estacao.h), a
// network label printer, running the event loop until a condition holds.
#pragma once

#include "db/query.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"
#include "support/janela_estacao.h"
#include "support/label_printer.h"
#include "support/query_text.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kaldo::production::teste {

inline bool ate(const std::function<bool()> &cond, int ms = 60000)
{
    QDeadlineTimer limite(ms);
    while (!cond()) {
        if (limite.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

using test::Impressora;   // the network label printer

// The station window as the thread sees it, and the thread's view of it.
using Janela = JanelaEstacao;
using VistaEstacao = Vista;

// Runs a statement on the plant.
inline void exec(const QString &sql)
{
    db::TQuery q;
    q.setSQL(sql);
    q.execSQL();
}

using test::texto;   // a query's rows as text

}  // namespace kaldo::production::teste
