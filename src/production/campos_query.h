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

inline double lerReal(const db::TQuery *q, const QString &nome)
{
    const db::Variant v = lerCampo(q, nome);
    return v.isNull() ? 0.0 : v.toDouble();
}

inline QString lerTexto(const db::TQuery *q, const QString &nome)
{
    const db::Variant v = lerCampo(q, nome);
    return v.isNull() ? QString() : v.toString();
}

inline bool temLinha(const db::TQuery *q) { return q != nullptr && q->active() && !q->isEmpty(); }

// A number bound as the thread binds numbers (a float); Null stays Null.
inline db::Variant comoNumero(const db::Variant &v)
{
    return v.isNull() ? db::Variant::null() : db::Variant::fromDouble(v.toDouble());
}

}  // namespace kaldo::production
