// The statements of the station window's queries (TF_ProducaoAutomatizada),
// in the Oracle form the database layer adapts to each backend. The window
// sets them on its queries when it is created; the reader thread works on
// copies of the queries it needs (TThreadLeitura::ClonarQueries). Q_Aux
// has no statement of its own: the thread writes its text as it goes.
#pragma once

#include <QString>
#include <vector>

namespace kaldo::production {

// The window's own queries.
extern const char *const kSqlEmpresa;
extern const char *const kSqlValidaTodasLinhasAplipack;
extern const char *const kSqlParametros;
extern const char *const kSqlParametrosProducao;
extern const char *const kSqlProcesso;
extern const char *const kSqlMainTable;
// kSqlMainTable for the rows with a key above :DESDE only (the grid's
// refresh after a box).
const QString &SqlMainTableDesde();
// The keys of those rows only.
extern const char *const kSqlMainTableChaves;
// The day's rows of the grid counted: LIDAS, REGISTRADAS.
extern const char *const kSqlMainTableContagem;

// The queries the reader thread copies.
extern const char *const kSqlBalanca;
extern const char *const kSqlListaBalanca;
extern const char *const kSqlDetalhesProduto;
extern const char *const kSqlOrdemProducao;
extern const char *const kSqlPrioridadeOP;
extern const char *const kSqlOrdemProducaoDefault;
extern const char *const kSqlInsereLoteEntrada;
extern const char *const kSqlTara;
extern const char *const kSqlInsereProducaoAutomatica;
extern const char *const kSqlLayoutOrdem;
extern const char *const kSqlLayout;
extern const char *const kSqlLinhaProducao;
extern const char *const kSqlValidarEtiqueta;
extern const char *const kSqlDestinoOP;
extern const char *const kSqlLoteSeparacao;
extern const char *const kSqlPreEtiquetaQtdAmostra;
extern const char *const kSqlInsereLoteSeparacao;
extern const char *const kSqlPreEtiqueta;
extern const char *const kSqlAlteraPreEtiqueta;
extern const char *const kSqlBuscaOPAtiva;

// A query of the window by its name (as TF_ProducaoAutomatizada::QueryDaJanela
// knows it) and its statement.
struct TInstrucaoQuery {
    const char *query;
    const char *sql;
};

// Every statement of the window, the window's own queries first.
const std::vector<TInstrucaoQuery> &InstrucoesDaJanela();

}  // namespace kaldo::production
