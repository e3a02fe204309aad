/*
 * Decides whether one box may be registered and works out its weight, tare and dates. Lookups go
 * through the two query interfaces or callbacks passed in, so nothing is kept between calls. A
 * refusal comes back as a numbered TRejeicao, alone or beside the values already worked out.
 * Values pass from step to step through the caller: the tare of CalculaTara is what AvaliaPeso
 * deducts, and p_data of CalculaDatas is the day DataValidade counts from.
 */
#include "production/regras_caixa.h"

#include "production/regras_producao.h"

namespace kaldo::production {

using db::Variant;

std::optional<TRejeicao> VerificaCaixaUtilizada(double preEtiqueta, TConsultaPreEtiqueta &planta)
{
    if (planta.preEtiquetaUtilizada(preEtiqueta))
        return TRejeicao{5, {}};
    return std::nullopt;
}

TValidacaoPreEtiqueta ValidaPreEtiqueta(double id, const std::optional<TPreEtiquetaLinha> &lida,
                                        TConsultaPreEtiqueta &planta)
{
    TValidacaoPreEtiqueta v;
    if (lida && lida->id == id) {
        v.preEtiqueta = lida;
        v.linhaAberta = true;
    } else {
        v.preEtiqueta = planta.preEtiqueta(id);
        if (!v.preEtiqueta) {
            v.rejeicao = TRejeicao{4, {}};
            return v;
        }
        v.linhaAberta = planta.abreLinha(v.preEtiqueta->linha);
    }
    // These two checks are deliberately not an else-if: the later assignment overwrites the
    // earlier, so a closed line with a pending sample yields 18. Swapping them would report 14.
    if (!v.linhaAberta)
        v.rejeicao = TRejeicao{14, {}};
    if (v.preEtiqueta->amostraPendente)
        v.rejeicao = TRejeicao{18, {}};
    return v;
}

TResolucaoOrdem ResolveOrdem(const QString &codigo, TConsultaOrdem &planta)
{
    TResolucaoOrdem r;
    r.ordem = planta.ordemDoProduto(codigo);
    if (!r.ordem) {
        r.rejeicao = TRejeicao{6, {}};
        return r;
    }
    // Both failures give code 6, but here r.ordem is already set while detalhes stays false.
    // BuscaProduto relies on that difference to record the order number even when the details are
    // missing.
    const std::optional<double> item = planta.abreDetalhes(*r.ordem, codigo);
    if (!item) {
        r.rejeicao = TRejeicao{6, {}};
        return r;
    }
    r.detalhes = true;
    const TSituacaoItem situacao = planta.situacaoItem(*item);
    if (situacao.concluido) {
        r.rejeicao = TRejeicao{16, {}};
        return r;
    }
    r.idProcesso = situacao.idProcesso;
    return r;
}

std::optional<TRejeicao> VerificaControlePecas(double pecas, const TControlePecas &controle,
                                               const std::function<double()> &restante)
{
    // Must come before utiliza is tested: BuscaProduto leaves utiliza false when its query fails,
    // so the box would otherwise pass.
    if (!controle.falhaLeitura.isEmpty())
        return TRejeicao{17, {}};
    if (controle.utiliza && pecas > restante())
        return TRejeicao{17, {}};
    return std::nullopt;
}

std::optional<TRejeicao> VerificaLimitesPecas(double pecas, const TLimitesPecas &limites)
{
    if (pecas < limites.minima)
        return TRejeicao{11, {}};
    if (pecas > limites.maxima)
        return TRejeicao{12, {}};
    return std::nullopt;
}

TPesagemCaixa AvaliaPeso(double pesoBruto, const TRegraPeso &regra)
{
    TPesagemCaixa p;
    // Rounded before the comparisons so that binary error cannot refuse a box lying exactly on a
    // limit: 0.3 - 0.1 gives 0.19999999999999998, which becomes 0.2 and meets a minimum of 0.2.
    p.liquido = Arredonda3(pesoBruto - regra.tara);
    p.registrado = p.liquido;
    if (regra.pesoPadraoVariavel) {
        p.padraoMinimo = Arredonda3(regra.pesoPadrao - regra.variacaoMinima);
        p.padraoMaximo = Arredonda3(regra.pesoPadrao + regra.variacaoMaxima);
        // With a standard of 20 and variations of 0.2 and 0.3 the band is 19.8 to 20.3, ends
        // included. A net weight of 20.1 is registered as 20; 20.4 is refused and registrado stays
        // 20.4. The minimum and maximum weights are not consulted in this branch.
        if (p.liquido < p.padraoMinimo || p.liquido > p.padraoMaximo)
            p.rejeicao = TRejeicao{15, {}};
        else
            p.registrado = regra.pesoPadrao;
        return p;
    }
    if (p.liquido < regra.pesoMinimo)
        p.rejeicao = TRejeicao{8, {}};
    else if (p.liquido > regra.pesoMaximo)
        p.rejeicao = TRejeicao{9, {}};
    return p;
}

TTaraCaixa CalculaTara(const TDadosTara &d)
{
    TTaraCaixa t;
    t.utilizaEmbalagemPlastica = d.utilizaEmbalagemPlastica;
    t.embalagemExterna = d.pesoEmbalagem;
    t.taraEmbalagem = d.taraEmbalagem;
    // A box with a plastic bag is printed with the box in its gross weight:
    // only the bag is deducted on top of the product.
    double descontoPlastico = 0;
    if (d.utilizaEmbalagemPlastica == 1) {
        t.embalagemAgregado = d.pesoEmbalagemPlastica;
        t.taraAgregada = d.pesoEmbalagem;
        descontoPlastico = d.pesoEmbalagem - d.pesoEmbalagemPlastica;
    }
    // The plastic discount applies to whichever base tare is chosen. With a base and box of 0.8
    // and a bag of 0.05, the discount is 0.75 and 0.05 remains, the bag alone.
    t.tara = (d.taraProgramada > 0 ? d.taraProgramada : d.taraTotal) - descontoPlastico;
    if (d.carcaca) {
        t.carretilha = d.carretilhaProduto > 0 ? d.carretilhaProduto : d.carretilhaEmpresa;
        if (d.utilizaGancheira)
            t.gancheira = d.gancheiraProduto > 0 ? d.gancheiraProduto : d.gancheiraEmpresa;
    }
    // Trolley and hanger are still 0 unless carcaca set them, so they can be added
    // unconditionally. TaraImpressa later takes both out again.
    t.tara = t.tara + t.carretilha + t.gancheira;
    return t;
}

TDatasCaixa CalculaDatas(const TDadosDatas &d)
{
    TDatasCaixa datas;
    const db::TDateTime dia = DiaProducao(d.servidor, d.horaInicioDia, d.horaTransacao);
    // The order item may fix the production date of its boxes.
    datas.producao = d.producaoItem.isNull() ? Variant::fromDate(dia) : Variant::fromDate(d.producaoItem.toDateTime());
    datas.abate = d.abateItem.isNull() ? Variant::fromDate(d.servidor) : Variant::fromDate(d.abateItem.toDateTime());
    if (!d.etiquetaItem.isNull())
        datas.impressa = Variant::fromDate(d.etiquetaItem.toDateTime());
    else if (!d.producaoItem.isNull())
        datas.impressa = Variant::fromDate(d.producaoItem.toDateTime());
    else
        datas.impressa = Variant::fromDate(dia);
    // Taken from producao, not from dia, so a production date fixed by the order item also moves
    // the validity date.
    datas.p_data = datas.producao.toDateTime();
    return datas;
}

Variant DataValidade(const TDadosValidade &d)
{
    // This branch is final: without item days the result is Null, with no fallback to the product.
    // Zero days are accepted here and give the production date, whereas further down zero falls
    // through to the product's days.
    if (d.contaDaProducao)
        return d.diasItem.isNull() ? Variant::null() : Variant::fromDate(d.producao + d.diasItem.toDouble());
    // The database counts it from the label date or the slaughter date.
    if (!d.validadeCalculada.isNull())
        return Variant::fromDate(d.validadeCalculada.toDateTime());
    if (!d.diasItem.isNull() && d.diasItem.toDouble() > 0)
        return Variant::fromDate(d.producao + d.diasItem.toDouble());
    const Variant diasProduto = d.diasProduto ? d.diasProduto() : Variant::null();
    if (diasProduto.isNull())
        return Variant::null();
    return Variant::fromDate(d.producao + diasProduto.toDouble());
}

}  // namespace kaldo::production
