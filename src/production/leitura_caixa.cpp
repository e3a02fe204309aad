#include "production/leitura_caixa.h"

#include "devices/texto.h"

namespace kaldo::production {

namespace {

struct TCampo {
    int inicio, tamanho;
};

constexpr TCampo kCodigoProduto{1, 9};
constexpr TCampo kNumeroCaixa{10, 10};
constexpr TCampo kTemperatura{20, 1};
constexpr TCampo kTipoLinha{21, 1};
constexpr TCampo kPecas{23, 2};
constexpr int kInicioPeso = 26;

QString campo(const QString &leitura, TCampo c) { return devices::Copia(leitura, c.inicio, c.tamanho); }

}  // namespace

TLeituraCaixa TLeituraCaixa::Le(const QString &leitura)
{
    TLeituraCaixa l;
    l.codigoProduto = campo(leitura, kCodigoProduto);
    l.numeroCaixa = campo(leitura, kNumeroCaixa);
    l.temperatura = campo(leitura, kTemperatura);
    l.tipoLinha = campo(leitura, kTipoLinha);
    l.pecas = campo(leitura, kPecas);
    l.peso = devices::SemPrimeiro(devices::Copia(leitura, kInicioPeso, int(leitura.size())), QLatin1Char('g'));
    return l;
}

QString ChavePreEtiqueta(const QString &leitura) { return campo(leitura, kNumeroCaixa); }

}  // namespace kaldo::production
