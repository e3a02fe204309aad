// Reading strings composed from what the controllers send, and the framing
// of their TCP streams, as tables.
#include "db/formats.h"
#include "devices/leitura.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kaldo::devices;

// The width is a minimum: 123 gets six zeros to reach 9, and eleven digits come back uncut. The
// date does not count in the milliseconds: 1 h 2 min 3 s 4 ms is 3600000 + 120000 + 3000 + 4 =
// 3723004.
TEST(Leitura, completaZerosEsquerdaEHora)
{
    EXPECT_EQ(CompletaZerosEsquerda(QStringLiteral("123"), 9), QStringLiteral("000000123"));
    EXPECT_EQ(CompletaZerosEsquerda(QStringLiteral("12345678901"), 9), QStringLiteral("12345678901"));
    EXPECT_EQ(HoraEmMilissegundos(kaldo::db::encodeDateTime(2024, 3, 15, 1, 2, 3, 4)), 3723004);
}

TEST(Leitura, respostaAplipackComposta)
{
    //                     1234567890123456789012345
    const QString resp = QStringLiteral("xxABC1234-000123012-1.234");
    // By the ruler above, positions 3 to 9 are the identifier, 11 to 16 the product, 17 to 19 the
    // pieces and 21 to 25 the weight. The reading is the product in 9 digits, the pre-label in 10,
    // R1, the pieces and %, which makes 25 characters, then the grams and g.
    EXPECT_EQ(PartesRespostaAplipack(resp).identificador, QStringLiteral("ABC1234"));
    EXPECT_EQ(LeituraAplipack(resp, QStringLiteral("456")), QStringLiteral("0000001230000000456R1012%1234g"));
    EXPECT_EQ(GramasDoPeso(QStringLiteral("12,345")), QStringLiteral("12345"));
}

TEST(Leitura, pesoAplipackQueNaoEhNumero)
{
    EXPECT_TRUE(PesoAplipackValido(QStringLiteral("16.75")));
    EXPECT_FALSE(PesoAplipackValido(QStringLiteral("ZZ.ZZ")));
    EXPECT_FALSE(PesoAplipackValido(QString()));
    EXPECT_TRUE(ProdutoAplipackValido(QStringLiteral("001002")));
    EXPECT_FALSE(ProdutoAplipackValido(QStringLiteral("\xff\x01abc")));
    // The x sits in the weight field, so composing fails instead of giving a wrong weight. The
    // five characters of "curta" end before the product at position 11 and the weight at 21, and
    // that reply is refused the same way.
    EXPECT_THROW(LeituraAplipack(QStringLiteral("xxABC1234-000123012-1.2x4"), QStringLiteral("1")),
                 kaldo::EConvertError);
    EXPECT_THROW(LeituraAplipack(QStringLiteral("curta"), QStringLiteral("1")), kaldo::EConvertError);
}

