// Order and product resolution of a box: which production order and order
// item the box belongs to, the product's details that drive the checks and
// the label, the label layout, and the closing of an item whose quantity
// has been produced. Reader thread.
#include "production/thread_leitura.h"

#include "db/database.h"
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

// Situation, produced quantity and process of an order item.
const QString kSqlSituacaoItem = QStringLiteral(
    "SELECT I.SITUACAO, I.QUANTIDADE_PRODUZIDA, I.ID_PROCESSO\n"
    "  FROM KALDO_PCP.ITEM_TABELA_PCP I\n"
    "  JOIN KALDO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO\n"
    " WHERE I.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP");

// Piece control of the domestic destination (an item without sales order)
// and of a sales order's destination.
const QString kSqlControlePecaMercadoInterno = QStringLiteral(
    "SELECT D.UTILIZA_CONTROLE_PECA\n"
    "  FROM KALDO_PEC.DESTINO_ABATE D\n"
    " WHERE D.MERCADO_INTERNO = 1\n"
    "   AND D.TIPO_DESTINO = 'D'\n"
    " ORDER BY D.ID_DESTINO_ABATE");
const QString kSqlControlePecaOrdemVenda = QStringLiteral(
    "SELECT D.UTILIZA_CONTROLE_PECA\n"
    "  FROM KALDO_PEC.DESTINO_ABATE D\n"
    "  JOIN KALDO_VEN.ORDEM_VENDA OV ON OV.ID_DESTINO_ABATE = D.ID_DESTINO_ABATE\n"
    " WHERE OV.ID_ORDEM_VENDA = :ID_ORDEM_VENDA");

// What an order item is to produce, and what its boxes (entry rows of
// production) add up to: their net weight, or their number for an item
// counted in units (U).
const QString kSqlQuantidadeProduzir = QStringLiteral(
    "SELECT NVL(I.QUANTIDADE_PRODUZIR, 0) QUANTIDADE_PRODUZIR\n"
    "  FROM KALDO_PCP.ITEM_TABELA_PCP I\n"
    " WHERE I.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP");
const QString kSqlPesoProduzido = QStringLiteral(
    "SELECT NVL(SUM(LE.PESO), 0) QUANTIDADE_PRODUZIDA\n"
    "  FROM KALDO_PCP.LOTE_ENTRADA LE\n"
    "  JOIN KALDO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = LE.SEQUENCIAL_PRODUTO\n"
    " WHERE LE.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP\n"
    "   AND P.CODIGO_PRODUTO = :CODIGO_PRODUTO\n"
    "   AND LE.PRODUCAO = 1");
const QString kSqlCaixasProduzidas = QStringLiteral(
    "SELECT COUNT(*) QUANTIDADE_PRODUZIDA\n"
    "  FROM KALDO_PCP.LOTE_ENTRADA LE\n"
    "  JOIN KALDO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = LE.SEQUENCIAL_PRODUTO\n"
    " WHERE LE.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP\n"
    "   AND P.CODIGO_PRODUTO = :CODIGO_PRODUTO\n"
    "   AND LE.PRODUCAO = 1");
const QString kSqlConcluiItem = QStringLiteral(
    "UPDATE KALDO_PCP.ITEM_TABELA_PCP\n"
    "   SET SITUACAO = 'C'\n"
    " WHERE ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP\n"
    "   AND SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO");


}  // namespace

