// The Asuan line: the station reads and writes the controller's tags over
// OPC through its exchange (troca_asuan.h, docs/opc.md): the ready flag
// (channel 98), the box flag (99) and the reading's channels; the thread
// is restarted by the window's timer.
#include "production/esteira.h"

#include "production/ciclo_interno.h"
#include "production/thread_leitura.h"
#include "production/troca_asuan.h"

#include <QTimer>

namespace kaldo::production {

namespace {

class TEsteiraAsuan final : public TEsteira {
public:
    QString nome() const override { return kEsteiraAsuan; }
    // No ports or sockets: the controller is reached over OPC.
    void Prepara(TThreadLeitura &t) override
    {
        if (QTimer *timer = t.janela().TimerThread()) {
            timer->stop();
            timer->setInterval(IntervaloReinicioThreadMs());
        }
        troca_ = std::make_unique<TTrocaAsuan>(t);
        troca_->PreparaOpc(TTrocaAsuan::kCanaisLeituraAsuan);
    }
    void ConfiguraDispositivos(TThreadLeitura &) override {}
    QString AguardaLeitura(TThreadLeitura &) override { return troca_ ? troca_->LeituraAsuan() : QString(); }
    void Aguardando(TThreadLeitura &t) override
    {
        if (troca_)
            troca_->EscreveItemOPC(troca_->TagWrite, 98, QStringLiteral("1"));
        t.MostraStatus(kStatusAguardandoAsuan);
        t.Monitoragem(QStringLiteral("DSR: ") + tag(&TTrocaAsuan::TagWrite) + QStringLiteral(" = 1"));
    }
    void Sincronizar(TThreadLeitura &t) override
    {
        if (troca_)
            troca_->EscreveItemOPC(troca_->TagWrite, 98, QStringLiteral("0"));
        t.MostraStatus(kStatusProcessandoAsuan);
        t.Monitoragem(QStringLiteral("DSR: ") + tag(&TTrocaAsuan::TagWrite) + QStringLiteral(" = 0"));
        // The box flag goes down (the plant's log line names TagRead).
        if (troca_)
            troca_->EscreveItemOPC(troca_->TagIdent, 99, QStringLiteral("0"));
        t.Monitoragem(QStringLiteral("DTR: ") + tag(&TTrocaAsuan::TagRead) + QStringLiteral(" = 0"));
    }
    // The station stops: its ready flag goes down, then the connection.
    bool Desconecta(TThreadLeitura &) override
    {
        if (troca_) {
            troca_->EscreveItemOPC(troca_->TagWrite, 98, QStringLiteral("0"));
            troca_->DesconectaOpc();
        }
        return true;
    }
    bool exigePecas() const override { return true; }
    bool guardaLeituraAnterior() const override { return true; }
    bool verificaQuantidadeProduzida() const override { return false; }

    TTrocaAsuan *troca() { return troca_.get(); }

private:
    QString tag(QString TTrocaAsuan::*campo) const { return troca_ ? (*troca_).*campo : QString(); }

    // Made by Prepara; ends with the thread (a connection still open is
    // torn down then).
    std::unique_ptr<TTrocaAsuan> troca_;
};

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraAsuan() { return std::make_unique<TEsteiraAsuan>(); }

TTrocaAsuan *TrocaAsuan(TEsteira &esteira)
{
    auto *asuan = dynamic_cast<TEsteiraAsuan *>(&esteira);
    return asuan ? asuan->troca() : nullptr;
}

}  // namespace kaldo::production
