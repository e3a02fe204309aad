// Named values offered to a template layout's data query (TParametrosEtiqueta)
// and the list that owns them.
#pragma once

#include "db/variant.h"

#include <QString>
#include <memory>
#include <vector>

namespace kaldo::labels {

// Data types of SQL parameters, numbered as the plant's layout tools number
// them (the number appears in operator messages).
enum class TFieldType : int {
    ftString = 1,
    ftInteger = 3,
    ftFloat = 6,
    ftDate = 9,
    ftDateTime = 11,
};

struct TParametrosEtiqueta {
    QString nome;                            // as written in the SQL; matched without regard to case
    db::Variant valor = db::Variant::null();
    TFieldType tipoDados = TFieldType::ftString;
};

class TParametrosEtiquetaList {
public:
    TParametrosEtiquetaList() = default;
    TParametrosEtiquetaList(const TParametrosEtiquetaList &) = delete;
    TParametrosEtiquetaList &operator=(const TParametrosEtiquetaList &) = delete;

    // Appends a record and returns its index.
    int Add(TParametrosEtiqueta parametro);
    int Add(const QString &nome, const db::Variant &valor, TFieldType tipoDados);
    TParametrosEtiqueta &Get(int index);
    const TParametrosEtiqueta &Get(int index) const;
    // First record whose name equals nome, both in upper case; null when none.
    TParametrosEtiqueta *GetParam(const QString &nome);
    int Count() const { return int(items_.size()); }

private:
    std::vector<std::unique_ptr<TParametrosEtiqueta>> items_;
};

}  // namespace kaldo::labels