void TThreadLeitura::BuscaOrdemProducao(const QString &codigo)
{
    // A reprocessing line keeps the order of its previous resolution.
    if (Operacao == kOperacaoReprocesso)
        return;

    // The company's parameters, read again for the server's time of day.
    const TLinhaCopiada &empresa = parametrosJanela_.empresa;
    RelerParametrosEmpresa();
    const TLinhaCopiada &parametros = parametros_;

    const db::TDateTime dia = DiaProducao(session::DataServidor(), lerTexto(parametros, QStringLiteral("HORA_INICIO_DIA")),
                                          lerTexto(parametros, QStringLiteral("HORA_TRANSACAO")));
    const Variant processo = comoNumero(lerCampo(parametrosJanela_.processo, QStringLiteral("ID_PROCESSO")));
    const Variant idProcesso = processo.isNull() ? Variant::fromDouble(0) : processo;

    // The company's default order and the orders programmed for the day.
    TQuery &candidatas = *Q_OrdemProducaoDefault;
    candidatas.close();
    candidatas.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(comoNumero(lerCampo(empresa, QStringLiteral("CODIGO_EMPRESA"))));
    candidatas.paramByName(QStringLiteral("CODIGO_PRODUTO"))
        .setAsString(FCodigoProduto.isEmpty() || codigo.isEmpty() ? QStringLiteral("0") : codigo);
    candidatas.paramByName(QStringLiteral("DATA")).setAsDateTime(dia);
    candidatas.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(vLinhaProducao);
    candidatas.paramByName(QStringLiteral("ID_PROCESSO")).setValue(idProcesso);
    candidatas.open();

    const auto estagia = [](TQuery &q) {
        session::LimpaClausulaIn(kChaveOrdensProducao);
        for (q.first(); !q.eof(); q.next()) {
            const Variant ordem = q.fieldByName(QStringLiteral("ID_TABELA_PCP")).asVariant();
            if (!ordem.isNull())
                session::InsereClausulaIn(kChaveOrdensProducao, Variant::fromDouble(db::strToFloat(ordem.toString())));
        }
        q.first();
    };

    // The staged list and the order query read from it are one
    // transaction: one commit for the resolution rather than one for each
    // statement of the staging (on SQLite each is a sync of the file), and
    // no other connection to a SQLite plant replaces the list under key 9
    // between its staging and its reading. Only the staging table is
    // written here; a failure leaves the list the previous box staged.
    db::TDatabase *base = db::TDatabase::findByName(Q_Aux->databaseName());
    if (base == nullptr)
        throw kaldo::Exception(QStringLiteral("Conexão \"%1\" do ciclo não encontrada.").arg(Q_Aux->databaseName()));
    db::TTransacao transacao(*base);

    candidatas.first();
    const bool linhaPorPrioridade = lerTexto(Q_LinhaProducao, QStringLiteral("TIPO_PROCESSO")) == QLatin1String("I");
    if (!candidatas.eof() && !candidatas.fieldByName(QStringLiteral("ID_TABELA_PCP")).isNull() && !linhaPorPrioridade) {
        generica = candidatas.fieldByName(QStringLiteral("GENERICA")).asFloat();
        estagia(candidatas);
    } else {
        // Every active order of the line for the product, by priority.
        TQuery &prioridade = *Q_Prioridade_OP;
        prioridade.close();
        prioridade.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(vLinhaProducao);
        prioridade.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(FCodigoProduto);
        prioridade.paramByName(QStringLiteral("ID_PROCESSO")).setValue(idProcesso);
        prioridade.open();
        if (!prioridade.eof() && !prioridade.fieldByName(QStringLiteral("ID_TABELA_PCP")).isNull())
            generica = prioridade.fieldByName(QStringLiteral("GENERICA")).asFloat();
        else
            BuscaPrioridadeOP();
        estagia(prioridade);
    }

    TQuery &ordem = *Q_OrdemProducao;
    ordem.close();
    ordem.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(FCodigoProduto);
    ordem.open();
    transacao.Commit();
}

void TThreadLeitura::BuscaPrioridadeOP()
{
    const QString codigo = FCodigoProduto.trimmed();
    const Variant processo = comoNumero(lerCampo(parametrosJanela_.processo, QStringLiteral("ID_PROCESSO")));
    TQuery &prioridade = *Q_Prioridade_OP;
    prioridade.close();
    prioridade.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(vLinhaProducao);
    prioridade.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(codigo);
    prioridade.paramByName(QStringLiteral("ID_PROCESSO")).setValue(processo.isNull() ? Variant::fromDouble(0) : processo);
    prioridade.open();
    if (prioridade.eof() || prioridade.fieldByName(QStringLiteral("ID_TABELA_PCP")).isNull())
        return;

    generica = prioridade.fieldByName(QStringLiteral("GENERICA")).asFloat();
    TQuery &detalhes = *Q_DetalhesProduto;
    detalhes.close();
    // The order of the current row of Q_OrdemProducao; before any order
    // query has run the parameter keeps its value.
    if (Q_OrdemProducao->active() && Q_OrdemProducao->hasField(QStringLiteral("ID_TABELA_PCP")))
        detalhes.paramByName(QStringLiteral("ORDEM_PRODUCAO"))
            .setValue(comoNumero(Q_OrdemProducao->fieldByName(QStringLiteral("ID_TABELA_PCP")).asVariant()));
    detalhes.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP"))
        .setValue(comoNumero(prioridade.fieldByName(QStringLiteral("ID_ITEM_TABELA_PCP")).asVariant()));
    detalhes.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(codigo);
    detalhes.paramByName(QStringLiteral("ORIGEM")).setAsString(Origem);
    detalhes.open();
}

namespace {

// The plant as the order resolution asks it, through this thread's order
// and details queries.
class TPlantaOrdem final : public TConsultaOrdem {
public:
    explicit TPlantaOrdem(TThreadLeitura &t) : t_(t) {}

