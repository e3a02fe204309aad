// The production rules of the reader thread on the demo plant, both
// backends: a thread with its query copies (the window's statements), a
// stand-in window holding the selected line, the company's parameters and
// the line's process, no devices and no loop. Each rule is a table of
// cases: what the plant holds, the reading, and what the thread concludes.
#include "production/janela_regras.h"
#include "support/db_fixture.h"

#include "db/formats.h"
#include "db/query.h"
#include "production/error_codes.h"
#include "production/regras_producao.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"
#include "session/db_utils.h"

#include <QLineEdit>
#include <cmath>
#include <map>
#include <optional>

namespace kaldo::production {
namespace {

using db::TQuery;
using db::Variant;
using teste::JanelaRegras;
using teste::Vista;

std::string str(const QString &s) { return s.toStdString(); }

// A box of the demo plant: the line it is read on (its pre-label's line),
// the product code and the piece count of the reading.
struct Caixa {
    int linha;
    const char *produto;
    const char *pecas = "01";
};

// The demo's lines, orders and products used below:
//   line 2 (deboning, D): order 101 (generic, the company's default), items
//        1011 picanha 1001 (by weight) and 1012 contrafile 1002 (by boxes);
//   line 3 (D): order 102 programmed for the day, export; item 1021 costela
//        2001 (box with plastic bag, lot parameter 1, 730 days);
//   line 4 (D): order 105 of the day (priority 2) with hamburger 4001 (3
//        boxes), the hanging products 5001 and 5002; order 106 of the day
//        before (priority 1) with hamburger; order 107, generic (priority 5),
//        hamburger by weight (60 kg).
class ProductionRules : public test::DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        janela.horaServidor(QStringLiteral("10:00"));
        seleciona(4);
        hoje = std::floor(session::DataServidor());
    }
    void TearDown() override
    {
        thread.reset();
        DemoPlantTest::TearDown();
    }

    // The operator selects the line and starts the station: a thread made
    // with the window's parameters of that line.
    void seleciona(int linha)
    {
        janela.seleciona(linha);
        novaThread();
    }
    void novaThread() { thread = TThreadLeitura::Create(std::make_unique<Vista>(janela), &status); }

    void sql(const QString &texto) { db->execute(texto); }
    Variant valor(const QString &consulta)
    {
        TQuery q;
        q.setSQL(consulta);
        q.open();
        return q.fields(0).asVariant();
    }

    // What the loop has done with a reading before it resolves the box:
    // fields cleared, the line of the pre-label opened, the process type
    // and origin taken from it, the reading taken apart.
    void le(const Caixa &c)
    {
        TThreadLeitura &t = *thread;
        t.ZeraVariaveisThread();
        t.vLinhaProducao = c.linha;
        t.Q_LinhaProducao->close();
        t.Q_LinhaProducao->paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(c.linha);
        t.Q_LinhaProducao->open();
        ASSERT_FALSE(t.Q_LinhaProducao->isEmpty());
        t.DefineOrigem();
        t.FCodigoProduto = QLatin1String(c.produto);
        t.FPecas = QLatin1String(c.pecas);
    }
    void resolve(const Caixa &c)
    {
        le(c);
        thread->BuscaProduto(thread->FCodigoProduto);
    }
    // The chosen order and item, as "order/item", or the rejection.
    QString escolha()
    {
        if (!thread->vERRO.isEmpty())
            return thread->vERRO;
        return thread->numero_op + QLatin1Char('/') +
               thread->Q_DetalhesProduto->fieldByName(QStringLiteral("ID_ITEM_TABELA_PCP")).asString();
    }
    void diaInicia(const char *hora)
    {
        sql(hora == nullptr ? QStringLiteral("UPDATE KALDO_PCP.PARAMETROS SET HORA_INICIO_DIA = NULL")
                            : QStringLiteral("UPDATE KALDO_PCP.PARAMETROS SET HORA_INICIO_DIA = "
                                             "TO_DATE('30/12/1899 %1', 'DD/MM/YYYY HH24:MI')").arg(QLatin1String(hora)));
    }

    JanelaRegras janela;
    QLineEdit status;
    std::shared_ptr<TThreadLeitura> thread;
    db::TDateTime hoje = 0;
};

// --- Production day ------------------------------------------------------------

