// One cycle of the reader thread: one box. The reading is taken apart by
// position, the pre-label and its line are checked, the order and product
// resolved, pieces and weight checked, lots applied, and the box numbered,
// registered and labelled; a rejection goes to ProcessoErro, which records
// it, prints the error label and answers the line. Reader thread.
//
// Layout of a reading (1-based): 1-9 product code, 10-19 pre-label, 20
// temperature, 21 line type, 23-24 pieces, 26.. weight in grams + "g".
#include "production/thread_leitura.h"

#include "db/formats.h"
#include "db/query.h"
#include "devices/texto.h"
#include "platform/log.h"
#include "production/campos_query.h"
#include "production/caixa.h"
#include "production/ciclo_interno.h"
#include "production/error_codes.h"
#include "production/regras_caixa.h"
#include "production/esteira.h"
#include "session/db_utils.h"

#include <QStringList>
#include <QThread>
#include <chrono>

namespace kaldo::production {

namespace {

const QString kSqlCaixaUtilizada = QStringLiteral(
    "select id_lote_entrada from kaldo_pcp.producao_automatica"
    " where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null");

const QString kSqlPreEtiquetaLinha = QStringLiteral(
    "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, l.codigo_empresa"
    "  from kaldo_pcp.pre_Etiqueta pe, kaldo_pcp.linha_producao l"
    " where l.id_linha_producao = pe.id_linha_producao"
    "   and pe.id_pre_etiqueta = :id_pre_etiqueta");

// A pre-label row marked as a sample that was not collected yet.
bool amostraNaoColetada(const db::TQuery &preEtiqueta)
{
    return lerTexto(&preEtiqueta, QStringLiteral("amostra")) == QLatin1String("S") &&
           lerCampo(&preEtiqueta, QStringLiteral("data_coleta_amostra")).isNull();
}

}  // namespace

void TThreadLeitura::GuardaPreEtiquetaLida(const db::TQuery &preEtiqueta)
{
    preEtiquetaLida_ = TPreEtiquetaLida{lerReal(&preEtiqueta, QStringLiteral("id_pre_etiqueta")),
                                        preEtiqueta.fieldByName(QStringLiteral("id_linha_producao")).asInteger(),
                                        amostraNaoColetada(preEtiqueta)};
}

void TThreadLeitura::rejeita(const QString &erro)
{
    if (vERRO.isEmpty())
        vERRO = erro;
}

void TThreadLeitura::rejeita(const TRejeicao &rejeicao)
{
    rejeita(rejeicao.texto());
}

void TThreadLeitura::ProcessaLeitura()
{
    Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + FRetorno);
    QueueSincronizar();
    if (esteira_->guardaLeituraAnterior())
        FStringAnterior = FRetorno;
    Monitoragem(QStringLiteral("Alimento String Anterior: ") + FStringAnterior);

    // The box as its reading gives it; each step below takes its part.
    const TCaixa caixa = LeCaixa(FRetorno, esteira_->exigePecas());
    LeIdentificacao(caixa);
    VerificaCaixaUtilizada();
    if (!ValidaPreEtiqueta())
        return;
    LePesagem(caixa);
    // A garbled reading names no box to resolve: it is refused as it is.
    if (caixa.ilegivel)
        return;
    DefineOrigem();
    DefineAlmoxarifado();
    CarregaConfiguracaoCiclo();

    Monitoragem(QStringLiteral("Inicio procedure BuscaProduto - CodigoProduto: ") + FCodigoProduto);
    BuscaProduto(FCodigoProduto);
    Monitoragem(QStringLiteral("Fim procedure BuscaProduto - CodigoProduto: ") + FCodigoProduto);
    if (codigo_almoxarifado <= 0)
        codigo_almoxarifado = lerReal(Q_OrdemProducao, QStringLiteral("CODIGO_ALMOXARIFADO"));

    VerificaLimitesPecas();
    VerificaPeso();
    VerificaControlePecas();
    RegistraCaixa();
}

