#include "production/parametros_janela.h"

#include "db/database_error.h"

namespace kaldo::production {

TLinhaCopiada TLinhaCopiada::DaLinhaAtual(const db::TQuery *q)
{
    TLinhaCopiada l;
    if (q == nullptr || !q->active())
        return l;
    l.colunas_ = q->fieldNames();
    l.temLinha_ = !q->eof();
    l.valores_.reserve(size_t(l.colunas_.size()));
    for (int i = 0; i < l.colunas_.size(); ++i)
        l.valores_.push_back(q->fields(i).asVariant());
    return l;
}

int TLinhaCopiada::indice(const QString &nome) const
{
    for (int i = 0; i < colunas_.size(); ++i)
        if (colunas_[i].compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

db::TField TLinhaCopiada::campo(const QString &nome) const
{
    const int i = indice(nome);
    if (i < 0)
        throw db::EDatabaseError(QStringLiteral("Field '%1' not found").arg(nome));
    return db::TField(colunas_[i], valores_[size_t(i)]);
}

TParametrosJanela TParametrosJanela::DasQueries(const std::function<const db::TQuery *(const QString &)> &query)
{
    TParametrosJanela p;
    const db::TQuery *empresa = query(QStringLiteral("Q_Empresa"));
    p.base = empresa ? empresa->databaseName() : QString();
    p.empresa = TLinhaCopiada::DaLinhaAtual(empresa);
    p.parametros = TLinhaCopiada::DaLinhaAtual(query(QStringLiteral("Q_Parametros")));
    p.processo = TLinhaCopiada::DaLinhaAtual(query(QStringLiteral("Q_Processo")));
    p.parametrosProducao = TLinhaCopiada::DaLinhaAtual(query(QStringLiteral("Q_ParametrosProducao")));
    p.todasLinhasAplipack = TLinhaCopiada::DaLinhaAtual(query(QStringLiteral("Q_ValidaTodasLinhasAplipack")));
    return p;
}

}  // namespace kaldo::production
