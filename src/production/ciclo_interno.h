// What the reader thread's files share and nobody else needs: the
// sequence statements of the cycle, parameter binding by name, and the
// station's time settings.
#pragma once

#include "db/query.h"

#include <QString>
#include <chrono>

namespace kaldo::production {

inline const QString kSqlProximaProducaoAutomatica =
    QStringLiteral(" select kaldo_pcp.sq_producao_automatica.nextval id_producao_automatica from dual");
inline const QString kSqlProximoLoteEntrada =
    QStringLiteral(" select kaldo_pcp.sq_lote_entrada.nextval id_lote_entrada from dual");

// Sets a parameter when the statement has it (any case).
inline void defineParametro(db::TQuery &q, const QString &nome, const db::Variant &valor)
{
    for (db::TParam &p : q.params()) {
        if (p.name().compare(nome, Qt::CaseInsensitive) == 0) {
            p.setValue(valor);
            return;
        }
    }
}

// One row of the automation log (KALDO_PCP.PRODUCAO_AUTOMATICA): a
// registered box, a rejection or a failure of the line's preparation. Every
// column is bound at every row; what a row does not have is Null, never
// what an earlier row bound.
struct TLinhaAutomacao {
    db::Variant id = db::Variant::null();            // ID_PRODUCAO_AUTOMATICA
    db::Variant linha = db::Variant::null();         // ID_LINHA_PRODUCAO
    db::Variant preEtiqueta = db::Variant::null();   // ID_PRE_ETIQUETA
    db::Variant loteEntrada = db::Variant::null();   // ID_LOTE_ENTRADA: the box's entry row, once it exists
    db::Variant dataProducao = db::Variant::null();  // DATA_PRODUCAO
    db::Variant tabelaPcp = db::Variant::null();     // ID_TABELA_PCP: the production order
    db::Variant stringPlc = db::Variant::null();     // STRING_PLC: the reading as the line gave it
    db::Variant mensagem = db::Variant::null();      // MENSAGEM_ERRO: the rejection, or the registration's text
};
// The one writer of automation rows, through the thread's
// Q_InsereProducao_Automatica.
void GravaLinhaAutomacao(db::TQuery &ins, const TLinhaAutomacao &linha);

// The next value of a sequence through the thread's auxiliary query.
double ProximoValor(db::TQuery &aux, const QString &sql, const QString &coluna);

// How long the cycle waits for its label job before it counts the label as
// failed (setting LABEL_TIMEOUT_S, default 60 s).
std::chrono::milliseconds LimiteEsperaEtiqueta();
// How long the exception path waits for the database to come back to
// record the failed box (setting DB_RECOVERY_WAIT_S, default 30 s).
std::chrono::milliseconds LimiteRecuperacaoBase();
// How long a box's cycle is tried again while the database is unavailable
// before the box is answered with ERROR_9991 (setting DB_OUTAGE_ANSWER_S,
// default 5 s).
std::chrono::milliseconds LimiteRespostaQueda();
// The station starts a new reader thread after one that ended with a
// failure (setting RESTART_AFTER_FAILURE = 1; default off).
bool ReiniciaAposFalha();
// The interval of the station's thread restart (setting
// THREAD_RESTART_INTERVAL_S, default 25 minutes).
int IntervaloReinicioThreadMs();
// How many of its latest lines the window's monitoring log keeps (setting
// MONITOR_LOG_LINES, default 5000; 0 keeps every line until the reader
// thread's start clears it). A headless station prints every line as it
// comes, whatever the window keeps.
inline constexpr int kLinhasMonitoragemPadrao = 5000;
int LinhasMonitoragem();
// The shortest time between two refreshes of the grid that the reader
// thread asks for after each box (setting GRID_REFRESH_MS, default 500;
// 0 refreshes at every request).
inline constexpr int kAtualizacaoGradePadraoMs = 500;
int IntervaloAtualizacaoGradeMs();

}  // namespace kaldo::production
