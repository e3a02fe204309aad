#include "labels/parametros_etiqueta.h"

#include <stdexcept>

namespace kaldo::labels {

int TParametrosEtiquetaList::Add(TParametrosEtiqueta parametro)
{
    items_.push_back(std::make_unique<TParametrosEtiqueta>(std::move(parametro)));
    return int(items_.size()) - 1;
}

int TParametrosEtiquetaList::Add(const QString &nome, const db::Variant &valor, TFieldType tipoDados)
{
    return Add(TParametrosEtiqueta{nome, valor, tipoDados});
}

TParametrosEtiqueta &TParametrosEtiquetaList::Get(int index)
{
    return *items_.at(size_t(index));
}

const TParametrosEtiqueta &TParametrosEtiquetaList::Get(int index) const
{
    return *items_.at(size_t(index));
}

TParametrosEtiqueta *TParametrosEtiquetaList::GetParam(const QString &nome)
{
    const QString key = nome.toUpper();
    for (const auto &item : items_) {
        if (item->nome.toUpper() == key)
            return item.get();
    }
    return nullptr;
}

}  // namespace kaldo::labels
