// A box that passed every check: lots, number, entry row, automation log
// row and label (reader thread).
//
// The lot work and the box's rows are one database transaction: a box is
// registered whole or not at all, and two stations that read the same
// pre-label at once cannot both register it (the plant schema keeps one
// registered row per pre-label; the second station's transaction is rolled
// back and its box rejected as already used). The label is printed after
// the transaction has taken effect.
#include "production/thread_leitura.h"

#include "db/database.h"
#include "db/formats.h"
#include "db/query.h"
#include "labels/gera_etiqueta_testeira.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "production/campos_query.h"
#include "production/ciclo_interno.h"
#include "production/error_codes.h"
#include "production/esteira.h"
#include "production/regras_producao.h"
#include "session/db_utils.h"

#include <algorithm>
#include <cmath>

namespace kaldo::production {

namespace {

constexpr int kEsperaEtiquetaPadraoS = 60;
constexpr int kReinicioThreadPadraoS = 1500;   // 25 minutes
// A controller waits for its answer a few seconds before it stops the box.
constexpr int kRespostaQuedaPadraoS = 5;

// A duration in seconds (fractions allowed) from a setting; the default
// when it is missing, and a clear log line when it is not a positive
// number of at most a day.
std::chrono::milliseconds duracaoDaConfiguracao(const QString &chave, int padraoS)
{
    const QString texto = platform::setting(chave).trimmed();
    if (texto.isEmpty())
        return std::chrono::seconds(padraoS);
    bool ok = false;
    const double v = texto.toDouble(&ok);
    if (!ok || !(v > 0) || v > 24 * 3600) {
        platform::logError(QStringLiteral("configuração"),
                           QStringLiteral("%1 = \"%2\" não é um número de segundos maior que 0 e até 86400; usado %3")
                               .arg(chave, texto, QString::number(padraoS)));
        return std::chrono::seconds(padraoS);
    }
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(v * 1000)));
}

// A date of the box as the label job carries it: Null stays Null (the
// layout decides what an absent date prints), never the zero date of 1899.
db::Variant comoData(const db::Variant &v) { return v.isNull() ? db::Variant::null() : db::Variant::fromDate(v.toDateTime()); }

}  // namespace

std::chrono::milliseconds LimiteEsperaEtiqueta()
{
    return duracaoDaConfiguracao(QStringLiteral("LABEL_TIMEOUT_S"), kEsperaEtiquetaPadraoS);
}

std::chrono::milliseconds LimiteRecuperacaoBase()
{
    return duracaoDaConfiguracao(QStringLiteral("DB_RECOVERY_WAIT_S"), 30);
}

std::chrono::milliseconds LimiteRespostaQueda()
{
    return duracaoDaConfiguracao(QStringLiteral("DB_OUTAGE_ANSWER_S"), kRespostaQuedaPadraoS);
}

bool ReiniciaAposFalha()
{
    return platform::setting(QStringLiteral("RESTART_AFTER_FAILURE")).trimmed() == QLatin1String("1");
}

int IntervaloReinicioThreadMs()
{
    return int(duracaoDaConfiguracao(QStringLiteral("THREAD_RESTART_INTERVAL_S"), kReinicioThreadPadraoS).count());
}

int LinhasMonitoragem()
{
    return platform::settingInt(QStringLiteral("MONITOR_LOG_LINES"), kLinhasMonitoragemPadrao, 0, 10000000);
}

int IntervaloAtualizacaoGradeMs()
{
    return platform::settingInt(QStringLiteral("GRID_REFRESH_MS"), kAtualizacaoGradePadraoMs, 0, 60000);
}

double ProximoValor(db::TQuery &aux, const QString &sql, const QString &coluna)
{
    aux.close();
    aux.setSQL(sql);
    aux.open();
    return aux.fieldByName(coluna).asFloat();
}

// --- Registration ---------------------------------------------------------------

