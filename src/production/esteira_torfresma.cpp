// The Torfresma line: the station listens on the line's port
// (PORT_AUTOMATIZACAO); the controller sends each box's reading and waits
// for the station's answer, "200: Transação OK" or "400: " and the
// rejection (docs/devices.md).
#include "production/esteira.h"

#include "production/thread_leitura.h"

#include <QLineEdit>

namespace kaldo::production {

namespace {

class TEsteiraTorfresma final : public TEsteira {
public:
    QString nome() const override { return kEsteiraTorfresma; }
    void ConfiguraDispositivos(TThreadLeitura &t) override { t.ConfiguraServidorTorfresma(); }
    QString AguardaLeitura(TThreadLeitura &t) override { return t.LeituraTorfresma(); }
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
    void RespondeRegistro(TThreadLeitura &t) override { t.RespondeTorfresma(QStringLiteral("200: Transação OK")); }
    void RespondeRejeicao(TThreadLeitura &t) override { t.RespondeTorfresma(QStringLiteral("400: ") + t.vERRO); }
};

}  // namespace

std::unique_ptr<TEsteira> CriaEsteiraTorfresma() { return std::make_unique<TEsteiraTorfresma>(); }

}  // namespace kaldo::production
