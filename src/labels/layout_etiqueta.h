// The label layout engine: renders a label from its layout row in
// KALDO_VEN.LAYOUT_EXP and the values of a label job. It knows nothing of
// printers: a template label is handed to a send function, a register
// label comes back as lines (label file) or as one text (straight to the
// printer).
//
// Two kinds of layout, told apart by NOVO_LAYOUT:
// - template layouts (1): the data query's columns fill the <<COLUMN>> and
//   <<UNICODE COLUMN>> placeholders of a ZPL program, one label per row;
// - register layouts (anything else): the fields of LAYOUT_EXP_CAMPO become
//   the columns of an outer query over the data query (Oracle expressions,
//   run on both backends by the dialect adapter), one line per register.
#pragma once

#include "labels/etiqueta.h"
#include "labels/parametros_etiqueta.h"
#include "platform/exception.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kaldo::db {
class TQuery;
}

namespace kaldo::labels {

// Sends one rendered template label to printer target porta; throws when it
// cannot.
using TEnviaTexto = std::function<void(const QString &texto, const QString &porta)>;

// Template layouts: the standard parameters whose names occur among
// nomesNoSql (the data query's parameters), with their values and types.
std::unique_ptr<TParametrosEtiquetaList> ParametrosLayout(const TEtiqueta &etiqueta, const QStringList &nomesNoSql);
// Register layouts: binds the standard parameters that the query has.
void ParametrosLayout(const TEtiqueta &etiqueta, db::TQuery &query);

// Renders every row of the template layout idLayout and sends each label
// with envia. resolucao "1", "2", "3" (203, 300, 600 dpi); empty: the
// workstation's RESOLUCAO_IMPRESSORA_ZEBRA. sqlFixa, when not blank,
// replaces the layout's query. Each label sent stamps the layout's use
// (SetarDataUtilizacaoLayout on Data_Base) unless registraUso is false.
// Every failure is raised with the text the operator is shown; a query that
// finds no row raises ESemDadosEtiqueta, as a register layout does.
bool ImprimeEtiquetaZPL(TParametrosEtiquetaList &parametros, const QString &portaImpressora, const QString &sqlFixa,
                        const QString &resolucao, double idLayout, const TEnviaTexto &envia,
                        const QString &dataBaseName = QStringLiteral("Data_Base"), bool registraUso = true);

// This workstation's RESOLUCAO_IMPRESSORA_ZEBRA ("1" when it has none).
QString ResolucaoImpressoraTerminal(const QString &dataBaseName = QStringLiteral("Data_Base"));

// One field of a register layout, as LAYOUT_EXP_CAMPO and its register
// describe it.
struct TCampoLayout {
    int ordemRegistro = 0;      // the register's ORDEM
    bool fixo = false;          // the register's FIXO = 1
    QString tipo;               // V, U or constant
    QString formato;
    int tamanho = 0;
    QString conteudo;
    bool eliminaEspacoVazio = false;

    bool operator==(const TCampoLayout &) const = default;
};

// Kind of the data query's column a field names.
enum class TTipoColuna { Numero, DataHora, Texto, Outro };

// The Oracle select-list expression of one field ("" when the column's kind
// produces none).
QString MontaColunaLayout(const TCampoLayout &campo, TTipoColuna tipoColuna);

// A rendered register layout.
struct TEtiquetaRegistro {
    bool impressaoDll = false;   // has Unicode fields: one text, straight to the printer
    QStringList linhas;          // label file lines (impressaoDll false)
    QString texto;               // the whole label (impressaoDll true)
    QString consultaExterna;     // the outer query the fields stand for
    // The fields were formatted by the station, not by running the outer
    // query (docs/labels.md, "Register fields formatted by the station").
    bool formatadaNaEstacao = false;
};

// The outer query returned no rows. message() is the operator's text.
class ESemDadosEtiqueta : public kaldo::Exception {
public:
    using Exception::Exception;
};

// Renders register layout idLayout with sqlLayout (or the job's
// sqlFixaImpressao when not blank) on connection dataBaseName. Throws
// ESemDadosEtiqueta for no rows; database and field errors propagate.
TEtiquetaRegistro MontaEtiquetaRegistro(const TEtiqueta &etiqueta, double idLayout, const QString &sqlLayout,
                                        const QString &dataBaseName);

// Sets the job field behind standard parameter nome from a text in the
// module's formats ("12,5", "15/03/2024 10:30"), for label previews and
// benchmarks. Throws naming the parameter when it is unknown, computed
// from the workstation (MAQUINA, EMPRESA_CONECTADA) or the text does not
// convert.
void AtribuiParametroPadrao(TEtiqueta &etiqueta, const QString &nome, const QString &valor);
QStringList nomesParametrosPadrao();

// The register of an outer-query column: its name up to the first "_".
QString registroDaColuna(const QString &nomeColuna);

}  // namespace kaldo::labels
