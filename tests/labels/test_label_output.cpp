// Printing one label: ports, files and network printers, the CUPS routes
// (a real cupsd started by scripts/test.sh), and the failures the operator
// is told about.
#include "db/formats.h"
#include "labels/gera_etiqueta_testeira.h"
#include "labels/label_support.h"
#include "platform/printing.h"
#include "support/db_fixture.h"
#include "support/run_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

namespace kaldo::test {
namespace {

using labels::TGeraEtiquetaTesteira;

// Box numbers of this process: the label folder is shared by every test.
QString caixa(const char *tag)
{
    // The process id keeps test processes that run side by side apart in the shared folder: in
    // process 4711, caixa("reg") gives reg_4711. Two tests using the same tag in one process get
    // the same number, so each has to leave the folder without files of its box.
    return QStringLiteral("%1_%2").arg(QString::fromLatin1(tag)).arg(getpid());
}

// The trailing wildcard also catches the time-stamped name that NomeArquivoEtiqueta gives when the
// plain one is taken. An empty list therefore shows that neither form of the label file was left
// behind.
QStringList arquivosDaCaixa(const QString &numeroCaixa)
{
    return QDir(labels::PastaEtiquetas()).entryList({QStringLiteral("etiqueta_") + numeroCaixa + QLatin1Char('*')},
                                                    QDir::Files);
}

// Returns void because ASSERT_TRUE needs a function it can return from without a value. A failed
// open ends this helper and marks the test failed, but the calling test carries on. The file is
// closed, and so written out, when f goes out of scope.
void escreve(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened reads as empty, so comparing the result with a non-empty text fails
// both for a missing file and for one with nothing in it.
QByteArray le(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- Label files and ports (no database) -------------------------------------

TEST(LabelFile, ThreeLinesArriveAsOneLineAndOneLineBreak)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("etiqueta"));
    // Three lines with Windows line breaks. The breaks inside the label must disappear and one CR
    // LF must remain at the end, on a file target and on a network target alike.
    escreve(arquivo, "^XA\r\n^FDum^FS\r\n^XZ\r\n");
    RawPort rede;
    // lp0 does not exist yet: a port that is a plain path is created by printing to it.
    const QString porta = dir.filePath(QStringLiteral("lp0"));
    MessageRecorder mensagens;
    TGeraEtiquetaTesteira w({}, false);
    // The same label file is sent twice, so this also relies on ImprimeArquivoPorta leaving its
    // source file in place.
    for (const QString &target : {porta, rede.url()})
        EXPECT_EQ(w.ImprimeArquivoPorta(arquivo, target), 0) << target.toStdString();
    EXPECT_EQ(le(porta), QByteArray("^XA^FDum^FS^XZ\r\n"));
    // The whole list of received jobs is compared, so a label that arrived split into several jobs
    // would not pass.
    EXPECT_EQ(rede.waitFor(1), (std::vector<QByteArray>{"^XA^FDum^FS^XZ\r\n"}));
    EXPECT_TRUE(mensagens.textos().isEmpty());
}

TEST(LabelFile, PortFailuresAreToldAndCountAsNotPrinted)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("etiqueta"));
    escreve(arquivo, "^XA^XZ\n");
    MessageRecorder mensagens;
    TGeraEtiquetaTesteira w({}, false);
    // A missing file: not printed, nothing said.
    EXPECT_EQ(w.ImprimeArquivoPorta(dir.filePath(QStringLiteral("nada")), dir.filePath(QStringLiteral("lp0"))), 1);
    EXPECT_TRUE(mensagens.textos().isEmpty());

