// The label worker: label count, box numbers, the confirmation flash, the
// global label lock and the worker's lifetime against its waiter.
#include "labels/f_mensagem_padrao.h"
#include "labels/gera_etiqueta_testeira.h"
#include "labels/label_support.h"
#include "support/db_fixture.h"

#include <QApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QPushButton>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace kaldo::test {
namespace {

using labels::TGeraEtiquetaTesteira;

class LabelWorker : public DemoPlantTest {
protected:
    // The rendered label is the tag, a colon and the box number, for example A:CX1. This lets a
    // test read from the received jobs which job printed and under which number.
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        // One template label per job label: the job tag and the box number.
        insereLayout(400, QStringLiteral("SELECT NVL(:RASTREABILIDADE, '-') TAG, NVL(:NUMERO_CAIXA, '-') CX FROM DUAL"),
                     QStringLiteral("<<TAG>>:<<CX>>"), {}, {}, true);
    }
    // Layout 400 prints to the given listener, which has to live until the job has ended. No box
    // number is set, so the worker generates one unless the test fills it in.
    labels::TEtiqueta job(const RawPort &porta, const char *tag, int qtd)
    {
        labels::TEtiqueta e;
        e.idLayoutImpressao = 400;
        e.portaImpressora = porta.url();
        e.imprimeTesteira = true;
        e.qtdEtiquetas = qtd;
        e.idLinhaProducao = 1;   // factory code 001, company 1: 8 digits + 001
        e.rastreabilidade = QString::fromLatin1(tag);
        return e;
    }
    // Starts the job and waits on the main thread in a way that still serves the job's window
    // work. The returned pointer keeps the worker alive, so its results can be read after it has
    // ended.
    static std::shared_ptr<TGeraEtiquetaTesteira> roda(const labels::TEtiqueta &e)
    {
        auto w = TGeraEtiquetaTesteira::CriarEtq(e, false);
        labels::AguardaProcessoTerminado(w);
        return w;
    }
    // Trimming removes the line end that each label arrives with, so the tests compare the bare
    // text.
    static QStringList textos(const std::vector<QByteArray> &jobs)
    {
        QStringList out;
        for (const QByteArray &j : jobs)
            out << QString::fromUtf8(j).trimmed();
        return out;
    }
    MessageRecorder mensagens;
};

TEST_P(LabelWorker, CountBelowOneMakesOneLabelAndTheStatusBarSaysSo)
{
    RawPort porta;
    QStatusBar status;
    QStringList visto;
    // Records each text in the order shown. The status bar keeps just the latest one, so reading
    // it after the job would miss the progress text.
    QObject::connect(&status, &QStatusBar::messageChanged, [&](const QString &m) { visto << m; });
    // A count of 0 is raised to 1, which both the single label received and the status texts
    // confirm.
    auto e = job(porta, "A", 0);
    e.BarraStatus = &status;
    e.numeroCaixa = QStringLiteral("CX1");
    roda(e);
    EXPECT_EQ(textos(porta.waitFor(1)), QStringList{QStringLiteral("A:CX1")});
    // The progress text has a blank before its colon and the final text has none; both are
    // compared literally.
    EXPECT_EQ(visto, (QStringList{QStringLiteral("Etiquetas : 1 de 1"), QStringLiteral("Etiquetas Impressas: 1 de 1")}));
}

TEST_P(LabelWorker, BoxNumbersOfAJob)
{
    struct Case {
        const char *dado;
        QStringList esperado;   // "#" = a generated number
    };
    // The word isento, in either spelling tested, goes on both labels unchanged. An empty number
    // is generated anew for each label. A given number such as CX9 is used for the first label,
    // and the second gets a generated one.
    const Case cases[] = {
        {"isento", {QStringLiteral("isento"), QStringLiteral("isento")}},
        {"Isento", {QStringLiteral("Isento"), QStringLiteral("Isento")}},
        {"", {QStringLiteral("#"), QStringLiteral("#")}},
        {"CX9", {QStringLiteral("CX9"), QStringLiteral("#")}},
    };
    QStringList gerados;
    for (const Case &c : cases) {
        RawPort porta;
        auto e = job(porta, "B", 2);
        e.numeroCaixa = QString::fromLatin1(c.dado);
        roda(e);
        const QStringList got = textos(porta.waitFor(2));
        ASSERT_EQ(got.size(), 2) << c.dado;
        for (int i = 0; i < 2; ++i) {
            // Skips the tag and the colon: B:CX9 gives CX9.
            const QString cx = got[i].mid(2);
            if (c.esperado[i] == QLatin1String("#")) {
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}001$")).match(cx).hasMatch()) << cx.toStdString();
                // The list lives across all cases, so a generated number must differ from those of
                // earlier jobs too, not just from the other label of its own job.
                EXPECT_FALSE(gerados.contains(cx)) << cx.toStdString();
                gerados << cx;
            } else {
                EXPECT_EQ(cx, c.esperado[i]) << c.dado;
            }
        }
    }
}