void TThreadLeitura::RegistraCaixa()
{
    db::TDatabase *base = db::TDatabase::findByName(Q_Aux->databaseName());
    if (base == nullptr)
        throw kaldo::Exception(QStringLiteral("Conexão \"%1\" do ciclo não encontrada.").arg(Q_Aux->databaseName()));

    bool registrada = false;
    try {
        registrada = RegistraNaBase(*base);
    } catch (const std::exception &) {
        // The transaction was rolled back. When another station registered
        // the same pre-label meanwhile, this box is one already used;
        // anything else is a failure of the cycle.
        vIdLoteEntrada = 0;
        if (vERRO.isEmpty()) {
            VerificaCaixaUtilizada();
            if (!vERRO.isEmpty()) {
                Monitoragem(QStringLiteral("Pré-etiqueta registrada por outra estação: ") + FNumeroCaixa);
                return;
            }
        }
        throw;
    }
    if (!registrada)
        return;
    const QString aviso = AvisaPesoPadraoAbaixoT2();

    Monitoragem(QStringLiteral("Entrando na Rotina Impressão"));
    RotinaImpressao(1, numero_caixa);
    Monitoragem(QStringLiteral("Saiu da Rotina Impressão"));
    esteira_->RespondeRegistro(*this);
    QueueAguardando();
    if (!aviso.isEmpty())
        QueueStatus(aviso);   // over the waiting text, until the next box
    QueueExecutaBotaoAtualizar();
    Monitoragem(QStringLiteral("Refresh Atualiza Tela"));
}

// Right after the commit, before the label: the status field shows the
// warning at once and again over the waiting text (until the next box's
// status replaces it); the monitoring log and the module's log keep it.
QString TThreadLeitura::AvisaPesoPadraoAbaixoT2()
{
    if (vPesoPadraoReal <= 0)
        return {};
    const QString aviso = production::AvisoPesoPadraoAbaixoT2(FCodigoProduto, numero_caixa, Peso_Gravar, vPesoPadraoReal);
    if (aviso.isEmpty())
        return {};
    Monitoragem(aviso);
    platform::logError(NomeThread(), aviso);
    QueueStatus(aviso);
    return aviso;
}

bool TThreadLeitura::RegistraNaBase(db::TDatabase &base)
{
    db::TTransacao transacao(base);

    Monitoragem(QStringLiteral("Inicio Processo se utiliza exportação EUA"));
    if (vERRO.isEmpty())
        SeparacaoLote();
    Monitoragem(QStringLiteral("Fim Processo se utiliza exportação EUA"));
    if (!vERRO.isEmpty()) {
        // A box chosen as a sample (or refused for one) keeps its place and
        // weight in the lot.
        transacao.Commit();
        cicloConfirmado_ = true;
        return false;
    }

    vIdLoteEntrada = ProximoValor(*Q_Aux, kSqlProximoLoteEntrada, QStringLiteral("id_lote_entrada"));
    const db::Variant movimento = session::BuscaValorCampo(
        QStringLiteral("KALDO_MAT.TIPO_MOVIMENTACAO"), QStringLiteral("CODIGO_ESPECIE"),
        QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"),
        lerCampo(parametros_, QStringLiteral("producao")));
    v_especieMovimento = movimento.isNull() ? QString() : movimento.toString();

    Monitoragem(QStringLiteral("Gerando Numero Caixa"));
    numero_caixa = GerarNumeroCaixa();
    Monitoragem(QStringLiteral("Gerado Numero Caixa:") + numero_caixa);
    if (numero_caixa.isEmpty()) {
        // A box is never registered or labelled without its number: nothing
        // of it is kept, and the rejection says why in the log.
        const QString motivo = QStringLiteral("Número da caixa não gerado: ") + falhaNumeroCaixa_;
        Monitoragem(motivo);
        platform::logError(NomeThread(), motivo);
        vIdLoteEntrada = 0;
        vERRO = ERROR_9999;
        return false;
    }

    Monitoragem(QStringLiteral("Gerando Lote Entrada"));
    InsereLoteEntrada();
    Monitoragem(QStringLiteral("Lote Entrada Gerado"));
    if (esteira_->verificaQuantidadeProduzida())
        VerificaQuantidadeProduzida();
    const db::Variant id =
        db::Variant::fromDouble(ProximoValor(*Q_Aux, kSqlProximaProducaoAutomatica, QStringLiteral("id_producao_automatica")));
    Monitoragem(QStringLiteral("Gerando Producao Automatizada"));
    InsereCaixaRegistrada(id);
    transacao.Commit();
    entradaGravada_ = true;
    cicloConfirmado_ = true;
    Monitoragem(QStringLiteral("Producao Automatizada Gerado"));
    return true;
}

