// The Aplipack line: the station is the client of the line's controller
// (HOST_AUTOMATIZACAO, PORT_AUTOMATIZACAO); each reply of the controller is
// one box, identified by its pre-label's alphanumeric key (docs/devices.md).
#include "production/esteira.h"

#include "production/thread_leitura.h"

#include <QLineEdit>

namespace kaldo::production {

namespace {

class TEsteiraAplipack final : public TEsteira {
public:
    QString nome() const override { return kEsteiraAplipack; }
    void ConfiguraDispositivos(TThreadLeitura &t) override { t.ConfiguraClienteAplipack(); }
    QString AguardaLeitura(TThreadLeitura &t) override { return t.LeituraAplipack(); }
    void Aguardando(TThreadLeitura &t) override
    {
        if (t.FEdit)
            t.FEdit->setText(kStatusAguardandoAplipack);
    }
    void Sincronizar(TThreadLeitura &t) override
    {
        if (t.FEdit)
            t.FEdit->setText(kStatusExecutandoAplipack);
    }
    // The controller's reply was taken before the database failed: the
    // cycle that runs again has it.
    QString LeituraAposQueda(TThreadLeitura &t) override { return t.janela().caixasPostais().vControleValor.read(); }
};

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraAplipack() { return std::make_unique<TEsteiraAplipack>(); }

}  // namespace kaldo::production