TEST_P(LabelWorker, BoxNumberRules)
{
    struct Case {
        const char *formato;   // nullptr: no format
        int imprimeEmpresa;
        double linha;
        const char *padrao;
    };
    const Case cases[] = {
        {nullptr, 1, 1, "^\\d{8}001$"},
        {nullptr, 0, 1, "^\\d{8}$"},
        {"000000", 0, 1, "^\\d{6}$"},
        {nullptr, 1, 77, "^\\d{8}$"},   // a line without a company: no rule, the plain number
        {nullptr, 1, 2, "^$"},          // a factory code that is no number: no box number
    };
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET CODIGO_FABRICA = 'F-2' WHERE ID_LINHA_PRODUCAO = 2"));
    for (const Case &c : cases) {
        // Sets both columns in every round, so no case inherits the format or the company switch
        // of the one before.
        exec(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_NUMERO_ETIQUETA SET FORMATO_NUMERO_CAIXA = :F, IMPRIME_EMPRESA = :I"),
             {{QStringLiteral("F"), c.formato ? db::Variant(c.formato) : db::Variant::null()},
              {QStringLiteral("I"), c.imprimeEmpresa}});
        labels::TEtiqueta e;
        e.idLinhaProducao = c.linha;
        // The worker is not started; the number is asked for directly on the test's thread,
        // without a label or a port.
        TGeraEtiquetaTesteira w(e, false);
        const QString n = w.GeraNumeroCaixaEtiqueta();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.padrao)).match(n).hasMatch())
            << c.padrao << " got " << n.toStdString();
    }
    // The count of zeros is a minimum width: 42 in eight places becomes 00000042. It does not cut
    // longer numbers, as 1234 with #0 stays 1234.
    EXPECT_EQ(labels::formataNumero(QStringLiteral("00000000"), 42), QStringLiteral("00000042"));
    EXPECT_EQ(labels::formataNumero(QStringLiteral("000"), 1), QStringLiteral("001"));
    EXPECT_EQ(labels::formataNumero(QStringLiteral("#0"), 1234), QStringLiteral("1234"));
}

