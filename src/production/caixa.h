// One box as the cycle knows it from its reading: the fields the line's
// reading gives, each judged as its position asks (digits, a number, a key
// other than zeros), and the rejections the reading alone already decides.
// Made once per cycle by LeCaixa from the reading (leitura_caixa.h cuts
// it); the rules (regras_caixa.h) and the cycle's steps take it from there.
// A value: no database, no thread.
#pragma once

#include "production/error_codes.h"

#include <QString>
#include <optional>

namespace kaldo::production {

struct TCaixa {
    // Identification (positions 1-19).
    QString codigoProduto;   // FCodigoProduto: the product code without its leading zeros;
                             // empty when the field is empty or no number
    QString numeroCaixa;     // FNumeroCaixa: the pre-label key, as read
    // Weighing (positions 20-).
    QString temperatura;
    QString tipoLinha;
    QString pecas;           // FPecas: the piece count as read ("03"; empty: none)
    QString pesoTexto;       // the weight in grams as read, before its 'g'
    double pesoBruto = 0;    // the weight in kilograms; 0 when it is no number

    // A field holds what its position cannot (letters in the code, the
    // key, the weight or the pieces): a garbled reading, refused as it is.
    bool ilegivel = false;
    // What the reading alone refuses, by the step of the cycle that says
    // it: the identification (ERROR_0001) before the pre-label is looked
    // up, the weighing (ERROR_0002, then ERROR_0010) after.
    std::optional<TRejeicao> rejeicaoIdentificacao;
    std::optional<TRejeicao> rejeicaoPesagem;

    // The pre-label key as a number (0 when it is none).
    double preEtiqueta() const;
};

// The box of a reading. `exigePecas`: the line's reading must give the
// piece count (an Asuan line); without one the box is refused with
// ERROR_0010.
TCaixa LeCaixa(const QString &leitura, bool exigePecas);

// Only decimal digits, and at least one.
bool SomenteDigitos(const QString &texto);

}  // namespace kaldo::production
