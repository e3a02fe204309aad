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

namespace {

// a.toUpper() == b.toUpper(), without building either when both are ASCII
// (as SQL parameter names are).
bool iguaisEmMaiusculas(const QString &a, const QString &b)
{
    if (!QtPrivate::isAscii(a) || !QtPrivate::isAscii(b))
        return a.toUpper() == b.toUpper();
    if (a.size() != b.size())
        return false;   // ASCII keeps its length in upper case
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y && ((x | 0x20) != (y | 0x20) || (x | 0x20) < u'a' || (x | 0x20) > u'z'))
            return false;
    }
    return true;
}

}  // namespace

TParametrosEtiqueta *TParametrosEtiquetaList::GetParam(const QString &nome)
{
    for (const auto &item : items_) {
        if (iguaisEmMaiusculas(item->nome, nome))
            return item.get();
    }
    return nullptr;
}

}  // namespace kaldo::labels
