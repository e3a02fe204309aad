// The error label of a rejected box: a label job on the line's error-label
// layout, run by a label worker that the calling thread (the reader
// thread) waits for, polling every 10 ms. Never throws: false instead, with
// the reason given to the caller and written to the module's log.
#pragma once

#include "db/variant.h"
#include "labels/etiqueta.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace kaldo::db {
class TQuery;
}
namespace kaldo::labels {
class TGeraEtiquetaTesteira;
}

namespace kaldo::production {

// Creates and starts the label worker for a job (CriarEtq); may return
// nullptr or throw when the worker cannot be created.
using TCriadorEtiqueta = std::function<std::shared_ptr<labels::TGeraEtiquetaTesteira>(const labels::TEtiqueta &)>;

// Where the job's values come from. The caller's thread reads them: the
// reader thread passes its own line query and the workstation's printer as
// taken from the window when the thread was made.
struct TOrigemEtiquetaErro {
    QString portaImpressora;                            // the workstation's PORTA_IMPRESSORA_1
    const db::TQuery *Q_LinhaProducao = nullptr;        // the line's ID_LAYOUT_PRE_ETQ_ERRO
    QString nomeTerminal;                               // the workstation name
    std::function<db::Variant()> empresaAtual;          // empty: session::EmpresaAtual
    TCriadorEtiqueta criarEtq;                          // empty: TGeraEtiquetaTesteira::CriarEtq
};

// The language an error label asks for: idioma, or 14 when it is 0.
double IdiomaEtiquetaErro(double idioma);

// The label job of an error label (throws when a value cannot be read).
labels::TEtiqueta EtiquetaErro(const TOrigemEtiquetaErro &origem, int32_t qtd, const QString &NumeroCaixa,
                               double idioma);

// ImpressaoErro: fills the job, starts its worker and waits until the
// worker reports its process finished. True when the job ran to its end and
// printed its labels; false when anything fails (without waiting when the
// job cannot be started), with the reason in *motivo when given.
bool ImprimeEtiquetaErro(const TOrigemEtiquetaErro &origem, int32_t qtd, const QString &NumeroCaixa,
                         double idioma, QString *motivo = nullptr);

}  // namespace kaldo::production
