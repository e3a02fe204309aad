/*
 * Turns numeric rejection codes into the Portuguese texts that are recorded, and turns such a text
 * back into its number to pick a grid row's colour. The two directions meet in the text's layout:
 * the catalogue strings start with "ERROR_" and four digits, and the reader takes those digits by
 * position, so a changed prefix would break the colours. A separate fixed table holds the rows of
 * the code list with its own descriptions. The lookup tables are built on first use and never
 * change afterwards, so no call has to come before another.
 */
#include "production/error_codes.h"

#include <map>

namespace kaldo::production {

namespace {

// The whole text as a whole number, as the module reads one: leading
// blanks, an optional sign, decimal digits. Nothing else is a number.
bool lerInteiro(const QString &t, int &valor)
{
    // On failure valor is left untouched. For example " -12" gives -12, while "12 " fails because
    // a blank is accepted only in front.
    int i = 0;
    while (i < t.size() && t[i] == QLatin1Char(' '))
        ++i;
    bool negativo = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negativo = t[i] == QLatin1Char('-');
        ++i;
    }
    // Rejects empty or all-blank text and a lone sign, which would otherwise pass as 0.
    if (i >= t.size())
        return false;
    // No overflow check is made here: the one caller passes at most four characters, so the value
    // stays within -999 to 9999. A caller with longer text would need one.
    int v = 0;
    for (; i < t.size(); ++i) {
        // isDigit() also accepts digits of other scripts; the second test keeps only ASCII ones,
        // for which subtracting '0' gives 0 to 9.
        if (!t[i].isDigit() || t[i].unicode() > 0x7f)
            return false;
        v = v * 10 + (t[i].unicode() - '0');
    }
    valor = negativo ? -v : v;
    return true;
}

}  // namespace

QString TextoDoCodigo(int16_t codigo)
{
    // Holds pointers to the header's constants, not copies. A new constant needs an entry here
    // too, or its code is treated as unknown and texto() reports it as ERROR_9999.
    static const std::map<int16_t, const QString *> catalogo{
        {1, &ERROR_0001},    {2, &ERROR_0002},    {3, &ERROR_0003},    {4, &ERROR_0004},    {5, &ERROR_0005},
        {6, &ERROR_0006},    {7, &ERROR_0007},    {8, &ERROR_0008},    {9, &ERROR_0009},    {10, &ERROR_0010},
        {11, &ERROR_0011},   {12, &ERROR_0012},   {13, &ERROR_0013},   {14, &ERROR_0014},   {15, &ERROR_0015},
        {16, &ERROR_0016},   {17, &ERROR_0017},   {18, &ERROR_0018},   {19, &ERROR_0019},   {20, &ERROR_0020},
        {21, &ERROR_0021},   {22, &ERROR_0022},   {23, &ERROR_0023},   {9991, &ERROR_9991}, {9992, &ERROR_9992},
        {9993, &ERROR_9993}, {9994, &ERROR_9994}, {9995, &ERROR_9995}, {9996, &ERROR_9996}, {9997, &ERROR_9997},
        {9998, &ERROR_9998}, {9999, &ERROR_9999},
    };
    const auto it = catalogo.find(codigo);
    return it == catalogo.end() ? QString() : *it->second;
}

QString TRejeicao::texto() const
{
    // ERROR_0022's raised text is its beginning and the order's details,
    // not the catalogue's shorter text.
    if (codigo == 22 && !complemento.isEmpty())
        return ERROR_0022_INICIO + complemento;
    const QString base = TextoDoCodigo(codigo);
    // An unknown code 24 with complement "x" gives "ERROR_9999: Erro geral: código 24: x", which
    // CodigoDoErro reads back as 9999. The complement is appended after arg(), so a "%1" inside it
    // stays as it is.
    if (base.isEmpty())
        return ERROR_9999 + QStringLiteral(": código %1").arg(codigo) +
               (complemento.isEmpty() ? QString() : QStringLiteral(": ") + complemento);
    // ERROR_0022 without a complement also ends here, with its short text.
    return complemento.isEmpty() ? base : base + QStringLiteral(": ") + complemento;
}

int16_t CodigoDoErro(const QString &mensagem)
{
    const QString texto = mensagem.trimmed();
    if (!texto.contains(QLatin1String("ERROR")))
        return 0;
    int codigo = 0;
    // Offset 6 skips "ERROR_", so "ERROR_0005: ..." yields "0005" and then 5. The position is
    // counted from the start of the trimmed text, not from where "ERROR" was found: "Falha
    // ERROR_0005" yields "ERRO" and so 0.
    if (!lerInteiro(texto.mid(6, 4), codigo))
        return 0;
    // Four characters give at most 9999, so the cast loses nothing.
    return static_cast<int16_t>(codigo);
}

TCorLinha CorDoCodigo(int16_t codigo)
{
    // Must come before the range test, which also includes 5.
    if (codigo == 5)
        return TCorLinha::Amarela;
    if (codigo >= 1 && codigo <= 9999)
        return TCorLinha::Vermelha;
    return TCorLinha::Normal;
}

// A registered box's "Gerado Lote Entrada" contains no "ERROR", so it gets code 0 and the normal
// colour.
TCorLinha CorDaLinha(const db::Variant &mensagem)
{
    if (mensagem.isNull())
        return TCorLinha::Normal;
    return CorDoCodigo(CodigoDoErro(mensagem.toString()));
}

