// The error label of a rejected box: a label job on the line's error-label
// layout, run by a label worker that the calling thread (the reader
// thread) waits for, polling every 10 ms. Never throws: false instead.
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

// Where the job's values come from.
struct TOrigemEtiquetaErro {
    const db::TQuery *Q_ParametrosProducao = nullptr;   // the workstation's PORTA_IMPRESSORA_1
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
// worker reports its process finished. True when the job ran to its end;
// false, without waiting, when anything fails.
bool ImprimeEtiquetaErro(const TOrigemEtiquetaErro &origem, int32_t qtd, const QString &NumeroCaixa,
                         double idioma);

}  // namespace kaldo::production
