// The Asuan line: the station reads and writes the controller's tags over
// OPC (troca_asuan.cpp, docs/opc.md): the ready flag (channel 98), the box
// flag (99) and the reading's channels; the thread is restarted by the
// window's timer.
#include "production/esteira.h"

#include "production/ciclo_interno.h"
#include "production/thread_leitura.h"

#include <QTimer>

namespace kaldo::production {

namespace {

constexpr int kCanaisLeituraAsuan = 31;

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
        t.QtdeTagLeitura = kCanaisLeituraAsuan;
        t.PreparaOpc();
    }
    void ConfiguraDispositivos(TThreadLeitura &) override {}
    QString AguardaLeitura(TThreadLeitura &t) override { return t.LeituraAsuan(); }
    void Aguardando(TThreadLeitura &t) override
    {
        t.EscreveItemOPC(t.TagWrite, 98, QStringLiteral("1"));
        MostraStatus(t, kStatusAguardandoAsuan);
        t.Monitoragem(QStringLiteral("DSR: ") + t.TagWrite + QStringLiteral(" = 1"));
    }
    void Sincronizar(TThreadLeitura &t) override
    {
        t.EscreveItemOPC(t.TagWrite, 98, QStringLiteral("0"));
        MostraStatus(t, kStatusProcessandoAsuan);
        t.Monitoragem(QStringLiteral("DSR: ") + t.TagWrite + QStringLiteral(" = 0"));
        // The box flag goes down (the plant's log line names TagRead).
        t.EscreveItemOPC(t.TagIdent, 99, QStringLiteral("0"));
        t.Monitoragem(QStringLiteral("DTR: ") + t.TagRead + QStringLiteral(" = 0"));
    }
    // The station stops: its ready flag goes down, then the connection.
    bool Desconecta(TThreadLeitura &t) override
    {
        t.EscreveItemOPC(t.TagWrite, 98, QStringLiteral("0"));
        t.DesconectaOpc();
        return true;
    }
    bool exigePecas() const override { return true; }
    bool guardaLeituraAnterior() const override { return true; }
    bool verificaQuantidadeProduzida() const override { return false; }
};

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraAsuan() { return std::make_unique<TEsteiraAsuan>(); }

}  // namespace kaldo::production