// The production day starts at the company's hora_inicio_dia: a box weighed
// earlier belongs to the day before, and so do the orders programmed for it;
// an order item with a production date of its own gives that date.
TEST_P(ProductionRules, ProductionDayStartsAtTheDayStartHour)
{
    struct Caso {
        const char *nome;
        const char *inicioDia;   // nullptr: the day starts at midnight
        const char *hora;        // the server's time of day
        const char *dataItem;    // the order items' production date
        int diasAntes;           // production day: today minus these days
        const char *ordem;       // the order chosen by the day's rule
    };
    const std::vector<Caso> casos = {
        {"before the day starts", "05:00", "04:59", nullptr, 1, "106/1061"},
        {"long before it", "05:00", "00:10", nullptr, 1, "106/1061"},
        {"when it starts", "05:00", "05:00", nullptr, 0, "105/1051"},
        {"late in the day", "05:00", "23:59", nullptr, 0, "105/1051"},
        {"a day that starts at midnight", nullptr, "04:59", nullptr, 0, "105/1051"},
        {"an item with a production date", "05:00", "04:59", "10/03/2024", -1, "106/1061"},
        {"the same after the day started", "05:00", "05:00", "10/03/2024", -1, "105/1051"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        diaInicia(c.inicioDia);
        sql(c.dataItem == nullptr
                ? QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DATA_PRODUCAO = NULL")
                : QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DATA_PRODUCAO = TO_DATE('%1', 'DD/MM/YYYY')")
                      .arg(QLatin1String(c.dataItem)));
        janela.horaServidor(QLatin1String(c.hora));
        novaThread();
        resolve({4, "4001"});
        EXPECT_EQ(str(escolha()), c.ordem);
        const db::TDateTime esperado = c.dataItem ? db::strToDateTime(QLatin1String(c.dataItem)) : hoje - c.diasAntes;
        EXPECT_EQ(str(db::dateTimeToStr(thread->data_producao.toDateTime())), str(db::dateTimeToStr(esperado)));
        EXPECT_EQ(thread->p_data, esperado);
        // Without a label date of the item, the label shows the production date.
        EXPECT_EQ(thread->data_impressa.toDateTime(), esperado);
    }
}

// --- Order choice -----------------------------------------------------------------

struct Item {
    int id;
    int produto;   // SEQUENCIAL_PRODUTO: 1 picanha 1001, 2 contrafile 1002
    int prioridade;
    const char *situacao = "A";
};
struct Ordem {
    int id;
    const char *programacao;   // "hoje", "ontem" or nullptr (generic)
    int prioridade;
    std::vector<Item> itens;
};
struct CasoOrdem {
    const char *nome;
    const char *tipoProcesso;   // of the line
    int padrao;                 // the company's default order, 0: none
    std::vector<Ordem> ordens;
    const char *esperado;       // "order/item" or the rejection
    double generica;
};

// A line of its own (9) whose orders each case writes.
TEST_P(ProductionRules, OrderChoiceFollowsDefaultProgrammedAndPriorityOrders)
{
    sql(QStringLiteral("INSERT INTO KALDO_PCP.LINHA_PRODUCAO (ID_LINHA_PRODUCAO, CODIGO_EMPRESA, DESCRICAO, ATIVA, "
                       "TIPO_PROCESSO, UTILIZA_ESTEIRA_AUTOMATIZADA, IMPRIME_ETIQUETA_ERRO) "
                       "VALUES (9, 1, 'LINHA DE TESTE', 1, 'D', 1, 0)"));
    sql(QStringLiteral("INSERT INTO KALDO_PCP.USUARIO_LINHA_PRODUCAO (ID_LINHA_PRODUCAO, USUARIO) VALUES (9, TRIM(USER))"));
    seleciona(9);   // no process: any process

    const std::vector<CasoOrdem> casos = {
        {"the company's default order", "D", 901, {{901, nullptr, 1, {{9011, 1, 1}}}}, "901/9011", 1},
        {"the day's order before the default one by priority", "D", 901,
         {{901, nullptr, 2, {{9011, 1, 1}}}, {902, "hoje", 1, {{9021, 1, 1}}}}, "902/9021", 0},
        {"the default order before the day's by priority", "D", 901,
         {{901, nullptr, 1, {{9011, 1, 1}}}, {902, "hoje", 2, {{9021, 1, 1}}}}, "901/9011", 1},
        {"yesterday's order is not among the day's", "D", 901,
         {{901, nullptr, 5, {{9011, 1, 1}}}, {903, "ontem", 1, {{9031, 1, 1}}}}, "901/9011", 1},
        {"without default or day's order the priority list decides", "D", 0,
         {{904, nullptr, 2, {{9041, 1, 1}}}, {905, nullptr, 1, {{9051, 1, 1}}}}, "905/9051", 1},
        {"the priority list takes orders of any day", "D", 0,
         {{903, "ontem", 1, {{9031, 1, 1}}}, {905, nullptr, 2, {{9051, 1, 1}}}}, "903/9031", 0},
        {"the item's priority within its order", "D", 0,
         {{906, nullptr, 1, {{9061, 1, 2}, {9062, 1, 1}}}}, "906/9062", 1},
        {"a line of process type I takes the priority list only", "I", 901,
         {{901, nullptr, 9, {{9011, 1, 1}}}, {904, nullptr, 1, {{9041, 1, 1}}}}, "904/9041", 1},
        {"the same orders on a deboning line", "D", 901,
         {{901, nullptr, 9, {{9011, 1, 1}}}, {904, nullptr, 1, {{9041, 1, 1}}}}, "901/9011", 1},
        {"a concluded item is no candidate", "D", 0,
         {{907, nullptr, 1, {{9071, 1, 1, "C"}}}, {908, nullptr, 2, {{9081, 1, 1}}}}, "908/9081", 1},
        {"no order", "D", 0, {}, nullptr, 0},
        {"only orders of another product", "D", 901, {{901, nullptr, 1, {{9012, 2, 1}}}}, nullptr, 0},
        {"only a concluded item", "D", 0, {{907, nullptr, 1, {{9071, 1, 1, "C"}}}}, nullptr, 0},
    };
    for (const CasoOrdem &c : casos) {
        SCOPED_TRACE(c.nome);
        sql(QStringLiteral("DELETE FROM KALDO_PCP.ITEM_TABELA_PCP WHERE ID_TABELA_PCP > 900"));
        sql(QStringLiteral("DELETE FROM KALDO_PCP.TABELA_PCP WHERE ID_TABELA_PCP > 900"));
        sql(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET TIPO_PROCESSO = '%1' WHERE ID_LINHA_PRODUCAO = 9")
                .arg(QLatin1String(c.tipoProcesso)));
        sql(QStringLiteral("UPDATE KALDO_PCP.PARAMETROS SET ID_TABELA_PCP = %1")
                .arg(c.padrao ? QString::number(c.padrao) : QStringLiteral("NULL")));
        for (const Ordem &o : c.ordens) {
            const QString programacao = o.programacao == nullptr ? QStringLiteral("NULL")
                                        : QLatin1String(o.programacao) == QLatin1String("hoje")
                                            ? QStringLiteral("TRUNC(SYSDATE)")
                                            : QStringLiteral("TRUNC(SYSDATE) - 1");
            // The orders carry the line's origin (I on an I line, else the
            // product line's).
            sql(QStringLiteral("INSERT INTO KALDO_PCP.TABELA_PCP (ID_TABELA_PCP, ID_LINHA_PRODUCAO, SITUACAO, "
                               "DATA_PROGRAMACAO, PRIORIDADE, OPERACAO, ORIGEM) VALUES (%1, 9, 'A', %2, %3, 'P', %4)")
                    .arg(o.id)
                    .arg(programacao)
                    .arg(o.prioridade)
                    .arg(QLatin1String(c.tipoProcesso) == QLatin1String("I") ? QStringLiteral("'I'")
                                                                             : QStringLiteral("NULL")));
            for (const Item &i : o.itens)
                sql(QStringLiteral("INSERT INTO KALDO_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP, "
                                   "SEQUENCIAL_PRODUTO, SITUACAO, PRIORIDADE_PRODUCAO, QUANTIDADE_PRODUZIR, "
                                   "TIPO_UNIDADE_MEDIDA) VALUES (%1, %2, %3, '%4', %5, 100, 'U')")
                        .arg(i.id)
                        .arg(o.id)
                        .arg(i.produto)
                        .arg(QLatin1String(i.situacao))
                        .arg(i.prioridade));
        }
        resolve({9, "1001"});
        if (c.esperado == nullptr) {
            EXPECT_EQ(str(thread->vERRO), str(ERROR_0006));
            EXPECT_TRUE(thread->numero_op.isEmpty());
            continue;
        }
        EXPECT_EQ(str(escolha()), c.esperado);
        EXPECT_EQ(thread->generica, c.generica);
    }
}

// A box whose item was concluded: the next resolution moves to the next
// order with the product; a reprocessing line, which keeps the order it
// resolved before, refuses the box.
TEST_P(ProductionRules, AfterItsItemIsConcludedABoxMovesOnOrIsRefused)
{
    resolve({4, "4001"});
    ASSERT_EQ(str(escolha()), "105/1051");
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET SITUACAO = 'C' WHERE ID_ITEM_TABELA_PCP = 1051"));

    le({4, "4001"});
    thread->Operacao = QStringLiteral("RE");
    thread->BuscaProduto(thread->FCodigoProduto);
    EXPECT_EQ(str(thread->vERRO), str(ERROR_0016));

    resolve({4, "4001"});
    EXPECT_EQ(str(escolha()), "106/1061") << "the priority list: the day before's order";
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET SITUACAO = 'C' WHERE ID_ITEM_TABELA_PCP = 1061"));
    resolve({4, "4001"});
    EXPECT_EQ(str(escolha()), "107/1071");
}

// Everything the resolution writes into the thread; the lot parameter of an
// item stays for the items after it that have none.
TEST_P(ProductionRules, ResolutionFillsTheThreadFields)
{
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET SEXO = 'F', ID_IDIOMA = 3 WHERE ID_ITEM_TABELA_PCP = 1021"));
    resolve({3, "2001", "12"});
    TThreadLeitura &t = *thread;
    ASSERT_TRUE(t.vERRO.isEmpty()) << str(t.vERRO);
    EXPECT_EQ(str(t.numero_op), "102");
    EXPECT_EQ(t.generica, 0);
    EXPECT_EQ(str(t.FSequencialProduto), "3");
    EXPECT_EQ(t.vIdProcesso, 2);
    EXPECT_EQ(t.idioma_padrao, 3);
    EXPECT_EQ(t.parametro_lote, 1);
    EXPECT_EQ(str(t.operacao_lote), "PR");
    EXPECT_EQ(str(t.numero_lote), "1");
    EXPECT_EQ(str(t.sexo), "F");
    EXPECT_DOUBLE_EQ(t.peso_minimo, 18.13);   // 70 % and 170 % of 25.9 kg
    EXPECT_DOUBLE_EQ(t.peso_maximo, 44.03);
    EXPECT_EQ(t.peca_minima, 1);
    EXPECT_EQ(t.peca_maxima, 30);
    EXPECT_EQ(t.data_Validade.toDateTime(), hoje + 730);   // the item's shelf life
    EXPECT_EQ(t.tipo_movimento, 1);
    EXPECT_FALSE(t.utilizaControlePC);
    EXPECT_EQ(t.Q_DetalhesProduto->fieldByName(QStringLiteral("ID_TABELA_PCP")).asInteger(), 102);

    // Picanha on line 2: no lot parameter, so the costela's stays.
    resolve({2, "1001", "10"});
    ASSERT_TRUE(t.vERRO.isEmpty()) << str(t.vERRO);
    EXPECT_EQ(str(t.numero_op), "101");
    EXPECT_EQ(t.generica, 1);
    EXPECT_EQ(t.parametro_lote, 1);
    EXPECT_EQ(str(t.operacao_lote), "PR");
    EXPECT_EQ(str(t.numero_lote), "1");
    EXPECT_EQ(str(t.sexo), "");
    EXPECT_EQ(t.idioma_padrao, 0) << "neither the item nor the product's layout names a language";

    // A product the line's origin does not make is refused instead of
    // passing with the picanha's limits.
    sql(QStringLiteral("UPDATE KALDO_PCP.TABELA_PCP SET ORIGEM = 'T' WHERE ID_TABELA_PCP = 101"));
    resolve({2, "1001", "10"});
    EXPECT_EQ(str(t.vERRO), str(ERROR_0006));

    // A rejection found before the resolution stands.
    sql(QStringLiteral("UPDATE KALDO_PCP.TABELA_PCP SET ORIGEM = NULL WHERE ID_TABELA_PCP = 101"));
    le({2, "1001", "10"});
    t.vERRO = ERROR_0002;
    t.BuscaProduto(t.FCodigoProduto);
    EXPECT_EQ(str(t.vERRO), str(ERROR_0002));
    EXPECT_EQ(str(t.numero_op), "101");
}

// --- Layout ---------------------------------------------------------------------

TEST_P(ProductionRules, LayoutOfTheItemBeforeTheProducts)
{
    sql(QStringLiteral("INSERT INTO KALDO_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, ATIVO) VALUES (91, 'ITEM', 0)"));
    sql(QStringLiteral("INSERT INTO KALDO_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, ATIVO) VALUES (92, 'REPROCESSO', 1)"));
    struct Caso {
        const char *nome;
        const char *layoutItem, *layoutReprocesso;   // of item 1051 (SQL values)
        int ativoProduto;                            // of the product's layout 1
        const char *operacao;
        int informarReprocesso;                      // company parameter
        double esperado;
    };
    const std::vector<Caso> casos = {
        {"the product's layout", "NULL", "NULL", 1, "D", 0, 1},
        {"the product's layout, inactive", "NULL", "NULL", 0, "D", 0, 0},
        {"the item's layout, whether active or not", "91", "NULL", 0, "D", 0, 91},
        {"reprocessing with its own layout", "91", "92", 1, "RP", 1, 92},
        {"reprocessing when the company does not ask for it", "91", "92", 1, "RP", 0, 91},
        {"reprocessing without a layout of its own", "NULL", "NULL", 1, "RP", 1, 1},
        {"a reprocessing line prints the product's layout", "91", "92", 1, "RE", 1, 1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET ID_LAYOUT_EXP = %1, ID_LAYOUT_EXP_REPROCESSO = %2 "
                           "WHERE ID_ITEM_TABELA_PCP = 1051")
                .arg(QLatin1String(c.layoutItem), QLatin1String(c.layoutReprocesso)));
        sql(QStringLiteral("UPDATE KALDO_VEN.LAYOUT_EXP SET ATIVO = %1 WHERE ID_LAYOUT_EXP = 1").arg(c.ativoProduto));
        sql(QStringLiteral("UPDATE KALDO_PCP.PARAMETROS SET INFORMAR_LAYOUT_REPROCESSO = %1").arg(c.informarReprocesso));
        seleciona(4);
        resolve({4, "4001"});
        ASSERT_EQ(str(escolha()), "105/1051");
        thread->Operacao = QLatin1String(c.operacao);
        EXPECT_EQ(thread->BuscaLayout(), c.esperado);
    }
}

