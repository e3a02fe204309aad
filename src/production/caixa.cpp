#include "production/caixa.h"

#include "db/formats.h"
#include "devices/texto.h"
#include "production/leitura_caixa.h"

namespace kaldo::production {

namespace {

const QString kChaveZerada = QStringLiteral("0000000000");

TRejeicao rejeicao(int16_t codigo) { return TRejeicao{codigo, {}}; }

// Positions 1-9: the product code without its leading zeros. A code of
// other characters is a garbled reading, refused like one without a code.
void leCodigoProduto(const TLeituraCaixa &leitura, TCaixa &caixa)
{
    const QString campo = leitura.codigoProduto.trimmed();
    double codigo = 0;
    if (!campo.isEmpty() && SomenteDigitos(campo) && db::tryStrToFloat(campo, codigo))
        caixa.codigoProduto = db::floatToStr(codigo);
    else
        caixa.ilegivel = caixa.ilegivel || !campo.isEmpty();
    if (caixa.codigoProduto.isEmpty() || caixa.codigoProduto == QLatin1String("0"))
        caixa.rejeicaoIdentificacao = rejeicao(1);
}

// Positions 10-19: the pre-label key, kept as text.
void leNumeroCaixa(const TLeituraCaixa &leitura, TCaixa &caixa)
{
    caixa.numeroCaixa = leitura.numeroCaixa;
    const QString chave = caixa.numeroCaixa.trimmed();
    const bool ilegivel = !chave.isEmpty() && !SomenteDigitos(chave);
    caixa.ilegivel = caixa.ilegivel || ilegivel;
    if (!caixa.rejeicaoIdentificacao && (caixa.numeroCaixa.isEmpty() || caixa.numeroCaixa == kChaveZerada || ilegivel))
        caixa.rejeicaoIdentificacao = rejeicao(1);
}

// Positions 20, 21 and 26-: temperature, line type and the weight. A
// weight that is no number is a weight not read.
void lePeso(const TLeituraCaixa &leitura, TCaixa &caixa)
{
    caixa.temperatura = leitura.temperatura;
    caixa.tipoLinha = leitura.tipoLinha;
    caixa.pesoTexto = leitura.peso;
    double gramas = 0;
    if (!db::tryStrToFloat(caixa.pesoTexto.trimmed(), gramas)) {
        caixa.ilegivel = true;
        caixa.pesoBruto = 0;
        caixa.rejeicaoPesagem = rejeicao(2);
        return;
    }
    caixa.pesoBruto = gramas / 1000;
    if (caixa.pesoBruto <= 0)
        caixa.rejeicaoPesagem = rejeicao(2);
}

// Positions 23-24: the piece count. Only a line that must give one refuses
// a box without; a count that is no number is a count not read, on every
// line.
void lePecas(const TLeituraCaixa &leitura, bool exigePecas, TCaixa &caixa)
{
    caixa.pecas = leitura.pecas;
    const bool semPecas = caixa.pecas.isEmpty() || caixa.pecas == QLatin1String("00");
    double n = 0;
    const bool ilegivel = !caixa.pecas.trimmed().isEmpty() && !db::tryStrToFloat(caixa.pecas.trimmed(), n);
    caixa.ilegivel = caixa.ilegivel || ilegivel;
    if (!caixa.rejeicaoPesagem && ((exigePecas && semPecas) || ilegivel))
        caixa.rejeicaoPesagem = rejeicao(10);
}

}  // namespace

bool SomenteDigitos(const QString &texto)
{
    if (texto.isEmpty())
        return false;
    for (QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

double TCaixa::preEtiqueta() const
{
    return devices::TextoParaNumero(numeroCaixa, 0);
}

TCaixa LeCaixa(const QString &leitura, bool exigePecas)
{
    const TLeituraCaixa campos = TLeituraCaixa::Le(leitura);
    TCaixa caixa;
    leCodigoProduto(campos, caixa);
    leNumeroCaixa(campos, caixa);
    lePeso(campos, caixa);
    lePecas(campos, exigePecas, caixa);
    return caixa;
}

}  // namespace kaldo::production