    const QString semPasta = dir.filePath(QStringLiteral("sem/pasta/lp0"));
    // Opening a listener and closing it again yields a port number that was free a moment ago, so
    // a connection to it is refused. The unique_ptr lets the listener go in the middle of the
    // test, after its number has been noted.
    auto fechada = std::make_unique<RawPort>();
    const QString recusa = QStringLiteral("tcp://127.0.0.1:%1").arg(fechada->port());
    fechada.reset();   // nobody listens there any more
    // Both targets fail in different ways, one as a path whose folder is missing and one as a
    // refused connection, yet the operator gets the same sentence with the target filled in.
    for (const QString &target : {semPasta, recusa}) {
        EXPECT_EQ(w.ImprimeArquivoPorta(arquivo, target), 1);
        const auto m = mensagens.mensagens();
        // Stops here when nothing was recorded, because back() on an empty vector is undefined.
        // The recorder keeps the messages of both rounds, which is why the last one is looked at.
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back().texto, QStringLiteral("Problemas ao abrir a porta ") + target + QStringLiteral(" da impressora !"));
        EXPECT_EQ(m.back().fonte, 20);
        EXPECT_TRUE(m.back().som);
    }
}

TEST(LabelFile, TakenNameGivesTheTimeStampedNameAndKeepsThePlainFile)
{
    const QString box = caixa("taken");
    const QString plain = labels::PastaEtiquetas() + QStringLiteral("etiqueta_") + box;
    // The label folder may not exist yet when this test is the first to use it, and escreve does
    // not create folders.
    QDir().mkpath(labels::PastaEtiquetas());
    escreve(plain, "old");
    const QString name = labels::NomeArquivoEtiqueta(box);
    // The stamp follows the box number without a separator: for box taken_4711 a name such as
    // etiqueta_taken_4711240315_10_30_05 matches. The anchors at both ends make sure that nothing
    // else was added to the name.
    EXPECT_TRUE(QFileInfo(name).fileName().contains(QRegularExpression(
        QStringLiteral("^etiqueta_") + QRegularExpression::escape(box) + QStringLiteral("\\d{6}_\\d{2}_\\d{2}_\\d{2}$"))))
        << name.toStdString();
    EXPECT_EQ(le(plain), QByteArray("old"));
    // With the plain file gone its name is free again, so the next call must return it without a
    // stamp. This also clears the test's file from the shared folder.
    QFile::remove(plain);
    EXPECT_EQ(labels::NomeArquivoEtiqueta(box), plain);
}

// --- One label of a job, on both backends ----------------------------------

class PrintLabel : public DemoPlantTest {
protected:
    // Sets up one layout for each outcome: 300 is a working template, 301 a working register
    // layout, 302 has a query on a missing table, 303 is inactive and 304 is a template without
    // rows. The base fixture goes first because the inserts need its database.
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        // Template and register layouts that print the box number.
        insereLayout(300, QStringLiteral("SELECT NVL(:NUMERO_CAIXA, '-') CX FROM DUAL"), QStringLiteral("^XA<<CX>>^XZ"),
                     {}, {}, true);
        // Two registers of one column each, the box number and the fixed text L2. Having two lines
        // makes visible whether a print route keeps the line breaks or drops them.
        insereLayout(301, QStringLiteral("SELECT NVL(:NUMERO_CAIXA, '-') CX, 'L2' L FROM DUAL"));
        insereRegistro(301, 1, false, {{"V", "CX"}});
        insereRegistro(301, 2, false, {{"V", "L"}});
        insereLayout(302, QStringLiteral("SELECT * FROM KALDO_VEN.TABELA_QUE_NAO_EXISTE"));
        insereRegistro(302, 1, false, {{"C", "X"}});
        // The last argument, 0, makes the layout inactive. Its query and its field are valid, so
        // the refusal can come from nothing but that state.
        insereLayout(303, QStringLiteral("SELECT 1 UM FROM DUAL"), {}, {}, {}, false, 0);
        insereRegistro(303, 1, false, {{"C", "X"}});
        // A template whose query finds no row for the box.
        insereLayout(304, QStringLiteral("SELECT NVL(:NUMERO_CAIXA, '-') CX FROM DUAL WHERE 1 = 0"),
                     QStringLiteral("^XA<<CX>>^XZ"), {}, {}, true);
    }
    // Fields not set here keep their defaults. The box number carries the process id, which lets a
    // test look for leftover files of exactly this job with arquivosDaCaixa.
    labels::TEtiqueta job(double layout, const QString &porta, const char *tag)
    {
        labels::TEtiqueta e;
        e.idLayoutImpressao = layout;
        e.portaImpressora = porta;
        e.numeroCaixa = caixa(tag);
        return e;
    }
    QTemporaryDir dir;
    MessageRecorder mensagens;
};

