// Error codes: the texts, the code read back for the grid colour, the code
// list, the error label job and the error-code report.
#include "support/pdf_text.h"
#include "support/db_fixture.h"

#include "db/query.h"
#include "dialogs/f_preview.h"
#include "labels/gera_etiqueta_testeira.h"
#include "production/error_codes.h"
#include "production/impressao_erro.h"
#include "production/list_error_report.h"
#include "support/barcode_reader.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QPageSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <QPointer>
#include <stdexcept>
#include <thread>

namespace kaldo::production {
namespace {

// Checks each text two ways: its literal prefix, such as "ERROR_0005: ", and the number
// CodigoDoErro reads back from it, here 5. A new constant is covered only once it is added to the
// table.
TEST(ErrorCodes, EveryTextBeginsWithItsCodeAColonAndABlank)
{
    // The codes are kept as strings so that the leading zeros are compared too: "0022" goes into
    // the prefix as it stands and becomes 22 only for the number. ERROR_0022 and ERROR_0022_INICIO
    // are two texts under one code.
    const std::pair<QString, const char *> textos[] = {
        {ERROR_0001, "0001"}, {ERROR_0002, "0002"}, {ERROR_0003, "0003"}, {ERROR_0004, "0004"},
        {ERROR_0005, "0005"}, {ERROR_0006, "0006"}, {ERROR_0007, "0007"}, {ERROR_0008, "0008"},
        {ERROR_0009, "0009"}, {ERROR_0010, "0010"}, {ERROR_0011, "0011"}, {ERROR_0012, "0012"},
        {ERROR_0013, "0013"}, {ERROR_0014, "0014"}, {ERROR_0015, "0015"}, {ERROR_0016, "0016"},
        {ERROR_0017, "0017"}, {ERROR_0018, "0018"}, {ERROR_0019, "0019"}, {ERROR_0020, "0020"},
        {ERROR_0021, "0021"}, {ERROR_0022, "0022"}, {ERROR_0022_INICIO, "0022"}, {ERROR_0023, "0023"},
        {ERROR_9991, "9991"}, {ERROR_9992, "9992"}, {ERROR_9993, "9993"}, {ERROR_9994, "9994"}, {ERROR_9995, "9995"},
        {ERROR_9996, "9996"}, {ERROR_9997, "9997"}, {ERROR_9998, "9998"}, {ERROR_9999, "9999"},
    };
    for (const auto &[texto, codigo] : textos) {
        SCOPED_TRACE(texto.toStdString());
        EXPECT_TRUE(texto.startsWith(QStringLiteral("ERROR_") + QLatin1String(codigo) + QStringLiteral(": ")));
        EXPECT_EQ(CodigoDoErro(texto), QString::fromLatin1(codigo).toInt());
    }
}

// Some constants and their rows in Q_ListError are worded differently. ERROR_0020 here says "para
// amostra", its list row "para Coleta de Amostra"; ERROR_0021 begins with "Esta" and ends with
// "!", its row does neither. Deriving one from the other would break this test or the list test.
TEST(ErrorCodes, TextsThatDifferFromTheListKeepTheirOwnWording)
{
    EXPECT_EQ(ERROR_0020, QStringLiteral("ERROR_0020: Caixa selecionada para amostra."));
    EXPECT_EQ(ERROR_0021,
              QStringLiteral("ERROR_0021: Esta O.P já atingiu a quantidade de peso programada para este produto!"));
    // This one stops after an open bracket and a blank, so it is the start of a message and not a
    // whole one; the trailing blank is part of what is compared.
    EXPECT_EQ(ERROR_0022_INICIO, QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( "));
    EXPECT_EQ(ERROR_0022, QStringLiteral("ERROR_0022: Falta pesar o restante da O.P"));
    EXPECT_EQ(ERROR_0005, QStringLiteral("ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"));
    EXPECT_EQ(ERROR_9994, QStringLiteral("ERROR_9994: Erro ao buscar nomes da tag's na tabela de parâmetros"));
}

// One message with the number and row colour expected for it. When mensagem is nullptr the row
// stands for a database Null and codigo is not checked, as CodigoDoErro is given text only.
struct CasoCor {
    const char *mensagem;   // nullptr: Null
    int codigo;
    TCorLinha cor;
};

// Counting from 1, "ERROR_0005" has its digits at 7 to 10. In "Falha ERROR_0005" those places hold
// "ERRO", which is no number, so the code is 0 and the colour Normal. In "12345 0005 ERROR_0001"
// they hold "0005", so the row is yellow although the code named is 0001. The cases expect yellow
// for 5, red for the other positive codes, and Normal for zero, a negative number or a text
// without "ERROR".
TEST(ErrorCodes, TheRowColourFollowsTheCodeAtCharactersSevenToTen)
{
    const CasoCor casos[] = {
        {"ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)", 5, TCorLinha::Amarela},
        {"ERROR_0001: Não leitura de pré-etiqueta na balança", 1, TCorLinha::Vermelha},
        {"ERROR_0004: x", 4, TCorLinha::Vermelha},
        {"ERROR_0006: x", 6, TCorLinha::Vermelha},
        {"ERROR_9999: Erro geral", 9999, TCorLinha::Vermelha},
        {"   ERROR_0005: trimmed first", 5, TCorLinha::Amarela},
        {"Gerado Lote Entrada", 0, TCorLinha::Normal},
        {"ERROR_0000: zero", 0, TCorLinha::Normal},
        {"ERROR_ABCD: no number", 0, TCorLinha::Normal},
        {"ERROR", 0, TCorLinha::Normal},
        {"ERROR_-001", -1, TCorLinha::Normal},
        // "ERROR" elsewhere: whatever stands at 7..10 decides.
        {"ABCDE 0012 ERROR", 12, TCorLinha::Vermelha},
        {"Falha ERROR_0005", 0, TCorLinha::Normal},
        {"12345 0005 ERROR_0001", 5, TCorLinha::Amarela},
        {"ABCDE 0012 sem codigo", 0, TCorLinha::Normal},
        {nullptr, 0, TCorLinha::Normal},
    };
    for (const CasoCor &c : casos) {
        SCOPED_TRACE(c.mensagem ? c.mensagem : "(Null)");
        const db::Variant v = c.mensagem ? db::Variant(QString::fromUtf8(c.mensagem)) : db::Variant::null();
        if (c.mensagem) {
            EXPECT_EQ(CodigoDoErro(QString::fromUtf8(c.mensagem)), c.codigo);
        }
        EXPECT_EQ(CorDaLinha(v), c.cor);
    }
}

// The list has 31 rows: 0001 to 0022 at indices 0 to 21, then 9991 to 9999 at 22 to 30. The index
// checks further down rest on that order, so a row inserted in the middle shifts them all.
TEST(ErrorCodes, TheCodeListHasEveryCodeInOrderAndNoRowFor0023)
{
    const std::vector<TLinhaListaErro> &lista = Q_ListError();
    QStringList codigos;
    for (const TLinhaListaErro &l : lista)
        codigos << l.CODIGO;
    QStringList esperados;
    // The number is padded with zeros to four digits, so 7 gives "ERROR_0007"; the codes from 9991
    // have four digits already and need no padding.
    for (int i = 1; i <= 22; ++i)
        esperados << QStringLiteral("ERROR_%1").arg(i, 4, 10, QLatin1Char('0'));
    for (int i = 9991; i <= 9999; ++i)
        esperados << QStringLiteral("ERROR_%1").arg(i);
    EXPECT_EQ(codigos, esperados);
    EXPECT_FALSE(codigos.contains(QStringLiteral("ERROR_0023")));

    // A is the readable form of a sample reading and B the same reading joined by a percent sign.
    // B is a LABEL2 value, the field that the report prints as a DataMatrix symbol.
    const QString A = QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g");
    const QString B = QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%12345g");
    // Pairs a position in the list with the whole row expected there. Empty braces stand for rows
    // without sample readings, which therefore get no symbol in the report.
    struct Linha {
        int indice;
        TLinhaListaErro esperada;
    };
    const Linha linhas[] = {
        {0, {QStringLiteral("ERROR_0001"), QStringLiteral("Não leitura de pré-etiqueta na balança"),
             QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g"),
             QStringLiteral("0000000000000000000000%12345g")}},
        {1, {QStringLiteral("ERROR_0002"), QStringLiteral("Não leitura de peso na balança"),
             QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g"),
             QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%00000g")}},
        {4, {QStringLiteral("ERROR_0005"), QStringLiteral("Código com etiqueta de caixa gerada (Caixa já utilizada)"), A,
             B}},
        {5, {QStringLiteral("ERROR_0006"), QStringLiteral("Código sem ordem de produção"), A,
             QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP")}},
        {9, {QStringLiteral("ERROR_0010"), QStringLiteral("ERROR_0010: Não leitura de quantidade de peças"), A,
             QStringLiteral("CCCCCCCCCSSSSSSSSSST00%12345g")}},
        {10, {QStringLiteral("ERROR_0011"), QStringLiteral("Quantidade de peças abaixo do permitido"), {}, {}}},
        {19, {QStringLiteral("ERROR_0020"), QStringLiteral("Caixa selecionada para Coleta de Amostra."), {}, {}}},
        {20, {QStringLiteral("ERROR_0021"),
              QStringLiteral("O.P já atingiu a quantidade de peso programada para este produto."), {}, {}}},
        {21, {QStringLiteral("ERROR_0022"), QStringLiteral("Falta pesar o restante da O.P"), {}, {}}},
        {22, {QStringLiteral("ERROR_9991"),
              QStringLiteral("Base de dados indisponível, caixa não registrada (servidor fora do ar ou disco cheio)"),
              {}, {}}},
        {30, {QStringLiteral("ERROR_9999"), QStringLiteral("Erro geral"), {}, {}}},
    };
    for (const Linha &l : linhas) {
        SCOPED_TRACE(l.esperada.CODIGO.toStdString());
        // at() throws when the index is past the end, so a list that has become too short fails
        // the test instead of reading beyond the vector.
        const TLinhaListaErro &r = lista.at(size_t(l.indice));
        EXPECT_EQ(r.CODIGO, l.esperada.CODIGO);
        EXPECT_EQ(r.DESCRICAO, l.esperada.DESCRICAO);
        EXPECT_EQ(r.LABEL1, l.esperada.LABEL1);
        EXPECT_EQ(r.LABEL2, l.esperada.LABEL2);
    }
    // Codes 0003 to 0009 (but 0006) carry both samples A and B.
    for (int i : {2, 3, 6, 7, 8}) {
        // Index i holds code i + 1, so 2, 3, 6, 7 and 8 are codes 0003, 0004, 0007, 0008 and 0009.
        // Code 0005, at index 4, is already compared in the table above.
        EXPECT_EQ(lista.at(size_t(i)).LABEL1, A);
        EXPECT_EQ(lista.at(size_t(i)).LABEL2, B);
    }
}

// --- The error label -----------------------------------------------------

class ErrorLabel : public test::PlantTest {
protected:
    // The base class goes first because the query below needs its database. The values set here,
    // such as layout 415 and company 3, are the ones the first test looks for in the job.
    void SetUp() override
    {
        PlantTest::SetUp();
        linha.setSQL(QStringLiteral("select 7 id_linha_producao, 415 ID_LAYOUT_PRE_ETQ_ERRO from dual"));
        linha.open();
        // The blanks around the name must be gone by the time it reaches the job, where
        // "SPOOL-ETQ" is expected.
        origem.portaImpressora = QStringLiteral("  SPOOL-ETQ  ");
        origem.Q_LinhaProducao = &linha;
        origem.nomeTerminal = QStringLiteral("ESTACAO-7");
        origem.empresaAtual = [] { return db::Variant::fromInteger(3); };
    }
    // A worker that has already finished its job: nothing is printed.
    static std::shared_ptr<labels::TGeraEtiquetaTesteira> workerTerminado(const labels::TEtiqueta &e)
    {
        auto w = std::make_shared<labels::TGeraEtiquetaTesteira>(e, false);
        // ImprimeEtiquetaErro waits for this flag, so it is set before the worker is handed over
        // and the call has nothing left to wait for.
        w->setProcessoTerminado(true);
        return w;
    }
    // origem keeps a plain pointer to this query. Members are destroyed in reverse order, so
    // declaring linha first keeps it alive for as long as origem exists.
    db::TQuery linha;
    TOrigemEtiquetaErro origem;
};

TEST_P(ErrorLabel, TheJobAsksForLanguage14WhenNoneIsGivenAndRunsToItsEnd)
{
    // Pairs of language passed and language expected in the job: 0 means none given and becomes
    // 14, while 1, 2 and 14 pass through unchanged.
    const std::pair<double, double> idiomas[] = {{0, 14}, {2, 2}, {14, 14}, {1, 1}};
    for (const auto &[idioma, esperado] : idiomas) {
        SCOPED_TRACE(idioma);
        std::vector<labels::TEtiqueta> pedidos;
        origem.criarEtq = [&](const labels::TEtiqueta &e) {
            pedidos.push_back(e);
            return workerTerminado(e);
        };
        EXPECT_TRUE(ImprimeEtiquetaErro(origem, 1, QStringLiteral("000123"), idioma));
        // Has to stop the test when it fails, since front() on an empty vector is undefined. It
        // also shows that one call creates exactly one job.
        ASSERT_EQ(pedidos.size(), 1u);
        const labels::TEtiqueta &e = pedidos.front();
        EXPECT_EQ(e.idIdioma.toDouble(), esperado);
        EXPECT_TRUE(e.imprimeTesteira);
        EXPECT_TRUE(e.usaSpoolImpressora);
        EXPECT_FALSE(e.geraLoteEntrada);
        EXPECT_FALSE(e.validaTesteira);
        EXPECT_FALSE(e.validaPcPrdRastreabilidade);
        EXPECT_FALSE(e.atualizaPrateleira);
        EXPECT_FALSE(e.validaPeso);
        EXPECT_EQ(e.atualizaLoteAbate, 0);
        EXPECT_EQ(e.idLayoutImpressaoSecundaria, 0);
        EXPECT_TRUE(e.sqlFixaImpressao.isEmpty());
        EXPECT_EQ(e.portaImpressora, QStringLiteral("SPOOL-ETQ"));
        EXPECT_EQ(e.idLayoutImpressao, 415);
        EXPECT_EQ(e.codigoEmpresa.toInt(), 3);
        EXPECT_EQ(e.qtdEtiquetas, 1);
        // The box number travels as text, so its leading zeros survive.
        EXPECT_EQ(e.numeroCaixa, QStringLiteral("000123"));
        EXPECT_EQ(e.dataBaseName, QStringLiteral("data_base"));
        EXPECT_EQ(e.nomeTerminal, QStringLiteral("ESTACAO-7"));
        EXPECT_EQ(e.BarraProgressao, nullptr);
        EXPECT_EQ(e.BarraStatus, nullptr);
        EXPECT_EQ(e.pnlConfirmaPesagem, nullptr);
    }
}

TEST_P(ErrorLabel, AWorkerThatCannotBeCreatedGivesFalse)
{
    // Two ways for the factory to fail: it throws, or it returns an empty pointer. Both must come
    // back as false, with no exception reaching the caller. The first lambda states its return
    // type because one that only throws would be deduced as void and would not fit the
    // std::function.
    const std::function<std::shared_ptr<labels::TGeraEtiquetaTesteira>(const labels::TEtiqueta &)> falhas[] = {
        [](const labels::TEtiqueta &) -> std::shared_ptr<labels::TGeraEtiquetaTesteira> {
            throw std::runtime_error("no thread");
        },
        [](const labels::TEtiqueta &) { return std::shared_ptr<labels::TGeraEtiquetaTesteira>(); },
    };
    for (const auto &falha : falhas) {
        origem.criarEtq = falha;
        EXPECT_FALSE(ImprimeEtiquetaErro(origem, 1, QStringLiteral("9"), 0));
    }
}

// The three sources lack, in turn, the layout column, a company that can be read, and the query
// itself. The count staying at 0 shows that the values are read before the factory is called.
TEST_P(ErrorLabel, AValueThatCannotBeReadGivesFalseAndNoJob)
{
    int criados = 0;
    origem.criarEtq = [&](const labels::TEtiqueta &e) {
        ++criados;
        return workerTerminado(e);
    };
    db::TQuery semLayout;
    semLayout.setSQL(QStringLiteral("select 7 id_linha_producao from dual"));
    semLayout.open();
    // The copies are taken after criarEtq has been set, so all three carry the counting factory
    // and raise the same counter.
    TOrigemEtiquetaErro semColuna = origem;
    semColuna.Q_LinhaProducao = &semLayout;
    TOrigemEtiquetaErro semEmpresa = origem;
    semEmpresa.empresaAtual = []() -> db::Variant { throw std::runtime_error("no session"); };
    TOrigemEtiquetaErro semQuery = origem;
    semQuery.Q_LinhaProducao = nullptr;
    for (const TOrigemEtiquetaErro *o : {&semColuna, &semEmpresa, &semQuery})
        EXPECT_FALSE(ImprimeEtiquetaErro(*o, 1, QStringLiteral("9"), 0));
    EXPECT_EQ(criados, 0);
}

TEST_P(ErrorLabel, TheCallerWaitsUntilTheWorkerHasFinished)
{
    std::shared_ptr<labels::TGeraEtiquetaTesteira> worker;
    std::thread termina;
    origem.criarEtq = [&](const labels::TEtiqueta &e) {
        worker = std::make_shared<labels::TGeraEtiquetaTesteira>(e, false);
        // The thread holds its own shared_ptr, so the worker stays alive until the flag is set,
        // whatever the caller does with its copy.
        termina = std::thread([w = worker] { w->setProcessoTerminado(true); });
        return worker;
    };
    EXPECT_TRUE(ImprimeEtiquetaErro(origem, 2, QStringLiteral("55"), 0));
    EXPECT_TRUE(worker->processoTerminado()) << "returned before the worker finished";
    // A std::thread that is still joinable when destroyed ends the program. The checks above are
    // EXPECTs, which let the test run on to this join even when they fail.
    termina.join();
}

// TEST_P only defines the tests; this line makes the ErrorLabel suite run, once for each backend.
KALDO_ON_BOTH_BACKENDS(ErrorLabel);

// --- The error-code report -------------------------------------------------

using kaldo::test::pdfText;

TEST(ErrorCodeReport, LetterWithQuarterInchMarginsAndEveryCodeInThePdf)
{
    int cargas = 0;
    TRelatorioListaErros relatorio([&] {
        ++cargas;
        auto img = std::make_unique<QImage>(40, 20, QImage::Format_RGB32);
        img->fill(Qt::darkBlue);
        return img;
    });
    const QPageLayout layout = relatorio.ppRListError.pageLayout();
    EXPECT_EQ(layout.pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
    // A quarter of an inch is 25.4 / 4 = 6.35 mm.
    EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(6.35, 6.35, 6.35, 6.35));

    relatorio.AbreListaErros();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("erros.pdf"));
    const int paginas = relatorio.ppRListError.printToPdf(path);
    ASSERT_GE(paginas, 1);
    const QString texto = pdfText(path);
    EXPECT_TRUE(texto.contains(TRelatorioListaErros::kTitulo)) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Descrição do Erro")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Código DataMatrix")));
    // arg() fills both places marked %1, so with two pages this looks for "Página 2 de 2", the
    // footer of the last page.
    EXPECT_TRUE(texto.contains(QStringLiteral("Página %1 de %1").arg(paginas)));
    for (const TLinhaListaErro &l : Q_ListError())
        EXPECT_TRUE(texto.contains(l.CODIGO)) << l.CODIGO.toStdString();
    EXPECT_FALSE(texto.contains(QStringLiteral("ERROR_0023")));
    EXPECT_TRUE(texto.contains(QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g")));
    EXPECT_EQ(cargas, 1);
    EXPECT_FALSE(relatorio.logo.isNull());
}

TEST(ErrorCodeReport, EachReadingIsADataMatrixOnThePageThatReadsBackAsIt)
{
    TRelatorioListaErros relatorio([] { return std::unique_ptr<QImage>(); });
    relatorio.AbreListaErros();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("erros.pdf"));
    const int paginas = relatorio.ppRListError.printToPdf(path);
    ASSERT_GE(paginas, 1);
    // A page as a scanner sees the printed sheet: 300 dpi, six dots to a
    // module of the 10 mm symbols.
    const std::vector<QImage> imagens = kaldo::test::pdfPages(path, 300);
    ASSERT_EQ(int(imagens.size()), paginas);
    // A multiset, because six rows share sample B and each must have its own symbol; a plain set
    // would still match if five of them were absent.
    std::multiset<std::string> lidas;
    // The size given to the reader is whole-number arithmetic: 10 mm at 300 dots per 25.4 mm is
    // 30000 / 254 = 118 dots, plus 8 to spare, which makes 126.
    for (const QImage &pagina : imagens)
        for (const kaldo::test::ReadBarcode &b : kaldo::test::readMatrixCodes(pagina, 10 * 300 * 10 / 254 + 8)) {
            EXPECT_EQ(b.format, "DataMatrix");
            lidas.insert(b.text);
        }
    std::multiset<std::string> leituras;
    for (const TLinhaListaErro &l : Q_ListError())
        if (!l.LABEL2.isEmpty())
            leituras.insert(l.LABEL2.toStdString());
    // Two empty sets would compare equal, so the list must supply at least one reading for the
    // comparison to mean something.
    ASSERT_FALSE(leituras.empty());
    EXPECT_EQ(lidas, leituras);
}

TEST(ErrorCodeReport, TheLogoIsLoadedOncePerWindowAndAFailureLeavesItEmpty)
{
    int cargas = 0;
    TRelatorioListaErros relatorio([&]() -> std::unique_ptr<QImage> {
        ++cargas;
        throw std::runtime_error("no logo");
    });
    QTemporaryDir dir;
    // The second round opens and prints again with the same object. A loader that has thrown once
    // must not be called again, and the report must still print without a logo.
    for (int i = 0; i < 2; ++i) {
        relatorio.AbreListaErros();
        EXPECT_GE(relatorio.ppRListError.printToPdf(dir.filePath(QStringLiteral("e%1.pdf").arg(i))), 1);
    }
    EXPECT_EQ(cargas, 1);
    // The flag records that loading was tried, not that it succeeded: it is true here while the
    // logo stays null.
    EXPECT_TRUE(relatorio.logoCarregado);
    EXPECT_TRUE(relatorio.logo.isNull());

    int cargasInvisivel = 0;
    TRelatorioListaErros invisivel([&] {
        ++cargasInvisivel;
        return std::make_unique<QImage>();
    });
    invisivel.imagemVisivel = false;
    // The print handler is called directly, without printing, so the count shows the effect of
    // imagemVisivel alone.
    invisivel.ppRListErrorBeforePrint();
    EXPECT_EQ(cargasInvisivel, 0) << "a hidden image is not loaded";
}

TEST(ErrorCodeReport, ShownThroughThePreviewTwiceWithOneLogoRead)
{
    int cargas = 0;
    TRelatorioListaErros relatorio([&] {
        ++cargas;
        return std::make_unique<QImage>(10, 10, QImage::Format_RGB32);
    });
    QWidget dono;
    for (int vez = 0; vez < 2; ++vez) {
        // A QPointer turns null when its object is destroyed, which shows after Mostrar returns
        // whether the window is gone. It would also be null if the callback had never run; the
        // page count, which starts at 0, rules that out.
        QPointer<dialogs::TF_Preview> vista;
        int paginas = 0;
        relatorio.Mostrar(&dono, [&](dialogs::TF_Preview &p) {
            vista = &p;
            p.ppViewer1->printToDevices();
            paginas = p.ppViewer1->pageCount();
            p.close();
        });
        EXPECT_GE(paginas, 1);
        EXPECT_TRUE(vista.isNull()) << "the preview window is released";
        // Checked after each showing: the rows are replaced and not appended, otherwise the second
        // round would have twice as many.
        EXPECT_EQ(relatorio.linhas.size(), Q_ListError().size());
    }
    EXPECT_EQ(cargas, 1);
}

TEST(ErrorCodeReport, OpensAtTheTopOfItsFirstPage)
{
    TRelatorioListaErros relatorio([] { return std::make_unique<QImage>(10, 10, QImage::Format_RGB32); });
    int paginas = 0, pagina = 0, posicao = -1, topo = -1;
    relatorio.Mostrar(nullptr, [&](dialogs::TF_Preview &p) {
        QTest::qWait(200);   // the maximised size and the page-width zoom settle
        paginas = p.ppViewer1->pageCount();
        pagina = p.ppViewer1->absolutePageNo();
        posicao = p.ppViewer1->verticalScrollBar()->value();
        topo = p.ppViewer1->pageTopPosition(1);
        p.close();
    });
    // With a single page the position check would say little, so the report must have more than
    // one. The ASSERT also stops the test if the callback never ran, when posicao and topo would
    // both still be -1 and compare equal.
    ASSERT_GT(paginas, 1);
    EXPECT_EQ(pagina, 1);
    EXPECT_EQ(posicao, topo) << "the header of the first page is in view";
}

}  // namespace
}  // namespace kaldo::production
