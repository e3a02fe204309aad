// A register layout's field formatted by the station's own code instead of
// the outer query: the text each field's Oracle expression
// (MontaColunaLayout) gives on the plant's database, byte for byte, and the
// rule for where that is proven.
//
// SQLite's TO_CHAR, RPAD and TRIM are the station's own functions
// (oracle_format.h), so there every field of a value of its column's kind
// formats here as in the outer query. PostgreSQL formats with its own
// to_char (through orafce and kaldo_compat): only the format elements that
// tests/labels/test_register_fields.cpp compares with the server, value by
// value, are formatted here; a layout with any other field keeps the outer
// query (docs/labels.md, "Register fields formatted by the station").
#pragma once

#include "db/dialect.h"
#include "db/variant.h"
#include "labels/layout_etiqueta.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kaldo::labels {

// Whether FormataCampo gives this field's text, for the values of a column
// of kind tipo, as its expression does on dialeto's database.
bool CampoFormatadoNaEstacao(const TCampoLayout &campo, TTipoColuna tipo, db::Dialect dialeto);

// The field's text for the column's value (a constant field ignores it), as
// the field's expression gives it: Null is empty. Empty (std::nullopt) when
// this value is not one the station formats as the database does (a value
// of another kind than the column's, a number beyond 15 significant digits
// on PostgreSQL, which reads a double through 15 digits): the label then
// takes the outer query.
std::optional<QString> FormataCampo(const TCampoLayout &campo, TTipoColuna tipo, const db::Variant &valor,
                                    db::Dialect dialeto);

// The column of the data query (its names as the query layer gives them)
// that a field's CONTEUDO names, as the outer query's quoted name finds it
// on dialeto's database; -1 when the station cannot tell it as the
// database would: no such column, two that answer to it, or a name whose
// case only one backend folds.
int ColunaDoCampo(const QStringList &nomes, const QString &conteudo, db::Dialect dialeto);

}  // namespace kaldo::labels
