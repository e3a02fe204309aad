// The scale parser as tables: a layout, strings in order, and what the
// parser holds after each one.
#include "devices/balanca.h"
#include "devices/texto.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using kaldo::devices::TBalanca;

namespace {

// The defaults describe the plainest layout: six characters from position 1, two implied decimals
// and no stability rule, so "001250" reads as 1250 / 100 = 12.5. The builders below change just
// the fields their rule needs and inherit the rest.
struct Layout {
    int16_t inicioPeso = 1, tamanhoPeso = 6, decimais = 2;
    int16_t utilizaEstab = 0, posEstab = 0, verificacoes = 0;
    QString caracterEstavel;
    int16_t tamanhoBuffer = 0, formaEnvio = 0, inicioSeq = 0, protocolo = 0;
    bool prt1 = false;
};

struct Passo {
    QString entrada;
    double peso;
    // Left empty, the stability is not compared at that step; rows about keeping the previous
    // weight use this.
    std::optional<bool> estavel;
    bool processada;
};

struct Caso {
    const char *nome;
    Layout layout;
    std::vector<Passo> passos;
};

// Sets nothing about the start character: these cases give whole strings to processarString, and
// the framing tests set that character on their own parser.
void configura(TBalanca &b, const Layout &l)
{
    b.setPosicaoInicioPeso(l.inicioPeso);
    b.setTamanhoPeso(l.tamanhoPeso);
    b.setCasasDecimaisPeso(l.decimais);
    b.setUtilizaEstabilizacaoBalanca(l.utilizaEstab);
    b.setPosicaoCaracterEstabilizacao(l.posEstab);
    b.setQuantidadeVerificacoesPeso(l.verificacoes);
    b.setCaracterPesoEstavel(l.caracterEstavel);
    b.setTamanhoBuffer(l.tamanhoBuffer);
    b.setFormaEnvioPeso(l.formaEnvio);
    b.setPosicaoInicioIndicadorPesagem(l.inicioSeq);
    b.setProtocoloCapturaPeso(l.protocolo);
    b.setUtilizaProtocoloPrt1(l.prt1);
}

// The stability character takes position 1, which pushes the weight to position 2: in "E001250"
// the E is compared and 001250 is the weight. Another character there, as in "M001250", still
// gives the weight but leaves it unstable.
Layout estabPorCaracter()
{
    Layout l;
    l.inicioPeso = 2;
    l.utilizaEstab = 1;
    l.posEstab = 1;
    l.caracterEstavel = QStringLiteral("E");
    return l;
}

// n counts repeats after the first arrival. With 3, "001250" has to arrive four times before it is
// stable, and a different weight starts the count again.
Layout porRepeticao(int16_t n)
{
    Layout l;
    l.verificacoes = n;
    return l;
}

// The configured length is both a minimum and a cut: with 17, a string of 16 characters is not
// processed and leaves weight and stability as they were, while one of 20 is read from its first
// 17.
Layout comBuffer(int16_t b)
{
    Layout l = estabPorCaracter();
    l.tamanhoBuffer = b;
    return l;
}

// Protocol 2 carries its own decimal point, so the two implied decimals of the default layout do
// not apply: "[12.5]" is 12.5. The weight is taken at the third equal arrival, and until then
// StringProcessada() is false.
Layout protocolo2(int16_t utilizaEstab = 0, int16_t verificacoes = 0)
{
    Layout l;
    l.protocolo = 2;
    l.utilizaEstab = utilizaEstab;
    l.verificacoes = verificacoes;
    return l;
}

// The string is a sequence number, a blank and the weight field, and position 1 of the weight
// counts from after the blank. "0001 001250" gives 0 when 0001 is new and 12.5 when it comes
// again.
Layout sequencia()
{
    Layout l;
    l.formaEnvio = 1;
    l.inicioSeq = 1;
    l.utilizaEstab = 1;
    return l;
}

// With this flag the first "001250" is already stable, though the layout has neither repeats nor a
// stability character; the same string under porRepeticao(0) stays unstable.
Layout prt1()
{
    Layout l;
    l.prt1 = true;
    return l;
}

const std::vector<Caso> &casos()
{
    // The steps of a row build on each other, so their order matters: a refused string is proved
    // by the weight the step before left behind. In "00A250" after "001250" the 12.5 is the kept
    // weight, not a reading of the second string.
    static const std::vector<Caso> c{
        {"campo simples com decimais implícitos", Layout{}, {{"001250", 12.5, false, true}}},
        {"sinal reprova o campo e mantém o peso anterior", Layout{},
         {{"001250", 12.5, std::nullopt, true}, {"-01250", 12.5, std::nullopt, true}}},
        {"letras no campo mantêm o anterior", Layout{}, {{"001250", 12.5, std::nullopt, true}, {"00A250", 12.5, std::nullopt, true}}},
        {"ponto e vírgula do campo caem", Layout{}, {{"12.345\r\n", 123.45, std::nullopt, true}, {"1,2345", 123.45, std::nullopt, true}}},
        {"campo vazio além do fim mantém o anterior", Layout{}, {{"", 0, false, true}}},
        {"estável pelo caracter", estabPorCaracter(), {{"E001250", 12.5, true, true}, {"M001250", 12.5, false, true}}},
        {"caracter diferente nunca é estável, repita quanto repetir", estabPorCaracter(),
         {{"M001250", 12.5, false, true}, {"M001250", 12.5, false, true}, {"M001250", 12.5, false, true}}},
        {"repetição: quatro chegadas iguais para 3 verificações", porRepeticao(3),
         {{"001250", 12.5, false, true},
          {"001250", 12.5, false, true},
          {"001250", 12.5, false, true},
          {"001250", 12.5, true, true},
          {"001300", 13.0, false, true}}},
        {"sem verificação e sem caracter nunca é estável", porRepeticao(0),
         {{"001250", 12.5, false, true}, {"001250", 12.5, false, true}}},
        {"Prt1 torna tudo estável", prt1(), {{"001250", 12.5, true, true}}},
        {"buffer 17 e string de 16 mantém o anterior", comBuffer(17),
         {{QStringLiteral("E001250").leftJustified(17, QLatin1Char(' ')), 12.5, true, true},
          {QStringLiteral("M009999").leftJustified(16, QLatin1Char(' ')), 12.5, true, false}}},
        {"buffer 17 e string de 20 usa só 17", comBuffer(17),
         {{QStringLiteral("E001250          XYZ"), 12.5, true, true}}},
        {"protocolo 2: [12.5] aceito na terceira chegada", protocolo2(1),
         {{"[12.5]", 0, std::nullopt, false}, {"[12.5]", 0, std::nullopt, false}, {"[12.5]", 12.5, true, true}}},
        {"protocolo 2: [[12.5] mantém o anterior", protocolo2(1), {{"[[12.5]", 0, std::nullopt, false}}},
        {"protocolo 2: dois pontos mantêm o anterior", protocolo2(1), {{"[1.2.5]", 0, std::nullopt, false}}},
        {"protocolo 2: U fora da frente mantém o anterior", protocolo2(1), {{"1U2.5", 0, std::nullopt, false}}},
        {"protocolo 2: U12.5 lê 12.5 instável", protocolo2(1),
         {{"U12.5", 0, std::nullopt, false}, {"U12.5", 0, std::nullopt, false}, {"U12.5", 12.5, false, true}}},
        {"protocolo 2: -0.5 estável com estabilização por caracter", protocolo2(1),
         {{"-0.5", 0, std::nullopt, false}, {"-0.5", 0, std::nullopt, false}, {"-0.5", -0.5, true, true}}},
        {"protocolo 2: sem verificação nem estabilização nunca estável", protocolo2(0, 0),
         {{"[3.0]", 0, std::nullopt, false}, {"[3.0]", 0, std::nullopt, false}, {"[3.0]", 3.0, false, true}}},
        {"protocolo 2: texto que não converte", protocolo2(1), {{"[abc]", 0, std::nullopt, false}}},
        {"sequência: número novo zera, o mesmo número lê o campo após o branco", sequencia(),
         {{"0001 001250", 0, true, true}, {"0001 001250", 12.5, true, true}, {"0002 001400", 0, true, true},
          {"0002 001400", 14.0, true, true}}},
    };
    return c;
}

class ProcessarString : public testing::TestWithParam<Caso> {};

}  // namespace

