// The reader thread against a stand-in station window, both backends, the
// real event loop: construction, query copies, resets, the calls it queues
// to the main thread, the start of its loop, its wait for readings, its
// failure path and its end.
#include "support/db_fixture.h"
#include "support/janela_estacao.h"

#include "db/query.h"
#include "platform/exception.h"
#include "production/error_codes.h"
#include "platform/log.h"
#include "production/thread_leitura.h"
#include "production/troca_asuan.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

namespace kaldo::production {
namespace {

// Runs the event loop until cond holds; false when it never does (the
// bound only keeps a broken build from hanging the run).
bool ate(const std::function<bool()> &cond)
{
    // The bound holds for one call, not for the whole test. The condition is tested again before
    // the expiry, so one that comes true during the last round of events still counts.
    QDeadlineTimer limite(60000);
    while (!cond()) {
        if (limite.hasExpired())
            return false;
        // The test body runs on the main thread, so what a reader thread queues there is delivered
        // only while events are processed here. The 20 ms cap returns control often enough to look
        // at the condition again.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The database fills data_criacao and usuario_criacao itself through sysdate and user; the other
// columns come from named parameters. The tests find their rows through mensagem_erro.
const QString kInsereProducaoAutomatica = QStringLiteral(
    "insert into kaldo_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta, "
    "id_lote_entrada, data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp) "
    "values (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, :data_producao, "
    "sysdate, user, :string_plc, :mensagem_erro, :id_tabela_pcp)");

// The window as the thread sees it, with statements of its own for the
// thread: each query gives its parameter back, but for the automation row's
// insert and what the device set-up reads (a line without a controller
// address and one network scale item that the plant does not know).
class JanelaTeste : public teste::JanelaEstacao {
public:
    JanelaTeste()
    {
        nomeEstacao = QStringLiteral("ESTACAO-TESTE");
        usaTimer = true;
        guardaTerminadas = true;
        monitoragemNaJanela = true;
        reinicia = true;
        // Each statement names its own parameter after its query, as Q_Tara gives ":p_q_tara", so
        // two queries whose texts were swapped would show in the construction test. The two
        // parameter queries are left out and keep what the base class gives them.
        for (const QString &nome : TThreadLeitura::nomesQueriesClonadas())
            if (nome != QLatin1String("Q_Parametros") && nome != QLatin1String("Q_ParametrosPLC"))
                instrucoes[nome] = QStringLiteral("select :p_%1 valor from dual").arg(nome.toLower());
        // From here on the generic texts of the loop above are replaced, so these lines must stay
        // after it. Q_Aux starts with no statement at all.
        instrucoes[QStringLiteral("Q_Aux")].clear();
        instrucoes[QStringLiteral("Q_InsereProducao_Automatica")] = kInsereProducaoAutomatica;
        // Comparing the parameter with itself makes the statement take the id without filtering by
        // it. A null id would still give no row, since null = null is not true in SQL.
        instrucoes[QStringLiteral("Q_LinhaProducao")] =
            QStringLiteral("select null host_automatizacao, null port_automatizacao, 7000 timeout_pesagem, "
                           "1 imprime_etiqueta_erro from dual where :id_linha_producao = :id_linha_producao");
        // One scale item with id 0 and index 0. The list query below ends in "1 = 0" and so is
        // always empty, which leaves this item without a match there.
        instrucoes[QStringLiteral("Q_Balanca")] =
            QStringLiteral("select 0 ID_PARAMETRO_BALANCA_ITEM, 0 INDICE from dual "
                           "where :NOME_ESTACAO = :NOME_ESTACAO and :CODIGO_EMPRESA = :CODIGO_EMPRESA");
        instrucoes[QStringLiteral("Q_ListaBalanca")] =
            QStringLiteral("select 0 INDICE, 0 ID_PARAMETRO_BALANCA_ITEM from dual "
                           "where :NOME_ESTACAO = :NOME_ESTACAO and :CODIGO_EMPRESA = :CODIGO_EMPRESA and 1 = 0");
    }
    void linha(const QString &esteira, const QString &imprimeErro = QStringLiteral("1"))
    {
        linhaFixa(5, esteira, imprimeErro);
    }
};
using teste::Vista;

// A thread whose reading fails: the loop's failure path.
class ThreadQueFalha : public TThreadLeitura {
public:
    using TThreadLeitura::TThreadLeitura;

protected:
    QString LeituraDispositivo() override
    {
        FRetorno = QStringLiteral("000012345000000012312 03 12345g");
        FNumeroCaixa = QStringLiteral("0000000123");
        vLinhaProducao = 5;
        vERRO = ERROR_0002;
        throw kaldo::EConvertError(QStringLiteral("'x' is not a valid integer value"));
    }
};

// A failure with no rejection text yet, while the pre-label read is no number.
class ThreadQueFalhaSemCodigo : public TThreadLeitura {
public:
    using TThreadLeitura::TThreadLeitura;

protected:
    // Leaves vERRO as the cycle's reset left it, empty, so the recorded message has to come from
    // the exception. The letter in "0000001A31" keeps the pre-label from converting to a number.
    QString LeituraDispositivo() override
    {
        FRetorno = QStringLiteral("0000123450000001A312 03 12345g");
        FNumeroCaixa = QStringLiteral("0000001A31");
        throw kaldo::Exception(QStringLiteral("ORA-00942: table or view does not exist"));
    }
};

class ReaderThread : public test::PlantTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first. The library path names no existing file, so loading it
        // fails the same way on every machine, and the line is selected here because a thread
        // reads it while it is being constructed.
        PlantTest::SetUp();
        setBibliotecaOpc(QStringLiteral("/nonexistent/libWTClient.so"));
        janela.linha(QStringLiteral("Aplipack"));
    }
    void TearDown() override
    {
        // Each started thread is asked to end and then awaited with the event loop running, since
        // its last steps are queued to this thread. A plain blocking wait would leave them
        // undelivered.
        for (const auto &t : vivas) {
            t->Terminate();
            EXPECT_TRUE(ate([&] { return t->Finished(); }));
        }
        vivas.clear();
        // The window also holds shared pointers to the ended threads, so both lists must be
        // emptied before the threads can go. The round of events that follows delivers what is
        // still queued while the window exists.
        janela.threadsTerminadas.clear();
        QApplication::processEvents();
        setBibliotecaOpc({});
        PlantTest::TearDown();
    }
    // Makes a thread without starting it, so a test can call its methods and read its fields from
    // the main thread with nothing running beside it. Such a thread is not listed in vivas, as it
    // has no loop to end.
    std::shared_ptr<TThreadLeitura> cria()
    {
        auto t = TThreadLeitura::Create(std::make_unique<Vista>(janela), &janela.status);
        // Without a time-out no cycle can finish on its own, which lets the tests expect exact
        // cycle counts and log lines.
        t->esperaLeitura = TMailboxSignal::kSemLimite;   // only a write or Terminate ends a wait
        return t;
    }
    std::shared_ptr<TThreadLeitura> inicia()
    {
        auto t = cria();
        // Listed before the start, so TearDown ends the thread even when a failed ASSERT leaves
        // the test early.
        vivas.push_back(t);
        t->Start();
        return t;
    }
    // Counts the automation rows with exactly this message. A count gives one row even when
    // nothing matches, so the field can be read without checking for an empty result.
    int linhasDoBanco(const QString &mensagem)
    {
        db::TQuery q;
        q.setSQL(QStringLiteral("select count(*) n from kaldo_pcp.producao_automatica where mensagem_erro = :m"));
        q.paramByName(QStringLiteral("m")).setAsString(mensagem);
        q.open();
        return q.fieldByName(QStringLiteral("n")).asInteger();
    }
    // Declared before vivas and so destroyed after it: the threads' views are built on this
    // window, and the window has to outlive them.
    JanelaTeste janela;
    std::vector<std::shared_ptr<TThreadLeitura>> vivas;
};

TEST_P(ReaderThread, ConstructionReadsTheSelectedLineAndPreparesTheCycleStatements)
{
    auto t = cria();
    EXPECT_EQ(t->vEsteira, QStringLiteral("Aplipack"));
    EXPECT_EQ(t->vImprimiEtiquetaErro, 1);
    EXPECT_EQ(t->FEdit, &janela.status);
    EXPECT_TRUE(t->FRetorno.isEmpty());
    EXPECT_FALSE(t->Terminated());

    // One query of the thread's own per statement of the cycle, in the
    // order of the station's table.
    QStringList doCiclo;
    // The expected list is derived from the station's table by its cycle flag, not written out, so
    // a new cycle statement enters the check by itself. The comparison below covers the order as
    // well as the names.
    for (const TInstrucaoQuery &i : InstrucoesDaEstacao())
        if (i.usos & kUsoCiclo)
            doCiclo << QLatin1String(i.query);
    EXPECT_EQ(TThreadLeitura::nomesQueriesClonadas(), doCiclo);

    const std::map<QString, db::TQuery *> queries{
        {"Q_Parametros", t->Q_Parametros}, {"Q_ParametrosPLC", t->Q_ParametrosPLC},
        {"Q_Balanca", t->Q_Balanca}, {"Q_ListaBalanca", t->Q_ListaBalanca},
        {"Q_DetalhesProduto", t->Q_DetalhesProduto}, {"Q_OrdemProducao", t->Q_OrdemProducao},
        {"Q_Prioridade_OP", t->Q_Prioridade_OP}, {"Q_OrdemProducaoDefault", t->Q_OrdemProducaoDefault},
        {"Q_InsereLoteEntrada", t->Q_InsereLoteEntrada}, {"Q_Tara", t->Q_Tara}, {"Q_Aux", t->Q_Aux},
        {"Q_InsereProducao_Automatica", t->Q_InsereProducao_Automatica}, {"Q_Layout_Ordem", t->Q_Layout_Ordem},
        {"Q_Layout", t->Q_Layout}, {"Q_LinhaProducao", t->Q_LinhaProducao},
        {"Q_ValidarEtiqueta", t->Q_ValidarEtiqueta}, {"Q_DestinoOP", t->Q_DestinoOP},
        {"Q_LoteSeparacao", t->Q_LoteSeparacao}, {"Q_PreEtiquetaQtdAmostra", t->Q_PreEtiquetaQtdAmostra},
        {"Q_InsereLoteSeparacao", t->Q_InsereLoteSeparacao}, {"Q_PreEtiqueta", t->Q_PreEtiqueta},
        {"Q_AlteraPreEtiqueta", t->Q_AlteraPreEtiqueta}, {"Q_BuscaOPAtiva", t->Q_BuscaOPAtiva}};
    // Guards the hand-written map: a cycle statement added to the table but not to the map stops
    // the test here instead of going unchecked.
    ASSERT_EQ(queries.size(), size_t(doCiclo.size()));
    for (const auto &[nome, q] : queries) {
        SCOPED_TRACE(nome.toStdString());
        // An ASSERT, because the checks after it dereference the pointer.
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->text(), janela.InstrucaoCiclo(nome));
        EXPECT_EQ(q->databaseName(), janela.query(QStringLiteral("Q_Empresa")).databaseName());
        // The device set-up of this (Aplipack) line reads its line.
        EXPECT_EQ(q->active(), nome == QLatin1String("Q_LinhaProducao"));
    }
    // The parameter is known from the statement's text but no value has been given to it yet, so
    // it reads as null.
    EXPECT_TRUE(t->Q_Tara->paramByName(QStringLiteral("p_q_tara")).value().isNull());