// --- Weight limits ----------------------------------------------------------------

// The product's limits, or 70 % and 170 % of its gross weight; the bounds
// themselves pass, a gram beyond them does not.
TEST_P(ProductionRules, WeightLimitsComeFromTheProductOrItsGrossWeight)
{
    struct Caso {
        const char *nome;
        Caixa caixa;
        const char *produto;   // an update of the product, or nullptr
        double minimo, maximo;
    };
    const std::vector<Caso> casos = {
        {"the product's own limits", {4, "5001"}, nullptr, 80, 160},
        {"from the gross weight of 60 kg", {4, "5002"}, nullptr, 42, 102},
        {"from a gross weight of 20 kg", {2, "1001", "10"},
         "PESO_BRUTO = 20, LIMITE_MINIMO_PESO = 0, LIMITE_MAXIMO_PESO = 0", 14, 34},
        {"from 18.8 kg, to the gram", {2, "1001", "10"}, "PESO_BRUTO = 18.8", 13.16, 31.96},
        {"a maximum of its own, the minimum from the gross weight", {2, "1001", "10"},
         "PESO_BRUTO = 20, LIMITE_MAXIMO_PESO = 25", 14, 25},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.produto)
            sql(QStringLiteral("UPDATE KALDO_VEN.PRODUTO SET %1 WHERE CODIGO_PRODUTO = '%2'")
                    .arg(QLatin1String(c.produto), QLatin1String(c.caixa.produto)));
        struct Pesagem {
            double liquido;
            QString erro;
        };
        for (const Pesagem &p : {Pesagem{c.minimo, {}}, Pesagem{c.minimo - 0.001, ERROR_0008},
                                 Pesagem{c.maximo, {}}, Pesagem{c.maximo + 0.001, ERROR_0009}}) {
            SCOPED_TRACE(p.liquido);
            resolve(c.caixa);
            ASSERT_TRUE(thread->vERRO.isEmpty()) << str(thread->vERRO);
            EXPECT_DOUBLE_EQ(thread->peso_minimo, c.minimo);
            EXPECT_DOUBLE_EQ(thread->peso_maximo, c.maximo);
            // The scale reads whole grams.
            thread->Peso_Gravar = std::round((p.liquido + thread->p_tara) * 1000) / 1000;
            thread->VerificaPeso();
            EXPECT_EQ(str(thread->vERRO), str(p.erro));
            EXPECT_DOUBLE_EQ(thread->Peso_Gravar, p.liquido);
        }
    }
}