TEST_P(PrintLabel, RegisterLabelGoesThroughItsFileToThePortAndTheFileIsGone)
{
    RawPort rede;
    auto e = job(301, rede.url(), "reg");
    TGeraEtiquetaTesteira w(e, false);
    // Created before printing, so that the count it reports covers this one label.
    UsageCounter usos;
    EXPECT_TRUE(w.ImprimeEtiqueta(false));
    EXPECT_TRUE(w.etiquetaImpressa);
    // The registers hold the box number and L2. The port route joins the lines and ends them with
    // one CR LF, so box reg_4711 arrives as reg_4711L2.
    EXPECT_EQ(rede.waitFor(1), (std::vector<QByteArray>{e.numeroCaixa.toUtf8() + "L2\r\n"}));
    EXPECT_EQ(usos.count(), 1);
    EXPECT_TRUE(arquivosDaCaixa(e.numeroCaixa).isEmpty());
    EXPECT_TRUE(mensagens.textos().isEmpty());
}

TEST_P(PrintLabel, SecondaryLayoutBelowOneIsNoLayout)
{
    // Layout 999 is not inserted by this fixture. If the secondary call fell back to the main
    // layout, it would hit a missing layout instead of returning true.
    auto e = job(999, dir.filePath(QStringLiteral("lp0")), "sec");
    // The layout number is a floating point value, and anything below 1 stands for no layout. 0.9
    // tests the edge: the call succeeds, but no layout use is counted.
    e.idLayoutImpressaoSecundaria = 0.9;
    TGeraEtiquetaTesteira w(e, false);
    UsageCounter usos;
    EXPECT_TRUE(w.ImprimeEtiqueta(true));
    EXPECT_EQ(usos.count(), 0);
    EXPECT_TRUE(mensagens.textos().isEmpty());
}

// A secondary template may have nothing to add for a box: no row prints
// nothing and is no failure (the box's own label is what must print).
TEST_P(PrintLabel, SecondaryTemplateWithoutRowsPrintsNothingAndIsNoFailure)
{
    RawPort rede;
    auto e = job(300, rede.url(), "sec");
    // The same layout 304 fails with a message when it is the main layout, as the next test shows.
    // Here the call has to return true and the operator must hear nothing.
    e.idLayoutImpressaoSecundaria = 304;
    TGeraEtiquetaTesteira w(e, false);
    EXPECT_TRUE(w.ImprimeEtiqueta(true));
    EXPECT_TRUE(w.etiquetaImpressa);
    EXPECT_TRUE(mensagens.textos().isEmpty());
}

