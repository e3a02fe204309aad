// The station window as the production rules' tests give it to a reader
// thread: the window's own queries with the station's statements, the
// selected line, its company's parameters and its processes; no devices
// and no loop.
#pragma once

#include "support/janela_estacao.h"

namespace kaldo::production::teste {

using db::TQuery;

// A workstation without scales or readers: the thread has no devices.
class JanelaRegras : public JanelaEstacao {
public:
    JanelaRegras()
    {
        nomeEstacao = QStringLiteral("ESTACAO-REGRAS");
        usaDispositivos = false;
    }
};

}  // namespace kaldo::production::teste
