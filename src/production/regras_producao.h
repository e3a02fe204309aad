// The arithmetic of the production rules, apart from the database: the
// production day, the weight limits a product gets when it names none, the
// rounding of weights to the gram and the tare printed on a box label.
// The reader thread's rules (resolucao_ordem.cpp, tara_limites_datas.cpp,
// controle_pecas.cpp) feed them from their queries.
#pragma once

#include "db/variant.h"

#include <QString>

namespace kaldo::production {

// The process type of a reprocessing line.
inline const QString kOperacaoReprocesso = QStringLiteral("RE");

// Orders considered by a resolution are staged under this key of
// KALDO.CLAUSULA_IN, read back by Q_OrdemProducao.
inline constexpr int32_t kChaveOrdensProducao = 9;

// A product without weight limits of its own accepts net weights from 70 %
// to 170 % of its standard gross weight.
inline constexpr double kFatorPesoMinimo = 0.7;
inline constexpr double kFatorPesoMaximo = 1.7;

// The production day of a moment of the server clock. The plant's day
// starts at horaInicioDia ("HH24:MI", empty: at midnight); a reading whose
// server time horaTransacao ("HH24:MI") is earlier belongs to the day
// before. The result is a day without time of day.
db::TDateTime DiaProducao(db::TDateTime servidor, const QString &horaInicioDia, const QString &horaTransacao);

// The product's limit when it names one (> 0), else its standard gross
// weight times the factor, to the gram.
double LimitePeso(double limiteProduto, double pesoBruto, double fator);

// A weight in kilograms to the gram (3 decimals); half a gram rounds away
// from zero. Sums and differences of weights stored to the gram come back
// to the value the database and the label hold.
double Arredonda3(double kg);

// The piece count of a reading (FPecas, "03"); a reading without one
// counts none. A count that is no number throws EConvertError.
double PecasDaLeitura(const QString &FPecas);

// The tare printed on the label: the tare deducted from the box less the
// trolley, the hanger and the plastic bag, plus the box weight of a
// packaging with a plastic bag. Each input and each partial result is
// taken to the gram; the last sum is not.
double TaraImpressa(double p_tara, double p_pesoCarretilha, double p_pesoGancheira, double peso_embalagem_agregado,
                    double taraAgregada);

// A box of a product sold at its standard weight (the nominal quantity Qn
// it is registered at) whose weighed net weight lies below T2 = Qn − 2·TNE
// (docs/statistics.md): no box of a batch may, so the operator and the
// quality manager are told at once. Empty when the box is not below T2, or
// the rules do not apply to its Qn (below 5 g). Weights in kg.
QString AvisoPesoPadraoAbaixoT2(const QString &codigoProduto, const QString &numeroCaixa, double pesoPadrao,
                                double pesoPesado);
inline const QString kAvisoAbaixoT2 = QStringLiteral("ATENÇÃO! Caixa abaixo de T2");

}  // namespace kaldo::production
