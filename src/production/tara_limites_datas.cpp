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
#include "production/regras_caixa.h"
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
    Q_Tara->close();
    TDadosTara dados;
    if (Q_DetalhesProduto->active()) {
        // The packaging function counts a wrapper per piece: a reading
        // without a piece count counts none, so that a box's tare never
        // comes from the box before it.
        Q_Tara->paramByName(QStringLiteral("P_QTD_PC")).setAsFloat(PecasDaLeitura(FPecas));
        Q_Tara->paramByName(QStringLiteral("CODIGO_PRODUTO")).setValue(lerCampo(Q_DetalhesProduto, QStringLiteral("CODIGO_PRODUTO")));
        const Variant item = lerCampo(Q_OrdemProducao, QStringLiteral("ID_ITEM_TABELA_PCP"));
        Q_Tara->paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
            .setValue(item.isNull() ? Variant::null() : Variant::fromDouble(item.toDouble()));
        Q_Tara->open();
        dados = dadosTara();
    }
    const TTaraCaixa t = production::CalculaTara(dados);
    p_tara = t.tara;
    p_pesoCarretilha = t.carretilha;
    p_pesoGancheira = t.gancheira;
    peso_embalagem_externa = t.embalagemExterna;
    tara_embalagem = t.taraEmbalagem;
    peso_embalagem_agregado = t.embalagemAgregado;
    taraAgregada = t.taraAgregada;
    if (Q_DetalhesProduto->active())
        vUtilizaEmbalagemPlastica = t.utilizaEmbalagemPlastica;
}

// The tare's context: the open Q_Tara, the product's details and the
// company's parameters.
TDadosTara TThreadLeitura::dadosTara() const
{
    TDadosTara d;
    d.utilizaEmbalagemPlastica = lerReal(Q_Tara, QStringLiteral("UTILIZA_EMBALAGEM_PLASTICA"));
    d.pesoEmbalagem = lerReal(Q_Tara, QStringLiteral("PESO_EMBALAGEM"));
    d.taraEmbalagem = lerReal(Q_Tara, QStringLiteral("TARA_EMBALAGEM"));
    d.pesoEmbalagemPlastica = lerReal(Q_Tara, QStringLiteral("PESO_EMBALAGEM_PLASTICA"));
    d.taraProgramada = lerReal(Q_Tara, QStringLiteral("TARA_EMBALAGEM_PRG"));
    d.taraTotal = lerReal(Q_Tara, QStringLiteral("TARA_TOTAL"));
    d.carcaca = lerTexto(Q_DetalhesProduto, QStringLiteral("TIPO_CLASSIFICACAO")) == kClassificacaoCarcaca;
    if (d.carcaca) {
        d.carretilhaProduto = lerReal(Q_DetalhesProduto, QStringLiteral("TARA_CARRETILHA"));
        d.carretilhaEmpresa = lerReal(parametros_, QStringLiteral("TARA_CARRETILHA"));
        d.utilizaGancheira = lerReal(Q_DetalhesProduto, QStringLiteral("UTILIZA_GANCHEIRA")) == 1;
        if (d.utilizaGancheira) {
            d.gancheiraProduto = lerReal(Q_DetalhesProduto, QStringLiteral("TARA_GANCHEIRA"));
            d.gancheiraEmpresa = lerReal(parametros_, QStringLiteral("TARA_GANCHEIRA"));
        }
    }
    return d;
}

void TThreadLeitura::CalculaDatas()
{
    const TLinhaCopiada &parametros = parametros_;
    tipo_movimento = lerReal(parametros, QStringLiteral("PRODUCAO"));

    TDadosDatas dados;
    dados.servidor = session::DataServidor();
    dados.horaInicioDia = lerTexto(parametros, QStringLiteral("HORA_INICIO_DIA"));
    dados.horaTransacao = lerTexto(parametros, QStringLiteral("HORA_TRANSACAO"));
    dados.producaoItem = lerCampo(Q_DetalhesProduto, QStringLiteral("DATA_PRODUCAO"));
    dados.abateItem = lerCampo(Q_DetalhesProduto, QStringLiteral("DATA_ABATE"));
    dados.etiquetaItem = lerCampo(Q_DetalhesProduto, QStringLiteral("DATA_ETIQUETA"));
    const TDatasCaixa datas = production::CalculaDatas(dados);
    data_producao = datas.producao;
    data_abate = datas.abate;
    data_impressa = datas.impressa;
    p_data = datas.p_data;
}

Variant TThreadLeitura::DataValidade()
{
    TDadosValidade dados;
    dados.producao = p_data;
    dados.contaDaProducao = Operacao == kOperacaoReprocesso || Origem == QLatin1String("T");
    dados.diasItem = lerCampo(Q_DetalhesProduto, QStringLiteral("DIAS_VALIDADE"));
    dados.validadeCalculada = lerCampo(Q_DetalhesProduto, QStringLiteral("DATA_VALIDADE"));
    dados.diasProduto = [this] {
        return session::BuscaValorCampo(QStringLiteral("KALDO_VEN.PRODUTO"), QStringLiteral("DIAS_VALIDADE"),
                                        QStringLiteral("CODIGO_PRODUTO"), lerCampo(Q_DetalhesProduto, QStringLiteral("CODIGO_PRODUTO")));
    };
    return production::DataValidade(dados);
}

void TThreadLeitura::VerificaLimitesPecas()
{
    if (!vERRO.isEmpty())
        return;
    if (const std::optional<TRejeicao> r = production::VerificaLimitesPecas(PecasDaLeitura(FPecas), {peca_minima, peca_maxima}))
        rejeita(*r);
}

void TThreadLeitura::VerificaPeso()
{
    if (!vERRO.isEmpty())
        return;
    TRegraPeso regra;
    regra.tara = p_tara;
    regra.pesoPadraoVariavel = lerReal(Q_DetalhesProduto, QStringLiteral("PERMITE_PESO_PADRAO")) == 1
                               && lerTexto(Q_DetalhesProduto, QStringLiteral("TIPO_PESO_PADRAO")) == QLatin1String("V");
    if (regra.pesoPadraoVariavel) {
        regra.pesoPadrao = lerReal(Q_DetalhesProduto, QStringLiteral("PESO_LIQUIDO"));
        regra.variacaoMinima = lerReal(Q_DetalhesProduto, QStringLiteral("VARIACAO_PESO_PADRAO_MINIMO"));
        regra.variacaoMaxima = lerReal(Q_DetalhesProduto, QStringLiteral("VARIACAO_PESO_PADRAO_MAXIMO"));
    }
    regra.pesoMinimo = peso_minimo;
    regra.pesoMaximo = peso_maximo;

    // Net weight, to the gram: the value registered and printed; a box of
    // a standard-weight product within its band at the standard weight,
    // the weighed value kept beside it.
    const TPesagemCaixa pesagem = AvaliaPeso(Peso_Gravar, regra);
    Peso_Gravar = pesagem.registrado;
    if (regra.pesoPadraoVariavel) {
        vPesoPadraoReal = pesagem.liquido;
        pesopadraoMinimo = pesagem.padraoMinimo;
        pesopadraoMaximo = pesagem.padraoMaximo;
    }
    if (pesagem.rejeicao)
        rejeita(*pesagem.rejeicao);
}

double TThreadLeitura::TaraImpressa() const
{
    return production::TaraImpressa(p_tara, p_pesoCarretilha, p_pesoGancheira, peso_embalagem_agregado, taraAgregada);
}

}  // namespace kaldo::production
