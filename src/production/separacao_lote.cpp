// Lot separation and sample collection. Export destinations want the boxes
// of a product grouped, per production day, into numbered lots of limited
// weight, and a number of boxes of every lot diverted for the laboratory.
// For such a destination the step attaches the box's pre-label to the
// current lot of its product or opens the next lot, chooses the samples
// (a sample box is refused with ERROR_0020 so that the line diverts it) and
// marks the last box of a lot. Reader thread.
//
// Stations on one plant share the lots: two stations weighing the same
// product, or any products on the same day, would both read the day's
// highest lot number and the lot's weight and write them back. The lot work
// (from reading the current lot to the pre-label update) therefore runs in
// one transaction that first takes the lot table's lock (PostgreSQL: a
// table lock that only the lot work of other stations waits for; SQLite:
// the database's write lock taken at the transaction's start), and the
// plant schema refuses a second lot with the same number on one date.
//
// Stations on one line also read the same pre-label at once (a box seen by
// two readers, or read again while the first station handles it). Each
// passed the used-box check before any of them took the lock; under the
// lock the step looks at the pre-label again, and one that already has its
// place in a lot (registered, set aside as a sample, or refused by the
// lot's collection) is a used box (ERROR_0005): its weight is never added
// to a lot twice, and a box registered by one station is never chosen as a
// sample by another.
#include "production/separacao_lote.h"

#include "db/database.h"
#include "db/formats.h"
#include "db/query.h"
#include "dialogs/db_grid.h"
#include "production/campos_query.h"
#include "production/error_codes.h"
#include "production/regras_producao.h"
#include "production/thread_leitura.h"
#include "session/db_utils.h"

#include <cfenv>
#include <cmath>