namespace {

// Each element of leituras is one call of adiciona, like one read of the socket, so a row chooses
// where the stream is cut. esperado joins the messages of those calls, and pendente is what stays
// after the last.
struct CasoEnquadrador {
    const char *nome;
    TEnquadrador::Tipo tipo;
    std::vector<QByteArray> leituras;
    QStringList esperado;
    QString pendente;
    std::vector<qsizetype> descartes = {};   // lengths of the texts dropped, in order
    bool perdeEnquadramento = false;         // the connection must be made again
};

// The Aplipack samples have 25 characters, the length at which a stream without line ends is cut.
// The Torfresma ones are a label of 25 plus a weight of varying length, 30 and 31 in total, so
// their end has to be found by the g.
const QByteArray kResp1 = "xxABC1234-000123012-1.234";
const QByteArray kResp2 = "xxDEF5678-000124006-2.500";
const QByteArray kTorf1 = "0000001230000000456R1012%1234g";
const QByteArray kTorf2 = "0000001240000000457R1006%25000g";

// A g ends a Torfresma message when it lies after the label, so the run of g before the % does not
// cut it. The message limit counts that g: kLimiteMensagem - 1 zeros and g pass, while
// kLimiteMensagem + 1 zeros and g are dropped as kLimiteMensagem + 2.
const std::vector<CasoEnquadrador> &casos()
{
    using T = TEnquadrador::Tipo;
    // Line ends change how the stream is cut: after one was seen, the 27 characters of kResp2 +
    // "ZZ" stay one message. They also decide what too much text costs: without them the framing
    // is lost, with them the long line is dropped up to its end and kResp2 after it comes out. The
    // dropped length adds up over reads: 51200 + 51200 + 2 = 102402.
    static const std::vector<CasoEnquadrador> c{
        {"aplipack inteira", T::Aplipack, {kResp1}, {QString::fromLatin1(kResp1)}, {}},
        {"aplipack partida em duas", T::Aplipack, {kResp1.left(10), kResp1.mid(10)}, {QString::fromLatin1(kResp1)}, {}},
        {"aplipack duas juntas", T::Aplipack, {kResp1 + kResp2}, {QString::fromLatin1(kResp1), QString::fromLatin1(kResp2)}, {}},
        {"aplipack por linhas, partida e junta", T::Aplipack, {kResp1 + "\r\n" + kResp2.left(3), kResp2.mid(3) + "\r\n"},
         {QString::fromLatin1(kResp1), QString::fromLatin1(kResp2)}, {}},
        {"aplipack linha longa partida depois de 25", T::Aplipack, {kResp1 + "\r\n", kResp2 + "ZZ", "\r\n"},
         {QString::fromLatin1(kResp1), QString::fromLatin1(kResp2 + "ZZ")}, {}},
        {"NO LEIDO curto", T::Aplipack, {"NO LEIDO", kResp1}, {QStringLiteral("NO LEIDO"), QString::fromLatin1(kResp1)}, {}},
        {"aplipack incompleta fica pendente", T::Aplipack, {kResp1.left(20)}, {}, QString::fromLatin1(kResp1.left(20))},
        {"torfresma inteira", T::Torfresma, {kTorf1}, {QString::fromLatin1(kTorf1)}, {}},
        {"torfresma partida no peso", T::Torfresma, {kTorf1.left(27), kTorf1.mid(27)}, {QString::fromLatin1(kTorf1)}, {}},
        {"torfresma duas juntas", T::Torfresma, {kTorf1 + kTorf2}, {QString::fromLatin1(kTorf1), QString::fromLatin1(kTorf2)}, {}},
        {"torfresma com g na etiqueta", T::Torfresma, {"gggggggggggggggggggggggg%12g"}, {QStringLiteral("gggggggggggggggggggggggg%12g")}, {}},
        {"torfresma por linhas", T::Torfresma, {kTorf1 + "\r\n" + kTorf2.left(5), kTorf2.mid(5) + "\r\n"},
         {QString::fromLatin1(kTorf1), QString::fromLatin1(kTorf2)}, {}},
        {"bytes fora do ASCII", T::Torfresma, {QByteArray("\xff\xfe\x00", 3) + kTorf1}, {QString::fromLatin1(QByteArray("\xff\xfe\x00", 3) + kTorf1)}, {}},
        {"lixo sem fim é descartado", T::Torfresma, {QByteArray(TEnquadrador::kLimite + 10, 'x')}, {}, {},
         {TEnquadrador::kLimite + 10}, true},
        {"1 MB sem fim de linha: enquadramento perdido", T::Aplipack, {QByteArray(1 << 20, 'Z')}, {}, {}, {1 << 20}, true},
        {"linha de 100 KB numa leitura é descartada", T::Aplipack,
         {kResp1 + "\r\n" + QByteArray(100 * 1024, '9') + "\r\n" + kResp2 + "\r\n"},
         {QString::fromLatin1(kResp1), QString::fromLatin1(kResp2)}, {}, {100 * 1024}},
        {"linha de 100 KB em leituras é descartada até o fim", T::Aplipack,
         {kResp1 + "\r\n", QByteArray(50 * 1024, '9'), QByteArray(50 * 1024, '9'), "99\r\n" + kResp2 + "\r\n"},
         {QString::fromLatin1(kResp1), QString::fromLatin1(kResp2)}, {}, {100 * 1024 + 2}},
        {"mensagem acima do limite por linhas", T::Torfresma,
         {QByteArray(TEnquadrador::kLimiteMensagem + 1, '0') + "g\r\n" + kTorf1 + "\r\n"}, {QString::fromLatin1(kTorf1)}, {},
         {TEnquadrador::kLimiteMensagem + 2}},
        {"mensagem no limite passa", T::Torfresma, {QByteArray(TEnquadrador::kLimiteMensagem - 1, '0') + "g\r\n"},
         {QString(TEnquadrador::kLimiteMensagem - 1, QLatin1Char('0')) + QLatin1Char('g')}, {}},
        {"linhas vazias não são mensagens", T::Aplipack, {"\r\n\r\n  \r\n", kResp1 + "\r\n"}, {QString::fromLatin1(kResp1)}, {}},
    };
    return c;
}

class Enquadrador : public testing::TestWithParam<CasoEnquadrador> {};

}  // namespace

TEST_P(Enquadrador, mensagens)
{
    const CasoEnquadrador &caso = GetParam();
    SCOPED_TRACE(caso.nome);
    TEnquadrador e(caso.tipo);
    QStringList obtidas;
    for (const QByteArray &l : caso.leituras)
        obtidas << e.adiciona(l);
    EXPECT_EQ(obtidas, caso.esperado);
    // Pending text and lost framing are compared as the reads left them, so before limpa() touches
    // the framer.
    EXPECT_EQ(e.pendente(), caso.pendente);
    EXPECT_EQ(e.perdeuEnquadramento(), caso.perdeEnquadramento);
    e.limpa();   // a line being dropped is reported once it ends or the connection does
    std::vector<qsizetype> descartes;
    for (const TEnquadrador::TDescarte &d : e.tomaDescartes()) {
        descartes.push_back(d.tamanho);
        // A drop carries its full length but at most 40 characters of the text, so a dropped
        // megabyte is reported by its number and a short beginning.
        EXPECT_LE(d.inicio.size(), 40);
        EXPECT_TRUE(TEnquadrador::TextoDescarte(d).contains(QString::number(d.tamanho)));
    }
    EXPECT_EQ(descartes, caso.descartes);
}

INSTANTIATE_TEST_SUITE_P(Tabela, Enquadrador, testing::ValuesIn(casos()),
                         [](const testing::TestParamInfo<CasoEnquadrador> &info) { return "caso" + std::to_string(info.index); });
