// Lot separation and sample collection on the demo plant, both backends:
// the reader thread's step on its own (no loop, no devices), boxes of liver
// (3001) read on line 3 for order 108, whose sales order goes to the
// export destination 3 (demo/80_lotes.sql). Each case sets the
// destination, plays a series of boxes and checks what each box got: its
// rejection, its lot's number, its position and whether it is a sample.
// Two stations opening lots at once are two processes of this program on
// one plant database.
#include "production/janela_regras.h"
#include "support/db_fixture.h"
#include "support/run_program.h"

#include "db/formats.h"
#include "db/query.h"
#include "production/error_codes.h"
#include "production/separacao_lote.h"
#include "production/thread_leitura.h"
#include "session/db_utils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QLineEdit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>

namespace kaldo::production {
namespace {

using db::TQuery;
using db::Variant;
using teste::JanelaRegras;
using teste::Vista;

std::string str(const QString &s) { return s.toStdString(); }

// --- Arithmetic ---------------------------------------------------------------------

TEST(SeparacaoLoteArithmetic, RoundingGoesHalvesToEven)
{
    const std::vector<std::pair<double, double>> casos = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {2.4999, 2}, {2.5001, 3}, {-2.5, -2}, {300, 300}, {299.5, 300}, {300.5, 300},
    };
    for (const auto &[valor, esperado] : casos)
        EXPECT_EQ(ArredondaPar(valor), esperado) << valor;
}

// Limit 900 kg, first and last box collected, two spread samples: the
// spread falls every 300 kg, the k-th after the first at k times that.
TEST(SeparacaoLoteArithmetic, SpreadSampleStepGrowsWithTheSamplesTaken)
{
    struct Caso {
        TColetaDestino coleta;
        double limite, amostras, passo;
    };
    const std::vector<Caso> casos = {
        {{1, 1, 1, 2}, 900, 0, 300},   // k = 0
        {{1, 1, 1, 2}, 900, 1, 300},   // k = 1
        {{1, 1, 1, 2}, 900, 2, 600},
        {{1, 1, 1, 2}, 900, 3, 900},
        {{0, 0, 1, 2}, 900, 1, 1800},  // without first-box collection k = A + 1
        {{1, 0, 1, 2}, 50, 2, 50},     // 25 kg steps (the demo's destination)
        {{1, 0, 1, 4}, 10, 1, 2},      // 10 / 4 = 2.5 goes to 2
        {{1, 0, 1, 2}, 7, 1, 4},       // 7 / 2 = 3.5 goes to 4
    };
    for (const Caso &c : casos)
        EXPECT_EQ(PassoAmostraEspalhada(c.coleta, c.limite, c.amostras), c.passo)
            << c.limite << " kg, " << c.amostras << " samples";
    try {
        PassoAmostraEspalhada({0, 0, 1, 1}, 900, 0);
        ADD_FAILURE() << "spread sampling with nothing to spread was accepted";
    } catch (const kaldo::Exception &e) {
        EXPECT_NE(e.message().indexOf(QStringLiteral("destino de abate")), -1) << str(e.message());
    }
}

TEST(SeparacaoLoteArithmetic, LastBoxIsAnExactWeightAndTheLotWeightComparesAsDecimals)
{
    const TColetaDestino ultima{0, 1, 0, 0};
    TLoteAmostra lote;
    lote.sequencia = 5;
    lote.pesoLimite = 900;
    lote.quantidadeProduzir = 5000;
    lote.mediaPesoLiquido = 19.5;
    lote.pesoProduzido = 880.5;   // + 19.5 = 900 exactly
    EXPECT_EQ(EscolheAmostra(ultima, lote), TEscolhaAmostra::Amostra);
    lote.pesoProduzido = 0.1 + 0.2 + 880.2;   // 880.5 with a binary error
    EXPECT_EQ(EscolheAmostra(ultima, lote), TEscolhaAmostra::Amostra);
    lote.pesoProduzido = 881;   // past the limit: not equal, so no sample
    EXPECT_EQ(EscolheAmostra(ultima, lote), TEscolhaAmostra::ColetaFaltando);
    lote.quantidadeProduzir = 900;   // ... unless the order is done with it
    EXPECT_EQ(EscolheAmostra(ultima, lote), TEscolhaAmostra::Amostra);
}

TEST(SeparacaoLoteArithmetic, UnfinishedOrderTextInTheModulesNumberFormat)
{
    EXPECT_EQ(str(TextoOrdemInacabada(QStringLiteral("109"), 1489.5)),
              "ERROR_0022: Operação não permitida! A O.P ( 109 ), falta pesar 1.489,50 Kg, é necessário concluir a mesma!");
    EXPECT_EQ(str(TextoOrdemInacabada(QStringLiteral("7"), 0.125)),
              "ERROR_0022: Operação não permitida! A O.P ( 7 ), falta pesar 0,13 Kg, é necessário concluir a mesma!");
}

TEST(SeparacaoLoteArithmetic, AnOrderLotGuardsItsWeightAndTheDestinationsOtherOrders)
{
    // Order 108's lot holds 880 kg of 900; the box weighs 20 kg, the
    // order's boxes 19.5 kg on average.
    TLotePorOrdem lote;
    lote.ordem = 108;
    lote.pesoCaixa = 20;
    lote.mediaPeso = 19.5;
    lote.idLoteAtual = 5;
    lote.totalPesoLiquido = 880;
    lote.quantidadeProduzir = 900;
    struct Caso {
        const char *nome;
        double total;                        // the lot's weight before the box
        std::vector<TOrdemDestino> ordens;   // the destination's active orders
        const char *rejeicao;                // "" none
    };
    const TOrdemDestino propria{108, QStringLiteral("108"), 20, 900};
    const Caso casos[] = {
        {"the box fills the order", 880, {propria}, ""},
        {"the box passes the lot's weight", 880.5, {propria}, "ERROR_0021: Esta O.P"},
        {"the box passes what the order lacks", 860, {{108, QStringLiteral("108"), 19.99, 900}}, "ERROR_0021: Esta O.P"},
        {"another order lacks no more than a box", 880, {propria, {109, QStringLiteral("109"), 19.5, 500}}, ""},
        {"another order lacks more than a box", 880, {propria, {109, QStringLiteral("109"), 19.6, 500}},
         "ERROR_0022: Operação não permitida! A O.P ( 109 ), falta pesar 19,60 Kg"},
        {"the last unfinished order is named", 880,
         {{110, QStringLiteral("110"), 300, 500}, propria, {111, QStringLiteral("111"), 40, 100}},
         "ERROR_0022: Operação não permitida! A O.P ( 111 ), falta pesar 40,00 Kg"},
        {"an order asking for no weight does not hold the line", 880, {propria, {112, QStringLiteral("112"), 300, 0}}, ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        lote.totalPesoLiquido = c.total;
        int perguntas = 0;
        const auto r = VerificaOrdensDoDestino(lote, [&] { ++perguntas; return c.ordens; });
        EXPECT_TRUE(str(r ? r->texto() : QString()).starts_with(c.rejeicao)) << str(r ? r->texto() : QString());
        EXPECT_EQ(std::string(c.rejeicao).empty(), !r.has_value());
        EXPECT_EQ(perguntas, c.total + lote.pesoCaixa > 900 ? 0 : 1) << "the orders are asked only when the lot lets the box in";
    }
    // An order without a lot yet is not held by a lot's weight.
    lote.idLoteAtual = 0;
    lote.totalPesoLiquido = 890;
    EXPECT_FALSE(VerificaOrdensDoDestino(lote, [&] { return std::vector<TOrdemDestino>{propria}; }));
}

TEST(SeparacaoLoteArithmetic, ASampleOrAMissingCollectionRefusesTheBox)
{
    EXPECT_EQ(RejeicaoDaAmostra(TEscolhaAmostra::Amostra)->texto(), ERROR_0020);
    EXPECT_EQ(RejeicaoDaAmostra(TEscolhaAmostra::ColetaFaltando)->texto(), ERROR_0018);
    EXPECT_FALSE(RejeicaoDaAmostra(TEscolhaAmostra::NaoAmostra));
}

// --- The step on the plant ---------------------------------------------------------

constexpr int kLinha = 3;
constexpr int kOrdem = 108;
constexpr int kDestino = 3;
constexpr int kProduto = 4;   // liver, code 3001

// A destination's lot settings.
struct Destino {
    int separacao = 1, porOrdem = 0;
    double limite = 50, tempoParada = 1.0 / 24;
    int coleta = 1, primeira = 1, ultima = 0, aleatoria = 1, espalhadas = 2;
};

// One box and what the step makes of it.
struct Caixa {
    int preEtiqueta;
    double peso;
    const char *erro;         // the code at the start of vERRO, "" none
    int sequenciaLote;        // number of the box's lot, 0: the pre-label keeps no lot
    int posicao;              // its position in the lot
    const char *amostra;      // "S" / "N"
    const char *antes = nullptr;   // statement run before the box
};

Destino semColeta()
{
    Destino d;
    d.coleta = d.primeira = d.ultima = d.aleatoria = d.espalhadas = 0;
    return d;
}

class SeparacaoLote : public test::DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        janela.horaServidor(QStringLiteral("10:00"));
        janela.seleciona(kLinha);
        thread = TThreadLeitura::Create(std::make_unique<Vista>(janela), &status);
    }
    void TearDown() override
    {
        thread.reset();
        DemoPlantTest::TearDown();
    }

