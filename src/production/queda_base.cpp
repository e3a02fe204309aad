// The loop's cycle, and the database unavailable under a running line: the
// plant server away or restarting, its connection lost, a statement's
// time-out, the SQLite database's disk full. The box in its cycle is not
// lost, not registered twice and never answered "200" without its
// registration; the thread stays alive and takes the next box once the
// database is back. Reader thread. docs/box-cycle.md, "The database
// unavailable", says what the station does in each case and why.
#include "production/thread_leitura.h"

#include "db/database_error.h"
#include "db/query.h"
#include "platform/log.h"
#include "production/ciclo_interno.h"
#include "production/error_codes.h"
#include "production/esteira.h"

#include <algorithm>

namespace kaldo::production {

namespace {

using Relogio = std::chrono::steady_clock;

// The waits between two tries double from the first to the longest: the
// first tries come soon (a restart takes a few seconds), and an outage of
// hours costs the database a try every two seconds at most.
constexpr std::chrono::milliseconds kPrimeiraEspera{250};
constexpr std::chrono::milliseconds kMaiorEspera{2000};
// While the outage lasts, the log says so again this often.
constexpr std::chrono::seconds kIntervaloAviso{30};

QString emSegundos(Relogio::duration d)
{
    return QString::number(std::chrono::duration<double>(d).count(), 'f', 1);
}

const QString kSqlRejeicaoGravada = QStringLiteral(
    "select count(*) n from kaldo_pcp.producao_automatica where id_producao_automatica = :id_producao_automatica");

}  // namespace

QString TThreadLeitura::ultimaFalha() const
{
    std::lock_guard lock(falhaMutex_);
    return ultimaFalha_;
}

void TThreadLeitura::AnotaFalha(const QString &falha)
{
    std::lock_guard lock(falhaMutex_);
    ultimaFalha_ = falha;
}

void TThreadLeitura::Ciclo()
{
    Monitoragem(QStringLiteral("ZeraVariaveisThread"));
    ZeraVariaveisThread();
    FRetorno = LeituraComBase();
    if (vERRO == ERROR_9991) {
        // The reading's own look-up met the outage: the box is answered at
        // once (its reading cannot be taken again).
        RejeitaAposQueda();
    } else if (!FRetorno.isEmpty() || !vERRO.isEmpty()) {
        // The reading is kept while the database is away: its cycle is run
        // again from the start until it completes or the bound has passed.
        const TLeituraGuardada leitura = guardaLeitura();
        const auto limite = Relogio::now() + LimiteRespostaQueda();
        auto espera = kPrimeiraEspera;
        for (int tentativa = 1;; ++tentativa) {
            try {
                ProcessaCiclo();
                if (tentativa > 1 && vERRO == ERROR_0005)
                    Monitoragem(QStringLiteral("Pré-etiqueta %1 já registrada ao refazer o ciclo: o registro da tentativa "
                                               "anterior pode ter sido confirmado pela base sem que a resposta chegasse "
                                               "(confira a entrada da pré-etiqueta e reimprima a etiqueta)")
                                    .arg(FNumeroCaixa));
                FimQueda();
                break;
            } catch (const std::exception &e) {
                if (!db::isDatabaseUnavailable(e))
                    throw;
                NotaQueda(e);
                // A transaction that took effect is never repeated; past
                // the bound the line must hear about its box.
                if (cicloConfirmado_ || !AguardaBase(espera, limite)) {
                    RejeitaAposQueda();
                    break;
                }
                Monitoragem(QStringLiteral("Refazendo o ciclo da leitura %1 (tentativa %2)").arg(leitura.retorno, QString::number(tentativa + 1)));
                restauraLeitura(leitura);
            }
        }
    }
    ciclos_.fetch_add(1, std::memory_order_acq_rel);
}

void TThreadLeitura::ProcessaCiclo()
{
    if (!FRetorno.isEmpty())
        ProcessaLeitura();
    if (!vERRO.isEmpty())
        ProcessoErro();
}

// The device's reading; a look-up of the reading (a pre-label, its line)
// that meets the database unavailable gives the box ERROR_9991.
QString TThreadLeitura::LeituraComBase()
{
    try {
        return LeituraDispositivo();
    } catch (const std::exception &e) {
        if (!db::isDatabaseUnavailable(e))
            throw;
        NotaQueda(e);
        vERRO = ERROR_9991;
        return esteira_->LeituraAposQueda(*this);
    }
}

// What the device's reading left for the cycle; a cycle run again starts
// from it.
TThreadLeitura::TLeituraGuardada TThreadLeitura::guardaLeitura() const
{
    return {FRetorno, vERRO, vLinhaProducao, vImprimiEtiquetaErro};
}

void TThreadLeitura::restauraLeitura(const TLeituraGuardada &leitura)
{
    ZeraVariaveisThread();
    FRetorno = leitura.retorno;
    vERRO = leitura.erro;
    vLinhaProducao = leitura.linha;
    vImprimiEtiquetaErro = leitura.imprimeErro;
}

// The box is answered without its cycle: ERROR_9991 when nothing of it took
// effect, else the code its cycle had (a label failure after the
// registration, a sample). Its row is written once the database is back,
// before the next reading is taken.
void TThreadLeitura::RejeitaAposQueda()
{
    if (!cicloConfirmado_)
        vERRO = ERROR_9991;
    if (vERRO.isEmpty())
        return;   // a registered box that was answered: nothing is pending
    Monitoragem(QStringLiteral("Processo de ERRO"));
    Monitoragem(QStringLiteral("Rejeição: ") + vERRO);
    const QString texto = QStringLiteral("Caixa respondida sem aguardar a base de dados, indisponível há %1 s (leitura "
                                         "%2): o registro da rejeição aguarda a volta da base de dados")
                              .arg(emSegundos(Relogio::now() - queda_.inicio), FRetorno);
    Monitoragem(texto);
    platform::logError(NomeThread(), texto);
    RespondeRejeicao();
    GravaRejeicaoAposQueda();
}

// The rejection's row, tried until the database takes it. Its key is drawn
// once: a try whose insert took effect without its answer is found by it,
// so the box is on record once. The error label is not printed: the box
// has left the station by then.
void TThreadLeitura::GravaRejeicaoAposQueda()
{
    db::Variant id;
    auto espera = kPrimeiraEspera;
    for (;;) {
        try {
            if (id.isNull()) {
                id = db::Variant::fromDouble(
                    ProximoValor(*Q_Aux, kSqlProximaProducaoAutomatica, QStringLiteral("id_producao_automatica")));
            } else {
                db::TQuery &aux = *Q_Aux;
                aux.close();
                aux.setSQL(kSqlRejeicaoGravada);
                aux.paramByName(QStringLiteral("id_producao_automatica")).setValue(id);
                aux.open();
                const bool gravada = aux.fieldByName(QStringLiteral("n")).asInteger() > 0;
                aux.close();
                if (gravada)
                    break;
            }
            GravaRejeicao(id);
            break;
        } catch (const std::exception &e) {
            if (!db::isDatabaseUnavailable(e))
                throw;
            NotaQueda(e);
            if (!AguardaBase(espera, Relogio::time_point::max())) {
                const QString texto = QStringLiteral("Rejeição não registrada: a estação parou com a base de dados "
                                                     "indisponível (%1; leitura %2)")
                                          .arg(vERRO, FRetorno);
                Monitoragem(texto);
                platform::logError(NomeThread(), texto);
                return;
            }
        }
    }
    Monitoragem(QStringLiteral("Producao Automatica Gerado"));
    FimQueda();
    QueueExecutaBotaoAtualizar();
}

// An outage's start is logged once (monitoring log and module log), and
// again every kIntervaloAviso while it lasts.
void TThreadLeitura::NotaQueda(const std::exception &e)
{
    const auto agora = Relogio::now();
    const QString motivo = QString::fromUtf8(e.what());
    QString texto;
    if (!queda_.ativa) {
        queda_.ativa = true;
        queda_.inicio = agora;
        texto = QStringLiteral("Base de dados indisponível (servidor fora do ar, conexão perdida ou disco cheio): %1")
                    .arg(motivo);
    } else if (agora >= queda_.proximoAviso) {
        texto = QStringLiteral("Base de dados ainda indisponível, há %1 s: %2").arg(emSegundos(agora - queda_.inicio), motivo);
    } else {
        return;
    }
    queda_.proximoAviso = agora + kIntervaloAviso;
    Monitoragem(texto);
    platform::logError(NomeThread(), texto);
}

void TThreadLeitura::FimQueda()
{
    if (!queda_.ativa)
        return;
    queda_.ativa = false;
    const QString texto =
        QStringLiteral("Base de dados disponível novamente após %1 s de indisponibilidade").arg(emSegundos(Relogio::now() - queda_.inicio));
    Monitoragem(texto);
    platform::logError(NomeThread(), texto);
}

// Waits before the next try: espera, doubled for the try after (up to
// kMaiorEspera), cut at limite. False when the thread is to end or limite
// has passed; a Terminate wakes the wait.
bool TThreadLeitura::AguardaBase(std::chrono::milliseconds &espera, Relogio::time_point limite)
{
    const auto inicio = Relogio::now();
    if (Terminated() || inicio >= limite)
        return false;
    const auto fim = limite - inicio > espera ? inicio + espera : limite;
    espera = std::min(espera * 2, kMaiorEspera);
    TMailboxSignal &sinal = janela_->caixasPostais().sinal;
    for (auto agora = inicio; agora < fim && !Terminated(); agora = Relogio::now()) {
        const auto resta = std::chrono::ceil<std::chrono::milliseconds>(fim - agora);
        sinal.waitForWrite(sinal.generation(), resta, [this] { return Terminated(); });
    }
    return !Terminated();
}

}  // namespace kaldo::production
