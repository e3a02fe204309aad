// The box as its reading gives it and the rules that need no database:
// each run alone, without a thread, a window or a plant.
#include "production/caixa.h"
#include "production/error_codes.h"
#include "production/regras_caixa.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kaldo::production {
namespace {

// Checks the rules a box goes through at registration: splitting the device's reading into fields,
// turning rejection codes into text, and working out pieces, weight, tare, dates, validity,
// pre-label, order and raw material control. Most tests feed small inputs or a table of cases to a
// rule function and compare values, rejection codes or texts. Where a rule has to ask the plant
// something, a test double or a counting lambda answers and records the question, so the tests
// also fix what is asked, in which order, and what must not be asked.
std::string str(const QString &s) { return s.toStdString(); }
// An empty optional becomes a visible marker instead of an empty string, so an expected pass and a
// rejection never compare equal and a failure prints the reason.
std::string str(const std::optional<TRejeicao> &r) { return r ? r->texto().toStdString() : std::string("(none)"); }

// --- The reading ---------------------------------------------------------------

struct CasoLeitura {
    const char *nome;
    const char *leitura;
    // Changes the verdict only for a count of zero: R1000 passes with false and gives rejection 10
    // with true. Garbled pieces are refused even with false.
    bool exigePecas;
    const char *codigo;   // the product code kept
    double peso;          // kg
    // Tells a field that could not be read from one that was read but is not acceptable. A code of
    // zeros and a code with a letter both give rejection 1, but only the second sets this.
    bool ilegivel;
    // Identification and weighing are judged separately, so one box can carry both rejections. The
    // reading cut short gives 1 here and 2 in the next field.
    int16_t identificacao;   // 0: none
    int16_t pesagem;         // 0: none
};

TEST(BoxReading, EachFieldIsJudgedAsItsPositionAsks)
{
    // The good reading splits by position: 000001001 is the product code, 0000005001 the box key,
    // R the temperature, 1 the line type, 12 the pieces, and 18800 the grams that become 18.8 kg.
    // Leading zeros are dropped from the code but kept in the key's text. The readings that garble
    // a field keep its width, so the other fields stay in place.
    const CasoLeitura casos[] = {
        {"a good box", "0000010010000005001R1012%18800g", true, "1001", 18.8, false, 0, 0},
        {"no piece count on a line that needs none", "0000010010000005001R1000%18800g", false, "1001", 18.8, false, 0, 0},
        {"no piece count where the line must give one", "0000010010000005001R1000%18800g", true, "1001", 18.8, false, 0, 10},
        {"a code of zeros", "0000000000000005001R1012%18800g", false, "0", 18.8, false, 1, 0},
        {"a garbled code", "00000A0010000005001R1012%18800g", false, "", 18.8, true, 1, 0},
        {"a key of zeros", "0000010010000000000R1012%18800g", false, "1001", 18.8, false, 1, 0},
        {"a garbled key", "000001001-001002010R1012%18800g", false, "1001", 18.8, true, 1, 0},
        {"a weight of zero", "0000010010000005001R1012%00000g", false, "1001", 0, false, 0, 2},
        {"a weight that is no number", "0000010010000005001R1012%18X00g", false, "1001", 0, true, 0, 2},
        {"garbled pieces", "0000010010000005001R10A2%18800g", false, "1001", 18.8, true, 0, 10},
        {"the weight's rejection before the pieces'", "0000010010000005001R1000%00000g", true, "1001", 0, false, 0, 2},
        {"a reading cut short", "000001001", false, "1001", 0, true, 1, 2},
    };
    for (const CasoLeitura &c : casos) {
        SCOPED_TRACE(c.nome);
        const TCaixa caixa = LeCaixa(QString::fromLatin1(c.leitura), c.exigePecas);
        EXPECT_EQ(str(caixa.codigoProduto), c.codigo);
        EXPECT_DOUBLE_EQ(caixa.pesoBruto, c.peso);
        EXPECT_EQ(caixa.ilegivel, c.ilegivel);
        // Zero stands for an empty optional here, which works as long as no real rejection uses
        // code 0.
        EXPECT_EQ(caixa.rejeicaoIdentificacao ? caixa.rejeicaoIdentificacao->codigo : 0, c.identificacao)
            << str(caixa.rejeicaoIdentificacao);
        EXPECT_EQ(caixa.rejeicaoPesagem ? caixa.rejeicaoPesagem->codigo : 0, c.pesagem) << str(caixa.rejeicaoPesagem);
    }
}

TEST(BoxReading, KeepsTheFieldsAsReadAndTheKeyAsANumber)
{
    const TCaixa caixa = LeCaixa(QStringLiteral("0000010010000005001R1012%18800g"), true);
    EXPECT_EQ(str(caixa.numeroCaixa), "0000005001");
    // The same ten digits that stay as text in numeroCaixa are compared here as the number 5001,
    // the form in which the pre-label rules take their key.
    EXPECT_DOUBLE_EQ(caixa.preEtiqueta(), 5001);
    EXPECT_EQ(str(caixa.temperatura), "R");
    EXPECT_EQ(str(caixa.tipoLinha), "1");
    EXPECT_EQ(str(caixa.pecas), "12");
    EXPECT_EQ(str(caixa.pesoTexto), "18800");
}

// --- Rejections ----------------------------------------------------------------

TEST(Rejection, ItsTextIsTheCatalogues)
{
    // Goes both ways: from code to text, and from that text back to the same code. Two codes
    // sharing one text would break the way back.
    for (int16_t codigo : {int16_t(1), int16_t(5), int16_t(17), int16_t(23), int16_t(9991), int16_t(9999)}) {
        SCOPED_TRACE(codigo);
        const QString texto = TRejeicao{codigo, {}}.texto();
        EXPECT_EQ(texto, TextoDoCodigo(codigo));
        EXPECT_EQ(CodigoDoErro(texto), codigo);
    }
    // The detail follows the catalogue text after a colon. The extra parentheses keep the comma
    // inside the braces from being taken as a separator of macro arguments.
    EXPECT_EQ((TRejeicao{19, QStringLiteral("ABC")}.texto()), ERROR_0019 + QStringLiteral(": ABC"));
    // Code 22 differs: its detail continues the opening text directly, with no colon, so the
    // caller must supply the rest of the sentence.
    EXPECT_EQ((TRejeicao{22, QStringLiteral("7 ), falta pesar 1,000 Kg")}.texto()),
              ERROR_0022_INICIO + QStringLiteral("7 ), falta pesar 1,000 Kg"));
    // A code the catalogue lacks is no silent blank: a general error naming it.
    EXPECT_EQ((TRejeicao{42, {}}.texto()), ERROR_9999 + QStringLiteral(": código 42"));
    // The lookup itself answers an unknown code with an empty text; the general error comes from
    // texto().
    EXPECT_TRUE(TextoDoCodigo(42).isEmpty());
}

// --- Pieces and weight ---------------------------------------------------------------

TEST(BoxRules, PieceLimitsIncludeTheirBounds)
{
    // With limits 1 to 30, both 1 and 30 pass, while 0 and 31 are refused with different errors
    // for too few and too many.
    const TLimitesPecas limites{1, 30};
    EXPECT_FALSE(VerificaLimitesPecas(1, limites));
    EXPECT_FALSE(VerificaLimitesPecas(30, limites));
    EXPECT_EQ(str(VerificaLimitesPecas(0, limites)), str(ERROR_0011));
    EXPECT_EQ(str(VerificaLimitesPecas(31, limites)), str(ERROR_0012));
}

TEST(BoxRules, NetWeightAgainstTheLimitsOrTheStandardWeightsBand)
{
    struct Caso {
        const char *nome;
        double bruto;
        TRegraPeso regra;
        double liquido, registrado;
        // An empty text means that no rejection is expected.
        QString erro;
    };
    TRegraPeso limites;
    // The net weight is the gross less this tare, taken to the gram: 15.2 - 1.2 = 14 sits on the
    // minimum and passes, and 20.2005 - 1.2 = 19.0005 becomes 19.001.
    limites.tara = 1.2;
    limites.pesoMinimo = 14;
    limites.pesoMaximo = 34;
    TRegraPeso padrao;
    padrao.tara = 0.5;
    padrao.pesoPadraoVariavel = true;
    padrao.pesoPadrao = 12;
    // The two variations are separate distances from the standard, so the band runs from 12 - 0.5
    // = 11.5 to 12 + 0.3 = 12.3, edges included.
    padrao.variacaoMinima = 0.5;
    padrao.variacaoMaxima = 0.3;
    // Limits that would refuse every box: the standard weight's band rules alone.
    padrao.pesoMinimo = 100;
    padrao.pesoMaximo = 0;
    const Caso casos[] = {
        {"on the minimum", 15.2, limites, 14, 14, {}},
        {"a gram below", 15.199, limites, 13.999, 13.999, ERROR_0008},
        {"on the maximum", 35.2, limites, 34, 34, {}},
        {"a gram above", 35.201, limites, 34.001, 34.001, ERROR_0009},
        {"half a gram rounds away from zero", 20.2005, limites, 19.001, 19.001, {}},
        {"within the band: registered at the standard", 12.1, padrao, 11.6, 12, {}},
        {"the band's lower edge", 12.0, padrao, 11.5, 12, {}},
        {"the band's upper edge", 12.8, padrao, 12.3, 12, {}},
        {"below the band: the net weight kept", 11.999, padrao, 11.499, 11.499, ERROR_0015},
        {"above the band", 12.81, padrao, 12.31, 12.31, ERROR_0015},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        const TPesagemCaixa p = AvaliaPeso(c.bruto, c.regra);
        EXPECT_DOUBLE_EQ(p.liquido, c.liquido);
        // Under a standard weight the registered value depends on the verdict: 11.6 net is inside
        // the band and registers as 12, while 11.499 is refused and stays 11.499.
        EXPECT_DOUBLE_EQ(p.registrado, c.registrado);
        EXPECT_EQ(str(p.rejeicao), c.erro.isEmpty() ? std::string("(none)") : str(c.erro));
        // The band is expected in the result for refused boxes too, not only for accepted ones.
        if (c.regra.pesoPadraoVariavel) {
            EXPECT_DOUBLE_EQ(p.padraoMinimo, 11.5);
            EXPECT_DOUBLE_EQ(p.padraoMaximo, 12.3);
        }
    }
}

// --- Tare ---------------------------------------------------------------------------

TEST(BoxRules, TareOfTheBoxTheBagTheTrolleyAndTheHanger)
{
    TDadosTara caixa;
    caixa.pesoEmbalagem = 0.8;
    caixa.taraEmbalagem = 0.8;
    caixa.taraTotal = 0.9;
    // The plain case deducts taraTotal as it stands; the packaging's 0.8 is not added on top of
    // the 0.9.
    EXPECT_DOUBLE_EQ(CalculaTara(caixa).tara, 0.9);

    // The order's programmed tare wins over the packaging's total.
    TDadosTara programada = caixa;
    programada.taraProgramada = 1.1;
    EXPECT_DOUBLE_EQ(CalculaTara(programada).tara, 1.1);

    // With a plastic bag only the bag is deducted; the box is printed in
    // the gross weight.
    TDadosTara saco = caixa;
    saco.utilizaEmbalagemPlastica = 1;
    saco.pesoEmbalagemPlastica = 0.05;
    const TTaraCaixa t = CalculaTara(saco);
    // The bag takes the place of the packaging inside the total: 0.9 - 0.75 leaves 0.15 kg. The
    // packaging's 0.8 is reported apart in taraAgregada.
    EXPECT_DOUBLE_EQ(t.tara, 0.9 - (0.8 - 0.05));
    EXPECT_DOUBLE_EQ(t.embalagemAgregado, 0.05);
    EXPECT_DOUBLE_EQ(t.taraAgregada, 0.8);

    // A hanging product: the product's trolley, the company's hanger.
    TDadosTara carcaca = caixa;
    carcaca.carcaca = true;
    carcaca.carretilhaProduto = 2.5;
    carcaca.carretilhaEmpresa = 3;
    carcaca.utilizaGancheira = true;
    carcaca.gancheiraEmpresa = 0.4;
    const TTaraCaixa h = CalculaTara(carcaca);
    // Both trolley weights are set, and the product's 2.5 is taken over the company's 3.
    EXPECT_DOUBLE_EQ(h.carretilha, 2.5);
    EXPECT_DOUBLE_EQ(h.gancheira, 0.4);
    // Trolley and hanger are added to the ordinary tare, 3.8 kg in all.
    EXPECT_DOUBLE_EQ(h.tara, 0.9 + 2.5 + 0.4);
    // The same product's trolley and hanger count only when it hangs.
    carcaca.carcaca = false;
    EXPECT_DOUBLE_EQ(CalculaTara(carcaca).tara, 0.9);
}

// --- Dates ---------------------------------------------------------------------------

TEST(BoxRules, DatesFromTheCompanysDayOrTheOrderItem)
{
    // 15/03/2024 05:30 on the server's clock, the day starting at 06:00.
    const db::TDateTime dia = 45366;
    TDadosDatas dados;
    // Dates count in whole days with the time as a fraction, so 05:30 is 5.5 / 24 of a day. The
    // same time is also given as text in horaTransacao.
    dados.servidor = dia + 5.5 / 24;
    dados.horaInicioDia = QStringLiteral("06:00");
    dados.horaTransacao = QStringLiteral("05:30");
    TDatasCaixa d = CalculaDatas(dados);
    EXPECT_DOUBLE_EQ(d.producao.toDateTime(), dia - 1) << "before the day's start: the day before";
    EXPECT_DOUBLE_EQ(d.impressa.toDateTime(), dia - 1);
    // The slaughter date falls back to the server's moment, time included, and is not moved to the
    // day before as the production date is.
    EXPECT_DOUBLE_EQ(d.abate.toDateTime(), dados.servidor);
    EXPECT_DOUBLE_EQ(d.p_data, dia - 1);

    // Dates on the order item replace the computed ones as they are: the clock still reads before
    // 06:00, yet no further day is taken off.
    dados.producaoItem = db::Variant::fromDate(dia - 3);
    dados.abateItem = db::Variant::fromDate(dia - 4);
    d = CalculaDatas(dados);
    EXPECT_DOUBLE_EQ(d.producao.toDateTime(), dia - 3);
    EXPECT_DOUBLE_EQ(d.impressa.toDateTime(), dia - 3) << "the item's production date is printed";
    EXPECT_DOUBLE_EQ(d.abate.toDateTime(), dia - 4);
    // A label date on the item outranks its production date for printing.
    dados.etiquetaItem = db::Variant::fromDate(dia - 2);
    EXPECT_DOUBLE_EQ(CalculaDatas(dados).impressa.toDateTime(), dia - 2);
}

TEST(BoxRules, ValidityAsksTheProductOnlyWhenNothingElseGivesIt)
{
    int perguntas = 0;
    TDadosValidade v;
    v.producao = 45000;
    // The product's days come through a callback, so the question is put only if the rule gets
    // that far. The counter shows whether it was: 45000 + 90 days gives 45090 after one question.
    v.diasProduto = [&perguntas] {
        ++perguntas;
        return db::Variant::fromInteger(90);
    };
    EXPECT_DOUBLE_EQ(DataValidade(v).toDateTime(), 45090);
    EXPECT_EQ(perguntas, 1);

    // The item's days come before the product's: 45000 + 30 = 45030, and the count of questions
    // does not move.
    v.diasItem = db::Variant::fromInteger(30);
    EXPECT_DOUBLE_EQ(DataValidade(v).toDateTime(), 45030);
    v.validadeCalculada = db::Variant::fromDate(45100);
    EXPECT_DOUBLE_EQ(DataValidade(v).toDateTime(), 45100) << "the database's own date first";
    EXPECT_EQ(perguntas, 1);

    // Reprocessing counts from the production date, and only the item's days.
    v.contaDaProducao = true;
    // The calculated date 45100 is still set but no longer used; the result is again 45000 + 30.
    EXPECT_DOUBLE_EQ(DataValidade(v).toDateTime(), 45030);
    // Without the item's days the validity is null. The product's 90 days are not used as a
    // fallback, and the counter stays at 1.
    v.diasItem = db::Variant::null();
    EXPECT_TRUE(DataValidade(v).isNull());
    EXPECT_EQ(perguntas, 1);
}


// --- The pre-label -------------------------------------------------------------------

// A plant of a few pre-labels, telling what it was asked.
class PlantaDeTeste final : public TConsultaPreEtiqueta {
public:
    // Keys are doubles matched exactly, which holds for whole numbers such as 5001.
    std::map<double, TPreEtiquetaLinha> preEtiquetas;
    std::set<double> utilizadas;
    std::set<int32_t> linhasAtivas;
    // Questions are logged in call order, before the answer is worked out, so a test can compare
    // the whole sequence.
    QStringList perguntas;

