// Database utility routines: one-row facts and small chores on the shared
// connection. Each runs exactly one statement on a query of its own and
// releases it on every exit; none keeps state between calls.
#pragma once

#include "db/variant.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

namespace kaldo::session {

using db::TDateTime;
using db::Variant;

TDateTime DataServidor();
double ProximoSequencial(const QString &sequenceName);
Variant ValorConfiguracao(const QString &column);
Variant EmpresaAtual();
Variant BuscaValorCampo(const QString &table, const QString &resultColumn, const QString &keyColumn,
                        const Variant &keyValue, const QString &extraCondition = {});
QString NomeEstacao();
QString UsuarioBanco();
QString NomeEmpresa(double companyCode);
std::unique_ptr<QImage> LogotipoEmpresa();
void LimpaClausulaIn(int32_t key);
void InsereClausulaIn(int32_t key, const Variant &value);
QString HexParaTexto(const QByteArray &hex);
void SetarDataUtilizacaoLayout(const QString &databaseName, double layoutId);

// The statement BuscaValorCampo runs (one or two lines).
QStringList buscaValorCampoSql(const QString &table, const QString &resultColumn, const QString &keyColumn,
                               const QString &extraCondition);
// NomeEstacao's choice, apart from where its inputs come from.
QString nomeEstacaoFrom(const QString &clientName, const QString &computerName);

}  // namespace kaldo::session
