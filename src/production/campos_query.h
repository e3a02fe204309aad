// Reading the current row of a query the way the production rules do: a
// closed query, a query without a row and a Null field all read as Null
// (0 as a number, empty as a text).
#pragma once

#include "db/query.h"

namespace kaldo::production {

inline db::Variant lerCampo(const db::TQuery *q, const QString &nome)
{
    if (q == nullptr || !q->active() || !q->hasField(nome))
        return db::Variant::null();
    return q->fieldByName(nome).asVariant();
}

// A field as a number (0 when Null) or a text (empty when Null), of a query
// or of anything else lerCampo reads (a copied row, parametros_janela.h).
template <typename Linha>
double lerReal(const Linha &linha, const QString &nome)
{
    const db::Variant v = lerCampo(linha, nome);
    return v.isNull() ? 0.0 : v.toDouble();
}

template <typename Linha>
QString lerTexto(const Linha &linha, const QString &nome)
{
    const db::Variant v = lerCampo(linha, nome);
    return v.isNull() ? QString() : v.toString();
}

inline bool temLinha(const db::TQuery *q) { return q != nullptr && q->active() && !q->isEmpty(); }

// A number bound as the thread binds numbers (a float); Null stays Null.
inline db::Variant comoNumero(const db::Variant &v)
{
    return v.isNull() ? db::Variant::null() : db::Variant::fromDouble(v.toDouble());
}

}  // namespace kaldo::production