    bool preEtiquetaUtilizada(double id) override
    {
        perguntas << QStringLiteral("utilizada %1").arg(id);
        return utilizadas.count(id) > 0;
    }
    std::optional<TPreEtiquetaLinha> preEtiqueta(double id) override
    {
        perguntas << QStringLiteral("pre-etiqueta %1").arg(id);
        const auto it = preEtiquetas.find(id);
        // The optional type is named because the two branches of the conditional would otherwise
        // have no common type.
        return it == preEtiquetas.end() ? std::nullopt : std::optional<TPreEtiquetaLinha>(it->second);
    }
    bool abreLinha(int32_t linha) override
    {
        perguntas << QStringLiteral("linha %1").arg(linha);
        return linhasAtivas.count(linha) > 0;
    }
};

TEST(PreLabelRules, ThePreLabelItsLineAndItsSample)
{
    PlantaDeTeste planta;
    planta.preEtiquetas = {{5001, {5001, 2, 1, false}}, {5002, {5002, 9, 1, false}}, {5003, {5003, 9, 1, true}},
                           {5004, {5004, 2, 1, true}}};
    planta.linhasAtivas = {2};
    struct Caso {
        double id;
        int16_t codigo;   // 0: none
        // The pre-label found is returned even when the box is refused; only the unknown key 7777
        // leaves it empty.
        bool existe;
    };
    const Caso casos[] = {
        {5001, 0, true}, {7777, 4, false}, {5002, 14, true},
        {5003, 18, true},   // a sample not yet collected outranks the line
        {5004, 18, true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.id);
        const TValidacaoPreEtiqueta v = ValidaPreEtiqueta(c.id, std::nullopt, planta);
        EXPECT_EQ(v.rejeicao ? v.rejeicao->codigo : 0, c.codigo) << str(v.rejeicao);
        EXPECT_EQ(v.preEtiqueta.has_value(), c.existe);
    }
    // A pre-label that does not exist opens no line.
    EXPECT_FALSE(planta.perguntas.contains(QStringLiteral("linha 0")));
}

TEST(PreLabelRules, WhatTheDeviceReadFoundIsNotAskedAgain)
{
    PlantaDeTeste planta;
    planta.preEtiquetas = {{5001, {5001, 2, 1, false}}};
    planta.linhasAtivas = {2};
    // Differs on purpose from the plant's own row, which has no sample pending: rejection 18 can
    // only come from this copy.
    const TPreEtiquetaLinha lida{5001, 2, 1, true};
    TValidacaoPreEtiqueta v = ValidaPreEtiqueta(5001, lida, planta);
    // Not even the line is asked about, because the pending sample already decides the refusal.
    EXPECT_TRUE(planta.perguntas.isEmpty()) << str(planta.perguntas.join(QLatin1Char(',')));
    EXPECT_EQ(str(v.rejeicao), str(ERROR_0018)) << "the sample as the device read found it";

    // Another key than the one the device read found: the plant is asked.
    v = ValidaPreEtiqueta(5001, TPreEtiquetaLinha{4999, 2, 1, false}, planta);
    // The log was empty until this call, so the list is exactly what the second validation asked:
    // first the pre-label, then its line.
    EXPECT_EQ(planta.perguntas, (QStringList{QStringLiteral("pre-etiqueta 5001"), QStringLiteral("linha 2")}));
    EXPECT_FALSE(v.rejeicao) << str(v.rejeicao);
}

TEST(PreLabelRules, ABoxAlreadyRegisteredIsRefused)
{
    PlantaDeTeste planta;
    // No pre-label row is needed: this check rests on the set of used keys alone.
    planta.utilizadas = {5001};
    EXPECT_EQ(str(VerificaCaixaUtilizada(5001, planta)), str(ERROR_0005));
    EXPECT_FALSE(VerificaCaixaUtilizada(5002, planta));
}

// --- The order -----------------------------------------------------------------

// A plant's programming for a few products, telling what it was asked.
class ProgramacaoDeTeste final : public TConsultaOrdem {
public:
    std::map<QString, TOrdemEscolhida> ordens;   // by product code
    std::set<QString> semDetalhes;               // products not made under the box's origin
    std::set<double> concluidos;                 // items
    QStringList perguntas;