    void sql(const QString &texto) { db->execute(texto); }
    Variant valor(const QString &consulta)
    {
        TQuery q;
        q.setSQL(consulta);
        q.open();
        return q.isEmpty() ? Variant::null() : q.fields(0).asVariant();
    }
    void destino(const Destino &d)
    {
        sql(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_SEPARACAO_LOTE = %1, CONTROLE_LOTE_POR_OP = %2, "
                           "QTDE_MAXIMA_KG_LOTE = %3, TEMPO_PARADA_LOTE = %4, UTILIZA_COLETA_LOTE = %5, "
                           "COLETA_PRIMEIRA_CAIXA_LOTE = %6, COLETA_ULTIMA_CAIXA_LOTE = %7, "
                           "COLETA_ALEATORIA_CAIXA_LOTE = %8, QTDE_CAIXA_COLETA_LOTE = %9 WHERE ID_DESTINO_ABATE = %10")
                .arg(d.separacao)
                .arg(d.porOrdem)
                .arg(d.limite, 0, 'f', 3)
                .arg(d.tempoParada, 0, 'f', 8)
                .arg(d.coleta)
                .arg(d.primeira)
                .arg(d.ultima)
                .arg(d.aleatoria)
                .arg(d.espalhadas)
                .arg(kDestino));
    }

    // The loop up to the lot step: the pre-label's line and company, the
    // order and product resolved, the net weight.
    void pesa(int preEtiqueta, double peso)
    {
        TThreadLeitura &t = *thread;
        t.ZeraVariaveisThread();
        t.vLinhaProducao = kLinha;
        t.vEmpresa = 1;
        t.Q_LinhaProducao->close();
        t.Q_LinhaProducao->paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(kLinha);
        t.Q_LinhaProducao->open();
        ASSERT_FALSE(t.Q_LinhaProducao->isEmpty());
        t.Operacao = t.v_origem = QStringLiteral("D");
        t.Origem = QStringLiteral("P");
        t.FCodigoProduto = QStringLiteral("3001");
        t.FNumeroCaixa = QStringLiteral("%1").arg(preEtiqueta, 10, 10, QLatin1Char('0'));
        t.FPecas = QStringLiteral("20");
        t.BuscaProduto(t.FCodigoProduto);
        ASSERT_EQ(str(t.vERRO), "");
        ASSERT_EQ(str(t.numero_op), std::to_string(kOrdem));
        t.Peso_Gravar = peso;
        t.SeparacaoLote();
    }

    void joga(const std::vector<Caixa> &caixas)
    {
        for (const Caixa &c : caixas) {
            SCOPED_TRACE("pre-label " + std::to_string(c.preEtiqueta));
            if (c.antes != nullptr)
                sql(QLatin1String(c.antes));
            pesa(c.preEtiqueta, c.peso);
            EXPECT_EQ(str(thread->vERRO.left(10)), c.erro);
            const QString pe = QStringLiteral(" FROM KALDO_PCP.PRE_ETIQUETA P WHERE P.ID_PRE_ETIQUETA = %1").arg(c.preEtiqueta);
            const Variant lote = valor(QStringLiteral("SELECT L.SEQUENCIA_LOTE FROM KALDO_PCP.LOTE_SEPARACAO L, KALDO_PCP.PRE_ETIQUETA P "
                                                      "WHERE L.ID_LOTE_SEPARACAO = P.ID_LOTE_SEPARACAO AND P.ID_PRE_ETIQUETA = %1")
                                           .arg(c.preEtiqueta));
            EXPECT_EQ(lote.isNull() ? 0 : lote.toInt(), c.sequenciaLote);
            if (c.sequenciaLote == 0)
                continue;
            EXPECT_EQ(valor(QStringLiteral("SELECT P.SEQUENCIA_ETIQUETA") + pe).toInt(), c.posicao);
            EXPECT_EQ(str(valor(QStringLiteral("SELECT P.AMOSTRA") + pe).toString()), c.amostra);
            // A pre-label that was in no lot of the day has no sample mark to keep: Null.
            const Variant automatica = valor(QStringLiteral("SELECT P.AMOSTRA_AUTOMATICA") + pe);
            EXPECT_EQ(automatica.isNull() ? 0 : automatica.toInt(), std::string(c.amostra) == "S" ? 1 : 0);
            EXPECT_EQ(valor(QStringLiteral("SELECT P.PESO_LIQUIDO") + pe).toDouble(), c.peso);
            EXPECT_EQ(valor(QStringLiteral("SELECT P.ID_TABELA_PCP") + pe).toInt(), kOrdem);
            EXPECT_EQ(valor(QStringLiteral("SELECT P.PECAS") + pe).toInt(), 20);
        }
    }

    // The lot of a day's number: weight, limit, samples, situation.
    std::string lote(int sequencia)
    {
        TQuery q;
        q.setSQL(QStringLiteral("SELECT L.PESO_PRODUZIDO, L.PESO_LIMITE_LOTE, L.TOTAL_AMOSTRAS, L.SITUACAO, L.CODIGO_EMPRESA, "
                                "L.SEQUENCIAL_PRODUTO FROM KALDO_PCP.LOTE_SEPARACAO L "
                                "WHERE L.SEQUENCIA_LOTE = :S AND L.DATA_LOTE = :D"));
        q.paramByName(QStringLiteral("S")).setAsFloat(sequencia);
        q.paramByName(QStringLiteral("D")).setAsDateTime(thread->data_producao.toDateTime());
        q.open();
        if (q.isEmpty())
            return "none";
        if (q.recordCount() > 1)
            return "several";
        return str(QStringLiteral("%1 of %2 kg, %3 samples, %4, company %5, product %6")
                       .arg(db::floatToStr(q.fields(0).asFloat()), db::floatToStr(q.fields(1).asFloat()))
                       .arg(q.fields(2).asInteger())
                       .arg(q.fields(3).asString())
                       .arg(q.fields(4).asInteger())
                       .arg(q.fields(5).asInteger()));
    }
    int lotes() { return valor(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.LOTE_SEPARACAO")).toInt(); }

    JanelaRegras janela;
    QLineEdit status;
    std::shared_ptr<TThreadLeitura> thread;
};

// The first box of the day opens the day's next lot (another product has
// lot 4) and is its first sample; boxes join it; the spread samples fall
// at 25 kg and 50 kg of the lot; a box past the limit still joins while a
// sample is missing, and once all three are chosen the next box opens
// lot 6.
TEST_P(SeparacaoLote, LotsOpenJoinAndCloseWithFirstAndSpreadSamples)
{
    destino({});
    sql(QStringLiteral("INSERT INTO KALDO_PCP.LOTE_SEPARACAO (ID_LOTE_SEPARACAO, CODIGO_EMPRESA, DATA_LOTE, SEQUENCIAL_PRODUTO, "
                       "SEQUENCIA_LOTE, PESO_LIMITE_LOTE, PESO_PRODUZIDO, TOTAL_AMOSTRAS, SITUACAO) "
                       "VALUES (1, 1, TRUNC(SYSDATE), 1, 4, 100, 12, 0, 'A')"));
    joga({
        {3001, 10, "ERROR_0020", 5, 1, "S"},
        {3002, 10, "", 5, 2, "N"},
        {3003, 10, "", 5, 3, "N"},
        {3004, 10, "ERROR_0020", 5, 4, "S"},   // the lot held 30 kg >= 25
        {3005, 10, "", 5, 5, "N"},
        {3006, 10, "ERROR_0020", 5, 6, "S"},   // 50 + 10 > 50, but a sample was missing
        {3007, 10, "ERROR_0020", 6, 1, "S"},
        {3008, 10, "", 6, 2, "N"},
    });
    EXPECT_EQ(lote(5), "60 of 50 kg, 3 samples, F, company 1, product 4");
    EXPECT_EQ(lote(6), "20 of 50 kg, 3 samples, A, company 1, product 4");
    EXPECT_EQ(lote(4), "12 of 100 kg, 0 samples, A, company 1, product 1");
    const QString pe = QStringLiteral(" FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 3001");
    EXPECT_EQ(str(valor(QStringLiteral("SELECT USER_SEPARACAO_AMOSTRA") + pe).toString()), str(session::UsuarioBanco()));
    EXPECT_FALSE(valor(QStringLiteral("SELECT DATA_SEPARACAO_AMOSTRA") + pe).isNull());
    EXPECT_TRUE(valor(QStringLiteral("SELECT DATA_SEPARACAO_AMOSTRA FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 3002")).isNull());
}

// Limit 900 kg, first and last box and two spread samples: four samples a
// lot, spread at 300 and 600 kg, the last where one more mean box reaches
// the limit exactly.
TEST_P(SeparacaoLote, SpreadAndLastSamplesOfA900KgLot)
{
    Destino d;
    d.limite = 900;
    d.ultima = 1;
    destino(d);
    joga({
        {3001, 150, "ERROR_0020", 1, 1, "S"},
        {3002, 150, "", 1, 2, "N"},             // 150 < 300
        {3003, 150, "ERROR_0020", 1, 3, "S"},   // 300 >= 300
        {3004, 150, "", 1, 4, "N"},             // 450 < 600
        {3005, 150, "ERROR_0020", 1, 5, "S"},   // 600 >= 600
        {3006, 150, "ERROR_0020", 1, 6, "S"},   // 750 + 150 = 900: the last
        {3007, 150, "ERROR_0020", 2, 1, "S"},
    });
    EXPECT_EQ(lote(1), "900 of 900 kg, 4 samples, F, company 1, product 4");
    EXPECT_EQ(valor(QStringLiteral("SELECT ULTIMA_ETIQUETA_LOTE FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 3006")).toInt(), 0);
}

// Only the first box is collected: every other box of the lot is refused,
// and its pre-label still takes its place in the lot.
TEST_P(SeparacaoLote, FirstBoxCollectionAloneRefusesTheOtherBoxes)
{
    Destino d;
    d.aleatoria = 0;
    d.espalhadas = 0;
    destino(d);
    joga({
        {3001, 10, "ERROR_0020", 1, 1, "S"},
        {3002, 10, "ERROR_0018", 1, 2, "N"},
        {3003, 10, "ERROR_0018", 1, 3, "N"},
    });
    EXPECT_EQ(lote(1), "30 of 50 kg, 1 samples, A, company 1, product 4");
}

// Without collection, a lot idle longer than its idle time is closed at
// the next box even far from its limit; a destination without separation
// leaves lots and pre-labels alone.
TEST_P(SeparacaoLote, IdleLotsCloseAndDestinationsWithoutSeparationAreLeftAlone)
{
    Destino d = semColeta();
    d.tempoParada = 1.0 / 1440;   // a minute
    destino(d);
    const char *umaHoraParado = "UPDATE KALDO_PCP.PRE_ETIQUETA SET DATA_CRIACAO = TRUNC(DATA_CRIACAO) "
                                "WHERE ID_LOTE_SEPARACAO IS NOT NULL";
    joga({
        {3001, 10, "", 1, 1, "N"},
        {3002, 10, "", 1, 2, "N"},
        {3003, 10, "", 2, 1, "N", umaHoraParado},
        {3004, 10, "", 2, 2, "N"},
    });
    EXPECT_EQ(lote(1), "20 of 50 kg, 0 samples, F, company 1, product 4");
    EXPECT_EQ(lote(2), "20 of 50 kg, 0 samples, A, company 1, product 4");

    d.separacao = 0;
    destino(d);
    const Variant antes = valor(QStringLiteral("SELECT PESO_LIQUIDO FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 3005"));
    joga({{3005, 12, "", 0, 0, ""}});
    EXPECT_EQ(valor(QStringLiteral("SELECT PESO_LIQUIDO FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 3005")).toDouble(),
              antes.toDouble());
    EXPECT_EQ(lotes(), 2);
}

// The lot is the whole order: its limit is the item's quantity in kg, and
// a box that would pass it is refused before any lot or pre-label change.
TEST_P(SeparacaoLote, LotPerOrderRefusesTheBoxThatPassesTheOrdersWeight)
{
    Destino d = semColeta();
    d.porOrdem = 1;
    destino(d);
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET QUANTIDADE_PRODUZIR = 25 WHERE ID_ITEM_TABELA_PCP = 1081"));
    joga({
        {3001, 10, "", 1, 1, "N"},
        {3002, 10, "", 1, 2, "N"},
        {3003, 10, "ERROR_0021", 0, 0, ""},
    });
    EXPECT_EQ(lote(1), "20 of 25 kg, 0 samples, F, company 1, product 4");   // one more box would pass it
    EXPECT_EQ(lotes(), 1);
}

// Orders of the destination programmed for the day on the line: an order
// whose lot weight is used up refuses the box (ERROR_0021); another order
// with weight left to produce forbids this one (ERROR_0022, the last such
// order named). Neither touches a lot or the pre-label.
TEST_P(SeparacaoLote, OrdersOfTheDayGuardEachOther)
{
    Destino d = semColeta();
    d.porOrdem = 1;
    d.limite = 1500;
    destino(d);
    sql(QStringLiteral("UPDATE KALDO_PCP.TABELA_PCP SET DATA_PROGRAMACAO = TRUNC(SYSDATE) WHERE ID_TABELA_PCP = 108"));
    for (int ordem : {109, 110}) {
        sql(QStringLiteral("INSERT INTO KALDO_PCP.TABELA_PCP (ID_TABELA_PCP, ID_LINHA_PRODUCAO, SITUACAO, DATA_PROGRAMACAO, "
                           "PRIORIDADE, DESCRICAO, OPERACAO) VALUES (%1, 3, 'A', TRUNC(SYSDATE), 9, 'OUTRA', 'P')")
                .arg(ordem));
        sql(QStringLiteral("INSERT INTO KALDO_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP, SEQUENCIAL_PRODUTO, "
                           "SITUACAO, PRIORIDADE_PRODUCAO, ID_PROCESSO, QUANTIDADE_PRODUZIR, QUANTIDADE_PRODUZIDA, "
                           "PERCENTUAL_TOLERANCIA, TIPO_UNIDADE_MEDIDA, TARA_ORDEM_PRODUCAO, FATOR_RASTREABILIDADE_DESOSSA, "
                           "ID_ORDEM_VENDA) VALUES (%1, %2, 4, 'A', 1, 2, 2000, 0, 5, 'P', 0, 1, 5002)")
                .arg(ordem * 10 + 1)
                .arg(ordem));
    }
    // Weighed boxes of order 109 (10.5 kg) and 110 (1000 kg) in lots.
    sql(QStringLiteral("INSERT INTO KALDO_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, SEQUENCIAL_PRODUTO, ID_LINHA_PRODUCAO, ID_TABELA_PCP, "
                       "ID_LOTE_SEPARACAO, PESO_LIQUIDO) VALUES (3901, 4, 3, 109, 1, 10.5)"));
    sql(QStringLiteral("INSERT INTO KALDO_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, SEQUENCIAL_PRODUTO, ID_LINHA_PRODUCAO, ID_TABELA_PCP, "
                       "ID_LOTE_SEPARACAO, PESO_LIQUIDO) VALUES (3902, 4, 3, 110, 1, 1000)"));
    pesa(3001, 10);
    EXPECT_EQ(str(thread->vERRO),
              "ERROR_0022: Operação não permitida! A O.P ( 110 ), falta pesar 500,00 Kg, é necessário concluir a mesma!");
    // Order 110 done with its lot: order 109 is named.
    sql(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET ULTIMA_ETIQUETA_LOTE = 1 WHERE ID_PRE_ETIQUETA = 3902"));
    pesa(3001, 10);
    EXPECT_EQ(str(thread->vERRO),
              "ERROR_0022: Operação não permitida! A O.P ( 109 ), falta pesar 1.489,50 Kg, é necessário concluir a mesma!");
    // This order's own boxes already in lots leave 5 kg: a 10 kg box is refused.
    sql(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET ULTIMA_ETIQUETA_LOTE = 1 WHERE ID_PRE_ETIQUETA = 3901"));
    sql(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET ID_TABELA_PCP = 108, ID_LOTE_SEPARACAO = 1, PESO_LIQUIDO = 1495 "
                       "WHERE ID_PRE_ETIQUETA = 3020"));
    pesa(3001, 10);
    EXPECT_EQ(str(thread->vERRO), str(ERROR_0021));
    EXPECT_EQ(lotes(), 0);
    EXPECT_TRUE(valor(QStringLiteral("SELECT ID_LOTE_SEPARACAO FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 3001")).isNull());
    // With 20 kg left it is taken.
    sql(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET PESO_LIQUIDO = 1480 WHERE ID_PRE_ETIQUETA = 3020"));
    pesa(3001, 10);
    EXPECT_EQ(str(thread->vERRO), "");
    EXPECT_EQ(lotes(), 1);
}

// --- Several stations ----------------------------------------------------------------

// Stations of a test are processes of this program; they meet in a folder:
// each writes its file for a round and waits for the files of the others
// (or for the mark of a station that failed). Empty when all came, else
// why not.
QString encontraEstacoes(const QDir &encontro, int estacao, int estacoes, int rodada)
{
    QFile(encontro.filePath(QStringLiteral("%1-%2").arg(estacao).arg(rodada))).open(QIODevice::WriteOnly);
    QDeadlineTimer limite(60000);
    for (int outra = 0; outra < estacoes; ++outra) {
        const QString arquivo = encontro.filePath(QStringLiteral("%1-%2").arg(outra).arg(rodada));
        while (!QFile::exists(arquivo)) {
            if (QFile::exists(encontro.filePath(QStringLiteral("falhou"))))
                return QStringLiteral("round %1: another station failed").arg(rodada);
            if (limite.hasExpired())
                return QStringLiteral("round %1: station %2 never came").arg(rodada).arg(outra);
            QThread::usleep(200);
        }
    }
    return {};
}

void marcaFalha(const QDir &encontro)
{
    QFile(encontro.filePath(QStringLiteral("falhou"))).open(QIODevice::WriteOnly);
}

// A station's own session on the plant: its URL, and the user on SQLite.
void abrePlanta(db::TDatabase &base, const QString &url, const QString &usuario)
{
    QStringList params{QStringLiteral("SERVER NAME=") + url};
    if (!usuario.isEmpty())
        params << QStringLiteral("USER NAME=") + usuario;
    base.setParams(params);
    base.open();
}

// A station of its own in this process, for the test below: opens the plant
// database given on the command line, and for each of `dias` production
// days from the first one runs the lot step for one box of its product
// (pre-labels from the one given, one a day), the first of that product on
// that day, starting each day together with
// the other station (files in a meeting folder). Exits with 0 when every box got
// its lot, else 1 with the failure on standard error.
const QString kArgEstacao = QStringLiteral("--estacao-lotes=");

int estacaoLotes(const QStringList &args)
{
    // URL;SQLite user or empty;product;pre-label;first day;days;meeting folder;station 0 or 1
    if (args.size() != 8) {
        std::fprintf(stderr, "estacao-lotes: 8 arguments expected\n");
        return 1;
    }
    try {
        db::TDatabase base(QStringLiteral("Data_Base"));
        abrePlanta(base, args[0], args[1]);
        JanelaRegras janela;
        janela.horaServidor(QStringLiteral("10:00"));
        janela.seleciona(kLinha);
        QLineEdit status;
        auto thread = TThreadLeitura::Create(std::make_unique<Vista>(janela), &status);
        const int dias = args[5].toInt();
        const QDir encontro(args[6]);
        const int estacao = args[7].toInt();
        for (int i = 0; i < dias; ++i) {
            // Both stations start each day together.
            const QString falha = encontraEstacoes(encontro, estacao, 2, i);
            if (!falha.isEmpty())
                throw kaldo::Exception(falha);
            TThreadLeitura &t = *thread;
            t.ZeraVariaveisThread();
            t.vLinhaProducao = kLinha;
            t.vEmpresa = 1;
            t.FSequencialProduto = args[2];
            t.FNumeroCaixa = QString::number(args[3].toInt() + i);
            t.FPecas = QStringLiteral("10");
            t.Peso_Gravar = 10;
            t.p_tara = 0.5;
            t.data_producao = Variant::fromDate(args[4].toDouble() + i);
            t.Q_DetalhesProduto->paramByName(QStringLiteral("ORDEM_PRODUCAO")).setAsFloat(kOrdem);
            t.SeparacaoLote();
            if (!t.vERRO.isEmpty())
                throw kaldo::Exception(QStringLiteral("day %1: %2").arg(i).arg(t.vERRO));
        }
        thread.reset();
        return 0;
    } catch (const std::exception &e) {
        marcaFalha(QDir(args[6]));
        std::fprintf(stderr, "estacao-lotes: %s\n", e.what());
        return 1;
    }
}

// A station of a line whose boxes every station reads at once (the test
// further below): its reader thread's own loop on the Torfresma line 3, its
// readings given in turn instead of by the controller, the box labels going
// nowhere. Its window meets the other stations once the box is resolved,
// so every station has found the pre-label unused before any of them
// registers it. Exits with 0 when every station came to every box.
const QString kArgCorrida = QStringLiteral("--estacao-corrida=");

// The readings a station is given, one a cycle; the loop ends after the last.
class EstacaoCorrida : public TThreadLeitura {
public:
    EstacaoCorrida(std::unique_ptr<TJanelaLeitura> janela, QLineEdit *status, QStringList leituras)
        : TThreadLeitura(std::move(janela), status), leituras_(std::move(leituras))
    {
    }

protected:
    QString LeituraDispositivo() override
    {
        vERRO.clear();
        if (proxima_ >= leituras_.size()) {
            Terminate();
            return {};
        }
        return leituras_[proxima_++];
    }

private:
    QStringList leituras_;
    qsizetype proxima_ = 0;
};

// The racing station's window: the rules' window, meeting the other
// stations when the log says the box is resolved. The thread owns it.
class JanelaCorrida final : public JanelaRegras {
public:
    explicit JanelaCorrida(std::function<void()> resolvida) : resolvida_(std::move(resolvida)) {}
    void Monitoragem(const QString &m) override
    {
        if (m.startsWith(QLatin1String("Fim procedure BuscaProduto")))
            resolvida_();
    }

private:
    std::function<void()> resolvida_;
};

int estacaoCorrida(const QStringList &args)
{
    // URL;SQLite user or empty;meeting folder;station;stations;first pre-label;pre-labels
    if (args.size() != 7) {
        std::fprintf(stderr, "estacao-corrida: 7 arguments expected\n");
        return 1;
    }
    const QDir encontro(args[2]);
    try {
        db::TDatabase base(QStringLiteral("Data_Base"));
        abrePlanta(base, args[0], args[1]);
        const int estacao = args[3].toInt(), estacoes = args[4].toInt();
        QStringList leituras;
        for (int i = 0; i < args[6].toInt(); ++i)
            leituras << QStringLiteral("000003001%1R1010%10850g").arg(args[5].toInt() + i, 10, 10, QLatin1Char('0'));
        int rodada = 0;
        QString falha;
        auto encontra = [&] {
            if (falha.isEmpty())
                falha = encontraEstacoes(encontro, estacao, estacoes, rodada++);
        };
        auto janela = std::make_unique<JanelaCorrida>(encontra);
        janela->horaServidor(QStringLiteral("10:00"));
        janela->seleciona(kLinha);
        QLineEdit status;
        auto thread = std::make_shared<EstacaoCorrida>(std::move(janela), &status, leituras);
        thread->portaImpressoraErro = QStringLiteral("/dev/null");
        thread->Start();
        QDeadlineTimer limite(120000);
        while (!thread->Finished() && !limite.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!thread->Finished())
            throw kaldo::Exception(QStringLiteral("the station did not end its readings in time"));
        if (falha.isEmpty() && rodada != leituras.size())
            falha = QStringLiteral("%1 boxes resolved of %2").arg(rodada).arg(leituras.size());
        if (!falha.isEmpty())
            throw kaldo::Exception(falha);
        thread.reset();
        return 0;
    } catch (const std::exception &e) {
        marcaFalha(encontro);
        std::fprintf(stderr, "estacao-corrida: %s\n", e.what());
        return 1;
    }
}

// Runs a station above instead of the tests when the program is started
// as one.
class AmbienteEstacao : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const QString &a : QCoreApplication::arguments()) {
            int codigo = 0;
            if (a.startsWith(kArgEstacao))
                codigo = estacaoLotes(a.mid(kArgEstacao.size()).split(QLatin1Char(';')));
            else if (a.startsWith(kArgCorrida))
                codigo = estacaoCorrida(a.mid(kArgCorrida.size()).split(QLatin1Char(';')));
            else
                continue;
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(codigo);
        }
    }
};
[[maybe_unused]] ::testing::Environment *const g_ambienteEstacao =
    ::testing::AddGlobalTestEnvironment(new AmbienteEstacao);

