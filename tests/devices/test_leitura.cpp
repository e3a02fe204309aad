// Reading strings composed from what the controllers send, and the framing
// of their TCP streams, as tables.
#include "db/formats.h"
#include "devices/leitura.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kaldo::devices;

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
    EXPECT_EQ(PartesRespostaAplipack(resp).identificador, QStringLiteral("ABC1234"));
    EXPECT_EQ(LeituraAplipack(resp, QStringLiteral("456")), QStringLiteral("0000001230000000456R1012%1234g"));
    EXPECT_EQ(GramasDoPeso(QStringLiteral("12,345")), QStringLiteral("12345"));
}

TEST(Leitura, pesoAplipackQueNaoEhNumero)
{
    EXPECT_THROW(LeituraAplipack(QStringLiteral("xxABC1234-000123012-1.2x4"), QStringLiteral("1")),
                 kaldo::EConvertError);
    EXPECT_THROW(LeituraAplipack(QStringLiteral("curta"), QStringLiteral("1")), kaldo::EConvertError);
}

namespace {

struct CasoEnquadrador {
    const char *nome;
    TEnquadrador::Tipo tipo;
    std::vector<QByteArray> leituras;
    QStringList esperado;
    QString pendente;
};

const QByteArray kResp1 = "xxABC1234-000123012-1.234";
const QByteArray kResp2 = "xxDEF5678-000124006-2.500";
const QByteArray kTorf1 = "0000001230000000456R1012%1234g";
const QByteArray kTorf2 = "0000001240000000457R1006%25000g";

const std::vector<CasoEnquadrador> &casos()
{
    using T = TEnquadrador::Tipo;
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
        {"lixo sem fim é descartado", T::Torfresma, {QByteArray(TEnquadrador::kLimite + 10, 'x')}, {}, {}},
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
    EXPECT_EQ(e.pendente(), caso.pendente);
}

INSTANTIATE_TEST_SUITE_P(Tabela, Enquadrador, testing::ValuesIn(casos()),
                         [](const testing::TestParamInfo<CasoEnquadrador> &info) { return "caso" + std::to_string(info.index); });
