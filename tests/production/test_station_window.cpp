// The station window on the demo plant, both backends, with the real event
// loop (offscreen) and the real reader thread.
#include "support/db_fixture.h"

#include "db/formats.h"
#include "db/query.h"
#include "dialogs/f_preview.h"
#include "production/ciclo_interno.h"
#include "production/error_codes.h"
#include "production/f_producao_automatizada.h"
#include "production/grade_estacao.h"
#include "production/thread_leitura.h"
#include "session/db_utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace kaldo::production {
namespace {

using test::DemoPlantTest;

const QString kEstacao = QStringLiteral("ESTACAO-DEMO");

// Runs the event loop until cond holds; fails the test when it never does
// (the bound only keeps a broken build from hanging).
bool esperar(const std::function<bool()> &cond)
{
    QDeadlineTimer limite(30000);
    while (!cond()) {
        if (limite.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QColor corPainel(const TF_ProducaoAutomatizada &w)
{
    return w.pnInicio->palette().color(QPalette::Window);
}

class StationWindowTest : public DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        qputenv("ClientName", kEstacao.toUtf8());
        janela = std::make_unique<TF_ProducaoAutomatizada>();
        F_ProducaoAutomatizada = janela.get();
        janela->show();
        ASSERT_TRUE(janela->isVisible());
    }

    void TearDown() override
    {
        // The window waits for its threads; it goes before the database.
        if (janela && janela->executando())
            janela->IniciarPararProcesso(TAcaoProcesso::Parar);
        janela.reset();
        ThreadLeitura.reset();
        TF_ProducaoAutomatizada::setRelogioMonitoragem({});
        qunsetenv("ClientName");
        DemoPlantTest::TearDown();
    }

    // A number from the database, for expectations computed from the data.
    double numero(const QString &sql, const db::NamedValues &valores = {})
    {
        db::TQuery q;
        q.setSQL(sql);
        for (const auto &[nome, valor] : valores)
            q.paramByName(nome).setValue(valor);
        q.open();
        return q.fields(0).asFloat();
    }

    int indiceLinha(double id)
    {
        for (int i = 0; i < janela->DBLookupComboBox1->count(); ++i)
            if (janela->DBLookupComboBox1->itemData(i).toDouble() == id)
                return i;
        return -1;
    }

    void escolherLinha(double id)
    {
        const int i = indiceLinha(id);
        ASSERT_GE(i, 0) << "line " << id << " is not offered";
        janela->DBLookupComboBox1->setCurrentIndex(i);
        emit janela->DBLookupComboBox1->activated(i);
        ASSERT_EQ(janela->Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat(), id);
    }

    QStringList linhasLog() const
    {
        return janela->linhasMonitoragem();
    }

    std::unique_ptr<TF_ProducaoAutomatizada> janela;
};

// F9 (or the tool strip's button) opens the statistics of the line and day
// selected; again, it brings the same window to the front.
TEST_P(StationWindowTest, F9OpensTheStatisticsOfTheSelectedLineAndDay)
{
    escolherLinha(4);
    janela->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    QTest::keyClick(janela.get(), Qt::Key_F9);
    QDialog *estatisticas = janela->janelaEstatisticas();
    ASSERT_NE(estatisticas, nullptr);
    EXPECT_TRUE(estatisticas->isVisible());
    EXPECT_TRUE(estatisticas->windowTitle().endsWith(janela->DBLookupComboBox1->currentText()))
        << estatisticas->windowTitle().toStdString();
    auto *dia = estatisticas->findChild<QDateEdit *>(QStringLiteral("edtDia"));
    ASSERT_NE(dia, nullptr);
    EXPECT_EQ(dia->date(), janela->cxDateEdit1->date());
    janela->btnEstatisticas->click();
    EXPECT_EQ(janela->janelaEstatisticas(), estatisticas);
    estatisticas->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(janela->janelaEstatisticas(), nullptr);
}

TEST_P(StationWindowTest, ShowFillsTheHeaderFromTheDatabase)
{
    const double linhasDoUsuario = numero(QStringLiteral(
        "SELECT COUNT(*) FROM KALDO_PCP.LINHA_PRODUCAO L, KALDO_PCP.USUARIO_LINHA_PRODUCAO U "
        "WHERE U.ID_LINHA_PRODUCAO = L.ID_LINHA_PRODUCAO AND U.USUARIO = TRIM(USER) AND L.ATIVA = 1 "
        "AND L.UTILIZA_ESTEIRA_AUTOMATIZADA = 1"));
    ASSERT_GT(linhasDoUsuario, 0);
    EXPECT_EQ(janela->DBLookupComboBox1->count(), int(linhasDoUsuario) + 1);
    const int todas = indiceLinha(0);
    ASSERT_GE(todas, 0);
    EXPECT_EQ(janela->DBLookupComboBox1->itemText(todas), QStringLiteral("TODAS"));

    EXPECT_EQ(janela->edtestacao->text(), kEstacao);
    EXPECT_FALSE(janela->edtestacao->isEnabled());
    EXPECT_EQ(janela->cxDateEdit1->date(), db::fromTDateTime(session::DataServidor()).date());
    EXPECT_EQ(janela->edtprogresso->text(), QStringLiteral("Aguardando iniciar o processo..."));
    EXPECT_TRUE(janela->cbMonitorar->isChecked());
    EXPECT_FALSE(janela->TimerThread->isActive());
    EXPECT_EQ(janela->TimerThread->interval(), kIntervaloTimerThread);
    EXPECT_EQ(janela->codControleConexao, 10);
    EXPECT_TRUE(janela->isMaximized());

    // The first line decides the caption.
    const QString fornecedor = janela->Q_Empresa.fieldByName(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString();
    EXPECT_EQ(janela->windowTitle(), fornecedor == QLatin1String("Asuan")
                                         ? QStringLiteral("Produção Automática - Asuan")
                                         : QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));

    // The workstation's parameter set and the company's parameters.
    ASSERT_FALSE(janela->Q_ParametrosProducao.isEmpty());
    EXPECT_EQ(janela->Q_ParametrosProducao.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA")).asFloat(),
              numero(QStringLiteral("SELECT ID_PARAMETRO_BALANCA FROM KALDO_PCP.PARAMETRO_BALANCA WHERE ESTACAO = :E"),
                     {{QStringLiteral("E"), kEstacao}}));
    ASSERT_FALSE(janela->Q_Parametros.isEmpty());
    EXPECT_EQ(janela->Q_Parametros.fieldByName(QStringLiteral("HORA_INICIO_DIA")).asString().size(), 5);
    EXPECT_TRUE(janela->Q_Parametros.hasField(QStringLiteral("HABILITADO_UE")));
}

// The start panel by station state: not ready, ready, running.
struct CasoEstado {
    const char *nome;
    bool estacaoVazia;
    bool executando;
    QColor cor;
    bool habilitado;
    const char *legenda;
    bool timer;
    bool camposHabilitados;
    bool permiteFechar;
};

TEST_P(StationWindowTest, StartPanelFollowsTheStationState)
{
    escolherLinha(2);
    const CasoEstado casos[] = {
        {"not ready", true, false, kCorPainelIndisponivel, false, "Iniciar", false, true, true},
        {"ready", false, false, kCorPainelPronto, true, "Iniciar", false, true, true},
        {"running", false, true, kCorPainelExecutando, true, "Parar", true, false, false},
    };
    const QString estacao = janela->edtestacao->text();
    for (const CasoEstado &c : casos) {
        SCOPED_TRACE(c.nome);
        janela->edtestacao->setText(c.estacaoVazia ? QString() : estacao);
        janela->AtualizaBotaoInicio();
        if (c.executando)
            janela->FormKeyDown(Qt::Key_F10);
        EXPECT_EQ(corPainel(*janela), c.cor);
        EXPECT_EQ(janela->pnInicio->isEnabled(), c.habilitado);
        EXPECT_EQ(janela->btnInicio->text(), QLatin1String(c.legenda));
        EXPECT_EQ(janela->TimerThread->isActive(), c.timer);
        EXPECT_EQ(janela->DBLookupComboBox1->isEnabled(), c.camposHabilitados);
        EXPECT_EQ(janela->cxDateEdit1->isEnabled(), c.camposHabilitados);
        EXPECT_EQ(janela->permiteFechar(), c.permiteFechar);
        EXPECT_EQ(bool(ThreadLeitura), c.executando);
        if (c.estacaoVazia) {
            // F10 on a grey panel does nothing.
            janela->FormKeyDown(Qt::Key_F10);
            EXPECT_FALSE(janela->executando());
            EXPECT_FALSE(ThreadLeitura);
        }
    }
    // F10 while running stops: back to ready.
    janela->FormKeyDown(Qt::Key_F10);
    EXPECT_EQ(janela->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(corPainel(*janela), kCorPainelPronto);
    EXPECT_TRUE(esperar([&] { return janela->threadsVivas() == 0; }));
}

TEST_P(StationWindowTest, StartRunsAThreadAndStopEndsIt)
{
    escolherLinha(2);   // Aplipack
    EXPECT_EQ(janela->estado(), TEstadoEstacao::Pronta);
    janela->btnInicioClick();
    ASSERT_TRUE(ThreadLeitura);
    EXPECT_EQ(janela->estado(), TEstadoEstacao::Executando);
    const std::shared_ptr<TThreadLeitura> thread = ThreadLeitura;
    EXPECT_EQ(thread->vEsteira, QStringLiteral("Aplipack"));
    EXPECT_EQ(thread->idioma, 0.0);
    EXPECT_FALSE(thread->utiliza_rendimento.isNull());
    // The thread's queued status reaches the window.
    EXPECT_TRUE(esperar([&] { return janela->edtprogresso->text() == kStatusAguardandoAplipack; }));
    EXPECT_EQ(janela->edtprogresso->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_TRUE(linhasLog().filter(QStringLiteral("Inicio Processo - Execute ")).size() == 1);

    janela->btnInicioClick();
    EXPECT_TRUE(thread->Terminated());
    // Stopping until the thread has closed its devices and ended.
    EXPECT_EQ(janela->estado(), TEstadoEstacao::Parando);
    EXPECT_EQ(janela->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(janela->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_EQ(janela->edtprogresso->palette().color(QPalette::Text), QColor(Qt::red));
    ASSERT_FALSE(linhasLog().isEmpty());
    EXPECT_TRUE(linhasLog().last().endsWith(QStringLiteral(": Finalizando Processo")));
    EXPECT_TRUE(esperar([&] { return thread->Finished() && !ThreadLeitura; }));
    EXPECT_EQ(janela->estado(), TEstadoEstacao::Pronta);
    EXPECT_FALSE(janela->vReiniciaThread);
}

// A start whose devices cannot be set up (the controller's port is taken)
// leaves the station as it was, with the reason.
TEST_P(StationWindowTest, AStartThatCannotSetUpItsDevicesGoesBackToReady)
{
    QTcpServer ocupada;
    ASSERT_TRUE(ocupada.listen(QHostAddress::Any));
    db->execute(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = %1 WHERE ID_LINHA_PRODUCAO = 3")
                    .arg(ocupada.serverPort()));
    escolherLinha(3);   // Torfresma: the station listens on the line's port
    QStringList estados;
    QObject contexto;
    QObject::connect(janela.get(), &TF_ProducaoAutomatizada::estadoAlterado, &contexto,
                     [&] { estados << NomeEstado(janela->estado()); });
    janela->btnInicioClick();
    EXPECT_FALSE(ThreadLeitura);
    EXPECT_EQ(janela->estado(), TEstadoEstacao::Pronta);
    EXPECT_EQ(estados, QStringList({QStringLiteral("iniciando"), QStringLiteral("pronta")}));
    EXPECT_FALSE(janela->motivoNaoIniciou().isEmpty());
    EXPECT_EQ(janela->btnInicio->text(), QStringLiteral("Iniciar"));
}

TEST_P(StationWindowTest, TimerRestartLeavesTheNewerThread)
{
    // Any free port for the Torfresma server: a port another run holds
    // would stop the station at its start.
    db->execute(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = 0 WHERE ID_LINHA_PRODUCAO = 3"));
    escolherLinha(3);
    janela->TimerThread->setInterval(20);   // the restart period, shortened
    QStringList estados;
    QObject contexto;   // the connection ends with the test's body
    QObject::connect(janela.get(), &TF_ProducaoAutomatizada::estadoAlterado, &contexto,
                     [&] { estados << NomeEstado(janela->estado()); });
    janela->btnInicioClick();
    ASSERT_TRUE(ThreadLeitura);
    const std::shared_ptr<TThreadLeitura> primeira = ThreadLeitura;
    EXPECT_TRUE(janela->TimerThread->isActive());
    // The timer hands the line over to a new thread once the running one
    // has ended.
    ASSERT_TRUE(esperar([&] { return ThreadLeitura && ThreadLeitura != primeira; }));
    const std::shared_ptr<TThreadLeitura> segunda = ThreadLeitura;
    janela->TimerThread->stop();
    EXPECT_TRUE(primeira->Terminated());
    EXPECT_FALSE(segunda->Terminated());
    EXPECT_TRUE(janela->executando());
    // The older one finishes; the window stays with the newer one.
    ASSERT_TRUE(esperar([&] { return primeira->Finished(); }));
    QApplication::processEvents();
    EXPECT_EQ(ThreadLeitura, segunda);
    EXPECT_TRUE(janela->executando());
    EXPECT_NE(janela->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_EQ(janela->btnInicio->text(), QStringLiteral("Parar"));
    // The hand-over is a state of its own, never a stop.
    ASSERT_GE(estados.size(), 3) << estados.join(QLatin1Char(' ')).toStdString();
    ASSERT_GE(estados.size(), 4) << estados.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(estados.mid(0, 4), QStringList({QStringLiteral("iniciando"), QStringLiteral("executando"),
                                              QStringLiteral("reiniciando"), QStringLiteral("executando")}))
        << estados.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(estados.contains(QStringLiteral("pronta"))) << estados.join(QLatin1Char(' ')).toStdString();
}

// The restart timer hands the line over to a new thread while the
// controller keeps sending boxes: each box is registered once, none is
// lost or registered twice, and the station keeps running.
TEST_P(StationWindowTest, RestartsWhileBoxesArriveRegisterEachBoxOnce)
{
    QTcpServer livre;
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
    const quint16 porta = livre.serverPort();
    livre.close();
    for (const QString &sql : {
             QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = %1, IMPRIME_ETIQUETA_ERRO = 0 "
                            "WHERE ID_LINHA_PRODUCAO = 3").arg(porta),
             QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_SEPARACAO_LOTE = 0"),
             QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = '/dev/null'")}) {
        db::TQuery q;
        q.setSQL(sql);
        q.execSQL();
    }
    janela->Q_ParametrosProducao.close();   // the workstation's printer, as changed
    janela->Q_ParametrosProducao.open();
    escolherLinha(3);
    janela->TimerThread->setInterval(100);   // the restart period, shortened
    janela->btnInicioClick();
    ASSERT_TRUE(ThreadLeitura);
    std::set<TThreadLeitura *> threads;

    // The controller: a box, then its answer; a connection the station
    // closed is opened again and an unanswered box sent again (the station
    // ignores a repeat of the box it took last).
    QTcpSocket controlador;
    // Between a thread's end and its successor's set-up nobody listens
    // on the port: the controller calls again until the station answers,
    // as a line's controller does.
    auto conecta = [&] {
        if (controlador.state() == QAbstractSocket::ConnectedState)
            return true;
        controlador.abort();
        return esperar([&] {
            threads.insert(ThreadLeitura.get());
            if (controlador.state() == QAbstractSocket::UnconnectedState)
                controlador.connectToHost(QHostAddress::LocalHost, porta);
            return controlador.state() == QAbstractSocket::ConnectedState;
        });
    };
    // At least 8 boxes, and on until the line has been handed over twice
    // (a loaded machine is slower than the restart period); the line has
    // 20 pre-labels.
    int enviadas = 0;
    for (int i = 0; i < 20 && (i < 8 || threads.size() < 3); ++i, enviadas = i) {
        const QByteArray caixa = QStringLiteral("000002001%1R1012%24500g").arg(2001 + i, 10, 10, QLatin1Char('0')).toLatin1();
        QByteArray resposta;
        for (int tentativa = 0; tentativa < 5 && resposta.isEmpty(); ++tentativa) {
            ASSERT_TRUE(conecta());
            controlador.write(caixa);
            // Sent again only on a new connection: a box sent again on the
            // same one (a slow answer, a loaded machine) is answered twice,
            // as the controller expects of a repeat.
            QDeadlineTimer limite(30000);
            while (resposta.isEmpty() && !limite.hasExpired() && controlador.state() == QAbstractSocket::ConnectedState) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                threads.insert(ThreadLeitura.get());
                resposta += controlador.readAll();
            }
        }
        EXPECT_EQ(QString::fromLatin1(resposta), QStringLiteral("200: Transação OK")) << caixa.constData();
        // The line's pace: the next box a moment later.
        QDeadlineTimer pausa(60);
        while (!pausa.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            threads.insert(ThreadLeitura.get());
        }
    }
    EXPECT_GE(threads.size(), 3u) << "the line was handed over while it ran";
    EXPECT_TRUE(janela->executando());
    janela->TimerThread->stop();

    db::TQuery q;
    q.setSQL(QStringLiteral("SELECT ID_PRE_ETIQUETA, COUNT(*) N, SUM(DECODE(MENSAGEM_ERRO, 'Gerado Lote Entrada', 1, 0)) R "
                            "FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE ID_PRODUCAO_AUTOMATICA > 10000 "
                            "GROUP BY ID_PRE_ETIQUETA ORDER BY ID_PRE_ETIQUETA"));
    q.open();
    int caixas = 0;
    for (q.first(); !q.eof(); q.next(), ++caixas) {
        EXPECT_EQ(q.fieldByName(QStringLiteral("ID_PRE_ETIQUETA")).asInteger(), 2001 + caixas);
        EXPECT_EQ(q.fieldByName(QStringLiteral("N")).asInteger(), 1) << "pre-label " << 2001 + caixas;
        EXPECT_EQ(q.fieldByName(QStringLiteral("R")).asInteger(), 1) << "pre-label " << 2001 + caixas;
    }
    EXPECT_EQ(caixas, enviadas);
    EXPECT_EQ(numero(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.LOTE_ENTRADA WHERE ID_LOTE_ENTRADA > 10000")), enviadas);
}

TEST_P(StationWindowTest, TodasShowsEveryLineAndALineOnlyItsOwn)
{
    const db::Variant hoje = db::Variant::fromDate(std::floor(session::DataServidor()));
    for (int i = 0; i < janela->DBLookupComboBox1->count(); ++i) {
        const double id = janela->DBLookupComboBox1->itemData(i).toDouble();
        SCOPED_TRACE(id);
        escolherLinha(id);
        janela->btnatualizarClick();
        const double esperado = numero(
            QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA PA WHERE TRUNC(PA.DATA_CRIACAO) = :D "
                           "AND (:L = 0 OR PA.ID_LINHA_PRODUCAO = :L)"),
            {{QStringLiteral("D"), hoje}, {QStringLiteral("L"), db::Variant(id)}});
        EXPECT_EQ(janela->cxGrid1->model()->rowCount(), int(esperado));
        std::set<double> linhas;
        for (int r = 0; r < janela->MainTable.recordCount(); ++r)
            linhas.insert(janela->MainTable.value(r, QStringLiteral("ID_LINHA_PRODUCAO")).toDouble());
        if (id == 0) {
            EXPECT_GT(linhas.size(), 1u);   // the demo's day spans several lines
        } else {
            EXPECT_TRUE(linhas.empty() || (linhas.size() == 1 && *linhas.begin() == id));
        }
    }
    // Changing the date alone does not reload the grid.
    const int antes = janela->cxGrid1->model()->rowCount();
    janela->cxDateEdit1->setDate(janela->cxDateEdit1->date().addDays(-30));
    EXPECT_EQ(janela->cxGrid1->model()->rowCount(), antes);
    janela->btnatualizarClick();
    EXPECT_EQ(janela->cxGrid1->model()->rowCount(), 0);
}

TEST_P(StationWindowTest, RowsAreColouredByTheirCode)
{
    struct Caso {
        const char *mensagem;
        std::optional<QColor> cor;
    };
    const Caso casos[] = {
        {"Gerado Lote Entrada", std::nullopt},
        {"ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)", kCorCaixaUtilizada},
        {"ERROR_0001: Não leitura de pré-etiqueta na balança", kCorErroGeral},
        {"ERROR_9999: Erro geral", kCorErroGeral},
        {"ERROR_0000: sem código", std::nullopt},
        {"Falha ERROR_0002", std::nullopt},             // "ERROR" not at the start: positions 7-10 are "ERRO"
        {"Linha 0003 ERROR", kCorErroGeral},            // positions 7-10 are "0003"
        {"Linha 0005 ERROR", kCorCaixaUtilizada},
        {"  ERROR_0004: com brancos", kCorErroGeral},   // trimmed first
    };
    std::vector<std::pair<double, std::optional<QColor>>> esperados;
    for (const Caso &c : casos) {
        const double id = numero(QStringLiteral("SELECT KALDO_PCP.SQ_PRODUCAO_AUTOMATICA.NEXTVAL FROM DUAL"));
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                   "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (:ID, 4, SYSDATE, :M, 1)"),
                    {{QStringLiteral("ID"), db::Variant(id)}, {QStringLiteral("M"), QString::fromUtf8(c.mensagem)}});
        esperados.emplace_back(id, c.cor);
    }
    escolherLinha(0);
    janela->btnatualizarClick();
    QAbstractItemModel *modelo = janela->cxGrid1->model();
    ASSERT_EQ(modelo->columnCount(), 11);
    for (const auto &[id, cor] : esperados) {
        int linha = -1;
        for (int r = 0; r < modelo->rowCount(); ++r)
            if (janela->MainTable.value(r, QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble() == id)
                linha = r;
        ASSERT_GE(linha, 0);
        SCOPED_TRACE(modelo->index(linha, 10).data().toString().toStdString());
        for (int col = 0; col < modelo->columnCount(); ++col)
            EXPECT_EQ(modelo->index(linha, col).data(Qt::BackgroundRole).value<QColor>(), cor.value_or(QColor(Qt::white)));
    }
}

// The rows in view take their contents' height (a long message wraps);
// the rows of the day out of view are not measured at each refresh.
TEST_P(StationWindowTest, RowsInViewFitTheirMessageAndTheRestAreNotMeasured)
{
    const auto insere = [&](const QString &mensagem) {
        const double id = numero(QStringLiteral("SELECT KALDO_PCP.SQ_PRODUCAO_AUTOMATICA.NEXTVAL FROM DUAL"));
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                   "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (:ID, 4, SYSDATE, :M, 1)"),
                    {{QStringLiteral("ID"), db::Variant(id)}, {QStringLiteral("M"), mensagem}});
    };
    const QString longa = QStringLiteral("ERROR_9999: ") + QStringLiteral("uma mensagem longa que não cabe numa linha ").repeated(20);
    // Newest first: the last one inserted is row 0, the 51st is row 150.
    for (int i = 0; i < 200; ++i)
        insere(i == 50 ? longa : QStringLiteral("ERROR_0002: curta %1").arg(i));
    insere(longa);
    escolherLinha(0);
    janela->btnatualizarClick();
    QTableView *grade = janela->cxGrid1;
    // The height a row's contents ask for, at the columns' present widths.
    const auto conteudo = [grade](int linha) { return static_cast<QAbstractItemView *>(grade)->sizeHintForRow(linha); };
    ASSERT_GT(grade->viewport()->height(), 0);
    const int ultimaVisivel = grade->rowAt(grade->viewport()->height() - 1);
    ASSERT_GT(ultimaVisivel, 1) << "the grid shows a few rows";
    ASSERT_LT(ultimaVisivel, 150);
    // Once the grid has laid out at its width, the rows in view fit.
    EXPECT_TRUE(esperar([&] { return grade->rowHeight(0) == conteudo(0); }))
        << grade->rowHeight(0) << " for " << conteudo(0);
    EXPECT_GT(grade->rowHeight(0), grade->rowHeight(1)) << "the long message did not wrap";
    EXPECT_GT(conteudo(150), grade->verticalHeader()->defaultSectionSize());
    EXPECT_EQ(grade->rowHeight(150), grade->verticalHeader()->defaultSectionSize()) << "a row out of view was measured";
}

// The grid's delegate measures and paints a cell once per text; what it
// gives must be what the style gives: every row in view as tall as the
// style asks for its texts (a long message shows whole) and the same
// pixels, with a row selected and the focused cell, and again after the
// columns change width.
TEST_P(StationWindowTest, TheGridSizesAndPaintsItsRowsAsTheStyleDoes)
{
    const QString longa =
        QStringLiteral("ERROR_9999: ") + QStringLiteral("a balança não respondeu e a caixa foi desviada ").repeated(8);
    const QStringList mensagens{
        QStringLiteral("Gerado Lote Entrada"),
        QStringLiteral("ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"),
        longa,
        QStringLiteral("ERROR_0002: Não leitura de peso na balança"),
        QStringLiteral("ERROR_0001: primeira linha\nsegunda linha"),
        QStringLiteral(" "),
    };
    for (const QString &m : mensagens) {
        const double id = numero(QStringLiteral("SELECT KALDO_PCP.SQ_PRODUCAO_AUTOMATICA.NEXTVAL FROM DUAL"));
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                   "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (:ID, 4, SYSDATE, :M, 1)"),
                    {{QStringLiteral("ID"), db::Variant(id)}, {QStringLiteral("M"), m}});
    }
    escolherLinha(0);
    janela->btnatualizarClick();
    QTableView *grade = janela->cxGrid1;
    QStyledItemDelegate doEstilo;
    QAbstractItemDelegate *daGrade = grade->itemDelegate();
    // What the style itself gives: the view's measure and picture with a
    // plain delegate.
    const auto comOEstilo = [&](const auto &medida) {
        grade->setItemDelegate(&doEstilo);
        const auto resultado = medida();
        grade->setItemDelegate(daGrade);
        return resultado;
    };
    // A row sized to its contents: the style's height for its texts, at
    // least the header's least height (QTableView::resizeRowToContents).
    const auto alturaDoEstilo = [&](int linha) {
        const int conteudo = comOEstilo([&] { return static_cast<QAbstractItemView *>(grade)->sizeHintForRow(linha); });
        return std::max(conteudo, grade->verticalHeader()->sectionSizeHint(linha));
    };
    const auto linhasVisiveis = [&] {
        const int ultima = grade->rowAt(grade->viewport()->height() - 1);
        return ultima < 0 ? grade->model()->rowCount() - 1 : ultima;
    };
    const auto linhaDaMensagem = [&](const QString &m) {
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            if (grade->model()->index(r, TMainTableModel::kColunaMensagem).data().toString() == m)
                return r;
        return -1;
    };
    const auto confere = [&](const char *quando) {
        SCOPED_TRACE(quando);
        const auto ajustadas = [&] {
            for (int r = grade->rowAt(0); r <= linhasVisiveis(); ++r)
                if (grade->rowHeight(r) != alturaDoEstilo(r))
                    return false;
            return true;
        };
        // Once the grid has laid out at its size.
        esperar(ajustadas);
        for (int r = grade->rowAt(0); r <= linhasVisiveis(); ++r)
            EXPECT_EQ(grade->rowHeight(r), alturaDoEstilo(r)) << "row " << r << ": "
                                                               << grade->model()->index(r, 10).data().toString().toStdString();
        const int rLonga = linhaDaMensagem(longa);
        ASSERT_GE(rLonga, 0);
        ASSERT_LE(rLonga, linhasVisiveis());
        EXPECT_GT(grade->rowHeight(rLonga), 2 * grade->rowHeight(linhaDaMensagem(mensagens[0]))) << "the long message does not wrap";
        const QImage nossa = grade->viewport()->grab().toImage();
        const QImage doEstiloImg = comOEstilo([&] { return grade->viewport()->grab().toImage(); });
        EXPECT_TRUE(nossa == doEstiloImg) << "the grid's cells are not painted as the style paints them";
    };
    confere("after a refresh");
    grade->selectRow(1);
    grade->setCurrentIndex(grade->model()->index(2, 3));
    grade->setFocus();
    confere("with a row selected and a cell focused");
    janela->resize(janela->width() * 3 / 4, janela->height());
    confere("after the columns changed width");
}

// The reader thread asks for a refresh after every box: a burst of
// requests is a refresh or two, the grid ends showing the last box, and
// the operator's button refreshes at once also while one is held.
TEST_P(StationWindowTest, BoxRefreshesAreHeldToAFewAndTheLastIsShown)
{
    int n = 0;
    const auto insere = [&] {
        const double id = numero(QStringLiteral("SELECT KALDO_PCP.SQ_PRODUCAO_AUTOMATICA.NEXTVAL FROM DUAL"));
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                   "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (:ID, 4, SYSDATE, :M, 1)"),
                    {{QStringLiteral("ID"), db::Variant(id)}, {QStringLiteral("M"), QStringLiteral("ERROR_0002: caixa %1").arg(++n)}});
    };
    const auto primeira = [&] { return janela->MainTable.value(0, QStringLiteral("MENSAGEM")).toString(); };
    escolherLinha(0);
    janela->btnatualizarClick();
    int recargas = 0;
    QObject::connect(janela->cxGrid1->model(), &QAbstractItemModel::modelReset, [&] { ++recargas; });
    std::unique_ptr<TJanelaLeitura> vistaDaThread = JanelaLeitura(*janela);

    for (int i = 0; i < 40; ++i) {
        insere();
        vistaDaThread->btnatualizarClick();
    }
    ASSERT_TRUE(janela->atualizacaoGradePendente()) << "a refresh right after another was not held";
    ASSERT_TRUE(esperar([&] { return primeira() == QStringLiteral("ERROR_0002: caixa 40"); })) << primeira().toStdString();
    EXPECT_LT(recargas, 10) << "each request refreshed the grid";
    EXPECT_FALSE(janela->atualizacaoGradePendente());

    // The operator's refresh does not wait for a held one.
    vistaDaThread->btnatualizarClick();
    insere();
    vistaDaThread->btnatualizarClick();
    ASSERT_TRUE(janela->atualizacaoGradePendente());
    insere();
    janela->btnatualizar->click();
    EXPECT_EQ(primeira(), QStringLiteral("ERROR_0002: caixa %1").arg(n));
}

// After a box the grid reads only what was added: new rows go on top, a
// row that committed after a newer one takes its place by key, none shows
// twice, rows of another day stay out, and the grid keeps its newest
// GRID_MAX_ROWS; the operator's refresh reads the day again.
TEST_P(StationWindowTest, TheGridTakesWhatWasAddedAndKeepsItsNewestRows)
{
    const auto insere = [&](double id, const QString &quando) {
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                   "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (:ID, 4, %1, :M, 1)").arg(quando),
                    {{QStringLiteral("ID"), db::Variant(id)}, {QStringLiteral("M"), QStringLiteral("ERROR_0002: caixa %1").arg(id)}});
    };
    const auto chaves = [&] {
        QStringList c;
        for (int r = 0; r < janela->MainTable.recordCount(); ++r)
            c << QString::number(janela->MainTable.value(r, QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble(), 'f', 0);
        return c;
    };
    escolherLinha(0);
    janela->btnatualizarClick();
    const QStringList antes = chaves();
    const int lidas = int(numero(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE TRUNC(DATA_CRIACAO) = TRUNC(SYSDATE) "
                                                "AND (ID_PRE_ETIQUETA IS NULL OR ORIGEM_AUTOMATICA = 1)")));
    const int registradas = int(numero(QStringLiteral("SELECT COUNT(*) FROM KALDO_PCP.PRODUCAO_AUTOMATICA WHERE TRUNC(DATA_CRIACAO) = TRUNC(SYSDATE) "
                                                      "AND MENSAGEM_ERRO = 'Gerado Lote Entrada'")));
    const auto contagem = [](int l, int r) {
        return QStringLiteral("Grade do dia: %1 leituras, %2 registradas, %3 com erro").arg(l).arg(r).arg(l - r);
    };
    EXPECT_EQ(janela->lblContagem->text(), contagem(lidas, registradas));
    int recargas = 0;
    QObject::connect(janela->cxGrid1->model(), &QAbstractItemModel::modelReset, [&] { ++recargas; });

    insere(900001, QStringLiteral("SYSDATE"));
    insere(900002, QStringLiteral("SYSDATE"));
    janela->atualizaGradeComNovas();
    EXPECT_EQ(chaves(), QStringList({QStringLiteral("900002"), QStringLiteral("900001")}) + antes);
    // A key handed out earlier whose row commits now; a row of yesterday.
    insere(899999, QStringLiteral("SYSDATE"));
    insere(900003, QStringLiteral("SYSDATE - 1"));
    janela->atualizaGradeComNovas();
    janela->atualizaGradeComNovas();
    EXPECT_EQ(chaves(), QStringList({QStringLiteral("900002"), QStringLiteral("900001"), QStringLiteral("899999")}) + antes);
    EXPECT_EQ(recargas, 0) << "the grid read the whole day again";
    EXPECT_EQ(janela->lblContagem->text(), contagem(lidas + 3, registradas));

    // The newest rows only, also after a full refresh.
    qputenv("KALDO_GRID_MAX_ROWS", "2");
    TF_ProducaoAutomatizada pequena;
    qunsetenv("KALDO_GRID_MAX_ROWS");
    pequena.show();
    ASSERT_TRUE(pequena.selecionarLinha(0));
    pequena.btnatualizarClick();
    EXPECT_EQ(pequena.MainTable.recordCount(), 2);
    // The day's counts are the day's, not the rows held.
    EXPECT_EQ(pequena.lblContagem->text(), contagem(lidas + 3, registradas));
    insere(900004, QStringLiteral("SYSDATE"));
    pequena.atualizaGradeComNovas();
    ASSERT_EQ(pequena.MainTable.recordCount(), 2);
    EXPECT_EQ(pequena.MainTable.value(0, QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble(), 900004);
    EXPECT_EQ(pequena.MainTable.value(1, QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble(), 900002);
    // Every row held was created within the last seconds (the ones a
    // refresh reads again for late commits): the rows the limit dropped are
    // still not new, nor counted again, at this refresh or the next.
    EXPECT_EQ(pequena.lblContagem->text(), contagem(lidas + 4, registradas));
    insere(900005, QStringLiteral("SYSDATE"));
    pequena.atualizaGradeComNovas();
    pequena.atualizaGradeComNovas();
    ASSERT_EQ(pequena.MainTable.recordCount(), 2);
    EXPECT_EQ(pequena.MainTable.value(0, QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble(), 900005);
    EXPECT_EQ(pequena.MainTable.value(1, QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble(), 900004);
    EXPECT_EQ(pequena.lblContagem->text(), contagem(lidas + 5, registradas));
}

// What the grid shows of the rows a refresh merges in (the model keeps
// each row's texts and colour beside the data set's rows): every row once,
// newest first, with its own message and colour, after rows went in on
// top, in the middle (a late commit) and out at the bottom (the newest
// GRID_MAX_ROWS kept).
TEST_P(StationWindowTest, RefreshedRowsShowOnceInOrderWithTheirColours)
{
    const QString mensagens[] = {kMensagemLoteGerado, QStringLiteral("ERROR_0005: Caixa já utilizada"),
                                 QStringLiteral("ERROR_0002: Não leitura de peso na balança")};
    const auto insere = [&](int chave) {
        db->execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                   "DATA_CRIACAO, MENSAGEM_ERRO, ORIGEM_AUTOMATICA) VALUES (:ID, 4, SYSDATE, :M, 1)"),
                    {{QStringLiteral("ID"), db::Variant(double(chave))}, {QStringLiteral("M"), mensagens[chave % 3]}});
    };
    const auto confere = [](TF_ProducaoAutomatizada &w, const std::vector<int> &esperadas) {
        QAbstractItemModel *modelo = w.cxGrid1->model();
        std::vector<int> chaves;
        for (int r = 0; r < modelo->rowCount(); ++r) {
            const int chave = int(w.MainTable.value(r, QStringLiteral("ID_PRODUCAO_AUTOMATICA")).toDouble());
            SCOPED_TRACE(chave);
            if (!chaves.empty()) {
                EXPECT_LT(chave, chaves.back()) << "not newest first, or twice";
            }
            chaves.push_back(chave);
            const db::Variant mensagem = w.MainTable.value(r, QStringLiteral("MENSAGEM"));
            EXPECT_EQ(modelo->index(r, TMainTableModel::kColunaMensagem).data().toString(), mensagem.toString());
            for (int c = 0; c < modelo->columnCount(); c += TMainTableModel::kColunaMensagem)
                EXPECT_EQ(modelo->index(r, c).data(Qt::BackgroundRole).value<QColor>(),
                          CorLinhaMensagem(mensagem).value_or(QColor(Qt::white)));
        }
        for (int chave : esperadas)
            EXPECT_EQ(std::count(chaves.begin(), chaves.end(), chave), 1) << chave;
    };
    escolherLinha(0);
    janela->btnatualizarClick();
    janela->cxGrid1->model()->index(0, 0).data();   // the rows shown so far have their texts
    QApplication::processEvents();
    std::vector<int> novas;
    for (int chave : {900003, 900004, 900005, 900006, 900007})
        insere(chave), novas.push_back(chave);
    janela->atualizaGradeComNovas();
    confere(*janela, novas);
    // A key handed out before the newest ones, committed now; more on top.
    for (int chave : {900002, 900008, 900009})
        insere(chave), novas.push_back(chave);
    janela->atualizaGradeComNovas();
    confere(*janela, novas);

    qputenv("KALDO_GRID_MAX_ROWS", "4");
    TF_ProducaoAutomatizada pequena;
    qunsetenv("KALDO_GRID_MAX_ROWS");
    pequena.show();
    ASSERT_TRUE(pequena.selecionarLinha(0));
    pequena.btnatualizarClick();
    QApplication::processEvents();
    for (int chave : {900001, 900010, 900011})
        insere(chave);
    pequena.atualizaGradeComNovas();
    ASSERT_EQ(pequena.cxGrid1->model()->rowCount(), 4);
    confere(pequena, {900011, 900010, 900009, 900008});
}

TEST_P(StationWindowTest, GridColumnsAndWeights)
{
    escolherLinha(0);
    janela->btnatualizarClick();
    QAbstractItemModel *modelo = janela->cxGrid1->model();
    // The day's rows are kept once, by the grid's data set.
    EXPECT_TRUE(janela->MainTable.active());
    EXPECT_GT(janela->MainTable.recordCount(), 0);
    EXPECT_EQ(janela->MainTable.query().recordCount(), 0) << "the query keeps a second copy of the day's rows";
    const QStringList titulos{"Registro", "Serial", "Produto", "Descrição", "Peso Bruto", "Tara", "Peso Liquido",
                              "Qtd", "OP", "Número", "Mensagem"};
    for (int c = 0; c < titulos.size(); ++c)
        EXPECT_EQ(modelo->headerData(c, Qt::Horizontal).toString(), titulos[c]);
    // A registered box: gross = net + tare, in the grid's weight format.
    int caixa = -1;
    for (int r = 0; r < modelo->rowCount(); ++r)
        if (!janela->MainTable.value(r, QStringLiteral("NUMERO_CAIXA")).isNull())
            caixa = r;
    ASSERT_GE(caixa, 0);
    const double liquido = janela->MainTable.value(caixa, QStringLiteral("PESO_LIQUIDO")).toDouble();
    const double tara = janela->MainTable.value(caixa, QStringLiteral("TARA")).toDouble();
    EXPECT_NEAR(janela->MainTable.value(caixa, QStringLiteral("PESO")).toDouble(), liquido + tara, 1e-9);
    EXPECT_EQ(modelo->index(caixa, 6).data().toString(), dialogs::formatFloat(QStringLiteral(",0.000"), liquido));
    EXPECT_TRUE(modelo->index(caixa, 6).data().toString().contains(QLatin1Char(',')));
}

TEST_P(StationWindowTest, MonitoringLogLinesAndTheirSwitch)
{
    EXPECT_EQ(LinhaMonitoragem(QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9, 7)), QStringLiteral("Finalizando Processo")),
              QStringLiteral("03/03/2024 14:05:09:007: Finalizando Processo"));
    TF_ProducaoAutomatizada::setRelogioMonitoragem([] { return QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9, 7)); });
    janela->LimparMonitoragem();
    EXPECT_TRUE(linhasLog().isEmpty());
    QStringList emitidas;
    QObject::connect(janela.get(), &TF_ProducaoAutomatizada::linhaMonitorada, [&](const QString &l) { emitidas << l; });
    janela->cbMonitorar->setChecked(false);
    janela->Monitoragem(QStringLiteral("invisível"));
    janela->cbMonitorar->setChecked(true);
    janela->Monitoragem(QStringLiteral("Finalizando Processo"));
    // From another thread: handed to the main thread, in order.
    std::thread outra([&] {
        for (int i = 0; i < 3; ++i)
            janela->Monitoragem(QStringLiteral("linha %1").arg(i));
    });
    outra.join();
    ASSERT_TRUE(esperar([&] { return emitidas.size() == 4; }));
    EXPECT_EQ(linhasLog(), emitidas);
    EXPECT_EQ(emitidas[0], QStringLiteral("03/03/2024 14:05:09:007: Finalizando Processo"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(emitidas[i + 1].endsWith(QStringLiteral(": linha %1").arg(i)));
}

// The window keeps the latest lines of its log (the setting's number, or
// every line with 0); every line is still handed on as it comes. The memo,
// hidden, gets them when it shows, and then each line as it comes.
TEST_P(StationWindowTest, MonitoringLogKeepsItsLatestLines)
{
    EXPECT_EQ(janela->mmMonitorar->maximumBlockCount(), kLinhasMonitoragemPadrao);
    struct Caso {
        const char *ajuste;
        int mantidas;         // of 8 lines
        int mantidasDepois;   // of 10, the last 2 with the memo shown
    };
    for (const Caso &caso : {Caso{"3", 3, 3}, Caso{"0", 8, 10}}) {
        SCOPED_TRACE(caso.ajuste);
        qputenv("KALDO_MONITOR_LOG_LINES", caso.ajuste);
        TF_ProducaoAutomatizada outra;
        qunsetenv("KALDO_MONITOR_LOG_LINES");
        outra.show();
        QStringList emitidas;
        QObject::connect(&outra, &TF_ProducaoAutomatizada::linhaMonitorada, [&](const QString &l) { emitidas << l; });
        outra.LimparMonitoragem();
        for (int i = 0; i < 8; ++i)
            outra.Monitoragem(QStringLiteral("linha %1").arg(i));
        ASSERT_EQ(emitidas.size(), 8);
        EXPECT_EQ(outra.linhasMonitoragem(), emitidas.mid(8 - caso.mantidas));
        EXPECT_TRUE(outra.mmMonitorar->toPlainText().isEmpty()) << "the hidden memo laid the lines out";

        outra.mmMonitorar->show();
        EXPECT_EQ(outra.mmMonitorar->toPlainText(), emitidas.mid(8 - caso.mantidas).join(QLatin1Char('\n')));
        for (int i = 8; i < 10; ++i)
            outra.Monitoragem(QStringLiteral("linha %1").arg(i));
        EXPECT_EQ(outra.mmMonitorar->toPlainText(), emitidas.mid(10 - caso.mantidasDepois).join(QLatin1Char('\n')));
        EXPECT_EQ(outra.linhasMonitoragem(), emitidas.mid(10 - caso.mantidasDepois));
        outra.LimparMonitoragem();
        EXPECT_TRUE(outra.linhasMonitoragem().isEmpty());
    }
}

TEST_P(StationWindowTest, DeviceEventsFillTheMailboxesAndWakeAWaitingReader)
{
    struct Caso {
        std::function<void()> evento;
        TMailbox *caixa;
        QString esperado;
    };
    const Caso casos[] = {
        {[&] { janela->DataPacketLeitorPacket(QStringLiteral("  0001 \r\n")); }, &janela->vRetornoComPortLeitor, "0001"},
        {[&] { janela->DataPacketBalancaPacket(QStringLiteral(" 12,5 ")); }, &janela->vRetornoComPortBalanca, "12,5"},
        {[&] { janela->ssClientAutomatizacaoRead(QByteArray(" A\xE7 \r")); }, &janela->vRetornossClientAutomatizacao, QStringLiteral("Aç")},
        {[&] { janela->ssClientBalancaRead(QByteArray(" B ")); }, &janela->vRetornossClientBalanca, " B "},
        {[&] { janela->ssServerAutomatizacaoClientRead(QByteArray("C\r\n")); }, &janela->vRetornossServerAutomatizacao, "C\r\n"},
    };
    for (const Caso &c : casos) {
        const uint64_t visto = janela->caixasPostais.sinal.generation();
        uint64_t acordou = visto;
        std::thread leitor([&] { acordou = janela->caixasPostais.sinal.waitForWrite(visto, std::chrono::minutes(5)); });
        c.evento();
        leitor.join();
        EXPECT_GT(acordou, visto);
        EXPECT_EQ(c.caixa->read(), c.esperado);
    }
}

TEST_P(StationWindowTest, ClosingIsRefusedWhileRunningAndEndsTheThread)
{
    escolherLinha(2);
    janela->btnInicioClick();
    ASSERT_TRUE(ThreadLeitura);
    const std::shared_ptr<TThreadLeitura> thread = ThreadLeitura;
    janela->reject();   // Esc / title bar
    EXPECT_TRUE(janela->isVisible());
    EXPECT_FALSE(janela->close());
    EXPECT_TRUE(janela->isVisible());
    EXPECT_FALSE(thread->Terminated());
    EXPECT_TRUE(janela->executando());
    janela->IniciarPararProcesso(TAcaoProcesso::Parar);
    janela->close();
    EXPECT_FALSE(janela->isVisible());
    EXPECT_FALSE(ThreadLeitura);
    EXPECT_TRUE(thread->Terminated());
    EXPECT_TRUE(esperar([&] { return thread->Finished(); }));
}

// The operator stops the station at any moment, also while a thread is
// ending on its own (the restart timer hands the line over every few
// milliseconds): the stop closes the devices while the ending thread
// drops its references to them. Every stop leaves the station stopped, no
// thread running and the controller's port free. (Run under the thread
// sanitizer, this is where the two threads meet.)
TEST_P(StationWindowTest, StopsAtAnyMomentLeaveNothingRunning)
{
    QTcpServer livre;
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
    const quint16 porta = livre.serverPort();
    livre.close();
    db::TQuery q;
    q.setSQL(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = %1 WHERE ID_LINHA_PRODUCAO = 3").arg(porta));
    q.execSQL();
    escolherLinha(3);   // Torfresma: the station listens for the controller
    std::mt19937 acaso(20261217);
    for (int vez = 0; vez < 40; ++vez) {
        janela->TimerThread->setInterval(1 + int(acaso() % 5));   // hand-overs all the time
        janela->btnInicioClick();
        ASSERT_TRUE(janela->executando());
        QDeadlineTimer momento(int(acaso() % 40));
        while (!momento.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        // Every other stop comes just as the running thread has been told
        // to end (the restart's hand-over): it is ending on its own while
        // the stop closes its devices.
        if (vez % 2 == 0 && ThreadLeitura && !ThreadLeitura->Terminated())
            janela->TimerThreadTimer();
        janela->btnInicioClick();
        ASSERT_FALSE(janela->executando()) << "stop " << vez;
        ASSERT_TRUE(esperar([&] { return janela->threadsVivas() == 0; })) << "stop " << vez;
        // The devices are released on the main thread: the controller's
        // port is free once the queued releases have run (and the next
        // start can listen on it again).
        ASSERT_TRUE(esperar([&] {
            QTcpServer mesmaPorta;
            return mesmaPorta.listen(QHostAddress::Any, porta);
        })) << "stop " << vez;
    }
    EXPECT_EQ(janela->edtprogresso->text(), QStringLiteral("Parado"));
}

TEST_P(StationWindowTest, ErrorCodeReportShowsTheCodeList)
{
    int mostrados = 0;
    janela->aoMostrarRelatorio = [&](dialogs::TF_Preview &preview) {
        ++mostrados;
        preview.close();
    };
    janela->btnTabelaErrosClick();
    janela->btnTabelaErrosClick();
    EXPECT_EQ(mostrados, 2);
    EXPECT_EQ(janela->RelatorioErros.linhas.size(), Q_ListError().size());
    EXPECT_TRUE(janela->RelatorioErros.logoCarregado);
}

KALDO_ON_BOTH_BACKENDS(StationWindowTest);

}  // namespace
}  // namespace kaldo::production
