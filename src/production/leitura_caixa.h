// The reading of one box as every line supplier hands it to the cycle
// (TThreadLeitura::FRetorno), taken apart in one place. Positions count
// from 1, as the line's documents count them:
//
//   1-9    product code            10-19  pre-label key (the box's label)
//   20     temperature             21     line type
//   23-24  pieces                  26-    weight in grams, up to a 'g'
//
// The parser only cuts: what a field must hold (digits, a number, a key
// other than zeros) is the cycle's steps' to judge, each with its
// rejection (ciclo_caixa.cpp).
#pragma once

#include <QString>

namespace kaldo::production {

struct TLeituraCaixa {
    QString codigoProduto;
    QString numeroCaixa;
    QString temperatura;
    QString tipoLinha;
    QString pecas;
    QString peso;   // the weight's text before its 'g'

    static TLeituraCaixa Le(const QString &leitura);
};

// The pre-label key of a reading (positions 10-19), as the station's own
// reader needs it before the rest of the box is known.
QString ChavePreEtiqueta(const QString &leitura);

}  // namespace kaldo::production