// Sold at a standard weight of 12 kg, 0.5 kg below and 0.3 kg above: a box
// within the band is registered at 12 kg with its weighed net weight beside.
TEST_P(ProductionRules, StandardWeightReplacesTheNetWeightWithinItsBand)
{
    struct Caso {
        double liquido;
        const QString erro;
        double gravado;
    };
    const std::vector<Caso> casos = {
        {11.6, {}, 12.0},     {12.31, ERROR_0015, 12.31}, {11.5, {}, 12.0},
        {12.3, {}, 12.0},     {11.499, ERROR_0015, 11.499}, {12.0, {}, 12.0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.liquido);
        resolve({4, "4001", ""});   // no piece count: the box alone, 0.5 kg
        ASSERT_EQ(str(escolha()), "105/1051");
        ASSERT_DOUBLE_EQ(thread->p_tara, 0.5);
        thread->Peso_Gravar = c.liquido + 0.5;
        thread->VerificaPeso();
        EXPECT_EQ(str(thread->vERRO), str(c.erro));
        EXPECT_DOUBLE_EQ(thread->Peso_Gravar, c.gravado);
        EXPECT_DOUBLE_EQ(thread->vPesoPadraoReal, c.liquido);
        EXPECT_DOUBLE_EQ(thread->pesopadraoMinimo, 11.5);
        EXPECT_DOUBLE_EQ(thread->pesopadraoMaximo, 12.3);
    }
}