    // Must stay at the end of the test, since it sets the query pointers used above to null along
    // with the reader port and the automation server.
    t->LimparReferencias();
    for (db::TQuery *q : {t->Q_Parametros, t->Q_ParametrosPLC, t->Q_Balanca, t->Q_ListaBalanca, t->Q_DetalhesProduto,
                          t->Q_OrdemProducao, t->Q_Prioridade_OP, t->Q_OrdemProducaoDefault, t->Q_InsereLoteEntrada,
                          t->Q_Tara, t->Q_Aux, t->Q_InsereProducao_Automatica, t->Q_Layout_Ordem, t->Q_Layout,
                          t->Q_LinhaProducao, t->Q_ValidarEtiqueta, t->Q_DestinoOP, t->Q_LoteSeparacao,
                          t->Q_PreEtiquetaQtdAmostra, t->Q_InsereLoteSeparacao, t->Q_PreEtiqueta, t->Q_AlteraPreEtiqueta,
                          t->Q_BuscaOPAtiva})
        EXPECT_EQ(q, nullptr);
    EXPECT_EQ(t->ComPortLeitor, nullptr);
    EXPECT_EQ(t->ssServerAutomatizacao, nullptr);
}

// The thread works from the window's parameters as they were when it was
// made: the operator choosing another line while it runs changes nothing
// for it, and the next thread takes the new line.
TEST_P(ReaderThread, TheThreadKeepsTheWindowsParametersAsTheyWereWhenItWasMade)
{
    auto t = cria();
    janela.linhaFixa(7, QStringLiteral("Torfresma"));
    EXPECT_EQ(t->parametrosJanela().empresa.campo(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger(), 5);
    EXPECT_EQ(t->parametrosJanela().empresa.campo(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString(),
              QStringLiteral("Aplipack"));
    EXPECT_EQ(t->vLinhaProducao, 5);

    auto seguinte = cria();
    EXPECT_EQ(seguinte->parametrosJanela().empresa.campo(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger(), 7);
    EXPECT_EQ(seguinte->vEsteira, QStringLiteral("Torfresma"));
}

TEST_P(ReaderThread, ANullErrorLabelFlagEndsTheConstruction)
{
    // The flag is converted to a number during construction, so a null one throws out of the
    // creation itself and the caller gets no thread.
    janela.linha(QStringLiteral("Aplipack"), QStringLiteral("null"));
    EXPECT_THROW(cria(), kaldo::EConvertError);
}

TEST_P(ReaderThread, TheAsuanBranchRecordsError9994WhenTheOpcLibraryIsAbsent)
{
    janela.linha(QStringLiteral("Asuan"));
    // The timer is started and the restart flag set so that the constructor's changes can be seen:
    // the timer ends stopped with an interval of 1500000 ms, which is 25 minutes, and the flag
    // ends false.
    janela.timer.start();
    janela.reinicia = true;
    auto t = cria();
    EXPECT_FALSE(janela.timer.isActive());
    EXPECT_EQ(janela.timer.interval(), 1500000);
    // An ASSERT, because the exchange object is dereferenced on the next line. It is there even
    // though the library could not be loaded.
    ASSERT_NE(TrocaAsuan(t->esteira()), nullptr);
    EXPECT_EQ(TrocaAsuan(t->esteira())->qtdeTagLeitura(), 31);
    EXPECT_EQ(t->vERRO, ERROR_9994);
    EXPECT_TRUE(janela.erro.load());
    EXPECT_FALSE(janela.reinicia.load());
    EXPECT_EQ(linhasDoBanco(ERROR_9994), 1);
    db::TQuery q;
    q.setSQL(QStringLiteral("select id_linha_producao, id_pre_etiqueta from kaldo_pcp.producao_automatica"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_linha_producao")).asInteger(), 5);
    // No label has been read at construction time, so the row names the line but has a null
    // pre-label.
    EXPECT_TRUE(q.fieldByName(QStringLiteral("id_pre_etiqueta")).isNull());

    // Other suppliers do not touch the timer.
    janela.linha(QStringLiteral("Torfresma"));
    // The Asuan part left 1500000 in the timer. A different interval is set here, so that a
    // constructor which did touch it would be noticed.
    janela.timer.setInterval(1000);
    janela.timer.start();
    auto outra = cria();
    EXPECT_TRUE(janela.timer.isActive());
    EXPECT_EQ(janela.timer.interval(), 1000);
    EXPECT_TRUE(outra->vERRO.isEmpty());
}

TEST_P(ReaderThread, ZeraVariaveisThreadClearsTheReadingAndOnlyTheSerialMailboxes)
{
    // Every mailbox and field gets a recognisable value first, including those that must survive,
    // so the checks after the reset tell "cleared" from "never set".
    auto t = cria();
    TCaixasPostais &c = janela.caixas;
    c.vRetornoComPortLeitor.write("L");
    c.filaComPortLeitor.push("L");
    c.vRetornoComPortBalanca.write("B");
    c.vRetornossClientBalanca.write("SB");
    c.vRetornossClientAutomatizacao.write("SA");
    c.vRetornossServerAutomatizacao.write("SS");
    c.vControleValor.write("CV");
    for (QString *s : {&t->vERRO, &t->FCodigoProduto, &t->FNumeroCaixa, &t->FPecas, &t->FSequencialProduto, &t->FRetorno,
                       &t->numero_op})
        *s = QStringLiteral("x");
    t->layout_padrao = false;
    // The dates start as real values, because the reset has to turn them into null.
    t->data_producao = t->data_Validade = t->data_abate = db::Variant::fromDate(45000);
    t->vIdLoteEntrada = t->vPesoPadraoReal = t->vIdProcesso = 9;
    t->Peso_Gravar = 1.5;
    t->FStringAnterior = QStringLiteral("anterior");
    t->data_impressa = db::Variant::fromDate(45001);

    t->ZeraVariaveisThread();

    EXPECT_TRUE(c.vRetornoComPortLeitor.isEmpty());
    // The reset empties the reader's mailbox but not its queue: the two are separate, and a label
    // waiting in the queue belongs to the next reading.
    EXPECT_EQ(c.filaComPortLeitor.pop(), QStringLiteral("L")) << "a label read is kept for the next reading";
    EXPECT_TRUE(c.vRetornoComPortBalanca.isEmpty());
    EXPECT_EQ(c.vRetornossClientBalanca.read(), QStringLiteral("SB"));
    EXPECT_EQ(c.vRetornossClientAutomatizacao.read(), QStringLiteral("SA"));
    EXPECT_EQ(c.vRetornossServerAutomatizacao.read(), QStringLiteral("SS"));
    EXPECT_EQ(c.vControleValor.read(), QStringLiteral("CV"));
    for (const QString *s : {&t->vERRO, &t->FCodigoProduto, &t->FNumeroCaixa, &t->FPecas, &t->FSequencialProduto,
                             &t->FRetorno, &t->numero_op})
        EXPECT_TRUE(s->isEmpty());
    EXPECT_TRUE(t->layout_padrao);
    // The variant tells null from empty, and the reset must leave null.
    EXPECT_TRUE(t->data_producao.isNull() && !t->data_producao.isEmpty());
    EXPECT_TRUE(t->data_Validade.isNull());
    EXPECT_TRUE(t->data_abate.isNull());
    EXPECT_EQ(t->vIdLoteEntrada, 0);
    EXPECT_EQ(t->vPesoPadraoReal, 0);
    EXPECT_EQ(t->vIdProcesso, 0);
    // Everything else keeps the previous cycle's value.
    EXPECT_EQ(t->Peso_Gravar, 1.5);
    EXPECT_EQ(t->FStringAnterior, QStringLiteral("anterior"));
    EXPECT_EQ(t->data_impressa.toDateTime(), 45001);
    EXPECT_EQ(t->vEsteira, QStringLiteral("Aplipack"));
}

// One supplier and the window events expected from the three queued steps, in the order they were
// handed over.
struct CasoFila {
    const char *esteira;
    QStringList esperado;
};

TEST_P(ReaderThread, QueuedStepsRunLaterOnTheMainThreadInTheOrderHandedOver)
{
    const CasoFila casos[] = {
        {"Aplipack", {"status:" + kStatusAguardandoAplipack, "status:" + kStatusExecutandoAplipack, "atualiza"}},
        {"Asuan", {"status:" + kStatusAguardandoAsuan, "status:" + kStatusProcessandoAsuan, "atualiza"}},
        {"Torfresma", {"status:" + kStatusAguardando, "status:" + kStatusLendoPeso, "atualiza"}},
        {"Serial", {"status:" + kStatusAguardando, "status:" + kStatusLendoPeso, "atualiza"}},
    };
    // All cases share one window, so each pass selects its line, makes a new thread and clears the
    // recorded events before it queues anything.
    for (const CasoFila &c : casos) {
        SCOPED_TRACE(c.esteira);
        janela.linha(QString::fromLatin1(c.esteira));
        // A workstation's own reader and scale need their ports, which this
        // stand-in has not: the steps are the same without them.
        janela.usaDispositivos = QString::fromLatin1(c.esteira) != QLatin1String("Serial");
        auto t = cria();
        // Only the Asuan line has this exchange object; for the others the result is null. The two
        // tag names are made up here so that they can be recognised in the log lines expected
        // below.
        if (TTrocaAsuan *troca = TrocaAsuan(t->esteira())) {
            troca->TagWrite = QStringLiteral("PLC.W");
            troca->TagRead = QStringLiteral("PLC.R");
        }
        // Delivers whatever is still queued from construction or from the previous case. Otherwise
        // it could land among the three events counted below.
        QApplication::processEvents();
        janela.status.setText(QStringLiteral("Aguardando a pesagem..."));
        janela.limpaRegistro();
        // These calls are made from the main thread itself and must still only be posted, not run
        // on the spot: the event list and the status text stay as they were until events are
        // processed.
        t->QueueAguardando();
        t->QueueSincronizar();
        t->QueueExecutaBotaoAtualizar();
        EXPECT_TRUE(janela.eventos().isEmpty()) << "handed over without waiting";
        EXPECT_EQ(janela.status.text(), QStringLiteral("Aguardando a pesagem..."));
        ASSERT_TRUE(ate([&] { return janela.eventos().size() == 3; }));
        EXPECT_EQ(janela.eventos(), c.esperado);
        // The log lines may come after the third event, so the Asuan case waits for its three. For
        // the other suppliers the first half of the condition is true at once.
        ASSERT_TRUE(ate([&] { return QString::fromLatin1(c.esteira) != kEsteiraAsuan || janela.log().size() == 3; }));
        if (QString::fromLatin1(c.esteira) == kEsteiraAsuan)
            EXPECT_EQ(janela.log(), (QStringList{"DSR: PLC.W = 1", "DSR: PLC.W = 0", "DTR: PLC.R = 0"}));
        else
            EXPECT_TRUE(janela.log().isEmpty());
    }
}

TEST_P(ReaderThread, TheLoopStartsClearsTheLogWaitsAndEndsOnTerminate)
{
    // An old line is put in the log before the start. The exact comparison below fails if the loop
    // does not clear it first.
    janela.Monitoragem(QStringLiteral("linha antiga"));
    auto t = inicia();
    ASSERT_TRUE(ate([&] { return janela.log().size() == 3; }));
    EXPECT_EQ(janela.log(), (QStringList{"Inicio Processo - Execute ", "Inicia While Inicial", "ZeraVariaveisThread"}));
    EXPECT_EQ(janela.eventos(), (QStringList{"limpa", "status:" + kStatusAguardandoAplipack}));
    // The count goes up when a cycle completes, so it is still zero while the first cycle waits.
    EXPECT_EQ(t->ciclos(), 0u) << "waiting for a reading";

    // A controller reply wakes the waiting loop at once (its wait has no
    // time-out).
    janela.caixas.vRetornoComPortLeitor.write(QStringLiteral("leitura"));
    janela.caixas.ssClientAutomatizacaoRead("NO LEIDO");
    // The cycle's last line is queued after its count: wait for both.
    ASSERT_TRUE(ate([&] { return t->ciclos() == 1 && janela.log().count(QStringLiteral("ZeraVariaveisThread")) == 2; }));
    // Keeps the index below within the list. Entries 0 to 2 are the start lines seen before, so
    // entry 3 is the first one logged after the reply.
    ASSERT_GT(janela.log().size(), 3);
    EXPECT_EQ(janela.log().at(3), QStringLiteral("Valor Retorno GetValue(PLC) valido: NO LEIDO"));
    EXPECT_TRUE(janela.log().contains(QStringLiteral("Processo de ERRO"))) << "the reply was a rejection";
    db::TQuery rejeicao;
    rejeicao.setSQL(QStringLiteral("select count(*) n from kaldo_pcp.producao_automatica where mensagem_erro = :m"));
    // The reply "NO LEIDO" is treated as a rejection and must leave exactly one row under this
    // code.
    rejeicao.paramByName(QStringLiteral("m")).setAsString(ERROR_0023);
    rejeicao.open();
    EXPECT_EQ(rejeicao.fieldByName(QStringLiteral("n")).asInteger(), 1);
    // The next cycle logs before it resets: the log line can arrive first.
    EXPECT_TRUE(ate([&] { return janela.caixas.vRetornoComPortLeitor.isEmpty(); }))
        << "the next cycle's reset empties it";

    // The request also ends a wait that has no time-out. The second cycle was waiting at that
    // moment and still completes, which gives the count of 2 checked at the end: one for the
    // reply, one for this.
    t->Terminate();
    ASSERT_TRUE(ate([&] { return janela.threadsTerminadas.size() == 1; }));
    EXPECT_EQ(janela.threadsTerminadas.front(), t);
    // Waited for separately, because the window can list the thread before the thread itself
    // reports that it has finished.
    EXPECT_TRUE(ate([&] { return t->Finished(); }));
    EXPECT_EQ(t->Q_Aux, nullptr) << "references dropped at the end";
    EXPECT_FALSE(t->pesagemAtiva.load());
    EXPECT_FALSE(janela.erro.load());
    EXPECT_EQ(t->ciclos(), 2u) << "the cycle waiting when the request came completes, no further one starts";
}

TEST_P(ReaderThread, AFailureInTheLoopFlagsTheWindowRecordsARowAndEndsTheThread)
{
    // Built directly because cria() only makes the base type. The default wait time does not
    // matter here, as the overridden read throws instead of waiting.
    auto t = std::make_shared<ThreadQueFalha>(std::make_unique<Vista>(janela), &janela.status);
    vivas.push_back(t);
    t->Start();
    // Nobody calls Terminate in this test: the failure alone must end the loop and hand the thread
    // to the window.
    ASSERT_TRUE(ate([&] { return janela.threadsTerminadas.size() == 1; }));
    EXPECT_EQ(janela.threadsTerminadas.front(), t);
    EXPECT_TRUE(janela.erro.load());
    EXPECT_TRUE(janela.reinicia.load()) << "the restart choice made at the start stays";
    EXPECT_TRUE(t->Terminated());
    ASSERT_TRUE(ate([&] { return janela.eventos().contains(QStringLiteral("atualiza")); }));
    db::TQuery q;
    q.setSQL(QStringLiteral("select id_linha_producao, id_pre_etiqueta, string_plc, id_lote_entrada, data_criacao "
                            "from kaldo_pcp.producao_automatica where mensagem_erro = :m"));
    q.paramByName(QStringLiteral("m")).setAsString(ERROR_0002);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_linha_producao")).asInteger(), 5);
    // The ten characters "0000000123" are stored as the number 123, without the leading zeros.
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_pre_etiqueta")).asInteger(), 123);
    EXPECT_EQ(q.fieldByName(QStringLiteral("string_plc")).asString(), QStringLiteral("000012345000000012312 03 12345g"));
    // The failing read set no entry lot, and the column must then hold null, not 0.
    EXPECT_TRUE(q.fieldByName(QStringLiteral("id_lote_entrada")).isNull());
    EXPECT_FALSE(q.fieldByName(QStringLiteral("data_criacao")).isNull());
}

TEST_P(ReaderThread, AFailureWithoutARejectionIsRecordedWithItsOwnMessageEverywhere)
{
    QStringList modulo;
    // The sink can be called from the reader thread while the test runs on the main one, so the
    // list is guarded.
    std::mutex moduloMutex;
    platform::setLogSink([&](const QString &l) {
        std::lock_guard lock(moduloMutex);
        modulo << l;
    });
    auto t = std::make_shared<ThreadQueFalhaSemCodigo>(std::make_unique<Vista>(janela), &janela.status);
    vivas.push_back(t);
    t->Start();
    ASSERT_TRUE(ate([&] { return janela.threadsTerminadas.size() == 1; }));
    // The sink refers to this test's local variables and must be detached before they go out of
    // scope. The list is read only after this point.
    platform::setLogSink({});
    const QString erro = QStringLiteral("ORA-00942: table or view does not exist");
    db::TQuery q;
    q.setSQL(QStringLiteral("select id_pre_etiqueta, string_plc from kaldo_pcp.producao_automatica where mensagem_erro = :m"));
    q.paramByName(QStringLiteral("m")).setAsString(erro);
    q.open();
    ASSERT_EQ(q.recordCount(), 1) << "the row carries the failure's message";
    // "0000001A31" does not convert, and the row must still be written, with a null pre-label and
    // the full string beside it.
    EXPECT_TRUE(q.fieldByName(QStringLiteral("id_pre_etiqueta")).isNull()) << "a pre-label that is no number";
    EXPECT_EQ(q.fieldByName(QStringLiteral("string_plc")).asString(), QStringLiteral("0000123450000001A312 03 12345g"));
    ASSERT_TRUE(ate([&] { return janela.log().join('\n').contains(erro); })) << janela.log().join('\n').toStdString();
    EXPECT_TRUE(modulo.join('\n').contains(erro)) << modulo.join('\n').toStdString();
    EXPECT_TRUE(t->FatalMessage().isEmpty()) << "the loop's handler dealt with it";
}

TEST_P(ReaderThread, TwoThreadsOverlapAtARestartAndTheOlderEndsAlone)
{
    auto antiga = inicia();
    // The older thread must have logged its reset before the newer one starts. Otherwise a late
    // line of the older could be taken for the newer one's after the log is cleared.
    ASSERT_TRUE(ate([&] { return janela.log().contains(QStringLiteral("ZeraVariaveisThread")); }));
    auto nova = inicia();
    // The newer thread's start clears the log, then it waits too.
    ASSERT_TRUE(ate([&] {
        // The event list keeps both clearings although the log itself was emptied, so two of them
        // plus a reset line mean that the second thread has started its cycle.
        return janela.eventos().count(QStringLiteral("limpa")) == 2 && janela.log().contains(QStringLiteral("ZeraVariaveisThread"));
    }));
    antiga->Terminate();
    ASSERT_TRUE(ate([&] { return janela.threadsTerminadas.size() == 1; }));
    EXPECT_EQ(janela.threadsTerminadas.front(), antiga);
    EXPECT_FALSE(nova->Terminated());
    EXPECT_FALSE(nova->Finished());
    // Ending one thread drops only its own references; the other's queries must stay in place.
    EXPECT_NE(nova->Q_Aux, nullptr);

    // The newer thread still answers the shared mailboxes.
    const uint64_t antes = nova->ciclos();
    janela.caixas.ssClientAutomatizacaoRead("NO LEIDO");
    ASSERT_TRUE(ate([&] { return nova->ciclos() > antes; }));
    nova->Terminate();
    ASSERT_TRUE(ate([&] { return janela.threadsTerminadas.size() == 2; }));
    // Ended threads are listed in the order they ended, so the newer one comes last.
    EXPECT_EQ(janela.threadsTerminadas.back(), nova);
}

// Makes each TEST_P above run once per database backend; without it they would have no parameter
// to run with.
KALDO_ON_BOTH_BACKENDS(ReaderThread);

}  // namespace
}  // namespace kaldo::production
