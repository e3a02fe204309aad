// What the reader thread takes from the station window when it is made: the
// current rows of the window's queries for the selected line, copied on the
// main thread and never changed afterwards. The thread reads them from its
// own loop while the operator may move about the window's grid and lists;
// it never reads the window's live queries.
#pragma once

#include "db/query.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kaldo::production {

// An immutable copy of a query's current row: its columns, and their values
// (all Null when the query was closed or past its last row).
class TLinhaCopiada {
public:
    TLinhaCopiada() = default;
    static TLinhaCopiada DaLinhaAtual(const db::TQuery *q);

    // The query had a current row.
    bool temLinha() const { return temLinha_; }
    bool temCampo(const QString &nome) const { return indice(nome) >= 0; }
    // As TQuery::fieldByName: a column the query does not have throws.
    db::TField campo(const QString &nome) const;

private:
    int indice(const QString &nome) const;
    QStringList colunas_;
    std::vector<db::Variant> valores_;
    bool temLinha_ = false;
};

// The window's parameters for one run of the station.
struct TParametrosJanela {
    QString base;                       // the database name of the window's queries
    TLinhaCopiada empresa;              // Q_Empresa: the selected line (or "TODAS")
    TLinhaCopiada parametros;           // Q_Parametros: the company's
    TLinhaCopiada processo;             // Q_Processo: the selected process of the line
    TLinhaCopiada parametrosProducao;   // Q_ParametrosProducao: the workstation
    TLinhaCopiada todasLinhasAplipack;  // Q_ValidaTodasLinhasAplipack's first row

    // Copies them from the window's queries, found by name (main thread).
    static TParametrosJanela DasQueries(const std::function<const db::TQuery *(const QString &)> &query);
};

// The rules' way of reading a field (campos_query.h) on a copied row: a
// column it does not have reads as Null.
inline db::Variant lerCampo(const TLinhaCopiada &l, const QString &nome)
{
    return l.temCampo(nome) ? l.campo(nome).asVariant() : db::Variant::null();
}

}  // namespace kaldo::production
