// A line without a controller of its own: the station's label reader gives
// the box's pre-label and the workstation's scale its weight
// (docs/devices.md).
#include "production/esteira.h"

#include "production/thread_leitura.h"

#include <QLineEdit>

namespace kaldo::production {

namespace {

class TEsteiraEstacao final : public TEsteira {
public:
    QString nome() const override { return {}; }
    void ConfiguraDispositivos(TThreadLeitura &t) override { t.ConfiguraLeitorEBalanca(); }
    QString AguardaLeitura(TThreadLeitura &t) override { return t.LeituraEstacao(); }
    void Aguardando(TThreadLeitura &t) override
    {
        if (t.FEdit)
            t.FEdit->setText(kStatusAguardando);
    }
    void Sincronizar(TThreadLeitura &t) override
    {
        if (t.FEdit)
            t.FEdit->setText(kStatusLendoPeso);
    }
};

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraEstacao() { return std::make_unique<TEsteiraEstacao>(); }

}  // namespace kaldo::production
