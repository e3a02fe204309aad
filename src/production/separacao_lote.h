// The arithmetic of lot separation and sample collection, apart from the
// database: when a lot is closed, when a box is a sample, and the text of a
// box refused because another order of the destination is unfinished. The
// reader thread's step (separacao_lote.cpp) feeds them from its queries.
//
// Weights are kilograms held in doubles; the plant database holds them as
// decimals. The comparisons here are made on the values taken to the
// millionth, so that 880.5 + 19.5 equals 900 as it does in the database.
#pragma once

#include "production/error_codes.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kaldo::production {

// Nearest whole number, a half going to the even neighbour (2.5 -> 2,
// 3.5 -> 4), as the sampling of a lot rounds its weights.
double ArredondaPar(double valor);

// a = b, a > b and a >= b on weights taken to the millionth.
bool PesoIgual(double a, double b);
bool PesoMaior(double a, double b);
bool PesoMaiorOuIgual(double a, double b);

// The current lot is closed and the box opens a new one when the lot is
// past its limit with this box and all its samples have been chosen, or
// when it has been idle longer than its idle time (days).
struct TSituacaoLote {
    double totalPesoLiquido = 0;   // net weight of the lot's boxes of the day
    double pesoBox = 0;            // the box's net weight
    double pesoLimiteLote = 0;
    double qtdAmostras = 0;        // samples already chosen in the lot
    double totalAmostras = 0;      // samples the lot must yield
    double diasParado = 0;         // server time minus the newest box's creation
    double tempoParadaLote = 0;
};
bool FechaLoteAtual(const TSituacaoLote &s);

// The sample settings of a destination (KALDO_PEC.DESTINO_ABATE).
struct TColetaDestino {
    int32_t primeiraCaixa = 0;    // COLETA_PRIMEIRA_CAIXA_LOTE
    int32_t ultimaCaixa = 0;      // COLETA_ULTIMA_CAIXA_LOTE
    int32_t aleatoria = 0;        // COLETA_ALEATORIA_CAIXA_LOTE
    int32_t qtdeEspalhadas = 0;   // QTDE_CAIXA_COLETA_LOTE
};

// The lot as the box finds it.
struct TLoteAmostra {
    double sequencia = 0;           // position of the box in the lot, from 1
    double pesoProduzido = 0;       // the lot's weight (a new lot already holds the box)
    double pesoLimite = 0;          // the lot's limit
    double mediaPesoLiquido = 0;    // mean net weight of the lot's boxes
    double quantidadeProduzir = 0;  // the order item's quantity to produce, kg
    double amostrasAutomaticas = 0; // samples the station already chose in the lot
};

enum class TEscolhaAmostra {
    Amostra,        // the box is a sample
    NaoAmostra,     // the box is not a sample
    ColetaFaltando  // only first/last box collection, and this box is neither
};

// Whether the box is a sample. Spread samples fall on the first box whose
// lot weight reaches k times the lot's limit divided by the number of
// samples after the first. Throws kaldo::Exception naming the settings
// when spread sampling is asked for with no sample to spread over.
TEscolhaAmostra EscolheAmostra(const TColetaDestino &coleta, const TLoteAmostra &lote);

// The weight from which the next spread sample falls.
double PassoAmostraEspalhada(const TColetaDestino &coleta, double pesoLimite, double amostrasAutomaticas);

// The rejection of a box while another order of the destination still
// has weight to produce: the order and the weight it lacks ("#,##0.00").
TRejeicao RejeicaoOrdemInacabada(const QString &idTabelaPcp, double restante);
QString TextoOrdemInacabada(const QString &idTabelaPcp, double restante);

// An active order of the box's destination on the line and day
// (Q_BuscaOPAtiva).
struct TOrdemDestino {
    double id = 0;
    QString idTexto;           // ID_TABELA_PCP as the plant writes it
    double restante = 0;       // RESTANTE: weight still to produce
    double pesoLiquido = 0;    // PESO_LIQUIDO: weight the order asks for
};

// A destination whose lot is the whole order (CONTROLE_LOTE_POR_OP).
struct TLotePorOrdem {
    double ordem = 0;              // the box's order
    double pesoCaixa = 0;          // the box's net weight
    double mediaPeso = 0;          // mean net weight of the order's boxes of the day
    double idLoteAtual = 0;        // 0: the order has no lot yet
    double totalPesoLiquido = 0;   // net weight of the order's boxes of the day
    double quantidadeProduzir = 0;
};
// ERROR_0021 when the box passes its order's weight, by the lot or by what
// the order still has to produce; ERROR_0022 while another order of the
// destination lacks more than a box (the last such order is named).
// `ordensAtivas` is asked only when the lot's own weight lets the box in.
std::optional<TRejeicao> VerificaOrdensDoDestino(const TLotePorOrdem &lote,
                                                 const std::function<std::vector<TOrdemDestino>()> &ordensAtivas);

// ERROR_0020 for a box chosen as a sample, ERROR_0018 for one refused
// while only the first or last box is collected.
std::optional<TRejeicao> RejeicaoDaAmostra(TEscolhaAmostra escolha);

}  // namespace kaldo::production