    std::optional<TOrdemEscolhida> ordemDoProduto(const QString &codigo) override
    {
        t_.BuscaOrdemProducao(codigo);
        // The priority search may have opened the details for its item:
        // they are opened again for the order chosen.
        t_.Q_DetalhesProduto->close();
        TQuery &ordem = *t_.Q_OrdemProducao;
        if (ordem.active())
            ordem.first();
        if (lerReal(&ordem, QStringLiteral("ID_TABELA_PCP")) == 0) {
            t_.Q_DetalhesProduto->paramByName(QStringLiteral("ORDEM_PRODUCAO")).setAsFloat(0);
            return std::nullopt;
        }
        return TOrdemEscolhida{ordem.fieldByName(QStringLiteral("ID_TABELA_PCP")).asVariant(),
                               ordem.fieldByName(QStringLiteral("ID_ITEM_TABELA_PCP")).asVariant()};
    }
    std::optional<double> abreDetalhes(const TOrdemEscolhida &escolhida, const QString &codigo) override
    {
        TQuery &detalhes = *t_.Q_DetalhesProduto;
        detalhes.close();
        detalhes.paramByName(QStringLiteral("ORDEM_PRODUCAO")).setValue(comoNumero(escolhida.ordem));
        detalhes.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setValue(comoNumero(escolhida.item));
        detalhes.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(codigo);
        detalhes.paramByName(QStringLiteral("ORIGEM")).setAsString(t_.Origem);
        detalhes.open();
        if (detalhes.isEmpty())
            return std::nullopt;
        return double(detalhes.fieldByName(QStringLiteral("ID_ITEM_TABELA_PCP")).asInteger());
    }
    TSituacaoItem situacaoItem(double idItem) override
    {
        TQuery item(t_.Q_DetalhesProduto->databaseName());
        item.setSQL(kSqlSituacaoItem);
        item.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setAsInteger(int32_t(idItem));
        item.open();
        return TSituacaoItem{lerTexto(&item, QStringLiteral("SITUACAO")) == QLatin1String("C"),
                             lerReal(&item, QStringLiteral("ID_PROCESSO"))};
    }

private:
    TThreadLeitura &t_;
};

}  // namespace

void TThreadLeitura::BuscaProduto(const QString &codigo)
{
    falhaControlePC_.clear();
    if (codigo.isEmpty() || codigo == QLatin1String("0"))
        return;

    TPlantaOrdem planta(*this);
    const TResolucaoOrdem resolucao = ResolveOrdem(codigo, planta);
    // A rejection found before the resolution stands whatever it finds.
    if (resolucao.rejeicao)
        rejeita(*resolucao.rejeicao);
    if (!resolucao.ordem)
        return;
    numero_op = resolucao.ordem->ordem.toString();
    // The item was concluded since the order was chosen.
    if (resolucao.detalhes && resolucao.rejeicao)
        return;

    TQuery &detalhes = *Q_DetalhesProduto;
    vIdProcesso = resolucao.idProcesso;
    idioma_padrao = lerReal(&detalhes, QStringLiteral("ID_IDIOMA"));
    FSequencialProduto = lerTexto(&detalhes, QStringLiteral("SEQUENCIAL_PRODUTO"));
    // The product is not made under this origin: its limits, dates and tare
    // are unknown, so the box is not registered with the previous box's
    // values.
    if (!resolucao.detalhes)
        return;

    // The lot parameter of the item. An item without one keeps the values
    // of the last item that had one.
    if (Operacao != kOperacaoReprocesso && v_origem != QLatin1String("T")
        && !detalhes.fieldByName(QStringLiteral("ID_PARAMETRO_LOTE")).isNull()) {
        parametro_lote = detalhes.fieldByName(QStringLiteral("ID_PARAMETRO_LOTE")).asFloat();
        operacao_lote = lerTexto(&detalhes, QStringLiteral("OPERACAO_LOTE"));
        numero_lote = lerTexto(&detalhes, QStringLiteral("NUMERO_LOTE"));
    }

    const double pesoBruto = lerReal(&detalhes, QStringLiteral("PESO_BRUTO"));
    peso_maximo = LimitePeso(lerReal(&detalhes, QStringLiteral("LIMITE_MAXIMO_PESO")), pesoBruto, kFatorPesoMaximo);
    peso_minimo = LimitePeso(lerReal(&detalhes, QStringLiteral("LIMITE_MINIMO_PESO")), pesoBruto, kFatorPesoMinimo);
    peca_minima = lerReal(&detalhes, QStringLiteral("QTD_MINIMA_PECAS"));
    peca_maxima = lerReal(&detalhes, QStringLiteral("QTD_MAXIMA_PECAS"));

    CalculaDatas();
    data_Validade = DataValidade();
    sexo = lerTexto(&detalhes, QStringLiteral("SEXO"));

    CalculaTara();

    // Piece control of the raw material, for production orders whose
    // destination asks for it. When its query fails the control is not
    // known: the piece-control step refuses the box (never passes it
    // unchecked).
    utilizaControlePC = false;
    if (lerTexto(&detalhes, QStringLiteral("OPERACAO")) == QLatin1String("P")) {
        try {
            TQuery destino(detalhes.databaseName());
            const Variant ordemVenda = lerCampo(&detalhes, QStringLiteral("ID_ORDEM_VENDA"));
            if (ordemVenda.isNull()) {
                destino.setSQL(kSqlControlePecaMercadoInterno);
            } else {
                destino.setSQL(kSqlControlePecaOrdemVenda);
                destino.paramByName(QStringLiteral("ID_ORDEM_VENDA")).setValue(comoNumero(ordemVenda));
            }
            destino.open();
            if (!destino.isEmpty())
                utilizaControlePC = destino.fieldByName(QStringLiteral("UTILIZA_CONTROLE_PECA")).asInteger() == 1
                                    && lerReal(Q_LinhaProducao, QStringLiteral("DESATIVAR_CONTROLE_PC_PRODUZ")) == 0;
        } catch (const std::exception &e) {
            // The database away is waited for by the cycle: the box is not
            // decided without what it could not read.
            if (db::isDatabaseUnavailable(e))
                throw;
            falhaControlePC_ = QStringLiteral("Controle de peças do destino não lido: ") + QString::fromUtf8(e.what());
            Monitoragem(falhaControlePC_);
        }
    }
}

