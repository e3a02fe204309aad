// The statements of the station window's queries on the demo plant, both
// backends: each one runs with values bound as the reader thread binds them
// and gives the columns the cycle reads; then what they compute.
#include "support/db_fixture.h"

#include "db/formats.h"
#include "db/query.h"
#include "production/f_producao_automatizada.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"
#include "session/db_utils.h"

#include <algorithm>
#include <memory>

namespace kaldo::production {
namespace {

using db::NamedValues;
using db::TQuery;
using db::Variant;

// GoogleTest prints and compares std::string as readable text, so QString values pass through here
// before they reach an expectation or a failure message.
std::string str(const QString &s) { return s.toStdString(); }

using Linhas = std::vector<std::string>;

// A moment in March 2024 with the seconds at zero, wrapped as a date so that it binds as a date
// and not as a number: dia(15, 10, 30) is 15/03/2024 10:30 and dia(15) is midnight of that day.
Variant dia(int d, int h = 0, int m = 0) { return Variant::fromDate(db::encodeDateTime(2024, 3, d, h, m, 0)); }

// The statement text comes from the same lookup by name that the test of the declarations checks.
// A name that is not declared throws there, so a misspelt query name in a test cannot run as an
// empty statement.
QString instrucao(const QString &query) { return Instrucao(query); }

// Fixture with two separate paths to the database. abrir() and executar() run a named statement of
// the window, both through query(), which builds and binds it. sql() and ler() take literal text,
// so a test can arrange rows and check what was written without leaning on the statements it is
// testing. The tests rely on a change made by one path being visible to the other. The queries
// returned belong to the caller, who must keep the pointer while reading fields.
class WindowStatements : public test::DemoPlantTest {
protected:
    // The query with the window's statement, every parameter bound from
    // valores (a parameter without a value fails the test).
    std::unique_ptr<TQuery> query(const QString &nome, const NamedValues &valores)
    {
        auto q = std::make_unique<TQuery>();
        // The text goes in before the loop below, which walks the parameters found in it.
        q->setSQL(instrucao(nome));
        // Taken by reference, because setValue() must change the query's own parameter and not a
        // copy.
        for (db::TParam &p : q->params()) {
            // Names are matched without regard to case, and the first match wins if a name is
            // given twice. A value that no parameter asks for is passed over without a failure, so
            // the check works in one direction: from the statement to the values.
            const auto v = std::find_if(valores.begin(), valores.end(), [&p](const auto &nv) {
                return nv.first.compare(p.name(), Qt::CaseInsensitive) == 0;
            });
            // ADD_FAILURE records the failure and lets the loop go on, so one run names all the
            // missing parameters of the statement. The query is still returned, and the caller
            // still runs it with those parameters unset, which may add a second error after this
            // one.
            if (v == valores.end())
                ADD_FAILURE() << str(nome) << ": no value for :" << str(p.name());
            else
                p.setValue(v->second);
        }
        return q;
    }
    std::unique_ptr<TQuery> abrir(const QString &nome, const NamedValues &valores)
    {
        auto q = query(nome, valores);
        // Opened only once query() has bound the parameters. The statement must be one that
        // returns rows; inserts and updates go through executar().
        q->open();
        return q;
    }
    // Gives the number of rows the statement changed, read after execSQL(). The tests compare it
    // with 1, so an update whose condition matches nothing fails even though it raises no error.
    int64_t executar(const QString &nome, const NamedValues &valores)
    {
        auto q = query(nome, valores);
        q->execSQL();
        return q->rowsAffected();
    }
    // Runs literal text with no parameters, on the fixture's own connection object. It returns
    // nothing, so a test sees the effect of a change only by querying afterwards.
    void sql(const QString &texto) { db->execute(texto); }
    // For SELECTs written in the test itself, which have no name among the declared statements.
    // The result comes back already open.
    std::unique_ptr<TQuery> ler(const QString &texto)
    {
        auto q = std::make_unique<TQuery>();
        q->setSQL(texto);
        q->open();
        return q;
    }

