// Tare, weight and piece limits, and the dates of a box. The scale weighs
// product, box and, for hanging products, trolley and hanger; the thread
// turns that into the net weight it registers and prints, checks it
// against the product's limits or puts the product's standard weight in
// its place, and works out the production, label, slaughter and validity
// dates. Reader thread.
#include "production/thread_leitura.h"

#include "db/formats.h"
#include "db/query.h"
#include "production/campos_query.h"
#include "production/error_codes.h"
#include "production/regras_producao.h"
#include "session/db_utils.h"

namespace kaldo::production {

namespace {

using db::TQuery;
using db::Variant;

const QString kClassificacaoCarcaca = QStringLiteral("CCO");   // hangs on a trolley (and a hanger)

}  // namespace

void TThreadLeitura::CalculaTara()
{
    p_pesoCarretilha = 0;
    p_pesoGancheira = 0;
    peso_embalagem_externa = 0;
    tara_embalagem = 0;
    taraAgregada = 0;
    peso_embalagem_agregado = 0;
    p_tara = 0;
    Q_Tara->close();
    if (!Q_DetalhesProduto->active())
        return;

    // The packaging function counts a wrapper per piece: a reading without
    // a piece count counts none, so that a box's tare never comes from the
    // box before it.
    Q_Tara->paramByName(QStringLiteral("P_QTD_PC")).setAsFloat(PecasDaLeitura(FPecas));
    Q_Tara->paramByName(QStringLiteral("CODIGO_PRODUTO")).setValue(lerCampo(Q_DetalhesProduto, QStringLiteral("CODIGO_PRODUTO")));
    const Variant item = lerCampo(Q_OrdemProducao, QStringLiteral("ID_ITEM_TABELA_PCP"));
    Q_Tara->paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
        .setValue(item.isNull() ? Variant::null() : Variant::fromDouble(item.toDouble()));
    Q_Tara->open();

    vUtilizaEmbalagemPlastica = lerReal(Q_Tara, QStringLiteral("UTILIZA_EMBALAGEM_PLASTICA"));
    peso_embalagem_externa = lerReal(Q_Tara, QStringLiteral("PESO_EMBALAGEM"));
    tara_embalagem = lerReal(Q_Tara, QStringLiteral("TARA_EMBALAGEM"));

    // A box with a plastic bag is printed with the box in its gross weight:
    // only the bag is deducted on top of the product.
    double descontoPlastico = 0;
    if (vUtilizaEmbalagemPlastica == 1) {
        peso_embalagem_agregado = lerReal(Q_Tara, QStringLiteral("PESO_EMBALAGEM_PLASTICA"));
        taraAgregada = peso_embalagem_externa;
        descontoPlastico = peso_embalagem_externa - peso_embalagem_agregado;
    }
    const double taraProgramada = lerReal(Q_Tara, QStringLiteral("TARA_EMBALAGEM_PRG"));
    p_tara = (taraProgramada > 0 ? taraProgramada : lerReal(Q_Tara, QStringLiteral("TARA_TOTAL"))) - descontoPlastico;

    // Hanging products: the trolley, and the hanger when the product uses
    // one, each the product's own tare when it has one, else the company's.
    if (lerTexto(Q_DetalhesProduto, QStringLiteral("TIPO_CLASSIFICACAO")) == kClassificacaoCarcaca) {
        const TLinhaCopiada &parametros = parametros_;
        const double carretilhaProduto = lerReal(Q_DetalhesProduto, QStringLiteral("TARA_CARRETILHA"));
        p_pesoCarretilha = carretilhaProduto > 0 ? carretilhaProduto : lerReal(parametros, QStringLiteral("TARA_CARRETILHA"));
        if (lerReal(Q_DetalhesProduto, QStringLiteral("UTILIZA_GANCHEIRA")) == 1) {
            const double gancheiraProduto = lerReal(Q_DetalhesProduto, QStringLiteral("TARA_GANCHEIRA"));
            p_pesoGancheira = gancheiraProduto > 0 ? gancheiraProduto : lerReal(parametros, QStringLiteral("TARA_GANCHEIRA"));
        }
    }
    p_tara = p_tara + p_pesoCarretilha + p_pesoGancheira;
}

void TThreadLeitura::CalculaDatas()
{
    const TLinhaCopiada &parametros = parametros_;
    tipo_movimento = lerReal(parametros, QStringLiteral("PRODUCAO"));

    const db::TDateTime servidor = session::DataServidor();
    const db::TDateTime dia = DiaProducao(servidor, lerTexto(parametros, QStringLiteral("HORA_INICIO_DIA")),
                                          lerTexto(parametros, QStringLiteral("HORA_TRANSACAO")));
    // The order item may fix the production date of its boxes.
    const Variant producaoItem = lerCampo(Q_DetalhesProduto, QStringLiteral("DATA_PRODUCAO"));
    data_producao = producaoItem.isNull() ? Variant::fromDate(dia) : Variant::fromDate(producaoItem.toDateTime());

    const Variant abate = lerCampo(Q_DetalhesProduto, QStringLiteral("DATA_ABATE"));
    data_abate = abate.isNull() ? Variant::fromDate(servidor) : Variant::fromDate(abate.toDateTime());

    const Variant etiqueta = lerCampo(Q_DetalhesProduto, QStringLiteral("DATA_ETIQUETA"));
    if (!etiqueta.isNull())
        data_impressa = Variant::fromDate(etiqueta.toDateTime());
    else if (!producaoItem.isNull())
        data_impressa = Variant::fromDate(producaoItem.toDateTime());
    else
        data_impressa = Variant::fromDate(dia);

    p_data = data_producao.toDateTime();
}

Variant TThreadLeitura::DataValidade()
{
    const Variant dias = lerCampo(Q_DetalhesProduto, QStringLiteral("DIAS_VALIDADE"));
    if (Operacao == kOperacaoReprocesso || Origem == QLatin1String("T"))
        return dias.isNull() ? Variant::null() : Variant::fromDate(p_data + dias.toDouble());

    // The database counts it from the label date or the slaughter date.
    const Variant calculada = lerCampo(Q_DetalhesProduto, QStringLiteral("DATA_VALIDADE"));
    if (!calculada.isNull())
        return Variant::fromDate(calculada.toDateTime());
    if (!dias.isNull() && dias.toDouble() > 0)
        return Variant::fromDate(p_data + dias.toDouble());

    const Variant diasProduto =
        session::BuscaValorCampo(QStringLiteral("KALDO_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                 QStringLiteral("CODIGO_PRODUTO"), lerCampo(Q_DetalhesProduto, QStringLiteral("CODIGO_PRODUTO")));
    if (diasProduto.isNull())
        return Variant::null();
    return Variant::fromDate(p_data + diasProduto.toDouble());
}

void TThreadLeitura::VerificaLimitesPecas()
{
    if (!vERRO.isEmpty())
        return;
    const double n = PecasDaLeitura(FPecas);
    if (n < peca_minima)
        vERRO = ERROR_0011;
    else if (n > peca_maxima)
        vERRO = ERROR_0012;
}

void TThreadLeitura::VerificaPeso()
{
    if (!vERRO.isEmpty())
        return;
    // Net weight, to the gram: the value registered and printed.
    Peso_Gravar = Arredonda3(Peso_Gravar - p_tara);

    if (lerReal(Q_DetalhesProduto, QStringLiteral("PERMITE_PESO_PADRAO")) == 1
        && lerTexto(Q_DetalhesProduto, QStringLiteral("TIPO_PESO_PADRAO")) == QLatin1String("V")) {
        // Sold at its standard weight: a box within the band around it is
        // registered and printed at the standard weight, the weighed value
        // kept beside it.
        const double pesoPadrao = lerReal(Q_DetalhesProduto, QStringLiteral("PESO_LIQUIDO"));
        vPesoPadraoReal = Peso_Gravar;
        pesopadraoMinimo = Arredonda3(pesoPadrao - lerReal(Q_DetalhesProduto, QStringLiteral("VARIACAO_PESO_PADRAO_MINIMO")));
        pesopadraoMaximo = Arredonda3(pesoPadrao + lerReal(Q_DetalhesProduto, QStringLiteral("VARIACAO_PESO_PADRAO_MAXIMO")));
        if (Peso_Gravar < pesopadraoMinimo || Peso_Gravar > pesopadraoMaximo)
            vERRO = ERROR_0015;
        else
            Peso_Gravar = pesoPadrao;
        return;
    }
    if (Peso_Gravar < peso_minimo)
        vERRO = ERROR_0008;
    else if (Peso_Gravar > peso_maximo)
        vERRO = ERROR_0009;
}

double TThreadLeitura::TaraImpressa() const
{
    return production::TaraImpressa(p_tara, p_pesoCarretilha, p_pesoGancheira, peso_embalagem_agregado, taraAgregada);
}

}  // namespace kaldo::production