// Two stations open the first lot of a product on the same production days
// at the same time, each with its own database session: the day's lot
// numbers stay distinct.
TEST_P(SeparacaoLote, TwoStationsOpeningLotsAtOnceGetDistinctNumbers)
{
    destino(semColeta());
    // Order 108 also sends picanha (product 1) to the destination.
    sql(QStringLiteral("INSERT INTO KALDO_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP, SEQUENCIAL_PRODUTO, SITUACAO, "
                       "PRIORIDADE_PRODUCAO, ID_PROCESSO, QUANTIDADE_PRODUZIR, QUANTIDADE_PRODUZIDA, PERCENTUAL_TOLERANCIA, "
                       "TIPO_UNIDADE_MEDIDA, TARA_ORDEM_PRODUCAO, FATOR_RASTREABILIDADE_DESOSSA, ID_ORDEM_VENDA) "
                       "VALUES (1082, 108, 1, 'A', 2, 2, 2000, 0, 5, 'P', 0, 1, 5002)"));
    constexpr int kDias = 40;
    // A pre-label joins one lot: a box of each product for each day.
    for (int i = 0; i < kDias; ++i) {
        for (const auto &[preEtiqueta, produto] : {std::pair{7001, kProduto}, std::pair{7101, 1}})
            sql(QStringLiteral("INSERT INTO KALDO_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, SEQUENCIAL_PRODUTO, ID_LINHA_PRODUCAO) "
                               "VALUES (%1, %2, %3)").arg(preEtiqueta + i).arg(produto).arg(kLinha));
    }
    const double primeiroDia = std::floor(session::DataServidor()) + 1000;
    const QString usuarioSqlite = GetParam() == test::BackendKind::SQLite ? QStringLiteral("tester") : QString();
    const QString url = scratch->url();
    QTemporaryDir pastaEncontro;
    ASSERT_TRUE(pastaEncontro.isValid());
    const QString encontro = pastaEncontro.path();
    auto estacao = [&](int numero, int produto, int preEtiqueta) {
        return std::async(std::launch::async, [=] {
            const QStringList args{url, usuarioSqlite, QString::number(produto), QString::number(preEtiqueta),
                                   QString::number(primeiroDia, 'f', 0), QString::number(kDias),
                                   encontro, QString::number(numero)};
            return test::runProgram(QStringLiteral("/proc/self/exe"),
                                    {QStringLiteral("--gtest_filter=SeparacaoLoteArithmetic.RoundingGoesHalvesToEven"), kArgEstacao + args.join(QLatin1Char(';'))},
                                    120000);
        });
    };
    auto a = estacao(0, kProduto, 7001);
    auto b = estacao(1, 1, 7101);
    for (test::ProgramRun r : {a.get(), b.get()}) {
        ASSERT_TRUE(r.started) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    TQuery q;
    q.setSQL(QStringLiteral("SELECT L.DATA_LOTE, COUNT(*) LOTES, MIN(L.SEQUENCIA_LOTE) MENOR, MAX(L.SEQUENCIA_LOTE) MAIOR "
                            "FROM KALDO_PCP.LOTE_SEPARACAO L GROUP BY L.DATA_LOTE ORDER BY L.DATA_LOTE"));
    q.open();
    EXPECT_EQ(q.recordCount(), kDias);
    for (q.first(); !q.eof(); q.next()) {
        SCOPED_TRACE(str(db::dateTimeToStr(q.fieldByName(QStringLiteral("DATA_LOTE")).asDateTime())));
        EXPECT_EQ(q.fieldByName(QStringLiteral("LOTES")).asInteger(), 2);
        EXPECT_EQ(q.fieldByName(QStringLiteral("MENOR")).asInteger(), 1);
        EXPECT_EQ(q.fieldByName(QStringLiteral("MAIOR")).asInteger(), 2);
    }
}

// Four stations read the same liver pre-labels at once, box after box,
// each through its own reader thread and database session, on the demo's
// destination (50 kg lots, the first box and two spread over the lot set
// aside as samples). One station registers each box or sets it aside; the
// others find it used. Every lot weighs what its pre-labels weigh, with
// each pre-label in it once, and no pre-label is both registered and a
// sample.
TEST_P(SeparacaoLote, StationsReadingThePreLabelsAtOnceHandleEachBoxOnce)
{
    destino({});
    constexpr int kEstacoes = 4;
    constexpr int kPrimeira = 3001;
    constexpr int kPreEtiquetas = 12;
    const QString usuarioSqlite = GetParam() == test::BackendKind::SQLite ? QStringLiteral("tester") : QString();
    QTemporaryDir pastaEncontro;
    ASSERT_TRUE(pastaEncontro.isValid());
    std::vector<std::future<test::ProgramRun>> estacoes;
    for (int numero = 0; numero < kEstacoes; ++numero) {
        const QStringList args{scratch->url(), usuarioSqlite, pastaEncontro.path(), QString::number(numero),
                               QString::number(kEstacoes), QString::number(kPrimeira), QString::number(kPreEtiquetas)};
        estacoes.push_back(std::async(std::launch::async, [args] {
            return test::runProgram(QStringLiteral("/proc/self/exe"),
                                    {QStringLiteral("--gtest_filter=SeparacaoLoteArithmetic.RoundingGoesHalvesToEven"),
                                     kArgCorrida + args.join(QLatin1Char(';'))},
                                    180000);
        }));
    }
    for (auto &e : estacoes) {
        const test::ProgramRun r = e.get();
        ASSERT_TRUE(r.started) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // Each box: one station registered it or set it aside as a sample; the
    // other three were told it is used.
    TQuery caixas;
    caixas.setSQL(QStringLiteral(
        "SELECT P.ID_PRE_ETIQUETA, P.AMOSTRA, P.ID_LOTE_SEPARACAO, "
        "(SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA A WHERE A.ID_PRE_ETIQUETA = P.ID_PRE_ETIQUETA "
        "AND A.MENSAGEM_ERRO = :REGISTRADA) REGISTRADA, "
        "(SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA A WHERE A.ID_PRE_ETIQUETA = P.ID_PRE_ETIQUETA "
        "AND A.MENSAGEM_ERRO = :AMOSTRA) AMOSTRA_DESVIADA, "
        "(SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA A WHERE A.ID_PRE_ETIQUETA = P.ID_PRE_ETIQUETA "
        "AND A.MENSAGEM_ERRO = :USADA) USADA, "
        "(SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA A WHERE A.ID_PRE_ETIQUETA = P.ID_PRE_ETIQUETA) LEITURAS "
        "FROM KALDO_PCP.PRE_ETIQUETA P WHERE P.ID_PRE_ETIQUETA BETWEEN :PRIMEIRA AND :ULTIMA ORDER BY 1"));
    caixas.paramByName(QStringLiteral("REGISTRADA")).setAsString(kMensagemLoteGerado);
    caixas.paramByName(QStringLiteral("AMOSTRA")).setAsString(ERROR_0020);
    caixas.paramByName(QStringLiteral("USADA")).setAsString(ERROR_0005);
    caixas.paramByName(QStringLiteral("PRIMEIRA")).setAsInteger(kPrimeira);
    caixas.paramByName(QStringLiteral("ULTIMA")).setAsInteger(kPrimeira + kPreEtiquetas - 1);
    caixas.open();
    int amostras = 0;
    for (caixas.first(); !caixas.eof(); caixas.next()) {
        SCOPED_TRACE("pre-label " + str(caixas.fields(0).asString()));
        const bool amostra = caixas.fieldByName(QStringLiteral("AMOSTRA")).asString() == QLatin1String("S");
        amostras += amostra ? 1 : 0;
        EXPECT_FALSE(caixas.fieldByName(QStringLiteral("ID_LOTE_SEPARACAO")).isNull());
        EXPECT_EQ(caixas.fieldByName(QStringLiteral("REGISTRADA")).asInteger(), amostra ? 0 : 1);
        EXPECT_EQ(caixas.fieldByName(QStringLiteral("AMOSTRA_DESVIADA")).asInteger(), amostra ? 1 : 0);
        EXPECT_EQ(caixas.fieldByName(QStringLiteral("USADA")).asInteger(), kEstacoes - 1);
        EXPECT_EQ(caixas.fieldByName(QStringLiteral("LEITURAS")).asInteger(), kEstacoes);
    }
    EXPECT_EQ(caixas.recordCount(), kPreEtiquetas);
    EXPECT_GT(amostras, 0);

    // Each lot weighs what its pre-labels weigh, each of them in one place.
    TQuery lotes;
    lotes.setSQL(QStringLiteral(
        "SELECT L.SEQUENCIA_LOTE, ROUND(L.PESO_PRODUZIDO, 3) PESO_LOTE, ROUND(SUM(P.PESO_LIQUIDO), 3) PESO_CAIXAS, "
        "COUNT(P.ID_PRE_ETIQUETA) CAIXAS, COUNT(DISTINCT P.SEQUENCIA_ETIQUETA) LUGARES, MAX(P.SEQUENCIA_ETIQUETA) ULTIMO "
        "FROM KALDO_PCP.LOTE_SEPARACAO L LEFT JOIN KALDO_PCP.PRE_ETIQUETA P ON P.ID_LOTE_SEPARACAO = L.ID_LOTE_SEPARACAO "
        "GROUP BY L.SEQUENCIA_LOTE, L.PESO_PRODUZIDO ORDER BY 1"));
    lotes.open();
    EXPECT_GE(lotes.recordCount(), 2);
    int naLote = 0;
    for (lotes.first(); !lotes.eof(); lotes.next()) {
        SCOPED_TRACE("lot " + str(lotes.fields(0).asString()));
        EXPECT_EQ(lotes.fieldByName(QStringLiteral("PESO_LOTE")).asString(), lotes.fieldByName(QStringLiteral("PESO_CAIXAS")).asString());
        const int caixasNoLote = lotes.fieldByName(QStringLiteral("CAIXAS")).asInteger();
        EXPECT_EQ(lotes.fieldByName(QStringLiteral("LUGARES")).asInteger(), caixasNoLote);
        EXPECT_EQ(lotes.fieldByName(QStringLiteral("ULTIMO")).asInteger(), caixasNoLote);
        naLote += caixasNoLote;
    }
    EXPECT_EQ(naLote, kPreEtiquetas);
}

KALDO_ON_BOTH_BACKENDS(SeparacaoLote);

}  // namespace
}  // namespace kaldo::production