void TThreadLeitura::InsereLoteEntrada()
{
    const TLinhaCopiada &parametros = parametros_;
    db::TQuery *detalhes = Q_DetalhesProduto;
    db::TQuery &ins = *Q_InsereLoteEntrada;
    auto real = [](double v) { return db::Variant::fromDouble(v); };
    auto texto = [](const QString &v) { return db::Variant::fromWideString(v); };
    auto data = [](const db::Variant &v) { return v.isNull() ? db::Variant::null() : db::Variant::fromDate(v.toDateTime()); };

    defineParametro(ins, QStringLiteral("ID_LOTE_ENTRADA"), real(vIdLoteEntrada));
    defineParametro(ins, QStringLiteral("NUMERO_CAIXA"), texto(numero_caixa));
    defineParametro(ins, QStringLiteral("DATA_PRODUCAO"), data(data_producao));
    defineParametro(ins, QStringLiteral("SEQUENCIAL_PRODUTO"), real(db::strToFloat(FSequencialProduto)));
    defineParametro(ins, QStringLiteral("PESO"), real(Peso_Gravar));
    defineParametro(ins, QStringLiteral("TIPO_MOVIMENTO"), comoNumero(lerCampo(parametros, QStringLiteral("producao"))));
    defineParametro(ins, QStringLiteral("ESPECIE_MOVIMENTO"), texto(v_especieMovimento));
    defineParametro(ins, QStringLiteral("DATA_VALIDADE"), data(data_Validade));
    defineParametro(ins, QStringLiteral("QUANTIDADE"), real(PecasDaLeitura(FPecas)));
    defineParametro(ins, QStringLiteral("TIPO_EMBALAGEM"), texto(QStringLiteral("1")));
    defineParametro(ins, QStringLiteral("TARA_TOTAL"), real(p_tara));
    defineParametro(ins, QStringLiteral("REPROCESSAMENTO"), real(reprocessa ? 1 : 0));
    defineParametro(ins, QStringLiteral("REIMPRESSAO"), real(reimpressao ? 1 : 0));
    defineParametro(ins, QStringLiteral("CODIGO_ALMOXARIFADO"), real(codigo_almoxarifado));
    defineParametro(ins, QStringLiteral("TARA_EMBALAGEM"), real(tara_embalagem));
    defineParametro(ins, QStringLiteral("TARA_CAIXA"), real(peso_embalagem_externa));
    defineParametro(ins, QStringLiteral("DATA_ETIQUETA"), db::Variant::fromDate(session::DataServidor()));
    defineParametro(ins, QStringLiteral("ID_IDIOMA"), real(idioma_padrao));
    defineParametro(ins, QStringLiteral("DATA_IMPRESSA"), data(data_impressa));
    defineParametro(ins, QStringLiteral("SEXO"), texto(sexo));
    defineParametro(ins, QStringLiteral("ORIGEM"), texto(Origem));
    defineParametro(ins, QStringLiteral("NOME_TERMINAL"), texto(nomeEstacao));
    defineParametro(ins, QStringLiteral("ID_TABELA_PCP"), comoNumero(detalhes->paramByName(QStringLiteral("ORDEM_PRODUCAO")).value()));
    defineParametro(ins, QStringLiteral("ID_ITEM_TABELA_PCP"),
                    comoNumero(detalhes->paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).value()));
    defineParametro(ins, QStringLiteral("ID_PARAMETRO_LOTE"), real(parametro_lote));
    defineParametro(ins, QStringLiteral("ID_LINHA_PRODUCAO"), real(vLinhaProducao));
    defineParametro(ins, QStringLiteral("CODIGO_SIF"), comoNumero(lerCampo(parametros, QStringLiteral("sif"))));
    defineParametro(ins, QStringLiteral("ID_ORDEM_VENDA"), comoNumero(lerCampo(detalhes, QStringLiteral("id_ordem_venda"))));
    defineParametro(ins, QStringLiteral("DATA_ABATE"), data(data_abate));
    defineParametro(ins, QStringLiteral("PESO_PADRAO_REAL"), real(vPesoPadraoReal));
    defineParametro(ins, QStringLiteral("ID_PROCESSO"), real(vIdProcesso));
    ins.execSQL();
}

void TThreadLeitura::InsereCaixaRegistrada(const db::Variant &id)
{
    TLinhaAutomacao l;
    l.id = id;
    l.linha = db::Variant::fromInteger(vLinhaProducao);
    l.preEtiqueta = db::Variant::fromDouble(numeroPreEtiqueta());
    l.loteEntrada = db::Variant::fromDouble(vIdLoteEntrada);
    if (!data_producao.isNull())
        l.dataProducao = db::Variant::fromDate(data_producao.toDateTime());
    l.stringPlc = db::Variant::fromWideString(FRetorno);
    l.mensagem = db::Variant::fromWideString(kMensagemLoteGerado);
    l.tabelaPcp = db::Variant::fromWideString(numero_op);
    GravaLinhaAutomacao(*Q_InsereProducao_Automatica, l);
}