    // Rows as "field=value" texts of the named fields, for comparisons.
    static Linhas linhas(TQuery &q, const QStringList &campos)
    {
        Linhas out;
        // Starts from the first row wherever the query stood, and leaves it past the last one. An
        // empty result gives an empty list. Values are taken as display text, so the expected
        // strings carry a decimal comma (19.6 reads "19,6"), and a null reads as nothing after the
        // equals sign, the same as an empty text would.
        for (q.first(); !q.eof(); q.next()) {
            QStringList l;
            for (const QString &c : campos)
                l << c + QLatin1Char('=') + q.fieldByName(c).asString();
            // One string for each row, in the order the query gives them. Comparing two lists
            // therefore checks the sort order of the statement as well as its values.
            out.push_back(str(l.join(QLatin1Char(' '))));
        }
        return out;
    }
};

// The window prepares each statement of its own and none of the thread's;
// every statement has one name.
TEST_P(WindowStatements, TheWindowPreparesItsOwnStatementsAndNoneOfTheThreads)
{
    TF_ProducaoAutomatizada janela;
    QStringList nomes;
    // Walks the whole table of declarations, including the statements the window does not prepare,
    // since those must be checked for absence.
    for (const TInstrucaoQuery &i : InstrucoesDaEstacao()) {
        const QString nome = QLatin1String(i.query);
        SCOPED_TRACE(str(nome));
        // The name is looked up before it is added to the list; the other way round, each name
        // would find itself and count as a duplicate.
        EXPECT_FALSE(nomes.contains(nome)) << "declared twice";
        nomes << nome;
        const TQuery *q = janela.QueryDaJanela(nome);
        // usos is a set of bits, so a statement may have other uses besides this one. The window
        // bit alone decides whether the window must hold a query for it.
        if (i.usos & kUsoJanela) {
            // Has to be an ASSERT, because the next line dereferences the pointer. A missing query
            // ends the test here and leaves the later declarations unchecked.
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(str(q->text()), str(QString::fromUtf8(i.sql)));
        } else {
            // A null pointer is how the window answers for a declared statement that it does not
            // prepare.
            EXPECT_EQ(q, nullptr);
        }
    }
    // An unknown name is an error and not an empty text.
    EXPECT_THROW(Instrucao(QStringLiteral("Q_Inexistente")), kaldo::Exception);
}

// Statement, values as the thread binds them (numbers as floats), the
// columns the cycle reads, and the rows it gives (or changes) on the demo
// plant. The cases run in order on one plant: the lot rows written by the
// inserts are read by the lot queries after them.
struct Caso {
    // The declared name of the statement. It also serves as the trace text that identifies the
    // failing case.
    const char *query;
    // The C++ types matter here as well as the values. Most identifiers are doubles, but
    // Q_ListaBalanca gets an integer company and Q_InsereProducao_Automatica gets ID_TABELA_PCP as
    // the text "101", so the statements have to accept those types too.
    NamedValues valores;
    // Names that must be present in the result; extra columns are allowed. An empty list marks a
    // statement that changes data, and the loop then executes it instead of opening it.
    QStringList colunas;
    // Compared with the rows affected when colunas is empty, and with the record count otherwise.
    int linhas;
};

TEST_P(WindowStatements, EveryStatementRunsAndGivesTheColumnsTheCycleReads)
{
    // The programmed date of order 102 is read from the plant instead of being written here, so
    // the cases that filter by day find their orders whatever date the demo data holds. The cases
    // about boxes and lots use fixed days, because they write their own rows.
    const Variant hoje = Variant::fromDate(
        ler(QStringLiteral("SELECT DATA_PROGRAMACAO FROM KALDO_PCP.TABELA_PCP WHERE ID_TABELA_PCP = 102"))
            ->fields(0)
            .asDateTime());
    // Q_OrdemProducao reads the orders staged by the resolution.
    session::LimpaClausulaIn(9);
    // Q_OrdemProducao has CODIGO_PRODUTO as its only bound value. The order reaches it through
    // this entry under number 9, and without the entry the case would not find order 101.
    session::InsereClausulaIn(9, Variant(101.0));

    // Keep the order when adding cases. Q_InsereLoteSeparacao creates lot 1 for product 2 on the
    // 15th, and Q_AlteraPreEtiqueta then puts box 5 into it as a sample. Q_LoteSeparacao,
    // Q_PreEtiquetaQtdAmostra and Q_PreEtiqueta come after both, as they look for that lot and
    // that box. In the same way, Q_InsereProducao_Automatica refers to entry 1, which
    // Q_InsereLoteEntrada wrote just before it.
    const std::vector<Caso> casos = {
        {"Q_Balanca", {{"CODIGO_EMPRESA", 1.0}, {"NOME_ESTACAO", "ESTACAO-DEMO"}},
         {"DESCRICAO_BALANCA", "ID_BALANCA", "ID_PARAMETRO_BALANCA_ITEM", "PORTA", "ID_PARAMETRO_BALANCA", "INDICE",
          "PADRAO", "CODIGO_EMPRESA", "NOME_MODELO_BALANCA"},
         1},
        {"Q_ListaBalanca", {{"CODIGO_EMPRESA", 1}, {"NOME_ESTACAO", "ESTACAO-DEMO"}},
         {"INDICE", "PORTA", "ID_PARAMETRO_BALANCA_ITEM"}, 1},
        {"Q_LinhaProducao", {{"ID_LINHA_PRODUCAO", 2.0}},
         {"TIPO_PROCESSO", "CODIGO_ALMOXARIFADO_PRODUCAO", "CODIGO_FABRICA", "DESATIVAR_CONTROLE_PC_PRODUZ",
          "PERMITE_SELECIONAR_OP", "IMPRIME_ETIQUETA_ERRO", "TIMEOUT_PESAGEM", "HOST_AUTOMATIZACAO", "PORT_AUTOMATIZACAO"},
         1},
        {"Q_OrdemProducaoDefault",
         {{"CODIGO_EMPRESA", 1.0}, {"CODIGO_PRODUTO", "1001"}, {"DATA", hoje}, {"ID_LINHA_PRODUCAO", 2.0},
          {"ID_PROCESSO", 2.0}},
         {"ID_TABELA_PCP", "ID_ITEM_TABELA_PCP", "GENERICA", "ID_LINHA_PRODUCAO", "DATA_ETIQUETA"}, 1},
        {"Q_Prioridade_OP", {{"CODIGO_PRODUTO", "1001"}, {"ID_LINHA_PRODUCAO", 2.0}, {"ID_PROCESSO", 2.0}},
         {"ID_TABELA_PCP", "PRIORIDADE", "DATA_PRIORIDADE", "ID_ITEM_TABELA_PCP", "GENERICA", "DATA_ETIQUETA",
          "DESCRICAO"},
         1},
        {"Q_OrdemProducao", {{"CODIGO_PRODUTO", "1001"}},
         {"ID_TABELA_PCP", "ID_ITEM_TABELA_PCP", "CODIGO_ALMOXARIFADO", "DESCRICAO", "OPERACAO"}, 1},
        {"Q_DetalhesProduto",
         {{"ORDEM_PRODUCAO", 101.0}, {"ID_ITEM_TABELA_PCP", 1011.0}, {"CODIGO_PRODUTO", "1001"}, {"ORIGEM", "P"}},
         {"SEQUENCIAL_PRODUTO", "CODIGO_PRODUTO", "PERMITE_PESO_PADRAO", "TIPO_PESO_PADRAO", "PESO_LIQUIDO", "PESO_BRUTO",
          "TIPO_CLASSIFICACAO", "UTILIZA_GANCHEIRA", "TARA_GANCHEIRA", "TARA_CARRETILHA", "VARIACAO_PESO_PADRAO_MINIMO",
          "VARIACAO_PESO_PADRAO_MAXIMO", "ORIGEM", "ID_TABELA_PCP", "ID_ITEM_TABELA_PCP", "ID_ORDEM_VENDA",
          "DATA_PRODUCAO", "OPERACAO", "QTD_MINIMA_PECAS", "QTD_MAXIMA_PECAS", "QUANTIDADE_PRODUZIR", "DIAS_VALIDADE",
          "TIPO_UNIDADE_MEDIDA", "LIMITE_MINIMO_PESO", "LIMITE_MAXIMO_PESO", "NUMERO_LOTE", "OPERACAO_LOTE",
          "ID_PARAMETRO_LOTE", "ID_IDIOMA", "DATA_VALIDADE", "DATA_ETIQUETA", "DATA_ABATE", "DIAS_CONGELAMENTO", "SEXO"},
         1},
        {"Q_Tara", {{"P_QTD_PC", 10.0}, {"ID_ITEM_TABELA_PCP", 1011.0}, {"CODIGO_PRODUTO", "1001"}},
         {"UTILIZA_EMBALAGEM_PLASTICA", "PESO_EMBALAGEM_PLASTICA", "PESO_EMBALAGEM", "TARA_EMBALAGEM_PRG",
          "TARA_EMBALAGEM", "TARA_TOTAL", "QUANTIDADE_EMBALAGEM", "EMBALAGEM_INDIVIDUAL", "EMBALAGEM_COLETIVA"},
         1},
        {"Q_Layout_Ordem", {{"LAYOUT_REPROCESSO", "N"}, {"CODIGO_PRODUTO", "2001"}, {"ID_TABELA_PCP", 102.0}},
         {"ID_LAYOUT_EXP"}, 1},
        {"Q_Layout", {{"CODIGO_PRODUTO", "1001"}}, {"ID_LAYOUT_EXP", "ID_IDIOMA", "ATIVO"}, 1},
        {"Q_ValidarEtiqueta", {{"CODIGO_PRODUTO", "1001"}, {"ID_ITEM_TABELA_PCP", 1011.0}},
         {"QUANTIDADE_PC_RESTANTE"}, 1},
        {"Q_InsereLoteEntrada",
         {{"ID_LOTE_ENTRADA", 1.0}, {"NUMERO_CAIXA", "00000001001"}, {"DATA_PRODUCAO", dia(15)},
          {"SEQUENCIAL_PRODUTO", 1.0}, {"PESO", 18.25}, {"TIPO_MOVIMENTO", 1.0}, {"ESPECIE_MOVIMENTO", "PRD"},
          {"DATA_VALIDADE", dia(29)}, {"QUANTIDADE", 10.0}, {"TIPO_EMBALAGEM", "1"}, {"TARA_TOTAL", 0.8},
          {"REPROCESSAMENTO", 0.0}, {"REIMPRESSAO", 0.0}, {"CODIGO_ALMOXARIFADO", 10.0}, {"TARA_EMBALAGEM", 0.0},
          {"TARA_CAIXA", 0.8}, {"DATA_ETIQUETA", dia(15, 10, 30)}, {"ID_IDIOMA", 1.0}, {"DATA_IMPRESSA", dia(15)},
          {"SEXO", "M"}, {"ORIGEM", "P"}, {"NOME_TERMINAL", "ESTACAO-DEMO"}, {"ID_TABELA_PCP", 101.0},
          {"ID_ITEM_TABELA_PCP", 1011.0}, {"ID_PARAMETRO_LOTE", Variant::null()}, {"ID_LINHA_PRODUCAO", 2.0},
          {"CODIGO_SIF", 4567.0}, {"ID_ORDEM_VENDA", Variant::null()}, {"DATA_ABATE", dia(14)},
          {"PESO_PADRAO_REAL", 0.0}, {"ID_PROCESSO", 2.0}},
         {}, 1},
        {"Q_InsereProducao_Automatica",
         {{"ID_PRODUCAO_AUTOMATICA", 1.0}, {"ID_LINHA_PRODUCAO", 2.0}, {"ID_PRE_ETIQUETA", 4.0},
          {"ID_LOTE_ENTRADA", 1.0}, {"DATA_PRODUCAO", dia(15)}, {"STRING_PLC", "0000010010000000004110%18250g"},
          {"MENSAGEM_ERRO", "Gerado Lote Entrada"}, {"ID_TABELA_PCP", "101"}},
         {}, 1},
        {"Q_DestinoOP", {{"ID_TABELA_PCP", 102.0}, {"SEQUENCIAL_PRODUTO", 2.0}},
         {"ID_DESTINO_ABATE", "SIGLA", "FORMATACAO_LOTE", "ID_FAMILIA", "UTILIZA_SEPARACAO_LOTE", "CONTROLE_LOTE_POR_OP",
          "QTDE_MAXIMA_KG_LOTE", "TEMPO_PARADA_LOTE", "UTILIZA_COLETA_LOTE", "COLETA_PRIMEIRA_CAIXA_LOTE",
          "COLETA_ULTIMA_CAIXA_LOTE", "COLETA_ALEATORIA_CAIXA_LOTE", "QTDE_CAIXA_COLETA_LOTE", "QUANTIDADE_PRODUZIR"},
         1},
        {"Q_InsereLoteSeparacao",
         {{"ID_LOTE_SEPARACAO", 1.0}, {"CODIGO_EMPRESA", 1.0}, {"DATA_LOTE", dia(15)}, {"SEQUENCIAL_PRODUTO", 2.0},
          {"SEQUENCIA_LOTE", 1.0}, {"PESO_LIMITE_LOTE", 900.0}, {"PESO_PRODUZIDO", 19.6}, {"TOTAL_AMOSTRAS", 4.0},
          {"SITUACAO", "A"}},
         {}, 1},
        {"Q_AlteraPreEtiqueta",
         {{"PESO_LIQUIDO", 19.6}, {"TARA", 0.8}, {"PECAS", 8.0}, {"ID_LOTE_SEPARACAO", 1.0},
          {"DATA_CRIACAO", dia(15, 10, 5)}, {"SEQUENCIA_ETIQUETA", 1.0}, {"AMOSTRA", "S"}, {"AMOSTRA_AUTOMATICA", 1.0},
          {"USER_SEPARACAO_AMOSTRA", "OPERADOR"}, {"DATA_SEPARACAO_AMOSTRA", dia(15, 10, 5)},
          {"ULTIMA_ETIQUETA_LOTE", 0.0}, {"ID_TABELA_PCP", 102.0}, {"ID_PRE_ETIQUETA", 5.0}},
         {}, 1},
        {"Q_LoteSeparacao", {{"DATA_PRODUCAO", dia(15)}, {"SEQUENCIAL_PRODUTO", 2.0}, {"ID_LOTE_SEPARACAO", 0.0}},
         {"ID_LOTE_SEPARACAO", "DATA_LOTE", "SEQUENCIA_LOTE", "PESO_LIMITE_LOTE", "PESO_PRODUZIDO", "TOTAL_AMOSTRAS",
          "SITUACAO"},
         1},
        {"Q_PreEtiquetaQtdAmostra", {{"ID_LOTE_SEPARACAO", 1.0}}, {"QTD_AMOSTRAS"}, 1},
        {"Q_PreEtiqueta",
         {{"SEQUENCIAL_PRODUTO", 2.0}, {"ID_PRE_ETIQUETA", 0.0}, {"ID_TABELA_PCP", 102.0}, {"DATA_PRODUCAO", dia(15)}},
         {"TOTAL_PESO_LIQUIDO", "ULTIMA_SEQUENCIA", "TOTAL_AMOSTRA_AUTOMATICA", "MEDIA_PESO_LIQUIDO", "DATA_CRIACAO",
          "AMOSTRA_AUTOMATICA", "DATA_SEPARACAO_AMOSTRA", "USER_SEPARACAO_AMOSTRA", "DATA_LOTE", "DESCRICAO_AMOSTRA",
          "ETIQUETA_LOTE", "QTDE_MAXIMA_KG_LOTE", "QTDE_CAIXA_COLETA_LOTE", "CODIGO_PRODUTO", "DESCRICAO_PRODUTO",
          "HORA_CRIACAO", "ETIQUETA"},
         1},
        {"Q_BuscaOPAtiva",
         {{"SEQUENCIAL_PRODUTO", 2.0}, {"ID_LINHA_PRODUCAO", 3.0}, {"ID_DESTINO_ABATE", 2.0}, {"DATA_PRODUCAO", hoje}},
         {"ID_TABELA_PCP", "PESO_LIQUIDO", "RESTANTE"}, 1},
    };

    for (const Caso &c : casos) {
        const QString nome = QLatin1String(c.query);
        SCOPED_TRACE(c.query);
        // The try stands inside the loop, so a statement that the database rejects fails its own
        // case and the remaining ones still run. If an insert fails, expect the lot cases after it
        // to fail as well, and look at the first failure.
        try {
            if (c.colunas.isEmpty()) {
                // executar() must be used here, and the continue skips the column checks, as an
                // insert or update has no result to open.
                EXPECT_EQ(executar(nome, c.valores), c.linhas);
                continue;
            }
            // Opening is a check in itself: a syntax error or a value of the wrong type surfaces
            // here as an exception.
            auto q = abrir(nome, c.valores);
            // Each missing column is reported separately, together with the names the statement
            // did return, so a renamed column shows up at once.
            for (const QString &coluna : c.colunas)
                EXPECT_TRUE(q->hasField(coluna)) << str(coluna) << " missing from " << str(q->fieldNames().join(u','));
            EXPECT_EQ(q->recordCount(), c.linhas);
        } catch (const kaldo::Exception &e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// The default order of the company and the orders programmed for the day,
// each with its generic flag, the key in nine digits; the production
// control takes only orders started in it.
TEST_P(WindowStatements, DefaultAndProgrammedOrdersComeTogether)
{
    // Order 201 is programmed for the 15th, the day that candidatas asks for.
    sql(QStringLiteral("INSERT INTO KALDO_PCP.TABELA_PCP (ID_TABELA_PCP, ID_LINHA_PRODUCAO, SITUACAO, DATA_PROGRAMACAO, PRIORIDADE) "
                       "VALUES (201, 2, 'A', TO_DATE('15/03/2024', 'DD/MM/YYYY'), 0)"));
    // Order 202 differs from 201 only in its day. It is never expected in the results, so it shows
    // that the date is really used to filter.
    sql(QStringLiteral("INSERT INTO KALDO_PCP.TABELA_PCP (ID_TABELA_PCP, ID_LINHA_PRODUCAO, SITUACAO, DATA_PROGRAMACAO, PRIORIDADE) "
                       "VALUES (202, 2, 'A', TO_DATE('16/03/2024', 'DD/MM/YYYY'), 0)"));
    // Item 2011 should match. Item 2012 has state C and belongs to another product, so it could
    // only appear when the product is "0". Item 2021 is a good match in itself but hangs on order
    // 202, of the wrong day.
    for (const char *item : {"(2011, 201, 1, 'A', 2)", "(2012, 201, 2, 'C', 2)", "(2021, 202, 1, 'A', 2)"})
        sql(QStringLiteral("INSERT INTO KALDO_PCP.ITEM_TABELA_PCP (ID_ITEM_TABELA_PCP, ID_TABELA_PCP, SEQUENCIAL_PRODUTO, "
                           "SITUACAO, ID_PROCESSO) VALUES %1").arg(QLatin1String(item)));
    // Opens the query anew at each call, so each check sees the updates made just before it.
    // Company, day, line and process stay fixed, and only the product varies.
    const auto candidatas = [&](const char *produto) {
        auto q = abrir(QStringLiteral("Q_OrdemProducaoDefault"),
                       {{"CODIGO_EMPRESA", 1.0}, {"CODIGO_PRODUTO", produto}, {"DATA", dia(15)},
                        {"ID_LINHA_PRODUCAO", 2.0}, {"ID_PROCESSO", 2.0}});
        return linhas(*q, {"ID_TABELA_PCP", "ID_ITEM_TABELA_PCP", "GENERICA"});
    };

    // The order programmed for the day comes first with GENERICA=0, and the company's default
    // order follows with 1. Only the order key is padded, 201 becoming 000000201, while the item
    // key keeps its plain digits.
    EXPECT_EQ(candidatas("1001"), (Linhas{"ID_TABELA_PCP=000000201 ID_ITEM_TABELA_PCP=2011 GENERICA=0",
                                               "ID_TABELA_PCP=000000101 ID_ITEM_TABELA_PCP=1011 GENERICA=1"}));
    // Product "0": every product's active items; the concluded item stays out.
    EXPECT_EQ(candidatas("0"), (Linhas{"ID_TABELA_PCP=000000201 ID_ITEM_TABELA_PCP=2011 GENERICA=0",
                                            "ID_TABELA_PCP=000000101 ID_ITEM_TABELA_PCP=1011 GENERICA=1",
                                            "ID_TABELA_PCP=000000101 ID_ITEM_TABELA_PCP=1012 GENERICA=1"}));

    // Production control: the default order must run in state S, a
    // programmed one in A or S.
    sql(QStringLiteral("UPDATE KALDO_PCP.PARAMETROS SET UTILIZA_CONTROLE_PRODUCAO = 1 WHERE CODIGO_EMPRESA = 1"));
    // No order changed, only the company's parameter, and both drop out: with the control on, an
    // order also needs a suitable period in HISTORICO_HORAS_TABELA_PCP.
    EXPECT_TRUE(candidatas("1001").empty());
    // The default order gets an open period in state A, which is not enough for it.
    sql(QStringLiteral("INSERT INTO KALDO_PCP.HISTORICO_HORAS_TABELA_PCP (ID_HISTORICO_HORAS_TABELA_PCP, ID_TABELA_PCP, "
                       "DATA_INICIO, SITUACAO) VALUES (11, 101, TO_DATE('15/03/2024 06:00', 'DD/MM/YYYY HH24:MI'), 'A')"));
    // The programmed order gets the same period in the same state, so the next check differs only
    // in the kind of order.
    sql(QStringLiteral("INSERT INTO KALDO_PCP.HISTORICO_HORAS_TABELA_PCP (ID_HISTORICO_HORAS_TABELA_PCP, ID_TABELA_PCP, "
                       "DATA_INICIO, SITUACAO) VALUES (12, 201, TO_DATE('15/03/2024 06:00', 'DD/MM/YYYY HH24:MI'), 'A')"));
    // State A admits 201 and leaves out 101.
    EXPECT_EQ(candidatas("1001"), Linhas{"ID_TABELA_PCP=000000201 ID_ITEM_TABELA_PCP=2011 GENERICA=0"});
    // Moving only the default order's period to S brings it back beside 201, which is still in A.
    sql(QStringLiteral("UPDATE KALDO_PCP.HISTORICO_HORAS_TABELA_PCP SET SITUACAO = 'S' WHERE ID_TABELA_PCP = 101"));
    EXPECT_EQ(candidatas("1001").size(), 2u);
    // There is no WHERE, so the periods of both orders end at noon. Their states stay as they
    // were, which leaves the end date as the sole reason for the empty list below.
    sql(QStringLiteral("UPDATE KALDO_PCP.HISTORICO_HORAS_TABELA_PCP SET DATA_FIM = TO_DATE('15/03/2024 12:00', "
                       "'DD/MM/YYYY HH24:MI')"));
    EXPECT_TRUE(candidatas("1001").empty()) << "ended periods: no order runs";
}

// Quantity with tolerance, shelf life of the item or the product, and the
// validity date counted from the label or the slaughter date.
TEST_P(WindowStatements, ProductDetailsDeriveQuantityShelfLifeAndValidity)
{
    // The two dates lie five days apart, so the validity date alone tells which of them it was
    // counted from.
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DATA_ETIQUETA = TO_DATE('15/03/2024', 'DD/MM/YYYY'), "
                       "DATA_ABATE = TO_DATE('10/03/2024', 'DD/MM/YYYY') WHERE ID_ITEM_TABELA_PCP = 1011"));
    // Runs the statement again at each call, to pick up the updates in between. The origin is a
    // parameter because the last checks need one that differs from the product line's.
    const auto detalhes = [&](const char *origem = "P") {
        return abrir(QStringLiteral("Q_DetalhesProduto"), {{"ORDEM_PRODUCAO", 101.0}, {"ID_ITEM_TABELA_PCP", 1011.0},
                                                           {"CODIGO_PRODUTO", "1001"}, {"ORIGEM", origem}});
    };
    const auto campo = [](TQuery &q, const char *nome) { return q.fieldByName(QLatin1String(nome)); };

    auto q = detalhes();
    // An ASSERT, since the field reads below need a current row.
    ASSERT_EQ(q->recordCount(), 1);
    EXPECT_DOUBLE_EQ(campo(*q, "QUANTIDADE_PRODUZIR").asFloat(), 5250.0);   // 5000 + 5%
    EXPECT_EQ(campo(*q, "DIAS_VALIDADE").asInteger(), 45);                  // the product's
    EXPECT_EQ(campo(*q, "TIPO_UNIDADE_MEDIDA").asString(), QStringLiteral("P"));
    // From 15 March, 16 days reach the end of the month and the other 29 lead to 29 April. Dates
    // are compared as numbers, so a stray time of day would fail too.
    EXPECT_DOUBLE_EQ(campo(*q, "DATA_VALIDADE").asDateTime(), db::encodeDate(2024, 4, 29));   // label date + 45
    EXPECT_EQ(campo(*q, "ORIGEM").asString(), QStringLiteral("P"));          // the product line's
    EXPECT_EQ(campo(*q, "ID_TABELA_PCP").asInteger(), 101);

    // Days set on the item take the place of the product's 45, while an empty unit on the item is
    // read as U.
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET DIAS_VALIDADE = 10, TIPO_UNIDADE_MEDIDA = NULL "
                       "WHERE ID_ITEM_TABELA_PCP = 1011"));
    // With A in this column, the count starts at the slaughter date: 10 March plus 10 days is 20
    // March.
    sql(QStringLiteral("UPDATE KALDO_VEN.PRODUTO SET CALCULA_VALIDADE_SOBRE = 'A' WHERE SEQUENCIAL_PRODUTO = 1"));
    q = detalhes();
    EXPECT_EQ(campo(*q, "DIAS_VALIDADE").asInteger(), 10);
    EXPECT_EQ(campo(*q, "TIPO_UNIDADE_MEDIDA").asString(), QStringLiteral("U"));
    EXPECT_DOUBLE_EQ(campo(*q, "DATA_VALIDADE").asDateTime(), db::encodeDate(2024, 3, 20));   // slaughter date + 10