TEST_P(ProductionRules, PieceLimitsOfTheProduct)
{
    struct Caso {
        const char *pecas;
        QString erro;
    };
    // Picanha: 1 to 30 pieces.
    for (const Caso &c : std::vector<Caso>{{"01", {}}, {"30", {}}, {"00", ERROR_0011}, {"31", ERROR_0012}, {"", ERROR_0011}}) {
        SCOPED_TRACE(c.pecas);
        resolve({2, "1001", c.pecas});
        thread->VerificaLimitesPecas();
        EXPECT_EQ(str(thread->vERRO), str(c.erro));
    }
}

// --- Tare ---------------------------------------------------------------------------

TEST_P(ProductionRules, TareOfPackagingPlasticBagTrolleyAndHanger)
{
    struct Caso {
        const char *nome;
        Caixa caixa;
        const char *ajuste;   // SQL run before, or nullptr
        double p_tara, caixaExterna, taraAgregada, plastico, carretilha, gancheira, taraImpressa;
    };
    const std::vector<Caso> casos = {
        {"a paper box", {2, "1001", "10"}, nullptr, 0.8, 0.8, 0, 0, 0, 0, 0.8},
        {"the tares the item programs", {2, "1001", "10"},
         "UPDATE KALDO_PCP.ITEM_TABELA_PCP SET TARA_EMBALAGEM = 0.3, TARA_ORDEM_PRODUCAO = 0.9 WHERE ID_ITEM_TABELA_PCP = 1011",
         1.2, 0.9, 0, 0, 0, 0, 1.2},
        // 0.8 box + 0.05 bag + 12 x 0.01 wrapping = 0.97; the box (less the
        // plastic) is printed in the gross weight instead.
        {"a box with a plastic bag", {3, "2001", "12"}, nullptr, 0.22, 0.8, 0.8, 0.05, 0, 0, 0.97},
        // 0.5 box + 3 x 12.5 g of paper.
        {"wrapping per piece", {4, "4001", "03"}, nullptr, 0.5375, 0.5, 0, 0, 0, 0, 0.538},
        {"no piece count: no wrapping", {4, "4001", ""}, nullptr, 0.5, 0.5, 0, 0, 0, 0, 0.5},
        {"hanging: the company's trolley, the product's hanger", {4, "5001"}, nullptr, 2.3, 0, 0, 0, 2.0, 0.3, 0},
        {"hanging: the company's hanger", {4, "5001"},
         "UPDATE KALDO_VEN.PRODUTO SET TARA_GANCHEIRA = NULL WHERE CODIGO_PRODUTO = '5001'", 3.2, 0, 0, 0, 2.0, 1.2, 0},
        {"hanging on its own trolley, no hanger", {4, "5002"}, nullptr, 1.8, 0, 0, 0, 1.8, 0, 0},
        {"a hanger is no tare of a product that does not hang", {4, "4001", ""},
         "UPDATE KALDO_VEN.PRODUTO SET UTILIZA_GANCHEIRA = 1, TARA_GANCHEIRA = 0.3 WHERE CODIGO_PRODUTO = '4001'", 0.5,
         0.5, 0, 0, 0, 0, 0.5},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.ajuste)
            sql(QLatin1String(c.ajuste));
        resolve(c.caixa);
        ASSERT_TRUE(thread->vERRO.isEmpty()) << str(thread->vERRO);
        const TThreadLeitura &t = *thread;
        EXPECT_NEAR(t.p_tara, c.p_tara, 1e-9);
        EXPECT_NEAR(t.peso_embalagem_externa, c.caixaExterna, 1e-9);
        EXPECT_NEAR(t.taraAgregada, c.taraAgregada, 1e-9);
        EXPECT_NEAR(t.peso_embalagem_agregado, c.plastico, 1e-9);
        EXPECT_NEAR(t.p_pesoCarretilha, c.carretilha, 1e-9);
        EXPECT_NEAR(t.p_pesoGancheira, c.gancheira, 1e-9);
        EXPECT_NEAR(t.TaraImpressa(), c.taraImpressa, 1e-9);
    }
}

