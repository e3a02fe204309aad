/*
 * Supplies the day, weight, piece and tare arithmetic used by the box rules, plus the warning text
 * for an underweight box. The functions keep no state. Arredonda3 underlies the default limits,
 * the printed tare and the net weight in AvaliaPeso, so changing its rounding shifts all of them
 * together.
 */
#include "production/regras_producao.h"

#include "db/formats.h"
#include "stats/compliance.h"

#include <cmath>

namespace kaldo::production {

namespace {
// A millionth of a gram: more than the binary error of a weight of a few
// tonnes, far less than anything a scale reads.
constexpr double kFolgaGramas = 1e-6;
}  // namespace

db::TDateTime DiaProducao(db::TDateTime servidor, const QString &horaInicioDia, const QString &horaTransacao)
{
    // Comparing text works only because zero-padded HH24:MI sorts in time order. With a start of
    // 05:00, a reading at 02:00 belongs to the previous day, and floor drops the time.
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
    // The slack pushes away from zero on either side, so a half gram that arrives as
    // 1000.4999999999 still rounds to 1001.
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
    // For a tare of 5.05, trolley 5, no hanger, bag 0.05 and box 0.8, the steps give 0.05, 0.05, 0
    // and finally 0.8.
    double t = Arredonda3(Arredonda3(p_tara) - Arredonda3(p_pesoCarretilha));
    t = Arredonda3(t - Arredonda3(p_pesoGancheira));
    t = Arredonda3(t - Arredonda3(peso_embalagem_agregado));
    return t + Arredonda3(taraAgregada);
}

QString AvisoPesoPadraoAbaixoT2(const QString &codigoProduto, const QString &numeroCaixa, double pesoPadrao,
                                double pesoPesado)
{
    const auto limites = stats::limitsFor(pesoPadrao);
    if (!limites || !limites->belowT2(stats::grams(pesoPesado)))
        return {};
    // To the gram, or to the tenth of a gram where a limit has one.
    const auto kg = [](double v) {
        // The tolerance keeps binary noise from counting as a tenth of a gram: 19.85 prints as
        // 19,850 and 19.8505 as 19,8505.
        const bool decimoGrama = std::fabs(v * 1000 - std::round(v * 1000)) > 1e-6;
        return QString::number(v, 'f', decimoGrama ? 4 : 3).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    return QStringLiteral("%1: caixa %2, produto %3, pesada %4 kg, T2 = Qn - 2 TNE = %5 kg (Qn %6 kg, TNE %7 kg); "
                          "registrada com o peso padrão, o lote não atende à regra 3")
        .arg(kAvisoAbaixoT2, numeroCaixa, codigoProduto, kg(pesoPesado), kg(limites->t2Kg()), kg(limites->nominalKg()),
             kg(limites->tneKg()));
}

}  // namespace kaldo::production