// Steps 5 and 6: the product code without its leading zeros and the
// pre-label key; a code or a key that is missing, zeros or garbled refuses
// the box (ERROR_0001).
void TThreadLeitura::LeIdentificacao(const TCaixa &caixa)
{
    FCodigoProduto = caixa.codigoProduto;
    FNumeroCaixa = caixa.numeroCaixa;
    if (caixa.rejeicaoIdentificacao)
        rejeita(*caixa.rejeicaoIdentificacao);
}

double TThreadLeitura::numeroPreEtiqueta() const
{
    return devices::TextoParaNumero(FNumeroCaixa, 0);
}

namespace {

// The plant as the pre-label checks ask it, through this thread's
// auxiliary query and its Q_LinhaProducao.
class TPlantaPreEtiqueta final : public TConsultaPreEtiqueta {
public:
    explicit TPlantaPreEtiqueta(TThreadLeitura &t) : t_(t) {}

    bool preEtiquetaUtilizada(double id) override
    {
        db::TQuery &aux = *t_.Q_Aux;
        aux.close();
        aux.setSQL(kSqlCaixaUtilizada);
        aux.paramByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(id);
        aux.open();
        return !aux.isEmpty();
    }
    std::optional<TPreEtiquetaLinha> preEtiqueta(double id) override
    {
        db::TQuery &aux = *t_.Q_Aux;
        aux.close();
        aux.setSQL(kSqlPreEtiquetaLinha);
        aux.paramByName(QStringLiteral("id_pre_etiqueta")).setAsFloat(id);
        aux.open();
        if (aux.isEmpty())
            return std::nullopt;
        return TPreEtiquetaLinha{id, aux.fieldByName(QStringLiteral("id_linha_producao")).asInteger(),
                                 lerReal(&aux, QStringLiteral("codigo_empresa")), amostraNaoColetada(aux)};
    }
    bool abreLinha(int32_t linha) override
    {
        t_.vLinhaProducao = linha;
        return t_.abreLinhaProducao();
    }

private:
    TThreadLeitura &t_;
};

}  // namespace

// Step 7: a pre-label that already became a registered box.
void TThreadLeitura::VerificaCaixaUtilizada()
{
    if (!vERRO.isEmpty())
        return;
    TPlantaPreEtiqueta planta(*this);
    if (const std::optional<TRejeicao> r = production::VerificaCaixaUtilizada(numeroPreEtiqueta(), planta))
        rejeita(*r);
}

// Step 8: the pre-label, its line and its sample. False when the pre-label
// does not exist: the cycle goes straight to its end.
bool TThreadLeitura::ValidaPreEtiqueta()
{
    if (!vERRO.isEmpty())
        return true;
    Monitoragem(QStringLiteral("Valida se existe a pré etiqueta e adiquire a linha de produção"));
    Monitoragem(QStringLiteral("FNumeroCaixa: ") + FNumeroCaixa);
    const double id = FNumeroCaixa.isEmpty() ? 0.0 : numeroPreEtiqueta();
    // The device read of this cycle (the station's reader, Aplipack) found
    // a pre-label and opened its line: when it is this one, neither is
    // read again.
    std::optional<TPreEtiquetaLinha> lida;
    if (preEtiquetaLida_ && preEtiquetaLida_->linha == vLinhaProducao && Q_LinhaProducao->active() &&
        !Q_LinhaProducao->isEmpty())
        lida = TPreEtiquetaLinha{preEtiquetaLida_->id, preEtiquetaLida_->linha,
                                 lerReal(Q_LinhaProducao, QStringLiteral("codigo_empresa")), preEtiquetaLida_->amostraPendente};
    TPlantaPreEtiqueta planta(*this);
    const TValidacaoPreEtiqueta v = production::ValidaPreEtiqueta(id, lida, planta);
    if (!v.preEtiqueta) {
        rejeita(*v.rejeicao);
        return false;
    }
    vLinhaProducao = v.preEtiqueta->linha;
    vEmpresa = v.preEtiqueta->empresa;
    Monitoragem(QStringLiteral("vLinhaProducao: ") + QString::number(vLinhaProducao));
    Monitoragem(QStringLiteral("vEmpresa: ") + db::floatToStr(vEmpresa));
    if (v.linhaAberta)
        vImprimiEtiquetaErro = Q_LinhaProducao->fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger();
    if (v.rejeicao)
        rejeita(*v.rejeicao);
    return true;
}

