// A line's supplier (FORNECEDOR_ESTEIRA_AUTOMAT) as the reader thread sees
// it: one class per supplier, each in its file (esteira_<supplier>.cpp),
// made by CriaEsteira from the line's text. The thread asks its supplier
// for what differs between lines (setting up the devices, waiting for a
// box's reading, the status texts, the answers, stopping) and runs the
// same cycle for all of them.
//
// Threads: Prepara, Aguardando, Sincronizar and Desconecta run on the main
// thread; ConfiguraDispositivos on the devices' thread (the devices are
// made there, children of TJanelaLeitura::objetoDispositivos, and served
// there), the main thread waiting for it; the others on the reader thread.
// Code on the devices' thread never waits for the main thread.
//
// A new supplier: a file with a class implementing TEsteira and one row in
// the factory's table (esteira.cpp); docs/devices.md has a skeleton.
#pragma once

#include <QString>
#include <memory>

namespace kaldo::production {

class TThreadLeitura;

class TEsteira {
public:
    virtual ~TEsteira() = default;

    // FORNECEDOR_ESTEIRA_AUTOMAT of the supplier; empty for the station's
    // own reader and scale.
    virtual QString nome() const = 0;

    // When the thread is made: what the line needs before its loop (the
    // devices, unless the window asks for none).
    virtual void Prepara(TThreadLeitura &t);
    // The line's devices (VerificarPerifericos, after the line is read).
    virtual void ConfiguraDispositivos(TThreadLeitura &t) = 0;
    // Waits for the next box and returns its reading (FRetorno's form,
    // leitura_caixa.h); empty when there is none or the thread is asked to
    // end. May set vERRO.
    virtual QString AguardaLeitura(TThreadLeitura &t) = 0;
    // A cycle begins (reader thread, before AguardaLeitura): what the
    // line's devices deliver from here on belongs to its box.
    virtual void InicioCiclo(TThreadLeitura &) {}
    // The status field (and the line's signals) while waiting, and when a
    // box is being processed: by default "ERP Disponível - Aguardando..."
    // and "Lendo Peso...".
    virtual void Aguardando(TThreadLeitura &t);
    virtual void Sincronizar(TThreadLeitura &t);
    // What the line hears of a registered box, and of a rejected one
    // (vERRO holds the rejection).
    virtual void RespondeRegistro(TThreadLeitura &t);
    virtual void RespondeRejeicao(TThreadLeitura &t);
    // The operator stops the station: true when the supplier took care of
    // everything (the thread's devices are then not closed here).
    virtual bool Desconecta(TThreadLeitura &t);

    // The reading kept for a cycle the database interrupted while its
    // device was read (what the controller sent, when the supplier keeps
    // it).
    virtual QString LeituraAposQueda(TThreadLeitura &t);
    // The reading must give the piece count.
    virtual bool exigePecas() const { return false; }
    // The last reading is kept to tell a repeated one (FStringAnterior).
    virtual bool guardaLeituraAnterior() const { return false; }
    // The box's order is checked for its produced quantity.
    virtual bool verificaQuantidadeProduzida() const { return true; }
};

// The supplier of a line by its FORNECEDOR_ESTEIRA_AUTOMAT; a text the
// station does not know (or empty) is the station's own reader and scale.
std::unique_ptr<TEsteira> CriaEsteira(const QString &fornecedor);

// One per file (esteira_<supplier>.cpp).
std::unique_ptr<TEsteira> CriaEsteiraAplipack();
std::unique_ptr<TEsteira> CriaEsteiraTorfresma();
std::unique_ptr<TEsteira> CriaEsteiraAsuan();
std::unique_ptr<TEsteira> CriaEsteiraEstacao();

}  // namespace kaldo::production