// One parser goes through the steps of a row, since repeats, the kept weight and the sequence
// number are its state between strings. The results are compared after each string and not just at
// the end.
TEST_P(ProcessarString, passoAPasso)
{
    const Caso &caso = GetParam();
    TBalanca b;
    configura(b, caso.layout);
    int n = 0;
    for (const Passo &p : caso.passos) {
        SCOPED_TRACE(testing::Message() << caso.nome << ", passo " << ++n << ": " << p.entrada.toStdString());
        b.processarString(p.entrada);
        EXPECT_DOUBLE_EQ(b.Peso(), p.peso);
        if (p.estavel) {
            EXPECT_EQ(b.PesoEstavel(), *p.estavel);
        }
        EXPECT_EQ(b.StringProcessada(), p.processada);
    }
}

// Names come from the index because a test name may hold just letters, digits and underscores, and
// nome has spaces and accents.
INSTANTIATE_TEST_SUITE_P(Tabela, ProcessarString, testing::ValuesIn(casos()),
                         [](const testing::TestParamInfo<Caso> &info) { return "caso" + std::to_string(info.index); });

TEST(ProcessarString, sequenciaMovePesoParaAnterior)
{
    // The weight before a new weighing becomes the previous weight: a
    // string that cannot be read right after it falls back to that weight.
    TBalanca b;
    // 0001 arrives twice to get 12.5 as the current weight. 0002 moves it to the previous weight
    // and shows 0; the unreadable 00X300 then brings back 12.5, neither the 0 on show nor the 13
    // of the string before, which was not taken as a weight.
    Layout l = sequencia();
    configura(b, l);
    b.processarString(QStringLiteral("0001 001250"));
    b.processarString(QStringLiteral("0001 001250"));
    ASSERT_DOUBLE_EQ(b.Peso(), 12.5);
    b.processarString(QStringLiteral("0002 001300"));
    EXPECT_DOUBLE_EQ(b.Peso(), 0);
    b.processarString(QStringLiteral("0002 00X300"));
    EXPECT_DOUBLE_EQ(b.Peso(), 12.5);
}