double TThreadLeitura::BuscaLayout()
{
    Q_Layout_Ordem->close();
    Q_Layout->close();
    const bool detalhesAbertos = Q_DetalhesProduto->active();

    if (Operacao != kOperacaoReprocesso) {
        const bool reprocesso =
            lerReal(parametros_, QStringLiteral("INFORMAR_LAYOUT_REPROCESSO")) == 1 && Operacao == QLatin1String("RP");
        Q_Layout_Ordem->paramByName(QStringLiteral("LAYOUT_REPROCESSO"))
            .setAsString(reprocesso ? QStringLiteral("S") : QStringLiteral("N"));
        Q_Layout_Ordem->paramByName(QStringLiteral("CODIGO_PRODUTO"))
            .setValue(detalhesAbertos ? lerCampo(Q_DetalhesProduto, QStringLiteral("CODIGO_PRODUTO")) : Variant::null());
        Q_Layout_Ordem->paramByName(QStringLiteral("ID_TABELA_PCP"))
            .setValue(detalhesAbertos ? comoNumero(lerCampo(Q_DetalhesProduto, QStringLiteral("ID_TABELA_PCP"))) : Variant::null());
        Q_Layout_Ordem->open();
    }
    if (temLinha(Q_Layout_Ordem))
        return lerReal(Q_Layout_Ordem, QStringLiteral("ID_LAYOUT_EXP"));

    Q_Layout->paramByName(QStringLiteral("CODIGO_PRODUTO")).setValue(lerCampo(Q_DetalhesProduto, QStringLiteral("CODIGO_PRODUTO")));
    Q_Layout->open();
    if (lerReal(Q_Layout, QStringLiteral("ATIVO")) == 0)
        return 0;
    return lerReal(Q_Layout, QStringLiteral("ID_LAYOUT_EXP"));
}

void TThreadLeitura::VerificaQuantidadeProduzida()
{
    if (!temLinha(Q_DetalhesProduto))
        return;
    const Variant item = comoNumero(lerCampo(Q_DetalhesProduto, QStringLiteral("ID_ITEM_TABELA_PCP")));
    if (item.isNull())
        return;
    const QString database = Q_DetalhesProduto->databaseName();

    TQuery produzir(database);
    produzir.setSQL(kSqlQuantidadeProduzir);
    produzir.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setValue(item);
    produzir.open();
    const double quantidadeProduzir = lerReal(&produzir, QStringLiteral("QUANTIDADE_PRODUZIR"));

    TQuery produzida(database);
    produzida.setSQL(lerTexto(Q_DetalhesProduto, QStringLiteral("TIPO_UNIDADE_MEDIDA")) == QLatin1String("U")
                         ? kSqlCaixasProduzidas
                         : kSqlPesoProduzido);
    produzida.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setValue(item);
    produzida.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(FCodigoProduto);
    produzida.open();
    if (quantidadeProduzir > lerReal(&produzida, QStringLiteral("QUANTIDADE_PRODUZIDA")))
        return;

    TQuery conclui(database);
    conclui.setSQL(kSqlConcluiItem);
    conclui.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setValue(item);
    conclui.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO"))
        .setValue(comoNumero(lerCampo(Q_DetalhesProduto, QStringLiteral("SEQUENCIAL_PRODUTO"))));
    conclui.execSQL();
}

}  // namespace kaldo::production