    // An empty setting falls back to the label date: 15 March plus 10 days is 25 March. The item's
    // 10 days stay in force from the earlier update.
    sql(QStringLiteral("UPDATE KALDO_VEN.PRODUTO SET CALCULA_VALIDADE_SOBRE = NULL WHERE SEQUENCIAL_PRODUTO = 1"));
    q = detalhes();
    EXPECT_DOUBLE_EQ(campo(*q, "DATA_VALIDADE").asDateTime(), db::encodeDate(2024, 3, 25));   // label date + 10

    // The order's origin decides over the product line's.
    sql(QStringLiteral("UPDATE KALDO_PCP.TABELA_PCP SET ORIGEM = 'T' WHERE ID_TABELA_PCP = 101"));
    // The product line still has origin P, yet asking for P now finds nothing, and the next line
    // finds the order under T.
    EXPECT_EQ(detalhes()->recordCount(), 0);
    EXPECT_EQ(detalhes("T")->recordCount(), 1);
}

// Tares of a box of costela (packaging 2: box 0.8 kg, one plastic bag of
// 0.05 kg, 0.01 kg of wrapping a piece) with 12 pieces.
TEST_P(WindowStatements, TaresOfABoxFollowThePieceCountAndTheItem)
{
    // Returns the six weights in a fixed order: box, programmed tare, packaging, total, plastic
    // flag and bag weight. Only the piece count changes between calls; the item is changed through
    // updates.
    const auto tara = [&](double pecas) {
        auto q = abrir(QStringLiteral("Q_Tara"),
                       {{"P_QTD_PC", pecas}, {"ID_ITEM_TABELA_PCP", 1021.0}, {"CODIGO_PRODUTO", "2001"}});
        EXPECT_EQ(q->recordCount(), 1);
        QStringList valores;
        // Numbers are formatted here with three decimals and a point, unlike the comma in the
        // texts of linhas(). Rounding to the gram also hides floating-point noise in the sums.
        for (const char *c : {"PESO_EMBALAGEM", "TARA_EMBALAGEM_PRG", "TARA_EMBALAGEM", "TARA_TOTAL",
                              "UTILIZA_EMBALAGEM_PLASTICA", "PESO_EMBALAGEM_PLASTICA"})
            valores << QString::number(q->fieldByName(QLatin1String(c)).asFloat(), 'f', 3);
        return valores.join(u' ');
    };
    // Twelve pieces at 0.01 kg give 0.12, the bag adds 0.05 for a packaging tare of 0.170, and the
    // 0.8 box brings the total to 0.970.
    EXPECT_EQ(str(tara(12)), "0.800 0.000 0.170 0.970 1.000 0.050");
    // Eight more pieces add 0.08 kg of wrapping, to both the packaging tare and the total. The box
    // and the bag do not depend on the count.
    EXPECT_EQ(str(tara(20)), "0.800 0.000 0.250 1.050 1.000 0.050");

    // The item programs its own box weight.
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET TARA_ORDEM_PRODUCAO = 1.1 WHERE ID_ITEM_TABELA_PCP = 1021"));
    // The programmed 1.1 replaces the box weight and appears as the programmed tare. The packaging
    // tare is still counted from the pieces, and TARA_TOTAL keeps the packaging's own 0.8 + 0.170.
    EXPECT_EQ(str(tara(12)), "1.100 1.100 0.170 0.970 1.000 0.050");
    // And its packaging tare.
    sql(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET TARA_EMBALAGEM = 0.3 WHERE ID_ITEM_TABELA_PCP = 1021"));
    // Now the packaging tare is the item's 0.3 and no longer follows the pieces, and the
    // programmed tare is the sum of the two programmed values, 1.1 + 0.3 = 1.400.
    EXPECT_EQ(str(tara(12)), "1.100 1.400 0.300 0.970 1.000 0.050");
}

// What an order of the destination still has to weigh into its lots.
TEST_P(WindowStatements, ActiveOrdersOfTheDestinationShowWhatIsLeftOfTheirLot)
{
    // Brings order 102 to the day that ativas binds; the query looks for orders by their
    // programmed day.
    sql(QStringLiteral("UPDATE KALDO_PCP.TABELA_PCP SET DATA_PROGRAMACAO = TO_DATE('15/03/2024', 'DD/MM/YYYY') "
                       "WHERE ID_TABELA_PCP = 102"));
    // Two boxes of costela in a lot, one not yet in a lot, one of another product.
    for (const char *pe : {"(101, 3, 102, 7, 20.0, 0)", "(102, 3, 102, 7, 25.5, 0)", "(103, 3, 102, NULL, 10.0, 0)",
                           "(104, 2, 102, 7, 30.0, 0)"})
        sql(QStringLiteral("INSERT INTO KALDO_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, SEQUENCIAL_PRODUTO, ID_TABELA_PCP, "
                           "ID_LOTE_SEPARACAO, PESO_LIQUIDO, ULTIMA_ETIQUETA_LOTE) VALUES %1").arg(QLatin1String(pe)));
    // Formats order, weighed and remaining kilos with two decimals, so one short text holds the
    // whole row. The query is run anew at each call.
    const auto ativas = [&] {
        auto q = abrir(QStringLiteral("Q_BuscaOPAtiva"), {{"SEQUENCIAL_PRODUTO", 3.0}, {"ID_LINHA_PRODUCAO", 3.0},
                                                          {"ID_DESTINO_ABATE", 2.0}, {"DATA_PRODUCAO", dia(15)}});
        Linhas out;
        for (q->first(); !q->eof(); q->next())
            out.push_back(str(QStringLiteral("%1 %2 %3")
                                  .arg(q->fieldByName(QStringLiteral("ID_TABELA_PCP")).asInteger())
                                  .arg(q->fieldByName(QStringLiteral("PESO_LIQUIDO")).asFloat(), 0, 'f', 2)
                                  .arg(q->fieldByName(QStringLiteral("RESTANTE")).asFloat(), 0, 'f', 2)));
        return out;
    };
    // Boxes 101 and 102 give 20.0 + 25.5 = 45.50, and with the 854.50 left that makes the 900 kg
    // of the lot. Counting the box without a lot would give 55.50, and counting the other
    // product's box 75.50.
    EXPECT_EQ(ativas(), Linhas{"102 45.50 854.50"});

    // The last box of the lot closes the order for this product.
    sql(QStringLiteral("UPDATE KALDO_PCP.PRE_ETIQUETA SET ULTIMA_ETIQUETA_LOTE = 1 WHERE ID_PRE_ETIQUETA = 102"));
    // The order disappears although no weight changed and 854.50 kg were still left: the mark on
    // the last box decides, not the remaining quantity.
    EXPECT_TRUE(ativas().empty());
}

// Scales of a workstation: one device per serial port (network scales share
// the empty port, last), and the default scale's index in that list.
TEST_P(WindowStatements, ScaleListGroupsPortsAndIndexesTheDefaultScale)
{
    // A workstation of its own, so the demo station's scale does not mix into the list or shift
    // its indexes.
    sql(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA (ID_PARAMETRO_BALANCA, CODIGO_EMPRESA, ESTACAO) "
                       "VALUES (200, 1, 'ESTACAO-TESTE')"));
    // Items 10 and 11 share COM5 and the second is the default, which separates the device of a
    // port from the default scale. Item 12 has the lower port but a later key, so sorting by key
    // would show. Items 13 and 14 have no port, only a network address.
    for (const char *item : {"(10, 200, 100, 0, 'COM5', NULL, NULL)", "(11, 200, 100, 1, 'COM5', NULL, NULL)",
                             "(12, 200, 100, 0, 'COM4', NULL, NULL)", "(13, 200, 100, 0, NULL, '10.0.0.5', 4001)",
                             "(14, 200, 100, 0, NULL, '10.0.0.6', 4001)"})
        sql(QStringLiteral("INSERT INTO KALDO_PCP.PARAMETRO_BALANCA_ITEM (ID_PARAMETRO_BALANCA_ITEM, ID_PARAMETRO_BALANCA, "
                           "ID_BALANCA, PADRAO, PORTA, IP, IP_PORTA) VALUES %1").arg(QLatin1String(item)));
    const NamedValues estacao{{"CODIGO_EMPRESA", 1}, {"NOME_ESTACAO", "ESTACAO-TESTE"}};

    auto lista = abrir(QStringLiteral("Q_ListaBalanca"), estacao);
    // Five items become three rows. Each port is represented by its lowest item key, so COM5 shows
    // 10 even though 11 is the default there. The empty port sorts after the named ones.
    EXPECT_EQ(linhas(*lista, {"INDICE", "PORTA", "ID_PARAMETRO_BALANCA_ITEM"}),
              (Linhas{"INDICE=0 PORTA=COM4 ID_PARAMETRO_BALANCA_ITEM=12",
                           "INDICE=1 PORTA=COM5 ID_PARAMETRO_BALANCA_ITEM=10",
                           "INDICE=2 PORTA= ID_PARAMETRO_BALANCA_ITEM=13"}));

    // The default is item 11, which is not in the list itself. Its index 1 is the position of its
    // port, COM5, so the two results must be matched by index and not by item key.
    auto balanca = abrir(QStringLiteral("Q_Balanca"), estacao);
    EXPECT_EQ(linhas(*balanca, {"ID_PARAMETRO_BALANCA_ITEM", "PORTA", "INDICE", "DESCRICAO_BALANCA"}),
              Linhas{"ID_PARAMETRO_BALANCA_ITEM=11 PORTA=COM5 INDICE=1 DESCRICAO_BALANCA=BALANCA DE CAIXAS"});

    // A network scale as the default: its address is IP:port.
    sql(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA_ITEM SET PADRAO = DECODE(ID_PARAMETRO_BALANCA_ITEM, 14, 1, 0) "
                       "WHERE ID_PARAMETRO_BALANCA = 200"));
    // The DECODE gives PADRAO 1 to item 14 and 0 to the station's other items, so there is still a
    // single default and Q_Balanca still gives one row.
    balanca = abrir(QStringLiteral("Q_Balanca"), estacao);
    EXPECT_EQ(linhas(*balanca, {"ID_PARAMETRO_BALANCA_ITEM", "PORTA", "INDICE"}),
              Linhas{"ID_PARAMETRO_BALANCA_ITEM=14 PORTA=10.0.0.6:4001 INDICE=3"});
}