// --- Box number ----------------------------------------------------------------

QString TThreadLeitura::GerarNumeroCaixa()
{
    // A failure to read the line leaves the factory code empty.
    QString codigoFabrica;
    return labels::NumeroCaixa(Q_Aux->databaseName(), vLinhaProducao, codigoFabrica, &falhaNumeroCaixa_);
}

// --- Label ---------------------------------------------------------------------

labels::TEtiqueta TThreadLeitura::MontaEtiqueta(int32_t qtd, const QString &numeroCaixa)
{
    const TLinhaCopiada &parametros = parametros_;
    const TLinhaCopiada &processo = parametrosJanela_.processo;
    db::TQuery *detalhes = Q_DetalhesProduto;
    const bool producaoComum = Operacao != kOperacaoReprocesso && Origem != QLatin1String("T");

    labels::TEtiqueta etq;
    etq.geraLoteEntrada = false;
    etq.validaTesteira = false;
    etq.imprimeTesteira = true;
    etq.qtdEtiquetas = qtd;
    etq.numeroCaixa = numeroCaixa;
    etq.usaSpoolImpressora = false;
    etq.sqlFixaImpressao.clear();
    etq.atualizaPrateleira = false;
    etq.imprimeCodigoFabricaCodBar = lerReal(parametros, QStringLiteral("imprime_empresa")) == 1;
    etq.codigoFabricaCodBar = lerTexto(Q_LinhaProducao, QStringLiteral("codigo_fabrica"));
    etq.dataProducao = comoData(data_producao);
    etq.dataImpressa = db::Variant::fromDate(p_data);
    etq.dataValidade = comoData(DataValidade());
    const db::Variant abate = lerCampo(detalhes, QStringLiteral("DATA_ABATE"));
    etq.dataAbate = producaoComum && !abate.isNull() ? db::Variant::fromDate(abate.toDateTime()) : db::Variant::null();
    const double diasCongelamento = lerReal(detalhes, QStringLiteral("DIAS_CONGELAMENTO"));
    etq.dataCongelamento =
        producaoComum && diasCongelamento > 0 ? db::Variant::fromDate(p_data + diasCongelamento) : db::Variant::null();
    etq.OrdemProducaoGenerica = generica == 0;
    etq.utilizaRendimento = !utiliza_rendimento.isNull() && utiliza_rendimento.toDouble() == 1;
    etq.origemProcessoLinha = v_origem;
    etq.operacaoProcessoTela = Operacao;
    double lote = 0;
    etq.numeroLote = db::tryStrToFloat(numero_lote.trimmed(), lote) ? lote : 0;
    etq.validaPeso = false;
    etq.validaPesoMinimoMaximo = false;
    validaPesoMinimoMaximo = false;
    etq.validaQtdMinima = false;
    etq.validaQtdMaxima = false;
    etq.validaTara = false;
    etq.pesoLiquido = Peso_Gravar;
    etq.pesoBruto = Peso_Gravar + taraAgregada;
    etq.pesoPadraoReal = vPesoPadraoReal;
    etq.pesoMinimo = peso_minimo;
    etq.pesoMaximo = peso_maximo;
    etq.tara = TaraImpressa();
    etq.taraEmbalagem = tara_embalagem;
    etq.taraCaixa = peso_embalagem_externa;
    etq.qtdPcMinima = int32_t(lerReal(detalhes, QStringLiteral("QTD_MINIMA_PECAS")));
    etq.qtdPcMaxima = int32_t(lerReal(detalhes, QStringLiteral("QTD_MAXIMA_PECAS")));
    etq.unidadeMedidaProduto = lerTexto(detalhes, QStringLiteral("TIPO_UNIDADE_MEDIDA"));
    etq.idIdioma = db::Variant::fromDouble(idioma_padrao);
    etq.idLayoutImpressao = BuscaLayout();
    etq.portaImpressora = portaImpressoraErro;
    etq.codigoSif = lerTexto(parametros, QStringLiteral("sif"));
    etq.idParametroLote = parametro_lote;
    etq.tipoEmbalagem = db::Variant::fromInteger(1);
    DefineMovimentoEtiqueta(etq, parametros);
    etq.idLinhaProducao = vLinhaProducao;
    etq.producao = producao ? 1 : 0;
    etq.reimpressao = reimpressao ? 1 : 0;
    etq.reprocessamento = reprocessa ? 1 : 0;
    etq.reclassificacao = reclassifica ? 1 : 0;
    etq.idLoteAnteriorRep = db::Variant::null();
    etq.sexo = producaoComum ? lerCampo(detalhes, QStringLiteral("SEXO")) : db::Variant::null();
    etq.idOrdemVenda = lerCampo(detalhes, QStringLiteral("ID_ORDEM_VENDA"));
    etq.idTabelaPcp = lerCampo(detalhes, QStringLiteral("ID_TABELA_PCP"));
    etq.idItemTabelaPcp = lerCampo(detalhes, QStringLiteral("ID_ITEM_TABELA_PCP"));
    etq.sequencialProduto = lerReal(detalhes, QStringLiteral("SEQUENCIAL_PRODUTO"));
    etq.codigoProduto = lerTexto(detalhes, QStringLiteral("CODIGO_PRODUTO"));
    etq.qtdPC = 0;
    etq.validaPcPrdRastreabilidade = utilizaControlePC;
    etq.nomeTerminal = nomeEstacao;
    etq.idProcesso = lerReal(processo, QStringLiteral("ID_PROCESSO"));
    etq.agruparProcesso = lerTexto(processo, QStringLiteral("AGRUPAR"));
    etq.utilizaProcessoProducao = lerReal(processo, QStringLiteral("POSSUI_PROCESSO_IRMAO")) > 1;
    etq.dataBaseName.clear();
    return etq;
}