    std::optional<TOrdemEscolhida> ordemDoProduto(const QString &codigo) override
    {
        perguntas << QStringLiteral("ordem ") + codigo;
        const auto it = ordens.find(codigo);
        return it == ordens.end() ? std::nullopt : std::optional<TOrdemEscolhida>(it->second);
    }
    std::optional<double> abreDetalhes(const TOrdemEscolhida &ordem, const QString &codigo) override
    {
        perguntas << QStringLiteral("detalhes ") + codigo;
        // The question is logged before this refusal, so the log shows that the details were asked
        // for even when there are none.
        if (semDetalhes.count(codigo))
            return std::nullopt;
        return ordem.item.toDouble();
    }
    TSituacaoItem situacaoItem(double item) override
    {
        perguntas << QStringLiteral("item %1").arg(item);
        // Process 7 is returned for concluded items as well, so a test can tell whether the rule
        // passes it on or holds it back.
        return TSituacaoItem{concluidos.count(item) > 0, 7};
    }
};

TEST(OrderRules, TheOrderItsItemAndTheProductsDetails)
{
    ProgramacaoDeTeste planta;
    const auto ordem = [](double o, double i) { return TOrdemEscolhida{db::Variant::fromDouble(o), db::Variant::fromDouble(i)}; };
    planta.ordens = {{QStringLiteral("1001"), ordem(108, 21)}, {QStringLiteral("2002"), ordem(109, 22)},
                     {QStringLiteral("3003"), ordem(110, 23)}};
    planta.concluidos = {22};
    planta.semDetalhes = {QStringLiteral("3003")};
    struct Caso {
        const char *codigo;
        int16_t rejeicao;    // 0: none
        bool ordem, detalhes;
        const char *perguntas;
    };
    // Code 6 covers two situations, told apart by the ordem flag: 9999 has no order at all, while
    // 3003 has one but no details. A concluded item, as for 2002, is found only at the last
    // question, so its order and details are already filled in.
    const Caso casos[] = {
        {"1001", 0, true, true, "ordem 1001,detalhes 1001,item 21"},
        {"9999", 6, false, false, "ordem 9999"},   // no order: nothing more is asked
        {"2002", 16, true, true, "ordem 2002,detalhes 2002,item 22"},   // concluded since it was chosen
        {"3003", 6, true, false, "ordem 3003,detalhes 3003"},   // not made under the origin: limits unknown
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        // All cases share one plant, so the log is emptied to hold only the current product's
        // questions.
        planta.perguntas.clear();
        const TResolucaoOrdem r = ResolveOrdem(QString::fromLatin1(c.codigo), planta);
        EXPECT_EQ(r.rejeicao ? r.rejeicao->codigo : 0, c.rejeicao) << str(r.rejeicao);
        EXPECT_EQ(r.ordem.has_value(), c.ordem);
        EXPECT_EQ(r.detalhes, c.detalhes);
        EXPECT_EQ(str(planta.perguntas.join(QLatin1Char(','))), c.perguntas);
        // For 2002 the plant does answer with process 7, but the result must stay 0 because the
        // item is concluded.
        EXPECT_EQ(r.idProcesso, c.rejeicao == 0 ? 7 : 0) << "the item's process only when it is still open";
    }
}

// --- Piece control of the raw material ------------------------------------------------

TEST(PieceControlRules, MorePiecesThanTheRawMaterialGivesOrAControlNotRead)
{
    int perguntas = 0;
    // Stands for the query of what the raw material still allows, here 10 pieces: a box of 10
    // passes and one of 11 is refused.
    const auto restante = [&perguntas] { ++perguntas; return 10.0; };
    EXPECT_FALSE(VerificaControlePecas(10, TControlePecas{true, {}}, restante)) << "as many as remain";
    EXPECT_EQ(str(VerificaControlePecas(11, TControlePecas{true, {}}, restante)), str(ERROR_0017));
    EXPECT_EQ(perguntas, 2);

    // With the control off, 99 pieces pass although only 10 remain, and the remainder is not
    // queried.
    EXPECT_FALSE(VerificaControlePecas(99, TControlePecas{false, {}}, restante)) << "the destination does not control";
    // A failure text refuses the box by itself, even with the control flag false and a count of 0
    // pieces that no limit would stop.
    EXPECT_EQ(str(VerificaControlePecas(0, TControlePecas{false, QStringLiteral("connection reset")}, restante)),
              str(ERROR_0017))
        << "a control that could not be read never passes the box unchecked";
    EXPECT_EQ(perguntas, 2) << "what remains is asked only where the control applies";
}

}  // namespace
}  // namespace kaldo::production