// The printed tare: every input and every partial difference taken to the
// gram (half a gram up), the box of a plastic-bag packaging added last.
TEST(PrintedTare, RoundsEachInputAndEachDifferenceToTheGram)
{
    struct Caso {
        const char *nome;
        double p_tara, carretilha, gancheira, plastico, taraAgregada, esperado;
    };
    const std::vector<Caso> casos = {
        {"plastic bag: 0.15 - 0.05 + 0.4", 0.15, 0, 0, 0.05, 0.4, 0.5},
        {"trolley and hanger come off", 3.2, 2.0, 0.3, 0, 0, 0.9},
        {"half a gram rounds up", 0.8375, 0, 0, 0, 0, 0.838},
        {"each input to the gram before the difference", 1.0006, 0.0004, 0, 0, 0, 1.001},
        {"each difference to the gram", 0.3, 0.1, 0.1, 0.1, 0, 0.0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_DOUBLE_EQ(TaraImpressa(c.p_tara, c.carretilha, c.gancheira, c.plastico, c.taraAgregada), c.esperado);
    }
}

// A standard-weight box below T2 = Qn - 2 TNE is told at once; on T2 or
// above, or where the rules do not apply, nothing is said.
TEST(StandardWeightWarning, OnlyABoxBelowT2IsToldWithItsLimits)
{
    struct Caso {
        const char *nome;
        double qn, pesada;
        const char *contem;   // nullptr: no warning
    };
    const std::vector<Caso> casos = {
        {"12 kg: T2 is 11.700", 12, 11.699, "pesada 11,699 kg, T2 = Qn - 2 TNE = 11,700 kg (Qn 12,000 kg, TNE 0,150 kg)"},
        {"12 kg: exactly on T2", 12, 11.700, nullptr},
        {"12 kg: below T1, above T2", 12, 11.80, nullptr},
        {"12 kg: over the nominal", 12, 12.2, nullptr},
        {"200 g: TNE 9 g, T2 182 g", 0.2, 0.181, "T2 = Qn - 2 TNE = 0,182 kg"},
        {"200 g: on T2", 0.2, 0.182, nullptr},
        {"60 g: TNE 4.5 g, T2 51 g", 0.06, 0.050, "T2 = Qn - 2 TNE = 0,051 kg (Qn 0,060 kg, TNE 0,0045 kg)"},
        {"4 g: no rules below 5 g", 0.004, 0.001, nullptr},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        const QString aviso = AvisoPesoPadraoAbaixoT2(QStringLiteral("4001"), QStringLiteral("000123"), c.qn, c.pesada);
        if (!c.contem) {
            EXPECT_TRUE(aviso.isEmpty()) << str(aviso);
            continue;
        }
        EXPECT_TRUE(aviso.startsWith(kAvisoAbaixoT2 + QStringLiteral(": caixa 000123, produto 4001,"))) << str(aviso);
        EXPECT_TRUE(aviso.contains(QString::fromUtf8(c.contem))) << str(aviso);
    }
}

// --- Validity and the other dates ----------------------------------------------------

TEST_P(ProductionRules, ValidityDateAndTheDatesOfTheLabel)
{
    struct Caso {
        const char *nome;
        const char *ajuste;   // SQL, or nullptr
        const char *origem;   // overrides the line's origin, or nullptr
        std::optional<double> validade;   // days after the production day; nullopt: no validity date
        const char *validadeFixa;         // or a date
    };
    const std::vector<Caso> casos = {
        {"the product's shelf life from the production day", nullptr, nullptr, 45, nullptr},
        {"the item's shelf life", "UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DIAS_VALIDADE = 10 WHERE ID_ITEM_TABELA_PCP = 1011",
         nullptr, 10, nullptr},
        {"counted from the item's label date",
         "UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DATA_ETIQUETA = TO_DATE('10/03/2024', 'DD/MM/YYYY') "
         "WHERE ID_ITEM_TABELA_PCP = 1011",
         nullptr, std::nullopt, "24/04/2024"},
        {"counted from the slaughter date",
         "UPDATE KALDO_VEN.PRODUTO SET CALCULA_VALIDADE_SOBRE = 'A' WHERE CODIGO_PRODUTO = '1001'", nullptr,
         std::nullopt, "15/04/2024"},
        {"origin T counts from the production day, not the label date",
         "UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DATA_ETIQUETA = TO_DATE('10/03/2024', 'DD/MM/YYYY') "
         "WHERE ID_ITEM_TABELA_PCP = 1011",
         "T", 45, nullptr},
        {"a shelf life of 0 days", "UPDATE KALDO_VEN.PRODUTO SET DIAS_VALIDADE = 0 WHERE CODIGO_PRODUTO = '1001'",
         nullptr, 0, nullptr},
        {"no shelf life at all", "UPDATE KALDO_VEN.PRODUTO SET DIAS_VALIDADE = NULL WHERE CODIGO_PRODUTO = '1001'",
         nullptr, std::nullopt, nullptr},
    };
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DATA_ABATE = TO_DATE('01/03/2024', 'DD/MM/YYYY') "
                       "WHERE ID_ITEM_TABELA_PCP = 1011"));
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.ajuste)
            sql(QLatin1String(c.ajuste));
        le({2, "1001", "10"});
        if (c.origem) {
            thread->Origem = QLatin1String(c.origem);
            sql(QStringLiteral("UPDATE KALDO_PCP.TABELA_PCP SET ORIGEM = '%1' WHERE ID_TABELA_PCP = 101")
                    .arg(QLatin1String(c.origem)));
        }
        thread->BuscaProduto(thread->FCodigoProduto);
        ASSERT_TRUE(thread->vERRO.isEmpty()) << str(thread->vERRO);
        EXPECT_EQ(thread->data_abate.toDateTime(), db::encodeDate(2024, 3, 1));
        if (c.validadeFixa)
            EXPECT_EQ(str(db::dateTimeToStr(thread->data_Validade.toDateTime())), c.validadeFixa);
        else if (c.validade)
            EXPECT_EQ(thread->data_Validade.toDateTime(), hoje + *c.validade);
        else
            EXPECT_TRUE(thread->data_Validade.isNull());
        sql(QStringLiteral("UPDATE KALDO_PCP.TABELA_PCP SET ORIGEM = NULL"));
        sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DIAS_VALIDADE = NULL, DATA_ETIQUETA = NULL "
                           "WHERE ID_ITEM_TABELA_PCP = 1011"));
        sql(QStringLiteral("UPDATE KALDO_VEN.PRODUTO SET DIAS_VALIDADE = 45, CALCULA_VALIDADE_SOBRE = 'E' "
                           "WHERE CODIGO_PRODUTO = '1001'"));
    }

    // Without a slaughter date the box is slaughtered now; the label date of
    // the item is printed when it has one.
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DATA_ABATE = NULL, "
                       "DATA_ETIQUETA = TO_DATE('10/03/2024', 'DD/MM/YYYY') WHERE ID_ITEM_TABELA_PCP = 1011"));
    const db::TDateTime antes = session::DataServidor();
    resolve({2, "1001", "10"});
    EXPECT_GE(thread->data_abate.toDateTime(), antes);
    EXPECT_EQ(thread->data_impressa.toDateTime(), db::encodeDate(2024, 3, 10));
    EXPECT_EQ(thread->p_data, hoje);
}