namespace kaldo::production {

namespace {

using db::TQuery;
using db::Variant;

const QString kSequenciaLoteSeparacao = QStringLiteral("KALDO_PCP.SQ_LOTE_SEPARACAO");
const QString kFormatoRestante = QStringLiteral("#,##0.00");
const QString kSituacaoAberto = QStringLiteral("A");
const QString kSituacaoFechado = QStringLiteral("F");
const QString kAmostraSim = QStringLiteral("S");
const QString kAmostraNao = QStringLiteral("N");

// Taken by the lot work of a station on PostgreSQL: EXCLUSIVE conflicts
// with itself and with every write to the table, not with plain reads, so
// reports on the lots go on while a station works on them.
const QString kSqlTravaLotes = QStringLiteral("LOCK TABLE KALDO_PCP.LOTE_SEPARACAO IN EXCLUSIVE MODE");

const QStringList kSqlFechaLote = {
    QStringLiteral(" UPDATE KALDO_PCP.LOTE_SEPARACAO SET SITUACAO = 'F'"),
    QStringLiteral("  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO "),
};
const QStringList kSqlAtualizaLote = {
    QStringLiteral(" UPDATE KALDO_PCP.LOTE_SEPARACAO "),
    QStringLiteral("    SET PESO_PRODUZIDO = :PESO_PRODUZIDO"),
    QStringLiteral("      , SITUACAO       = :SITUACAO"),
    QStringLiteral("  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO "),
};
// The pre-label's place in a lot, as the transaction sees it once it holds
// the lot lock.
const QStringList kSqlLotePreEtiqueta = {
    QStringLiteral(" SELECT P.ID_LOTE_SEPARACAO FROM KALDO_PCP.PRE_ETIQUETA P"),
    QStringLiteral("  WHERE P.ID_PRE_ETIQUETA = :ID_PRE_ETIQUETA"),
};
const QStringList kSqlMaiorSequenciaLote = {
    QStringLiteral(" select max(l.sequencia_lote) sequencia_lote from kaldo_pcp.lote_separacao l where l.data_lote = :data_lote"),
};

int64_t milionesimos(double kg) { return std::llround(kg * 1e6); }

// The figures one box of the step works with.
struct TCaixaLote {
    double produto = 0;      // Q: sequencial_produto
    double ordem = 0;        // O: id_tabela_pcp of the order item
    double peso = 0;         // P: net weight
    db::TDateTime data = 0;  // D: production day
    double mediaPeso = 0;    // M: mean net weight of the lot's boxes
};

// Where the box goes: its lot, its position and the samples already taken.
struct TLugarNoLote {
    double idLote = 0;       // L
    double sequencia = 0;    // S
    double amostras = 0;     // A
};

void abreDestino(TQuery &q, const TCaixaLote &c)
{
    q.close();
    q.paramByName(QStringLiteral("ID_TABELA_PCP")).setAsFloat(c.ordem);
    q.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(c.produto);
    q.open();
}

void abreLote(TQuery &q, const TCaixaLote &c, double idLote)
{
    q.close();
    q.paramByName(QStringLiteral("DATA_PRODUCAO")).setAsDateTime(c.data);
    q.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(c.produto);
    q.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setAsFloat(idLote);
    q.open();
}

void abreAmostrasDoLote(TQuery &q, double idLote)
{
    q.close();
    q.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setAsFloat(idLote);
    q.open();
}

void abrePreEtiquetas(TQuery &q, double produto, double preEtiqueta, double ordem, db::TDateTime data)
{
    q.close();
    q.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(produto);
    q.paramByName(QStringLiteral("ID_PRE_ETIQUETA")).setAsFloat(preEtiqueta);
    q.paramByName(QStringLiteral("ID_TABELA_PCP")).setAsFloat(ordem);
    q.paramByName(QStringLiteral("DATA_PRODUCAO")).setAsDateTime(data);
    q.open();
    q.first();
}

db::TDatabase &conexaoDe(const TQuery &q)
{
    db::TDatabase *base = db::TDatabase::findByName(q.databaseName());
    if (base == nullptr)
        throw kaldo::Exception(QStringLiteral("Separação de lotes: não há conexão de nome %1 aberta para as queries "
                                              "da thread; verifique a conexão com o banco da planta")
                                   .arg(q.databaseName()));
    return *base;
}

// Serialises the lot work of the plant's stations for the rest of the
// transaction (see the head of this file).
void travaLotesSeparacao(db::TDatabase &base)
{
    if (base.dialect() == db::Dialect::PostgreSQL)
        base.execute(kSqlTravaLotes);
}

// Whether the pre-label already has its place in a lot: another station
// (or an earlier reading) took it there.
bool preEtiquetaEmLote(TQuery &aux, double idPreEtiqueta)
{
    aux.close();
    aux.setSQL(kSqlLotePreEtiqueta);
    aux.paramByName(QStringLiteral("ID_PRE_ETIQUETA")).setAsFloat(idPreEtiqueta);
    aux.open();
    const bool emLote = !lerCampo(&aux, QStringLiteral("ID_LOTE_SEPARACAO")).isNull();
    aux.close();
    return emLote;
}

}  // namespace

// --- Arithmetic ---------------------------------------------------------------

double ArredondaPar(double valor)
{
    // The default rounding mode of the FPU is to nearest, ties to even;
    // the step never changes it, but a host might have.
    const int modo = std::fegetround();
    if (modo != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(valor);
    if (modo != FE_TONEAREST)
        std::fesetround(modo);
    return r;
}

bool PesoIgual(double a, double b) { return milionesimos(a) == milionesimos(b); }
bool PesoMaior(double a, double b) { return milionesimos(a) > milionesimos(b); }
bool PesoMaiorOuIgual(double a, double b) { return milionesimos(a) >= milionesimos(b); }

bool FechaLoteAtual(const TSituacaoLote &s)
{
    const bool cheioComAmostras = PesoMaior(s.totalPesoLiquido + s.pesoBox, s.pesoLimiteLote)
                                  && s.qtdAmostras == s.totalAmostras;
    const bool parado = s.diasParado > s.tempoParadaLote;
    return cheioComAmostras || parado;
}

double PassoAmostraEspalhada(const TColetaDestino &coleta, double pesoLimite, double amostrasAutomaticas)
{
    const int32_t depoisDaPrimeira = coleta.primeiraCaixa + coleta.ultimaCaixa + coleta.qtdeEspalhadas - 1;
    if (depoisDaPrimeira <= 0)
        throw kaldo::Exception(
            QStringLiteral("Separação de lotes: o destino coleta amostras espalhadas pelo lote sem amostras a espalhar "
                           "(coleta da primeira caixa %1, da última %2, quantidade de caixas %3); verifique o "
                           "cadastro do destino de abate")
                .arg(coleta.primeiraCaixa)
                .arg(coleta.ultimaCaixa)
                .arg(coleta.qtdeEspalhadas));
    double passo = ArredondaPar(pesoLimite / depoisDaPrimeira);
    const double k = amostrasAutomaticas - coleta.primeiraCaixa + 1;
    if (k > 1)
        passo = k * passo;
    return passo;
}

TEscolhaAmostra EscolheAmostra(const TColetaDestino &coleta, const TLoteAmostra &lote)
{
    const double comMaisUmaMedia = lote.pesoProduzido + lote.mediaPesoLiquido;
    const bool primeira = coleta.primeiraCaixa == 1 && lote.sequencia == 1;
    const bool ultima = coleta.ultimaCaixa == 1
                        && (PesoIgual(comMaisUmaMedia, lote.pesoLimite)
                            || PesoMaiorOuIgual(comMaisUmaMedia, lote.quantidadeProduzir));
    if (primeira || ultima)
        return TEscolhaAmostra::Amostra;
    if (coleta.aleatoria != 1)
        return TEscolhaAmostra::ColetaFaltando;
    const double produzido = ArredondaPar(lote.pesoProduzido);
    const double passo = PassoAmostraEspalhada(coleta, lote.pesoLimite, lote.amostrasAutomaticas);
    return produzido >= passo ? TEscolhaAmostra::Amostra : TEscolhaAmostra::NaoAmostra;
}

TRejeicao RejeicaoOrdemInacabada(const QString &idTabelaPcp, double restante)
{
    return TRejeicao{22, idTabelaPcp + QStringLiteral(" ), falta pesar ") + dialogs::formatFloat(kFormatoRestante, restante)
                             + QStringLiteral(" Kg, é necessário concluir a mesma!")};
}

QString TextoOrdemInacabada(const QString &idTabelaPcp, double restante)
{
    return RejeicaoOrdemInacabada(idTabelaPcp, restante).texto();
}

std::optional<TRejeicao> VerificaOrdensDoDestino(const TLotePorOrdem &lote,
                                                 const std::function<std::vector<TOrdemDestino>()> &ordensAtivas)
{
    if (lote.idLoteAtual != 0 && PesoMaior(lote.totalPesoLiquido + lote.pesoCaixa, lote.quantidadeProduzir))
        return TRejeicao{21, {}};
    const std::vector<TOrdemDestino> ordens = ordensAtivas();
    for (const TOrdemDestino &o : ordens)
        if (o.id == lote.ordem && PesoMaior(lote.pesoCaixa, o.restante))
            return TRejeicao{21, {}};
    std::optional<TRejeicao> inacabada;
    for (const TOrdemDestino &o : ordens)
        if (PesoMaior(o.restante, lote.mediaPeso) && o.pesoLiquido > 0 && o.id != lote.ordem)
            inacabada = RejeicaoOrdemInacabada(o.idTexto, o.restante);
    return inacabada;
}

std::optional<TRejeicao> RejeicaoDaAmostra(TEscolhaAmostra escolha)
{
    switch (escolha) {
    case TEscolhaAmostra::Amostra:
        return TRejeicao{20, {}};
    case TEscolhaAmostra::ColetaFaltando:
        return TRejeicao{18, {}};
    case TEscolhaAmostra::NaoAmostra:
        break;
    }
    return std::nullopt;
}

// --- The step ---------------------------------------------------------------------

void TThreadLeitura::SeparacaoLote()
{
    TCaixaLote caixa;
    caixa.produto = db::strToFloat(FSequencialProduto);
    const Variant ordem = Q_DetalhesProduto->paramByName(QStringLiteral("ORDEM_PRODUCAO")).value();
    caixa.ordem = ordem.isNull() ? 0 : ordem.toDouble();
    caixa.peso = Peso_Gravar;
    caixa.data = data_producao.isNull() ? 0 : data_producao.toDateTime();

    // 1. The destination of the order item, through its sales order.
    TQuery &destino = *Q_DestinoOP;
    abreDestino(destino, caixa);
    if (!temLinha(&destino) || lerReal(&destino, QStringLiteral("UTILIZA_SEPARACAO_LOTE")) != 1)
        return;
    const bool lotePorOrdem = lerReal(&destino, QStringLiteral("CONTROLE_LOTE_POR_OP")) == 1;
    const double quantidadeProduzir = lerReal(&destino, QStringLiteral("QUANTIDADE_PRODUZIR"));
    TColetaDestino coleta;
    coleta.primeiraCaixa = int32_t(lerReal(&destino, QStringLiteral("COLETA_PRIMEIRA_CAIXA_LOTE")));
    coleta.ultimaCaixa = int32_t(lerReal(&destino, QStringLiteral("COLETA_ULTIMA_CAIXA_LOTE")));
    coleta.aleatoria = int32_t(lerReal(&destino, QStringLiteral("COLETA_ALEATORIA_CAIXA_LOTE")));
    coleta.qtdeEspalhadas = int32_t(lerReal(&destino, QStringLiteral("QTDE_CAIXA_COLETA_LOTE")));

    db::TDatabase &base = conexaoDe(*Q_Aux);
    db::TTransacao transacao(base);
    travaLotesSeparacao(base);

    // 2a. A pre-label joins one lot once: one that another station took to
    // a lot while this one waited for the lock is a used box.
    const double idPreEtiqueta = db::strToFloat(FNumeroCaixa);
    if (preEtiquetaEmLote(*Q_Aux, idPreEtiqueta)) {
        rejeita(TRejeicao{5, {}});
        Monitoragem(QStringLiteral("Pré-etiqueta já separada em lote por outra leitura: ") + FNumeroCaixa);
        transacao.Commit();
        return;
    }

    // 2. The newest lot of the product on the day; 3. its samples, and the
    // figures of the order's newest lot from its boxes of the day.
    TQuery &lote = *Q_LoteSeparacao;
    abreLote(lote, caixa, 0);
    const double idLoteAtual = lerReal(&lote, QStringLiteral("ID_LOTE_SEPARACAO"));
    abreAmostrasDoLote(*Q_PreEtiquetaQtdAmostra, idLoteAtual);
    const double qtdAmostras = lerReal(Q_PreEtiquetaQtdAmostra, QStringLiteral("QTD_AMOSTRAS"));
    TQuery &preEtiquetas = *Q_PreEtiqueta;
    abrePreEtiquetas(preEtiquetas, caixa.produto, 0, caixa.ordem, caixa.data);
    const double totalPesoLiquido = lerReal(&preEtiquetas, QStringLiteral("TOTAL_PESO_LIQUIDO"));
    caixa.mediaPeso = lerReal(&preEtiquetas, QStringLiteral("MEDIA_PESO_LIQUIDO"));

    // 4. The lot is the whole order: the order's weight, and no order
    // started while another of the destination is unfinished.
    if (lotePorOrdem) {
        TLotePorOrdem porOrdem;
        porOrdem.ordem = caixa.ordem;
        porOrdem.pesoCaixa = caixa.peso;
        porOrdem.mediaPeso = caixa.mediaPeso;
        porOrdem.idLoteAtual = idLoteAtual;
        porOrdem.totalPesoLiquido = totalPesoLiquido;
        porOrdem.quantidadeProduzir = quantidadeProduzir;
        const auto ordensAtivas = [&] {
            TQuery &q = *Q_BuscaOPAtiva;
            q.close();
            q.paramByName(QStringLiteral("ID_DESTINO_ABATE")).setAsFloat(lerReal(&destino, QStringLiteral("ID_DESTINO_ABATE")));
            q.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(vLinhaProducao);
            q.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(caixa.produto);
            q.paramByName(QStringLiteral("DATA_PRODUCAO")).setAsDateTime(caixa.data);
            q.open();
            std::vector<TOrdemDestino> ordens;
            for (q.first(); !q.eof(); q.next())
                ordens.push_back(TOrdemDestino{lerReal(&q, QStringLiteral("ID_TABELA_PCP")),
                                               lerTexto(&q, QStringLiteral("ID_TABELA_PCP")),
                                               lerReal(&q, QStringLiteral("RESTANTE")),
                                               lerReal(&q, QStringLiteral("PESO_LIQUIDO"))});
            return ordens;
        };
        if (const std::optional<TRejeicao> r = VerificaOrdensDoDestino(porOrdem, ordensAtivas)) {
            rejeita(*r);
            transacao.Commit();
            return;
        }
    }

    // 5. Close the lot and open the next one, or join it.
    const db::TDateTime agora = session::DataServidor();
    TSituacaoLote situacao;
    situacao.totalPesoLiquido = totalPesoLiquido;
    situacao.pesoBox = caixa.peso;
    situacao.pesoLimiteLote = lerReal(&lote, QStringLiteral("PESO_LIMITE_LOTE"));
    situacao.qtdAmostras = qtdAmostras;
    situacao.totalAmostras = lerReal(&lote, QStringLiteral("TOTAL_AMOSTRAS"));
    situacao.diasParado = agora - lerReal(&preEtiquetas, QStringLiteral("DATA_CRIACAO"));
    situacao.tempoParadaLote = lerReal(&destino, QStringLiteral("TEMPO_PARADA_LOTE"));

    TLugarNoLote lugar;
    TQuery &aux = *Q_Aux;
    if (!FechaLoteAtual(situacao)) {
        // 6. The box joins the current lot.
        lugar.idLote = idLoteAtual;
        lugar.sequencia = lerReal(&preEtiquetas, QStringLiteral("ULTIMA_SEQUENCIA")) + 1;
        lugar.amostras = lerReal(&preEtiquetas, QStringLiteral("TOTAL_AMOSTRA_AUTOMATICA"));
        const bool passaDoLimite =
            PesoMaior(totalPesoLiquido + caixa.peso + caixa.mediaPeso, situacao.pesoLimiteLote);
        aux.close();
        aux.setSQL(kSqlAtualizaLote);
        aux.paramByName(QStringLiteral("PESO_PRODUZIDO"))
            .setAsFloat(lerReal(&lote, QStringLiteral("PESO_PRODUZIDO")) + caixa.peso);
        aux.paramByName(QStringLiteral("SITUACAO")).setAsString(passaDoLimite ? kSituacaoFechado : kSituacaoAberto);
        aux.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setAsFloat(lugar.idLote);
        aux.execSQL();
    } else {
        // 7. The current lot (if any) is closed; the next number of the day.
        aux.close();
        aux.setSQL(kSqlFechaLote);
        aux.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setAsFloat(idLoteAtual);
        aux.execSQL();

        aux.close();
        aux.setSQL(kSqlMaiorSequenciaLote);
        aux.paramByName(QStringLiteral("data_lote")).setAsDateTime(caixa.data);
        aux.open();
        const double maiorSequencia = lerReal(&aux, QStringLiteral("SEQUENCIA_LOTE"));
        aux.close();

        lugar.idLote = session::ProximoSequencial(kSequenciaLoteSeparacao);
        TQuery &insere = *Q_InsereLoteSeparacao;
        insere.paramByName(QStringLiteral("SITUACAO")).setAsString(kSituacaoAberto);
        insere.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setAsFloat(lugar.idLote);
        insere.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsFloat(vEmpresa);
        insere.paramByName(QStringLiteral("DATA_LOTE")).setAsDateTime(caixa.data);
        insere.paramByName(QStringLiteral("SEQUENCIAL_PRODUTO")).setAsFloat(caixa.produto);
        insere.paramByName(QStringLiteral("SEQUENCIA_LOTE")).setAsFloat(maiorSequencia + 1);
        insere.paramByName(QStringLiteral("PESO_LIMITE_LOTE"))
            .setAsFloat(lotePorOrdem ? quantidadeProduzir : lerReal(&destino, QStringLiteral("QTDE_MAXIMA_KG_LOTE")));
        insere.paramByName(QStringLiteral("PESO_PRODUZIDO")).setAsFloat(caixa.peso);
        insere.paramByName(QStringLiteral("TOTAL_AMOSTRAS"))
            .setAsFloat(coleta.primeiraCaixa + coleta.ultimaCaixa + coleta.qtdeEspalhadas);
        insere.execSQL();

        lugar.sequencia = 1;
        lugar.amostras = 0;
        abreLote(lote, caixa, lugar.idLote);
    }

    // 8. What every box writes on its pre-label; the sample fields as the
    // pre-label holds them.
    TQuery &altera = *Q_AlteraPreEtiqueta;
    altera.paramByName(QStringLiteral("PESO_LIQUIDO")).setAsFloat(caixa.peso);
    altera.paramByName(QStringLiteral("TARA")).setAsFloat(p_tara);
    altera.paramByName(QStringLiteral("PECAS")).setAsFloat(PecasDaLeitura(FPecas));
    altera.paramByName(QStringLiteral("ID_LOTE_SEPARACAO")).setAsFloat(lugar.idLote);
    altera.paramByName(QStringLiteral("DATA_CRIACAO")).setAsDateTime(session::DataServidor());
    altera.paramByName(QStringLiteral("SEQUENCIA_ETIQUETA")).setAsFloat(lugar.sequencia);
    altera.paramByName(QStringLiteral("ID_TABELA_PCP")).setAsFloat(caixa.ordem);
    abrePreEtiquetas(preEtiquetas, caixa.produto, idPreEtiqueta, 0, caixa.data);
    altera.paramByName(QStringLiteral("AMOSTRA_AUTOMATICA"))
        .setValue(comoNumero(lerCampo(&preEtiquetas, QStringLiteral("AMOSTRA_AUTOMATICA"))));
    altera.paramByName(QStringLiteral("DATA_SEPARACAO_AMOSTRA"))
        .setValue(lerCampo(&preEtiquetas, QStringLiteral("DATA_SEPARACAO_AMOSTRA")));
    altera.paramByName(QStringLiteral("USER_SEPARACAO_AMOSTRA"))
        .setValue(lerCampo(&preEtiquetas, QStringLiteral("USER_SEPARACAO_AMOSTRA")));
    altera.paramByName(QStringLiteral("AMOSTRA")).setAsString(kAmostraNao);

    // 9. The samples of the lot.
    const double pesoProduzidoLote = lerReal(&lote, QStringLiteral("PESO_PRODUZIDO"));
    if (lerReal(&destino, QStringLiteral("UTILIZA_COLETA_LOTE")) == 1) {
        TLoteAmostra estado;
        estado.sequencia = lugar.sequencia;
        estado.pesoProduzido = pesoProduzidoLote;
        estado.pesoLimite = lerReal(&lote, QStringLiteral("PESO_LIMITE_LOTE"));
        estado.mediaPesoLiquido = caixa.mediaPeso;
        estado.quantidadeProduzir = quantidadeProduzir;
        estado.amostrasAutomaticas = lugar.amostras;
        const TEscolhaAmostra escolha = EscolheAmostra(coleta, estado);
        if (escolha == TEscolhaAmostra::Amostra) {
            altera.paramByName(QStringLiteral("AMOSTRA")).setAsString(kAmostraSim);
            altera.paramByName(QStringLiteral("AMOSTRA_AUTOMATICA")).setAsFloat(1);
            altera.paramByName(QStringLiteral("DATA_SEPARACAO_AMOSTRA")).setAsDateTime(session::DataServidor());
            altera.paramByName(QStringLiteral("USER_SEPARACAO_AMOSTRA")).setAsString(session::UsuarioBanco());
        }
        if (const std::optional<TRejeicao> r = RejeicaoDaAmostra(escolha))
            rejeita(*r);
    }

    // 10. The last box of the lot.
    const bool ultima = qtdAmostras == lerReal(&lote, QStringLiteral("TOTAL_AMOSTRAS"))
                        || PesoMaiorOuIgual(pesoProduzidoLote + caixa.mediaPeso, quantidadeProduzir);
    altera.paramByName(QStringLiteral("ULTIMA_ETIQUETA_LOTE")).setAsFloat(ultima ? 1 : 0);

    // 11. The pre-label keeps the box's lot and position, also when the box
    // is refused as a sample.
    altera.paramByName(QStringLiteral("ID_PRE_ETIQUETA")).setAsFloat(idPreEtiqueta);
    altera.execSQL();
    transacao.Commit();
}

}  // namespace kaldo::production