// Steps 9 and 10: the weight in kilograms and the piece count; a weight
// not read refuses the box (ERROR_0002), then a count a line must give and
// did not, or that is no number (ERROR_0010).
void TThreadLeitura::LePesagem(const TCaixa &caixa)
{
    Peso_Gravar = caixa.pesoBruto;
    FPecas = caixa.pecas;
    if (caixa.rejeicaoPesagem)
        rejeita(*caixa.rejeicaoPesagem);
}

// Step 11: the line's process type and the origin of the box.
void TThreadLeitura::DefineOrigem()
{
    Operacao = lerTexto(Q_LinhaProducao, QStringLiteral("TIPO_PROCESSO"));
    v_origem = Operacao;
    if (v_origem == QLatin1String("D"))
        Origem = QStringLiteral("P");
    else if (QStringList{QStringLiteral("E"), QStringLiteral("M"), QStringLiteral("I"), QStringLiteral("T")}.contains(v_origem))
        Origem = v_origem;
}

// Step 12: the warehouse of the box: the selected process's, else the
// line's. The order's warehouse, the last fallback, is read once the box's
// own order is known (after BuscaProduto), not the previous box's.
void TThreadLeitura::DefineAlmoxarifado()
{
    codigo_almoxarifado = lerReal(parametrosJanela_.processo, QStringLiteral("CODIGO_ALMOXARIFADO"));
    if (codigo_almoxarifado > 0)
        return;
    const db::Variant linha = lerCampo(Q_LinhaProducao, QStringLiteral("codigo_almoxarifado_producao"));
    codigo_almoxarifado = linha.isNull() ? 0 : linha.toDouble();
}

// Step 13.
void TThreadLeitura::CarregaConfiguracaoCiclo()
{
    producao = false;
    reprocessa = false;
    reimpressao = false;
    if (utiliza_rendimento.isNull()) {
        const db::Variant v = session::ValorConfiguracao(QStringLiteral("utiliza_rendimento"));
        utiliza_rendimento = v.isNull() ? db::Variant::fromInteger(0) : v;
    }
}

// --- Rejection ------------------------------------------------------------------

void TThreadLeitura::ProcessoErro()
{
    Monitoragem(QStringLiteral("Processo de ERRO"));
    // The rejection itself, for whoever follows the log without the grid.
    Monitoragem(QStringLiteral("Rejeição: ") + vERRO);
    const db::Variant id =
        db::Variant::fromDouble(ProximoValor(*Q_Aux, kSqlProximaProducaoAutomatica, QStringLiteral("id_producao_automatica")));
    Monitoragem(QStringLiteral("Gerando Producao Automatica"));
    GravaRejeicao(id);
    Monitoragem(QStringLiteral("Producao Automatica Gerado"));

    if (vImprimiEtiquetaErro == 1) {
        Monitoragem(QStringLiteral("Inicio Impressao Erro"));
        QString motivo;
        if (!ImpressaoErro(1, id.toString(), idioma_padrao, &motivo))
            Monitoragem(QStringLiteral("Etiqueta de erro não impressa: ") + motivo);
        Monitoragem(QStringLiteral("Fim Impressao Erro"));
    }
    RespondeRejeicao();
}

// The rejection's row of the automation log under the key id.
void TThreadLeitura::GravaRejeicao(const db::Variant &id)
{
    const bool preEtiquetaExiste = !FNumeroCaixa.isEmpty() && vERRO != ERROR_0004;
    InsereProducaoAutomatica(id, vLinhaProducao == 0 ? db::Variant::null() : db::Variant::fromInteger(vLinhaProducao),
                             preEtiquetaExiste, vERRO);
}

// The line hears the rejection in vERRO (Torfresma: "400: " and the text;
// the others: their ready signal and status).
void TThreadLeitura::RespondeRejeicao()
{
    esteira_->RespondeRejeicao(*this);
    QueueAguardando();
    QueueExecutaBotaoAtualizar();
    Monitoragem(QStringLiteral("Refresh Atualiza Tela"));
}

