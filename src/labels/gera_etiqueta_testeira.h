// TGeraEtiquetaTesteira: the label worker. One thread per label job: it
// numbers each box, renders the label with the layout engine, sends it to
// the printer and tells the operator about problems. Window work runs on
// the main thread through the blocking hand-over (TThread::Synchronize).
//
// Lifetime: CriarEtq returns the running worker as a shared reference. The
// caller waits with AguardaProcessoTerminado or aguardaTermino (or polls
// processoTerminado) and may read the worker for as long as it keeps the
// reference; the worker frees itself when the job has ended and the caller
// has let go, whichever comes last.
//
// Locking: a job that prints straight to a port or printer (not through the
// print queue) holds the global label lock from before its first label to
// after its last, so two jobs never interleave their output.
#pragma once

#include "labels/etiqueta.h"
#include "labels/layout_etiqueta.h"
#include "platform/critical_section.h"
#include "platform/thread.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kaldo::labels {

// A critical section alone on its cache line(s): the filler keeps two
// instances (or the lock and its neighbours) from sharing a line.
class alignas(64) TFixCriticalSection : public platform::TCriticalSection {
private:
    [[maybe_unused]] char FDummy[96] = {};
};

// The global label lock, created with the module and kept until the
// process ends.
TFixCriticalSection &EtiquetaCriticalSection();

// How worker messages reach the operator: text, font size, sound. Runs on
// the main thread. The default shows TF_MensagemPadrao; tests and the
// headless station install their own.
using TApresentadorMensagem = std::function<void(const QString &texto, int tamanhoFonte, bool disparaSom)>;
void setApresentadorMensagem(TApresentadorMensagem apresentador);   // empty: the default
TApresentadorMensagem apresentadorMensagem();

class TGeraEtiquetaTesteira : public platform::TThread {
public:
    // A worker that has not started. CriarEtq is how jobs are started; the
    // worker's steps can also be run on the calling thread (tests).
    TGeraEtiquetaTesteira(const TEtiqueta &etq, bool etqInterna);
    ~TGeraEtiquetaTesteira() override;

    // Creates the worker for etq and starts it.
    static std::shared_ptr<TGeraEtiquetaTesteira> CriarEtq(const TEtiqueta &etq, bool etqInterna);

    QString NomeThread() const override { return QStringLiteral("etiqueta (TGeraEtiquetaTesteira)"); }

    bool processoTerminado() const { return FprocessoTerminado.load(std::memory_order_acquire); }
    void setProcessoTerminado(bool value)
    {
        {
            std::lock_guard lock(terminoMutex_);
            FprocessoTerminado.store(value, std::memory_order_release);
        }
        if (value)
            termino_.notify_all();
    }
    // Blocks until the job has ended or limite has passed; true when it
    // ended. Wakes as the job ends, without polling.
    bool aguardaTermino(std::chrono::milliseconds limite)
    {
        std::unique_lock lock(terminoMutex_);
        return termino_.wait_for(lock, limite, [this] { return processoTerminado(); });
    }

    // Why the job did not produce every label it was asked for: a step's
    // error, a silent stop, a box number that could not be generated (no
    // label is printed without one) or a label the printer did not take.
    // Empty when the job succeeded. Read it once processoTerminado is true.
    QString falha() const { return processoTerminado() ? falha_ : QString(); }

    // Steps of a label (worker thread).
    QString GeraNumeroCaixaEtiqueta();
    bool ImprimeEtiqueta(bool secundaria);

    // Output routines.
    void EnviaTextoImpressora(const QString &texto, const QString &porta);   // throws
    bool EnviaTextoImpressoraWindows(const QString &nomeImpressora, const QString &texto);
    int ImprimeArquivoPorta(const QString &arquivo, const QString &porta);
    int ImprimeArquivoSpool(const QString &arquivo, const QString &impressora);

    // Shows a message to the operator through the main thread.
    void Mensagem(const QString &texto, int tamanhoFonte, bool disparaSom);

    bool validouEtq = false;
    bool etiquetaImpressa = false;
    bool Impressaodll = false;
    QString mensagemSincronizada;
    int32_t tamanhoFonteMsg = 0;
    bool disparaSomErro = false;
    int32_t quantidadeEtiquetasInternas = 0;
    TEtiqueta etiqueta;
    QString dataBaseNameThread;

protected:
    void Execute() override;

private:
    void InicializaImpressao();
    // Main-thread steps.
    void IniciaStatusImpressao();
    void IniciaBarraProgressao();
    void AvancaBarraProgressao();
    void AtualizaStatusImpressao();
    void AtualizaRastreabilidade();
    void AtualizaResumo();
    void AtualizaPallet();
    void AtualizaSaldoProducao();
    void MostraConfirmacaoPesagem();
    void OcultaConfirmacaoPesagem();
    void MostraMensagemSincronizada();

    bool ImprimeEtiquetaRegistro(double idLayout, const QString &descricao, const QString &sql, bool ativo);

    void registraFalha(const QString &motivo);

    std::atomic<bool> FprocessoTerminado{false};
    std::mutex terminoMutex_;                 // with termino_: the end of the job
    std::condition_variable termino_;
    bool holdsLock_ = false;
    QString falha_;              // written by the worker before FprocessoTerminado
    QString falhaNumeroCaixa_;   // why the last GeraNumeroCaixaEtiqueta gave no number
};

// Blocks until worker's job has ended, polling every 10 ms (the main
// thread keeps serving the worker's window work meanwhile).
void AguardaProcessoTerminado(const std::shared_ptr<TGeraEtiquetaTesteira> &worker);

// The number of a new box of a production line: the next value of
// KALDO_PCP.SQ_NUMERO_CAIXA in the company's format ("00000000" when it has
// none), followed by the line's factory code as "000" when the company
// prints it. codigoFabrica receives the line's factory code when it can be
// read and keeps its value otherwise. Empty when a step failed, with the
// reason in *falha; a number may have been used up.
QString NumeroCaixa(const QString &dataBaseName, double idLinhaProducao, QString &codigoFabrica, QString *falha);

// The label file for a box: "etiqueta_" + box number in the KALDO folder of
// the temporary folder, or with a time stamp "DDMMYY_HH_NN_SS" when that
// name is taken (11 tries, a second apart). Empty when every name is taken.
QString NomeArquivoEtiqueta(const QString &numeroCaixa);
QString PastaEtiquetas();

// Delphi FormatFloat for whole numbers: "0" a digit always written, "#" a
// digit written when significant, anything else copied.
QString formataNumero(const QString &formato, double valor);

}  // namespace kaldo::labels