// The returned reference stays valid until the program ends, and the descriptions are independent
// of the ERROR_ constants: editing one does not change the other.
const std::vector<TLinhaListaErro> &Q_ListError()
{
    // Samples of the controller's reading: product code C (9), pre-label
    // number S (10), temperature T (1), pieces P (2); weight in grams.
    static const QString A = QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g");
    static const QString B = QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%12345g");
    // Rows whose reading is itself the problem spell out their own sample, such as zeros for a
    // missing pre-label or weight; others up to ERROR_0010 share A and B. From ERROR_0011 on both
    // samples are empty.
    static const std::vector<TLinhaListaErro> lista{
        {QStringLiteral("ERROR_0001"), QStringLiteral("Não leitura de pré-etiqueta na balança"),
         QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g"),
         QStringLiteral("0000000000000000000000%12345g")},
        {QStringLiteral("ERROR_0002"), QStringLiteral("Não leitura de peso na balança"),
         QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g"),
         QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%00000g")},
        {QStringLiteral("ERROR_0003"), QStringLiteral("Peso fora do range ou diferente com o primário"), A, B},
        {QStringLiteral("ERROR_0004"), QStringLiteral("Código não gerado no encaixotamento (Caixa não existe)"), A, B},
        {QStringLiteral("ERROR_0005"), QStringLiteral("Código com etiqueta de caixa gerada (Caixa já utilizada)"), A,
         B},
        {QStringLiteral("ERROR_0006"), QStringLiteral("Código sem ordem de produção"), A,
         QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP")},
        {QStringLiteral("ERROR_0007"), QStringLiteral("Peso médio não coincide com pesagem"), A, B},
        {QStringLiteral("ERROR_0008"), QStringLiteral("Peso abaixo do permitido"), A, B},
        {QStringLiteral("ERROR_0009"), QStringLiteral("Peso acima do permitido"), A, B},
        {QStringLiteral("ERROR_0010"), QStringLiteral("ERROR_0010: Não leitura de quantidade de peças"), A,
         QStringLiteral("CCCCCCCCCSSSSSSSSSST00%12345g")},
        {QStringLiteral("ERROR_0011"), QStringLiteral("Quantidade de peças abaixo do permitido"), {}, {}},
        {QStringLiteral("ERROR_0012"), QStringLiteral("Quantidade de peças acima do permitido"), {}, {}},
        {QStringLiteral("ERROR_0013"), QStringLiteral("Quantidade de OP acima do permitido"), {}, {}},
        {QStringLiteral("ERROR_0014"),
         QStringLiteral("Linha de produção não está ativa ou não pertence a linha automática"), {}, {}},
        {QStringLiteral("ERROR_0015"),
         QStringLiteral("Utilização de peso padrão fora do limite mínimo e máximo permitidos"), {}, {}},
        {QStringLiteral("ERROR_0016"), QStringLiteral("Item já concluído!"), {}, {}},
        {QStringLiteral("ERROR_0017"),
         QStringLiteral("Quantidade de peça informada ultrapassou a quantidade restante possível em relação a "
                        "matéria prima que entrou na produção!"),
         {}, {}},
        {QStringLiteral("ERROR_0018"), QStringLiteral("Coleta de amostra não realizada!"), {}, {}},
        {QStringLiteral("ERROR_0019"),
         QStringLiteral("Layout de etiqueta com diferença no tamanho de caracteres permitidos."), {}, {}},
        {QStringLiteral("ERROR_0020"), QStringLiteral("Caixa selecionada para Coleta de Amostra."), {}, {}},
        {QStringLiteral("ERROR_0021"),
         QStringLiteral("O.P já atingiu a quantidade de peso programada para este produto."), {}, {}},
        {QStringLiteral("ERROR_0022"), QStringLiteral("Falta pesar o restante da O.P"), {}, {}},
        {QStringLiteral("ERROR_9991"),
         QStringLiteral("Base de dados indisponível, caixa não registrada (servidor fora do ar ou disco cheio)"), {}, {}},
        {QStringLiteral("ERROR_9992"), QStringLiteral("Erro na impressão da etiqueta testeira"), {}, {}},
        {QStringLiteral("ERROR_9993"),
         QStringLiteral("Erro ao montar estrutura de leitura: Quantidade de tag's divergente"), {}, {}},
        {QStringLiteral("ERROR_9994"), QStringLiteral("Erro ao buscar nomes da tag's na tabela de parâmetros"), {},
         {}},
        {QStringLiteral("ERROR_9995"), QStringLiteral("Tag referente ao servidor divergente ou não parametrizada"),
         {}, {}},
        {QStringLiteral("ERROR_9996"),
         QStringLiteral("Tag referente ao identificador de leitura divergente ou não parametrizada"), {}, {}},
        {QStringLiteral("ERROR_9997"),
         QStringLiteral("Tag referente aos dados da balança divergente ou não parametrizada"), {}, {}},
        {QStringLiteral("ERROR_9998"),
         QStringLiteral("Tag referente a confirmação de leitura divergente ou não parametrizada"), {}, {}},
        {QStringLiteral("ERROR_9999"), QStringLiteral("Erro geral"), {}, {}},
    };
    return lista;
}

}  // namespace kaldo::production
