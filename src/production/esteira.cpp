/*
 * Turns a line's supplier text into the object the reader thread drives, and holds the defaults a
 * supplier inherits for the steps it does not override.
 */
#include "production/esteira.h"

#include "production/thread_leitura.h"

#include <QLineEdit>
#include <array>

namespace kaldo::production {

namespace {

struct TFabricaEsteira {
    // A reference, not a copy: the string it is bound to must outlive the table.
    const QString &nome;
    std::unique_ptr<TEsteira> (*cria)();
};

// The suppliers the station knows, by FORNECEDOR_ESTEIRA_AUTOMAT.
const std::array<TFabricaEsteira, 3> kEsteiras{{
    {kEsteiraAplipack, &CriaEsteiraAplipack},
    {kEsteiraTorfresma, &CriaEsteiraTorfresma},
    {kEsteiraAsuan, &CriaEsteiraAsuan},
}};

}  // namespace

std::unique_ptr<TEsteira> CriaEsteira(const QString &fornecedor)
{
    // The match is exact, case and spaces included: a known name with a trailing blank falls
    // through to the station's own reader and scale.
    for (const TFabricaEsteira &f : kEsteiras)
        if (fornecedor == f.nome)
            return f.cria();
    return CriaEsteiraEstacao();
}

void TEsteira::Prepara(TThreadLeitura &t)
{
    if (t.janela().UsaDispositivos())
        t.VerificarPerifericos();
}

void TEsteira::Aguardando(TThreadLeitura &t) { t.MostraStatus(kStatusAguardando); }
void TEsteira::Sincronizar(TThreadLeitura &t) { t.MostraStatus(kStatusLendoPeso); }
// Torfresma overrides both answers, since its controller waits for a 200 or 400 text.
void TEsteira::RespondeRegistro(TThreadLeitura &) {}
void TEsteira::RespondeRejeicao(TThreadLeitura &) {}
bool TEsteira::Desconecta(TThreadLeitura &) { return false; }
QString TEsteira::LeituraAposQueda(TThreadLeitura &) { return {}; }

}  // namespace kaldo::production