namespace {

// esperado runs parallel to entradas and needs an entry for each one, as the test indexes both
// with the same i.
struct CasoFrame {
    const char *nome;
    int16_t tamanho;
    int32_t inicio;
    std::vector<QString> entradas;   // in order
    std::vector<QString> esperado;   // result after each
    QString restante;
};

const std::vector<CasoFrame> &casosFrame()
{
    const QString stx(QChar(2));
    // A frame is the configured count of characters after the start code, which is itself left
    // out: with 10, STX 1234567890yy gives 1234567890 and yy stays. Two incomplete inputs differ:
    // STX 12345 returns the fallback ANTERIOR, while abcdefgh STX 123 returns an empty text and
    // loses its eight leading characters.
    static const std::vector<CasoFrame> c{
        {"lixo antes, frame de 10 após o código 2", 10, 2, {QStringLiteral("xx") + stx + QStringLiteral("1234567890yy")},
         {QStringLiteral("1234567890")}, QStringLiteral("yy")},
        {"sem caracter de início nunca acha frame", 10, 0, {QStringLiteral("xx1234567890yy")}, {QString()},
         QStringLiteral("xx1234567890yy")},
        {"frame em duas partes", 10, 2, {stx + QStringLiteral("12345"), QStringLiteral("67890")},
         {QStringLiteral("ANTERIOR"), QStringLiteral("1234567890")}, QString()},
        {"início sem frame completo descarta o que vem antes", 10, 2,
         {QStringLiteral("abcdefgh") + stx + QStringLiteral("123")}, {QString()}, stx + QStringLiteral("123")},
        {"dois frames numa leitura saem um por vez", 5, 2,
         {stx + QStringLiteral("11111") + stx + QStringLiteral("22222"), QString()},
         {QStringLiteral("11111"), QStringLiteral("22222")}, QString()},
        {"padrão de 25 quando não configurado", 0, 2, {stx + QString(25, QLatin1Char('7'))},
         {QString(25, QLatin1Char('7'))}, QString()},
    };
    return c;
}

class GeraStringLeitura : public testing::TestWithParam<CasoFrame> {};

}  // namespace

TEST_P(GeraStringLeitura, frames)
{
    const CasoFrame &caso = GetParam();
    SCOPED_TRACE(caso.nome);
    TBalanca b;
    b.setTamanhoBuffer(caso.tamanho);
    b.setCaracterInicioString(caso.inicio);
    // ANTERIOR occurs in none of the inputs, so it shows when the parser gave back its second
    // argument instead of a frame.
    for (size_t i = 0; i < caso.entradas.size(); ++i)
        EXPECT_EQ(b.geraStringLeitura(caso.entradas[i], QStringLiteral("ANTERIOR")), caso.esperado[i]) << i;
    EXPECT_EQ(b.bufferRede(), caso.restante);
}

INSTANTIATE_TEST_SUITE_P(Tabela, GeraStringLeitura, testing::ValuesIn(casosFrame()),
                         [](const testing::TestParamInfo<CasoFrame> &info) { return "caso" + std::to_string(info.index); });

TEST(GeraStringLeitura, guardaNoMaximo200Caracteres)
{
    TBalanca b;
    b.setTamanhoBuffer(10);
    b.setCaracterInicioString(2);
    QString tudo;
    // The alphabet repeats every 26 letters, so the end of the text differs from its start: with a
    // limit of 200 the kept part begins at index 60, an i, while a buffer keeping the first
    // characters would begin with a. No start code occurs, so no frame comes out.
    for (int i = 0; i < 260; ++i)
        tudo += QChar(u'a' + i % 26);
    EXPECT_TRUE(b.geraStringLeitura(tudo).isEmpty());
    EXPECT_EQ(b.bufferRede(), tudo.right(TBalanca::kLimiteBuffer));
}

TEST(TextoDispositivos, somenteNumerosETextoParaNumero)
{
    using kaldo::devices::SomenteNumeros;
    using kaldo::devices::TextoParaNumero;
    EXPECT_EQ(SomenteNumeros(QStringLiteral("a1 2.3,4ü5")), QStringLiteral("12345"));
    // The point groups thousands and the comma marks decimals, so "1.234,5" is 1234.5. The second
    // argument is the result for a text that is no number.
    EXPECT_DOUBLE_EQ(TextoParaNumero(QStringLiteral("1.234,5"), -1), 1234.5);
    EXPECT_DOUBLE_EQ(TextoParaNumero(QStringLiteral("abc"), -1), -1);
}
