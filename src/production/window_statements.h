// The statements of the station: every query of the station window
// (TF_ProducaoAutomatizada) and of its reader thread (TThreadLeitura),
// each declared once, by its name, in the Oracle form the database layer
// adapts to each backend. The window prepares the ones it runs when it is
// created; each reader thread prepares its own from the same table when it
// is made (it never touches the window's queries). Q_Aux has no statement
// of its own: the thread writes its text as it goes.
#pragma once

#include <QString>
#include <vector>

namespace kaldo::production {

// Who prepares a statement (a statement both use is prepared by each).
enum TUsoInstrucao : unsigned {
    kUsoJanela = 1,   // the station window
    kUsoCiclo = 2,    // the reader thread, for its cycle and device set-up
};

struct TInstrucaoQuery {
    const char *query;   // the query's name ("Q_Empresa", "MainTable", ...)
    const char *sql;     // empty for Q_Aux
    unsigned usos;       // TUsoInstrucao flags
};

// Every statement of the station, the window's first.
const std::vector<TInstrucaoQuery> &InstrucoesDaEstacao();

// The statement of a query by its name. Throws kaldo::Exception naming it
// when the station has no query of that name.
QString Instrucao(const QString &nome);

}  // namespace kaldo::production