TEST_P(PrintLabel, BadInputIsToldAndLeavesNothingBehind)
{
    // The missing folders in this path make opening the target fail. The end of each round also
    // checks that printing did not create them.
    const QString semPasta = dir.filePath(QStringLiteral("sem/pasta/lp0"));
    // The messages are compared by their beginning, so the database's own error text, which may
    // follow this part, does not matter to the test.
    const QString key302 = QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r302 - LAYOUT DE TESTE 302!\r\r");
    // starts and fontes run in parallel: entry i of both describes the same message. They must
    // have equal length because the loop below indexes fontes with the positions of starts.
    struct Case {
        const char *name;
        double layout;
        QString porta;
        QStringList starts;   // the messages, by their beginning
        std::vector<int> fontes;
    };
    const Case cases[] = {
        {"layout SQL fails", 302, dir.filePath(QStringLiteral("lp0")), {key302}, {9}},
        {"register target cannot be opened", 301, semPasta,
         {QStringLiteral("Problemas ao abrir a porta ") + semPasta + QStringLiteral(" da impressora !")}, {20}},
        {"template target cannot be opened", 300, semPasta,
         {QStringLiteral("Problemas ao abrir conexão com a porta ") + semPasta + QStringLiteral(" da impressora !")}, {20}},
        {"template query finds no row", 304, dir.filePath(QStringLiteral("lp0")),
         {QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (304) ! Parametros: NUMERO_CAIXA = ")}, {20}},
        {"inactive layout", 303, dir.filePath(QStringLiteral("lp0")),
         {QStringLiteral("O Layout Informado(303) encontra-se inativo! Por favor, verifique!"),
          QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r303 - LAYOUT DE TESTE 303!\r\r"
                         "O Layout Informado(303) encontra-se inativo! Por favor, verifique!")},
         {20, 9}},
    };
    for (const Case &c : cases) {
        // The recorder belongs to the fixture and collects over all cases, so the messages of this
        // round begin at this index.
        const size_t before = mensagens.mensagens().size();
        auto e = job(c.layout, c.porta, "bad");
        TGeraEtiquetaTesteira w(e, false);
        EXPECT_FALSE(w.ImprimeEtiqueta(false)) << c.name;
        EXPECT_FALSE(w.etiquetaImpressa) << c.name;
        const auto m = mensagens.mensagens();
        // An exact count catches messages too many as well as too few, and it has to stop the test
        // because the loop below indexes m. The inactive layout gives two messages: first its own
        // with font 20, then the general one with font 9.
        ASSERT_EQ(m.size() - before, size_t(c.starts.size())) << c.name;
        for (int i = 0; i < c.starts.size(); ++i) {
            EXPECT_TRUE(m[before + i].texto.startsWith(c.starts[i])) << c.name << ": " << m[before + i].texto.toStdString();
            EXPECT_EQ(m[before + i].fonte, c.fontes[size_t(i)]) << c.name;
            EXPECT_TRUE(m[before + i].som) << c.name;
        }
        // A failed label must not leave its file either, or the next label of the same box would
        // find the plain name taken.
        EXPECT_TRUE(arquivosDaCaixa(e.numeroCaixa).isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(semPasta));
    }
}

TEST_P(PrintLabel, MissingLayoutStopsTheJobSilentlyAfterTelling)
{
    TGeraEtiquetaTesteira w(job(998, dir.filePath(QStringLiteral("lp0")), "miss"), false);
    // A missing layout does not return false like the failures above: it throws EAbort after the
    // message, so a caller that checks only the result is left by the exception.
    EXPECT_THROW(w.ImprimeEtiqueta(false), platform::EAbort);
    EXPECT_EQ(mensagens.textos(), QStringList{QStringLiteral("Verifique a existência do Layout Informado(998)!")});
}

// Instantiates the fixture for the database backends. GoogleTest runs a TEST_P body only for an
// instantiated fixture, so each new parameterized fixture needs such a line.
KALDO_ON_BOTH_BACKENDS(PrintLabel);

// --- Through CUPS -------------------------------------------------------------

// The schedulers of scripts/test.sh. Tests that print through them hold a
// lock file of the run, so that one test at a time owns the queues'
// listening ports and may stop a queue.
class CupsPrint : public PrintLabel {
protected:
    // An empty variable counts as missing. Throwing makes the test fail with a hint on how to
    // start it, instead of letting it pass without having printed.
    static QString env(const char *name)
    {
        const QString v = qEnvironmentVariable(name);
        if (v.isEmpty())
            throw std::runtime_error(std::string(name) + " is not set: run the tests through scripts/test.sh, which "
                                                         "starts the CUPS schedulers");
        return v;
    }
    // The order matters: the server name is needed by every lp call, and the lock must be held
    // before a queue is touched, or this test would cancel jobs of another one that is still
    // printing.
    void SetUp() override
    {
        PrintLabel::SetUp();
        server = env("KALDO_TEST_CUPS_SERVER");
        const QString lockPath = qEnvironmentVariable("KALDO_TEST_RUN_DIR", QDir::tempPath()) + QStringLiteral("/cups.lock");
        lockFd = ::open(lockPath.toLocal8Bit().constData(), O_CREAT | O_RDWR, 0666);
        ASSERT_GE(lockFd, 0);
        // Waits until the test that holds the lock lets go. The system ties a flock lock to the
        // open file, so it is released on close and also when a test process dies.
        ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
        platform::setPrintServer(server);
        // Forgets a printer chosen by an earlier test in this process, so that the selection is
        // made anew on this server.
        platform::clearPrinterSelection();
        // Jobs left over from an earlier test would reach this test's listener, and a queue that
        // stayed stopped would refuse its label. Both queues therefore start empty and enabled.
        for (const char *queue : {"KALDO_TEST_CUPS_GENERIC_QUEUE", "KALDO_TEST_CUPS_DEFAULT_QUEUE"}) {
            lp({QStringLiteral("/usr/bin/cancel"), QStringLiteral("-a"), env(queue)});
            lp({QStringLiteral("/usr/sbin/cupsenable"), env(queue)});
        }
    }
    // Enables the default queue while the lock is still held, since StoppedQueueRefusesTheJob
    // leaves it stopped. GoogleTest calls TearDown even after a failed SetUp, hence the check that
    // the lock file was opened.
    void TearDown() override
    {
        lp({QStringLiteral("/usr/sbin/cupsenable"), env("KALDO_TEST_CUPS_DEFAULT_QUEUE")});
        platform::setPrintServer(QString());
        if (lockFd >= 0)
            ::close(lockFd);
        PrintLabel::TearDown();
    }
    // Puts the server option directly after the program name, before the other arguments: cancel,
    // -a, queue becomes cancel -h server -a queue.
    void lp(const QStringList &command)
    {
        runProgram(command.first(), QStringList{QStringLiteral("-h"), server} + command.mid(1), 30000);
    }
    // The queues deliver to ports fixed by the test run, so a test must listen on exactly that
    // number. Two tests listening at once would collide, which the lock prevents.
    quint16 porta(const char *name) { return quint16(env(name).toUInt()); }
    QString server;
    int lockFd = -1;
};

TEST_P(CupsPrint, DemoTemplateToGenericArrivesByteForByte)
{
    RawPort impressora(porta("KALDO_TEST_CUPS_GENERIC_PORT"));
    auto e = job(1, QStringLiteral("generic"), "gen");
    e.codigoProduto = QStringLiteral("1001");
    e.pesoLiquido = 18.45;
    // What the engine renders for this job is what the printer must get.
    std::vector<QString> esperado;
    {
        // The parameter names come from the query stored in the layout, so the expected text
        // follows the demo layout if that is changed.
        db::TQuery q;
        q.setSQL(QStringLiteral("SELECT SQL FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 1"));
        q.open();
        auto lista = labels::ParametrosLayout(e, db::parameterNames(q.fields(0).asString()));
        // The callback collects the rendered text instead of printing it, so the comparison covers
        // the whole way from rendering through CUPS to the listener.
        labels::ImprimeEtiquetaZPL(*lista, {}, {}, QStringLiteral("1"), 1,
                                   [&](const QString &t, const QString &) { esperado.push_back(t); }, QStringLiteral("Data_Base"), false);
    }
    // Guards the access to esperado[0] below and makes sure that the layout renders one label for
    // this job.
    ASSERT_EQ(esperado.size(), 1u);
    TGeraEtiquetaTesteira w(e, false);
    EXPECT_TRUE(w.ImprimeEtiqueta(false));
    EXPECT_EQ(impressora.waitFor(1), (std::vector<QByteArray>{esperado[0].toUtf8()}));
    EXPECT_TRUE(mensagens.textos().isEmpty());
}

TEST_P(CupsPrint, PrintQueueRouteUsesTheSelectedPrinterWhateverThePortSays)
{
    RawPort padrao(porta("KALDO_TEST_CUPS_DEFAULT_PORT"));
    auto e = job(301, QStringLiteral("LPT1"), "spool");
    // This flag sends the label to the selected printer's queue. The port name LPT1 then plays no
    // part, and the label arrives at the default queue's listener.
    e.usaSpoolImpressora = true;
    TGeraEtiquetaTesteira w(e, false);
    EXPECT_TRUE(w.ImprimeEtiqueta(false));
    // The queue route keeps the line break between the registers, while the port route in
    // RegisterLabelGoesThroughItsFileToThePortAndTheFileIsGone joins them.
    EXPECT_EQ(padrao.waitFor(1), (std::vector<QByteArray>{e.numeroCaixa.toUtf8() + "\r\nL2\r\n"}));
    EXPECT_TRUE(arquivosDaCaixa(e.numeroCaixa).isEmpty());
}

TEST_P(CupsPrint, StoppedQueueRefusesTheJob)
{
    // Stops the queue after SetUp has enabled it. TearDown starts it again, so a failing check
    // below does not leave it stopped for the next test.
    lp({QStringLiteral("/usr/sbin/cupsdisable"), env("KALDO_TEST_CUPS_DEFAULT_QUEUE")});
    auto e = job(301, QStringLiteral("LPT1"), "stopped");
    e.usaSpoolImpressora = true;
    TGeraEtiquetaTesteira w(e, false);
    EXPECT_FALSE(w.ImprimeEtiqueta(false));
    EXPECT_FALSE(w.etiquetaImpressa);
    const auto m = mensagens.mensagens();
    ASSERT_EQ(m.size(), 1u);
    // The code at the end comes from the platform layer, so the test is not tied to a number.
    EXPECT_EQ(m[0].texto.toStdString(), QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!\r\r"
                                         "Código Técnico do Erro => %1")
                              .arg(platform::notAcceptingJobsCode()).toStdString());
    EXPECT_EQ(m[0].fonte, 9);
    EXPECT_TRUE(arquivosDaCaixa(e.numeroCaixa).isEmpty());
}