// The inserts and the update write the rows the cycle means, and the lot
// queries read them back with the lot's figures.
TEST_P(WindowStatements, RegistrationAndLotStatementsWriteTheirRows)
{
    // Not const, because the same values serve for a second insert after a few are changed in
    // place. Here PESO_PADRAO_REAL and ID_PROCESSO are not zero, as the contrast with that second
    // row depends on it.
    NamedValues entrada{
        {"ID_LOTE_ENTRADA", 501.0}, {"NUMERO_CAIXA", "00000042007"}, {"DATA_PRODUCAO", dia(15)},
        {"SEQUENCIAL_PRODUTO", 1.0}, {"PESO", 12.0}, {"TIPO_MOVIMENTO", 1.0}, {"ESPECIE_MOVIMENTO", "PRD"},
        {"DATA_VALIDADE", dia(29)}, {"QUANTIDADE", 10.0}, {"TIPO_EMBALAGEM", "1"}, {"TARA_TOTAL", 0.8},
        {"REPROCESSAMENTO", 0.0}, {"REIMPRESSAO", 0.0}, {"CODIGO_ALMOXARIFADO", 10.0}, {"TARA_EMBALAGEM", 0.0},
        {"TARA_CAIXA", 0.8}, {"DATA_ETIQUETA", dia(15, 10, 30)}, {"ID_IDIOMA", 1.0}, {"DATA_IMPRESSA", dia(15)},
        {"SEXO", Variant::null()}, {"ORIGEM", "P"}, {"NOME_TERMINAL", "ESTACAO-DEMO"}, {"ID_TABELA_PCP", 101.0},
        {"ID_ITEM_TABELA_PCP", 1011.0}, {"ID_PARAMETRO_LOTE", Variant::null()}, {"ID_LINHA_PRODUCAO", 2.0},
        {"CODIGO_SIF", 4567.0}, {"ID_ORDEM_VENDA", Variant::null()}, {"DATA_ABATE", dia(14)},
        {"PESO_PADRAO_REAL", 11.6}, {"ID_PROCESSO", 2.0}};
    ASSERT_EQ(executar(QStringLiteral("Q_InsereLoteEntrada"), entrada), 1);
    // Bound by reference so that the assignments reach the list. The key has to change for the
    // second row, and the other two values become zero to see how the insert stores them.
    for (auto &[nome, valor] : entrada) {
        if (nome == QLatin1String("ID_LOTE_ENTRADA"))
            valor = 502.0;
        else if (nome == QLatin1String("PESO_PADRAO_REAL") || nome == QLatin1String("ID_PROCESSO"))
            valor = 0.0;
    }
    // The box number is the same as in the first insert, and the table accepts it: the key alone
    // tells the two rows apart.
    ASSERT_EQ(executar(QStringLiteral("Q_InsereLoteEntrada"), entrada), 1);
    // ESTORNO, PRODUCAO, LIBERADO, QTDE_VARA and USUARIO_CRIACAO are not among the bound values,
    // so this checks what the row receives without the cycle's help. The DECODE turns the current
    // database user into a fixed word, which keeps the expected text independent of the account
    // used.
    auto le = ler(QStringLiteral(
        "SELECT ID_LOTE_ENTRADA, NUMERO_CAIXA, PESO, PESO_PADRAO_REAL, ID_PROCESSO, ESTORNO, PRODUCAO, LIBERADO, "
        "TIPO_EMBALAGEM, QTDE_VARA, TO_CHAR(DATA_ETIQUETA, 'DD/MM/YYYY HH24:MI') DATA_ETIQUETA, "
        "DECODE(USUARIO_CRIACAO, USER, 'USER', USUARIO_CRIACAO) USUARIO_CRIACAO "
        "FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA IN (501, 502) ORDER BY 1"));
    // The second row shows both zeros stored as null, seen as empty texts, where the first keeps
    // 11,6 and 2. The label date is read with its time, to show that the hour and minute survive
    // the binding.
    EXPECT_EQ(linhas(*le, {"ID_LOTE_ENTRADA", "NUMERO_CAIXA", "PESO", "PESO_PADRAO_REAL", "ID_PROCESSO", "ESTORNO",
                           "PRODUCAO", "LIBERADO", "TIPO_EMBALAGEM", "QTDE_VARA", "DATA_ETIQUETA", "USUARIO_CRIACAO"}),
              (Linhas{"ID_LOTE_ENTRADA=501 NUMERO_CAIXA=00000042007 PESO=12 PESO_PADRAO_REAL=11,6 ID_PROCESSO=2 "
                           "ESTORNO=0 PRODUCAO=1 LIBERADO=0 TIPO_EMBALAGEM=1 QTDE_VARA=0 DATA_ETIQUETA=15/03/2024 10:30 "
                           "USUARIO_CRIACAO=USER",
                           "ID_LOTE_ENTRADA=502 NUMERO_CAIXA=00000042007 PESO=12 PESO_PADRAO_REAL= ID_PROCESSO= "
                           "ESTORNO=0 PRODUCAO=1 LIBERADO=0 TIPO_EMBALAGEM=1 QTDE_VARA=0 DATA_ETIQUETA=15/03/2024 10:30 "
                           "USUARIO_CRIACAO=USER"}));

    // A lot of contrafile for the export order, and two of its boxes.
    ASSERT_EQ(executar(QStringLiteral("Q_InsereLoteSeparacao"),
                       {{"ID_LOTE_SEPARACAO", 7.0}, {"CODIGO_EMPRESA", 1.0}, {"DATA_LOTE", dia(15)},
                        {"SEQUENCIAL_PRODUTO", 2.0}, {"SEQUENCIA_LOTE", 3.0}, {"PESO_LIMITE_LOTE", 900.0},
                        {"PESO_PRODUZIDO", 19.6}, {"TOTAL_AMOSTRAS", 4.0}, {"SITUACAO", "A"}}),
              1);
    // A lot key of 0 does not restrict the search: the lot with key 7 is found by its day and
    // product.
    auto lote = abrir(QStringLiteral("Q_LoteSeparacao"),
                      {{"DATA_PRODUCAO", dia(15)}, {"SEQUENCIAL_PRODUTO", 2.0}, {"ID_LOTE_SEPARACAO", 0.0}});
    EXPECT_EQ(linhas(*lote, {"ID_LOTE_SEPARACAO", "CODIGO_EMPRESA", "SEQUENCIA_LOTE", "PESO_LIMITE_LOTE",
                             "PESO_PRODUZIDO", "TOTAL_AMOSTRAS", "SITUACAO"}),
              Linhas{"ID_LOTE_SEPARACAO=7 CODIGO_EMPRESA=1 SEQUENCIA_LOTE=3 PESO_LIMITE_LOTE=900 "
                          "PESO_PRODUZIDO=19,6 TOTAL_AMOSTRAS=4 SITUACAO=A"});

    // Puts a box into lot 7 and returns the number of rows changed. The sample flag drives four
    // values together: S or N, 1 or 0, and a user and date that are null for a box that is no
    // sample. Creation and sample time share the same hour, at five past.
    const auto caixa = [&](double preEtiqueta, double peso, double sequencia, bool amostra, int hora) {
        return executar(QStringLiteral("Q_AlteraPreEtiqueta"),
                        {{"PESO_LIQUIDO", peso}, {"TARA", 0.8}, {"PECAS", 8.0}, {"ID_LOTE_SEPARACAO", 7.0},
                         {"DATA_CRIACAO", dia(15, hora, 5)}, {"SEQUENCIA_ETIQUETA", sequencia},
                         {"AMOSTRA", amostra ? "S" : "N"}, {"AMOSTRA_AUTOMATICA", amostra ? 1.0 : 0.0},
                         {"USER_SEPARACAO_AMOSTRA", amostra ? Variant("OPERADOR") : Variant::null()},
                         {"DATA_SEPARACAO_AMOSTRA", amostra ? dia(15, hora, 5) : Variant::null()},
                         {"ULTIMA_ETIQUETA_LOTE", 0.0}, {"ID_TABELA_PCP", 102.0}, {"ID_PRE_ETIQUETA", preEtiqueta}});
    };
    // The box with the higher key is weighed first, at 09:05, and box 2 only at 10:05. Key order
    // and time order are thus opposite, so the list further down can tell them apart.
    ASSERT_EQ(caixa(5, 19.6, 1, true, 9), 1);
    ASSERT_EQ(caixa(2, 20.44, 2, false, 10), 1);
    auto pe = ler(QStringLiteral("SELECT PESO_LIQUIDO, TARA, PECAS, ID_LOTE_SEPARACAO, SEQUENCIA_ETIQUETA, AMOSTRA, "
                                 "AMOSTRA_AUTOMATICA, USER_SEPARACAO_AMOSTRA, ULTIMA_ETIQUETA_LOTE, ID_TABELA_PCP, "
                                 "TO_CHAR(DATA_CRIACAO, 'DD/MM/YYYY HH24:MI') DATA_CRIACAO "
                                 "FROM KALDO_PCP.PRE_ETIQUETA WHERE ID_PRE_ETIQUETA = 5"));
    // Checks the sample box, as it is the one with a user filled in. DATA_CRIACAO goes through
    // TO_CHAR, so its time is part of the comparison.
    EXPECT_EQ(linhas(*pe, {"PESO_LIQUIDO", "TARA", "PECAS", "ID_LOTE_SEPARACAO", "SEQUENCIA_ETIQUETA", "AMOSTRA",
                           "AMOSTRA_AUTOMATICA", "USER_SEPARACAO_AMOSTRA", "ULTIMA_ETIQUETA_LOTE", "ID_TABELA_PCP",
                           "DATA_CRIACAO"}),
              Linhas{"PESO_LIQUIDO=19,6 TARA=0,8 PECAS=8 ID_LOTE_SEPARACAO=7 SEQUENCIA_ETIQUETA=1 AMOSTRA=S "
                          "AMOSTRA_AUTOMATICA=1 USER_SEPARACAO_AMOSTRA=OPERADOR ULTIMA_ETIQUETA_LOTE=0 "
                          "ID_TABELA_PCP=102 DATA_CRIACAO=15/03/2024 09:05"});

    auto amostras = abrir(QStringLiteral("Q_PreEtiquetaQtdAmostra"), {{"ID_LOTE_SEPARACAO", 7.0}});
    // Counts the boxes marked as samples, here box 5 alone. The 4 in the lot's TOTAL_AMOSTRAS is a
    // separate figure that this count does not touch.
    EXPECT_EQ(amostras->fieldByName(QStringLiteral("QTD_AMOSTRAS")).asInteger(), 1);

    // The newest box of the lot first, with the lot's figures.
    auto lotes = abrir(QStringLiteral("Q_PreEtiqueta"), {{"SEQUENCIAL_PRODUTO", 2.0}, {"ID_PRE_ETIQUETA", 0.0},
                                                         {"ID_TABELA_PCP", 102.0}, {"DATA_PRODUCAO", dia(15)}});
    // The lot's figures repeat on each row: 19.6 + 20.44 = 40.04 in total and 20.02 on average.
    // The box key of 0 does not restrict the search, so both boxes come back. The lot label joins
    // the date as 150324, 1002 and sequence 3 in three digits. The box label is 1002 padded to
    // nine digits followed by the box key in ten, so only its end differs between the rows.
    EXPECT_EQ(linhas(*lotes, {"ID_PRE_ETIQUETA", "TOTAL_PESO_LIQUIDO", "ULTIMA_SEQUENCIA", "TOTAL_AMOSTRA_AUTOMATICA",
                              "MEDIA_PESO_LIQUIDO", "DESCRICAO_AMOSTRA", "ETIQUETA_LOTE", "HORA_CRIACAO", "ETIQUETA"}),
              (Linhas{"ID_PRE_ETIQUETA=2 TOTAL_PESO_LIQUIDO=40,04 ULTIMA_SEQUENCIA=2 TOTAL_AMOSTRA_AUTOMATICA=1 "
                           "MEDIA_PESO_LIQUIDO=20,02 DESCRICAO_AMOSTRA= ETIQUETA_LOTE=150324-1002-003 "
                           "HORA_CRIACAO=10:05 ETIQUETA=0000010020000000002",
                           "ID_PRE_ETIQUETA=5 TOTAL_PESO_LIQUIDO=40,04 ULTIMA_SEQUENCIA=2 TOTAL_AMOSTRA_AUTOMATICA=1 "
                           "MEDIA_PESO_LIQUIDO=20,02 DESCRICAO_AMOSTRA=Pesagem Selecionada para Amostra "
                           "ETIQUETA_LOTE=150324-1002-003 HORA_CRIACAO=09:05 ETIQUETA=0000010020000000005"}));
}

// Tests written with TEST_P run only once their suite is instantiated, which happens here for each
// backend. The expected texts are the same for both, so a statement that sorts, rounds or formats
// differently on one of them fails there alone.
KALDO_ON_BOTH_BACKENDS(WindowStatements);

}  // namespace
}  // namespace kaldo::production