// The movement of the label: the order item's lot operation decides between
// reprocessing, reclassification and production.
void TThreadLeitura::DefineMovimentoEtiqueta(labels::TEtiqueta &etq, const TLinhaCopiada &parametros)
{
    auto tipoOu = [&](const QString &coluna) {
        const db::Variant v = lerCampo(parametros, coluna);
        return v.isNull() ? tipo_movimento : v.toDouble();
    };
    if (operacao_lote == QLatin1String("RP")) {
        if (v_especieReprocessamento.isEmpty())
            v_especieReprocessamento = QStringLiteral("REP");
        etq.especieMovimento = v_especieReprocessamento;
        etq.tipoMovimento = tipoOu(QStringLiteral("REPROCESSAMENTO"));
    } else if (operacao_lote == QLatin1String("RC")) {
        if (v_especieReclassificacao.isEmpty())
            v_especieReclassificacao = QStringLiteral("RCL");
        etq.especieMovimento = v_especieReclassificacao;
        etq.tipoMovimento = tipoOu(QStringLiteral("RECLASSIFICACAO"));
    } else {
        etq.especieMovimento = v_especieMovimento;
        etq.tipoMovimento = tipo_movimento;
    }
}

void TThreadLeitura::RotinaImpressao(int32_t qtd, const QString &numeroCaixa)
{
    if (FCodigoProduto.trimmed().isEmpty())
        return;
    QString falha;
    try {
        const labels::TEtiqueta etq = MontaEtiqueta(qtd, numeroCaixa);
        Monitoragem(QStringLiteral("Inicio TGeraEtiquetaTesteira.CriarEtq(etq)"));
        try {
            v_gera_etiqueta = labels::TGeraEtiquetaTesteira::CriarEtq(etq, false);
        } catch (const std::exception &e) {
            v_gera_etiqueta.reset();
            falha = QStringLiteral("o trabalho de etiqueta não foi criado: ") + QString::fromUtf8(e.what());
        }
        Monitoragem(QStringLiteral("Fim TGeraEtiquetaTesteira.CriarEtq(etq)"));
        if (v_gera_etiqueta)
            falha = AguardaEtiqueta();
    } catch (const std::exception &e) {
        falha = QString::fromUtf8(e.what());
    }
    if (falha.isEmpty())
        return;
    // The box is registered; its label is not. The cycle's rejection row
    // records the failure (with the entry row it belongs to).
    const QString motivo = QStringLiteral("Etiqueta da caixa %1 não impressa: %2").arg(numeroCaixa, falha);
    Monitoragem(motivo);
    platform::logError(NomeThread(), motivo);
    vERRO = ERROR_9992;
}

// Waits for the label job, woken as it ends, within the limit of the
// LABEL_TIMEOUT_S setting. The reason the job failed, empty when it
// printed every label.
QString TThreadLeitura::AguardaEtiqueta()
{
    const auto limite = LimiteEsperaEtiqueta();
    if (!v_gera_etiqueta->aguardaTermino(limite))
        return QStringLiteral("o trabalho de etiqueta não terminou em %1 s").arg(double(limite.count()) / 1000);
    return v_gera_etiqueta->falha();
}

}  // namespace kaldo::production