// --- Items concluded ----------------------------------------------------------------

// An item counted in boxes is concluded when its production boxes reach its
// quantity; one counted by weight when their net weight does.
TEST_P(ProductionRules, ItemConcludesByUnitsOrByWeight)
{
    struct Caso {
        const char *nome;
        int item;
        std::vector<std::pair<double, int>> caixas;   // net weight, PRODUCAO
        const char *situacao;
    };
    const std::vector<Caso> casos = {
        {"2 of 3 boxes", 1051, {{12, 1}, {12, 1}}, "A"},
        {"3 of 3 boxes", 1051, {{12, 1}, {12, 1}, {12, 1}}, "C"},
        {"a box that is no production does not count", 1051, {{12, 1}, {12, 1}, {12, 0}}, "A"},
        {"59.99 of 60 kg", 1071, {{12, 1}, {12, 1}, {12, 1}, {12, 1}, {11.99, 1}}, "A"},
        {"60 of 60 kg", 1071, {{12, 1}, {12, 1}, {12, 1}, {12, 1}, {12, 1}}, "C"},
        {"beyond 60 kg in two boxes", 1071, {{36, 1}, {30, 1}}, "C"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        sql(QStringLiteral("DELETE FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > 9900"));
        // Hamburger goes to 1051 while it is open, then (its order and the
        // day before's closed) to 1071.
        sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET SITUACAO = DECODE(ID_ITEM_TABELA_PCP, %1, 'A', 'C') "
                           "WHERE ID_ITEM_TABELA_PCP IN (1051, 1061, 1071)").arg(c.item));
        resolve({4, "4001", ""});
        ASSERT_EQ(str(escolha()), str(QStringLiteral("%1/%2").arg(c.item / 10).arg(c.item)));
        int id = 9901;
        for (const auto &[peso, producao] : c.caixas)
            sql(QStringLiteral("INSERT INTO KALDO_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, SEQUENCIAL_PRODUTO, PESO, QUANTIDADE, "
                               "ID_TABELA_PCP, ID_ITEM_TABELA_PCP, PRODUCAO) VALUES (%1, 5, %2, 1, %3, %4, %5)")
                    .arg(id++)
                    .arg(peso)
                    .arg(c.item / 10)
                    .arg(c.item)
                    .arg(producao));
        thread->VerificaQuantidadeProduzida();
        EXPECT_EQ(str(valor(QStringLiteral("SELECT SITUACAO FROM KALDO_PCP.ITEM_TABELA_PCP WHERE ID_ITEM_TABELA_PCP = %1")
                                .arg(c.item))
                          .toString()),
                  c.situacao);
    }
}