// A row of the automation log for a box that was not registered (or whose
// label failed). The pre-label is referenced when it is a number; the entry
// row only once it exists.
void TThreadLeitura::InsereProducaoAutomatica(const db::Variant &id, const db::Variant &linha, bool comPreEtiqueta,
                                              const QString &mensagem)
{
    TLinhaAutomacao l;
    l.id = id;
    l.linha = linha;
    l.stringPlc = db::Variant::fromWideString(FRetorno);
    if (entradaGravada_ && vIdLoteEntrada > 0)
        l.loteEntrada = db::Variant::fromWideString(db::floatToStr(vIdLoteEntrada));
    if (!numero_op.isEmpty())
        l.tabelaPcp = db::Variant::fromWideString(numero_op);
    l.mensagem = db::Variant::fromWideString(mensagem);
    double preEtiqueta = 0;
    // A pre-label key is digits: the positions of a reply that is no reading
    // (a garbled Aplipack reply, "-001002010") name no pre-label.
    if (comPreEtiqueta && SomenteDigitos(FNumeroCaixa.trimmed()) && db::tryStrToFloat(FNumeroCaixa.trimmed(), preEtiqueta))
        l.preEtiqueta = db::Variant::fromWideString(db::floatToStr(preEtiqueta));
    if (!data_producao.isNull())
        l.dataProducao = db::Variant::fromWideString(data_producao.toString());
    GravaLinhaAutomacao(*Q_InsereProducao_Automatica, l);
}

void GravaLinhaAutomacao(db::TQuery &ins, const TLinhaAutomacao &l)
{
    defineParametro(ins, QStringLiteral("id_producao_automatica"), l.id);
    defineParametro(ins, QStringLiteral("id_linha_producao"), l.linha);
    defineParametro(ins, QStringLiteral("id_pre_etiqueta"), l.preEtiqueta);
    defineParametro(ins, QStringLiteral("id_lote_entrada"), l.loteEntrada);
    defineParametro(ins, QStringLiteral("data_producao"), l.dataProducao);
    defineParametro(ins, QStringLiteral("id_tabela_pcp"), l.tabelaPcp);
    defineParametro(ins, QStringLiteral("string_plc"), l.stringPlc);
    defineParametro(ins, QStringLiteral("mensagem_erro"), l.mensagem);
    ins.execSQL();
}

// --- Exception of a cycle ----------------------------------------------------

void TThreadLeitura::TrataExcecao(const QString &erro)
{
    // What failed reaches the operator's log, the module's log and the row,
    // which carries the rejection text when the cycle had one and the
    // failure's own message otherwise.
    Monitoragem(QStringLiteral("Erro no processo: ") + erro);
    platform::logError(NomeThread(), erro);
    AnotaFalha(erro);
    janela_->vErroThread().store(true);
    // vReiniciaThread keeps the state copied from cbReiniciaThread at the
    // start (the box cannot change while the station runs).
    // The failure is often the database itself (a restart, the network):
    // the row waits for it to come back, within DB_RECOVERY_WAIT_S, so that
    // the box is on record. Each try takes a fresh key, so a try that did
    // reach the database cannot be written twice under one key.
    const auto fim = std::chrono::steady_clock::now() + LimiteRecuperacaoBase();
    for (;;) {
        try {
            const db::Variant id = db::Variant::fromDouble(
                ProximoValor(*Q_Aux, kSqlProximaProducaoAutomatica, QStringLiteral("id_producao_automatica")));
            InsereProducaoAutomatica(id, db::Variant::fromInteger(vLinhaProducao), !FNumeroCaixa.isEmpty(),
                                     vERRO.isEmpty() ? erro : vERRO);
            break;
        } catch (const std::exception &e) {
            if (std::chrono::steady_clock::now() >= fim || Terminated())
                throw;
            Monitoragem(QStringLiteral("Registro da falha aguardando a base de dados: ") + QString::fromUtf8(e.what()));
            QThread::msleep(1000);
        }
    }
    QueueExecutaBotaoAtualizar();
}

}  // namespace kaldo::production
