#include "production/regras_producao.h"

#include "db/formats.h"

#include <cmath>

namespace kaldo::production {

namespace {
// A millionth of a gram: more than the binary error of a weight of a few
// tonnes, far less than anything a scale reads.
constexpr double kFolgaGramas = 1e-6;
}  // namespace

db::TDateTime DiaProducao(db::TDateTime servidor, const QString &horaInicioDia, const QString &horaTransacao)
{
    if (!horaInicioDia.isEmpty() && horaTransacao < horaInicioDia)
        return std::floor(servidor - 1);
    return std::floor(servidor);
}

double LimitePeso(double limiteProduto, double pesoBruto, double fator)
{
    return limiteProduto > 0 ? limiteProduto : Arredonda3(pesoBruto * fator);
}

double Arredonda3(double kg)
{
    const double gramas = kg * 1000.0;
    return std::round(gramas + (gramas < 0 ? -kFolgaGramas : kFolgaGramas)) / 1000.0;
}

double PecasDaLeitura(const QString &FPecas)
{
    const QString t = FPecas.trimmed();
    return t.isEmpty() ? 0.0 : db::strToFloat(t);
}

double TaraImpressa(double p_tara, double p_pesoCarretilha, double p_pesoGancheira, double peso_embalagem_agregado,
                    double taraAgregada)
{
    double t = Arredonda3(Arredonda3(p_tara) - Arredonda3(p_pesoCarretilha));
    t = Arredonda3(t - Arredonda3(p_pesoGancheira));
    t = Arredonda3(t - Arredonda3(peso_embalagem_agregado));
    return t + Arredonda3(taraAgregada);
}

}  // namespace kaldo::production