// --- Piece control -----------------------------------------------------------------

// Picanha of order 101 on the deboning line: 15 weighings of deboned raw
// material give 15 pieces; the demo's box of 10 pieces leaves 5.
TEST_P(ProductionRules, PieceControlAcceptsUpToWhatTheRawMaterialLeaves)
{
    sql(QStringLiteral("INSERT INTO KALDO_PCP.ORDEM_PRODUCAO (ID_ORDEM_PRODUCAO, ID_TABELA_PCP) VALUES (1, 101)"));
    for (int i = 1; i <= 15; ++i)
        sql(QStringLiteral("INSERT INTO KALDO_PEC.PESAGEM_DESOSSA (ID_PESAGEM_DESOSSA, ID_ORDEM_PRODUCAO, PESO) "
                           "VALUES (%1, 1, 80)").arg(i));
    struct Caso {
        const char *nome;
        int controleDestino;   // UTILIZA_CONTROLE_PECA of the domestic destination
        int desativadoLinha;   // DESATIVAR_CONTROLE_PC_PRODUZ of line 2
        const char *pecas;
        bool controla;
        QString erro;
    };
    const std::vector<Caso> casos = {
        {"below what remains", 1, 0, "04", true, {}},
        {"what remains", 1, 0, "05", true, {}},
        {"above what remains", 1, 0, "06", true, ERROR_0017},
        {"the destination does not control pieces", 0, 0, "06", false, {}},
        {"the line switches the control off", 1, 1, "06", false, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        sql(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_CONTROLE_PECA = %1 WHERE ID_DESTINO_ABATE = 1")
                .arg(c.controleDestino));
        sql(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET DESATIVAR_CONTROLE_PC_PRODUZ = %1 "
                           "WHERE ID_LINHA_PRODUCAO = 2").arg(c.desativadoLinha));
        resolve({2, "1001", c.pecas});
        ASSERT_TRUE(thread->vERRO.isEmpty()) << str(thread->vERRO);
        EXPECT_EQ(thread->utilizaControlePC, c.controla);
        thread->VerificaControlePecas();
        EXPECT_EQ(str(thread->vERRO), str(c.erro));
    }

    // An item with a sales order follows its destination (the export one
    // does not control pieces).
    sql(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_CONTROLE_PECA = 1 WHERE ID_DESTINO_ABATE = 1"));
    sql(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET DESATIVAR_CONTROLE_PC_PRODUZ = 0 WHERE ID_LINHA_PRODUCAO = 2"));
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET ID_ORDEM_VENDA = 5001 WHERE ID_ITEM_TABELA_PCP = 1011"));
    resolve({2, "1001", "06"});
    EXPECT_FALSE(thread->utilizaControlePC);
    sql(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_CONTROLE_PECA = 1 WHERE ID_DESTINO_ABATE = 2"));
    resolve({2, "1001", "06"});
    EXPECT_TRUE(thread->utilizaControlePC);

    // Whether the destination controls pieces cannot be read (its query
    // fails): the piece control refuses the box instead of passing it
    // unchecked.
    sql(QStringLiteral("ALTER TABLE KALDO_PEC.DESTINO_ABATE RENAME COLUMN UTILIZA_CONTROLE_PECA TO CONTROLE_PECA_ANTIGO"));
    resolve({2, "1001", "01"});
    ASSERT_TRUE(thread->vERRO.isEmpty()) << str(thread->vERRO);
    thread->VerificaControlePecas();
    EXPECT_EQ(str(thread->vERRO), str(ERROR_0017));
}

KALDO_ON_BOTH_BACKENDS(ProductionRules);

}  // namespace
}  // namespace kaldo::production