TEST_P(CupsPrint, NoDefaultDestinationIsToldAndNotPrinted)
{
    // Replaces the server chosen in SetUp by the one without printers; TearDown resets the choice.
    platform::setPrintServer(env("KALDO_TEST_CUPS_EMPTY_SERVER"));
    auto spool = job(301, QStringLiteral("LPT1"), "nodefault");
    spool.usaSpoolImpressora = true;
    TGeraEtiquetaTesteira w(spool, false);
    EXPECT_FALSE(w.ImprimeEtiqueta(false));
    // The second job takes the other route, a port named GENERIC with a template. Both routes need
    // a printer from the server and each tells its failure in its own words, in the order of the
    // two calls.
    TGeraEtiquetaTesteira g(job(300, QStringLiteral("GENERIC"), "nogeneric"), false);
    EXPECT_FALSE(g.ImprimeEtiqueta(false));
    EXPECT_EQ(mensagens.textos(),
              (QStringList{QStringLiteral("Impressora Padrão não localizada !\rCaso não exista impressora Padrão "
                                          "Instale uma ou use impressão diretamente para porta da Impressora "
                                          "selecionando por exemplo a porta \"LPT1\"!"),
                           QStringLiteral("Problemas ao abrir conexão com a porta GENERIC da impressora !")}));
}

KALDO_ON_BOTH_BACKENDS(CupsPrint);

}  // namespace
}  // namespace kaldo::test