TEST_P(LabelWorker, AJobThatCannotCompleteReportsWhyAndPrintsNothingOfIt)
{
    exec(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET CODIGO_FABRICA = 'F-2' WHERE ID_LINHA_PRODUCAO = 2"));
    struct Case {
        const char *nome;
        // Each case starts from a job that would print and spoils one thing, so the reported
        // reason can be traced to that change.
        std::function<void(labels::TEtiqueta &)> prepara;
        const char *motivo;
    };
    const Case cases[] = {
        // The factory code is no number: no box number, so no label.
        {"numbering", [](labels::TEtiqueta &e) { e.idLinhaProducao = 2; }, "número da caixa não gerado"},
        {"missing layout", [](labels::TEtiqueta &e) { e.idLayoutImpressao = 999; }, "Verifique a existência do Layout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nome);
        RawPort porta;
        auto e = job(porta, "X", 1);
        c.prepara(e);
        const auto w = roda(e);
        // The worker keeps its failure as text for the waiter, since an exception on its own
        // thread would not reach the code that waits.
        EXPECT_TRUE(w->falha().contains(QString::fromUtf8(c.motivo))) << w->falha().toStdString();
        // The port receives the next job's label only.
        auto bom = job(porta, "OK", 1);
        // A good job on the same listener follows the failed one. Receiving OK:CX1 as the first
        // and sole label shows that the failed job sent nothing and did not keep the label lock.
        bom.numeroCaixa = QStringLiteral("CX1");
        EXPECT_TRUE(roda(bom)->falha().isEmpty());
        EXPECT_EQ(textos(porta.waitFor(1)), QStringList{QStringLiteral("OK:CX1")});
    }
}

// Records when a widget is shown and hidden.
class Visibilidade : public QObject {
public:
    QStringList eventos;
    bool eventFilter(QObject *, QEvent *ev) override
    {
        if (ev->type() == QEvent::Show)
            eventos << QStringLiteral("show");
        else if (ev->type() == QEvent::Hide)
            eventos << QStringLiteral("hide");
        // Returning false passes the event on, so the widget is shown and hidden as usual while
        // being watched.
        return false;
    }
};

TEST_P(LabelWorker, ConfirmationFlashesWithoutPrinting)
{
    RawPort porta;
    QWidget janela;
    auto *painel = new QWidget(&janela);
    janela.show();
    // The panel is hidden before the filter is installed, so this hide is not recorded. The window
    // must be visible, because a child of a hidden window gets no show event.
    painel->hide();
    Visibilidade v;
    painel->installEventFilter(&v);
    auto e = job(porta, "C", 1);
    // Without this flag the job runs its steps but sends no label, which the empty job list at the
    // end confirms.
    e.imprimeTesteira = false;
    e.numeroCaixa = QStringLiteral("ISENTO");
    e.pnlConfirmaPesagem = painel;
    auto w = roda(e);
    // Exactly one show followed by one hide: the panel is neither left visible nor shown a second
    // time.
    EXPECT_EQ(v.eventos, (QStringList{QStringLiteral("show"), QStringLiteral("hide")}));
    EXPECT_TRUE(w->etiqueta.retornoValidacaoTesteira);
    EXPECT_TRUE(porta.jobs().empty());
}

// A job with nothing of a window to update (the production line's) does
// its work without the main thread: here the main thread waits for it and
// serves no events meanwhile.
TEST_P(LabelWorker, AJobWithoutWindowPartsDoesNotWaitForTheMainThread)
{
    RawPort porta;
    auto e = job(porta, "H", 2);
    e.imprimeTesteira = false;
    e.numeroCaixa = QStringLiteral("ISENTO");
    auto w = TGeraEtiquetaTesteira::CriarEtq(e, false);
    // Blocks without serving events, unlike AguardaProcessoTerminado. A job that handed work to
    // the main thread would hang here until the limit and the result would be false.
    const bool terminou = w->aguardaTermino(std::chrono::seconds(30));
    EXPECT_TRUE(terminou) << "the job waited for the main thread";
    if (!terminou)
        labels::AguardaProcessoTerminado(w);   // serving it, so that it ends
    // Both rounds are counted although no label is printed, so the count follows the loop and not
    // the printer.
    EXPECT_EQ(w->etiqueta.iteracaoEtiquetas, 2);
    EXPECT_TRUE(w->etiqueta.retornoValidacaoTesteira);
    EXPECT_TRUE(w->falha().isEmpty()) << w->falha().toStdString();
}

TEST_P(LabelWorker, DirectPrintJobsHoldTheLockForTheirWholeRun)
{
    RawPort porta;
    // Both jobs are started before either is waited for, so they compete for the label lock.
    auto a = TGeraEtiquetaTesteira::CriarEtq(job(porta, "A", 2), false);
    auto b = TGeraEtiquetaTesteira::CriarEtq(job(porta, "B", 2), false);
    labels::AguardaProcessoTerminado(a);
    labels::AguardaProcessoTerminado(b);
    QString ordem;
    for (const QString &t : textos(porta.waitFor(4)))
        ordem += t.left(1);
    // Which job comes first is open, but its two labels must stay together. An order such as ABAB
    // would mean that the lock was given up between the labels of a job.
    EXPECT_TRUE(ordem == QLatin1String("AABB") || ordem == QLatin1String("BBAA")) << ordem.toStdString();
    // The lock is free again once both have ended.
    ASSERT_TRUE(labels::EtiquetaCriticalSection().TryEnter());
    labels::EtiquetaCriticalSection().Leave();
}

TEST_P(LabelWorker, WorkerOutlivesItsWaiterAndIsFreedAfterBoth)
{
    RawPort porta;
    auto e = job(porta, "D", 1);
    e.numeroCaixa = QStringLiteral("CX");
    // A weak pointer watches the worker without keeping it alive, so expired() tells when the last
    // owner has let go.
    std::weak_ptr<TGeraEtiquetaTesteira> fraco;
    {
        auto w = TGeraEtiquetaTesteira::CriarEtq(e, false);
        fraco = w;
        labels::AguardaProcessoTerminado(w);
        EXPECT_TRUE(w->etiquetaImpressa);   // read after the job ended: still ours
    }
    // The job's end and the release of the worker are separate moments: its thread may still hold
    // a reference after the waiter has returned. The wait covers that gap.
    platform::TThread::WaitWhile([&] { return !fraco.expired(); });
    EXPECT_TRUE(fraco.expired());
    // A job whose caller lets go at once still runs to its end.
    RawPort outra;
    // The returned pointer is a temporary and is gone at the end of this statement. From then on
    // the worker has to keep itself alive until its label is out.
    std::weak_ptr<TGeraEtiquetaTesteira> solta = TGeraEtiquetaTesteira::CriarEtq(job(outra, "E", 1), false);
    platform::TThread::WaitWhile([&] { return !solta.expired(); });   // serving its window work
    EXPECT_EQ(textos(outra.jobs()).size(), 1);
}

// The reader thread's wait: woken by the job's end, with the job's label
// out by then; a job that never ends leaves the waiter at its limit.
TEST_P(LabelWorker, AWaiterOnAnotherThreadWakesWhenTheJobEndsOrAtItsLimit)
{
    RawPort porta;
    auto e = job(porta, "F", 1);
    e.numeroCaixa = QStringLiteral("CX");
    // These flags are written by the reader thread and read by the main thread, so they are
    // atomic.
    std::atomic<bool> pronto{false}, terminou{false}, impressa{false};
    std::thread leitor([&] {
        // Here the worker is created on another thread, which then blocks in its wait. The job's
        // window work still belongs to the main thread, so the loop below has to keep serving it.
        auto w = TGeraEtiquetaTesteira::CriarEtq(e, false);
        terminou = w->aguardaTermino(std::chrono::seconds(30));
        impressa = w->processoTerminado() && w->etiquetaImpressa;
        // Set last, after the two results, so that the main thread finds them filled in once it
        // sees this flag.
        pronto = true;
    });
    platform::TThread::WaitWhile([&] { return !pronto; });   // serving the job's window work
    leitor.join();
    EXPECT_TRUE(terminou);
    EXPECT_TRUE(impressa) << "the waiter woke before the job had printed its label";

    TGeraEtiquetaTesteira parado(job(porta, "G", 1), false);   // never started
    // Nothing will ever wake this waiter, so it must return by itself after 20 milliseconds, with
    // false for a job that has not ended.
    EXPECT_FALSE(parado.aguardaTermino(std::chrono::milliseconds(20)));
}

KALDO_ON_BOTH_BACKENDS(LabelWorker);

TEST(MensagemPadrao, ShowsTheTrimmedTextWithItsFontAndOnlyOk)
{
    // This instance is never shown; it serves to check title, size and default button as the
    // constructor leaves them.
    labels::TF_MensagemPadrao probe;
    EXPECT_EQ(probe.windowTitle(), QStringLiteral("Mensagem"));
    EXPECT_EQ(probe.size(), QSize(710, 295));
    EXPECT_TRUE(probe.btnOk->isDefault());

    QString texto;
    int fonte = 0;
    bool soOk = false;
    // MostraMensagemPadrao does not return until the dialog is closed, so the checks are queued
    // beforehand. The timer fires inside the dialog's own event loop, reads its state into the
    // locals and clicks OK, which lets the call return.
    QTimer::singleShot(0, [&] {
        auto *f = qobject_cast<labels::TF_MensagemPadrao *>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        texto = f->lblMsg->text();
        fonte = f->lblMsg->font().pointSize();
        // Visibility has to be read while the dialog is open, since the buttons of a closed dialog
        // count as not visible.
        soOk = f->btnOk->isVisible() && !f->btnSim->isVisible() && !f->btnNao->isVisible();
        f->btnOk->click();
    });
    // The blanks around the text must be gone in the label, and 20 must arrive there as the font's
    // point size.
    labels::MostraMensagemPadrao(QStringLiteral("  Verifique a balança!  "), 20, false);
    EXPECT_EQ(texto, QStringLiteral("Verifique a balança!"));
    EXPECT_EQ(fonte, 20);
    EXPECT_TRUE(soOk);
}

}  // namespace
}  // namespace kaldo::test
