// The station window's grid while boxes arrive, on a day that already holds
// many rows: the real TF_ProducaoAutomatizada (offscreen) on a SQLite demo
// plant whose day has N rows of the Torfresma line (line 3), another
// connection on a thread of its own registering boxes at a steady rate (a
// pre-label and its automation row a box, as the station's cycle commits
// them), and the grid refreshed every GRID_REFRESH_MS (500 ms) as the
// reader thread's requests are. What it measures is the main thread: how
// long each refresh holds it, and how long each event it runs takes, which
// is what the operator feels and what delays the line's answers.
//
//   kaldo_bench_grid [--day-rows N] [--seconds S] [--rate B] [--size WxH] [--keep]
//
// --day-rows N: the day's rows before the run (default 100,000; the grid
// holds the newest GRID_MAX_ROWS of them); --seconds S: the run (default
// 30); --rate B: boxes a second (default 100); --size WxH: the screen,
// which the window fills as the station opens maximized (default
// 1920x1080, a line's monitor; offscreen unless QT_QPA_PLATFORM says
// otherwise); --keep: keep the plant file.
//
// Prints the operator's full refresh of the day (once, at the start); then
// for the run: the refreshes, the time of the refresh call itself (median,
// p99, max), the main thread's events by kind (the refresh, painting, the
// grid's deferred layout, the rest: how many, the longest, how many over
// 16 ms), and the main thread's longest stall and how many passed 16 ms as
// `kaldo --headless --report-stalls` counts them (a 5 ms timer that comes
// late was held by the work before it).
#include "percentil.h"
#include "db/backend.h"
#include "db/database.h"
#include "db/plant_schema.h"
#include "db/query.h"
#include "platform/application.h"
#include "production/f_producao_automatizada.h"

#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kaldo;
using bench::percentil;

namespace {

constexpr int kLinha = 3;                  // the demo plant's Torfresma line
constexpr int kPrimeiraChave = 1000000;    // the bench's keys and pre-labels, clear of the demo's
constexpr int kTiqueMs = 5;                // the stall timer, as kaldo --headless --report-stalls
constexpr double kLimiteMs = 16;           // a frame at 60 Hz

[[noreturn]] void falha(const QString &texto)
{
    throw std::runtime_error(texto.toStdString());
}

// The message of box i: mostly registered, some rejected (both colours), now
// and then a long one that wraps in the grid.
QString mensagem(int i)
{
    if (i % 97 == 0)
        return QStringLiteral("ERROR_9999: Erro geral: ") +
               QStringLiteral("a balança não respondeu dentro do tempo e a caixa foi desviada para a rejeição ").repeated(3);
    if (i % 20 == 7)
        return QStringLiteral("ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)");
    if (i % 20 == 13)
        return QStringLiteral("ERROR_0002: Não leitura de peso na balança");
    return QStringLiteral("Gerado Lote Entrada");
}

// Box i of the bench: its pre-label and its automation row (registered ones
// on the demo's entry lot of the line, for their weights), created
// `atrasDias` before SYSDATE.
class Caixas {
public:
    explicit Caixas(db::TDatabase &base) : pre_(base.databaseName()), auto_(base.databaseName())
    {
        pre_.setSQL(QStringLiteral("INSERT INTO KALDO_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, SEQUENCIAL_PRODUTO, ID_LINHA_PRODUCAO, "
                                   "PESO_LIQUIDO, QUANTIDADE, SEQUENCIA_ETIQUETA) VALUES (:ID, :SEQ, :LINHA, :PESO, 10, :ID)"));
        auto_.setSQL(QStringLiteral(
            "INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, ID_PRE_ETIQUETA, "
            "ID_LOTE_ENTRADA, DATA_PRODUCAO, DATA_CRIACAO, STRING_PLC, MENSAGEM_ERRO, ID_TABELA_PCP, ORIGEM_AUTOMATICA) "
            "VALUES (:ID, :LINHA, :PRE, :LOTE, TRUNC(SYSDATE), SYSDATE - :ATRAS, :PLC, :M, 102, 1)"));
    }

    void insere(int i, double atrasDias)
    {
        const int chave = kPrimeiraChave + i;
        const QString m = mensagem(i);
        pre_.paramByName(QStringLiteral("ID")).setAsFloat(chave);
        pre_.paramByName(QStringLiteral("SEQ")).setAsFloat(i % 2 ? 2 : 3);
        pre_.paramByName(QStringLiteral("LINHA")).setAsFloat(kLinha);
        pre_.paramByName(QStringLiteral("PESO")).setAsFloat(20 + (i % 200) / 100.0);
        pre_.execSQL();
        auto_.paramByName(QStringLiteral("ID")).setAsFloat(chave);
        auto_.paramByName(QStringLiteral("LINHA")).setAsFloat(kLinha);
        auto_.paramByName(QStringLiteral("PRE")).setAsFloat(chave);
        if (m == QLatin1String("Gerado Lote Entrada"))
            auto_.paramByName(QStringLiteral("LOTE")).setAsFloat(9003);
        else
            auto_.paramByName(QStringLiteral("LOTE")).clear();
        auto_.paramByName(QStringLiteral("ATRAS")).setAsFloat(atrasDias);
        auto_.paramByName(QStringLiteral("PLC")).setAsString(QStringLiteral("0000020010%1R1010%20450g").arg(chave, 10, 10, QLatin1Char('0')));
        auto_.paramByName(QStringLiteral("M")).setAsString(m);
        auto_.execSQL();
    }

private:
    db::TQuery pre_, auto_;
};

// The day before the run: n boxes spread over the part of the day gone by
// (at most one every 0.3 s), the oldest first, in one transaction.
void preencheDia(db::TDatabase &base, int n)
{
    const double passadoSegundos = std::max(60.0, QTime::currentTime().msecsSinceStartOfDay() / 1000.0 - 60);
    const double passo = std::min(0.3, passadoSegundos / std::max(1, n)) / 86400;
    db::TTransacao t(base);
    Caixas caixas(base);
    for (int i = 0; i < n; ++i)
        caixas.insere(i, (n - i) * passo);
    t.Commit();
}

// The main thread's events, by what they are, each timed from the event
// loop's hand-over to its return (nested events count in the outer one).
class AppMedida : public platform::TApplication {
public:
    using TApplication::TApplication;

    struct Tipo {
        int eventos = 0;
        int acima = 0;   // over kLimiteMs
        double maiorMs = 0;
        double totalMs = 0;
    };
    std::map<QString, Tipo> tipos;
    bool medindo = false;
    QObject *gradeRefresh = nullptr;   // the bench's refresh timer
    QWidget *janela = nullptr;
    QTableView *grade = nullptr;

    bool notify(QObject *receptor, QEvent *evento) override
    {
        if (!medindo || profundidade_ > 0)
            return TApplication::notify(receptor, evento);
        ++profundidade_;
        QElapsedTimer t;
        t.start();
        bool r = false;
        try {
            r = TApplication::notify(receptor, evento);
        } catch (...) {
            --profundidade_;
            throw;
        }
        --profundidade_;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        Tipo &tipo = tipos[classifica(receptor, evento)];
        ++tipo.eventos;
        tipo.acima += ms > kLimiteMs;
        tipo.maiorMs = std::max(tipo.maiorMs, ms);
        tipo.totalMs += ms;
        return r;
    }

private:
    QString classifica(QObject *receptor, QEvent *evento) const
    {
        if (receptor == gradeRefresh)
            return QStringLiteral("refresh (queries, merge, row sizing)");
        if (evento->type() == QEvent::UpdateRequest || evento->type() == QEvent::Paint)
            return QStringLiteral("painting the window");
        const bool daGrade = grade && (receptor == grade || receptor == grade->viewport() ||
                                       receptor == grade->horizontalHeader() || receptor == grade->verticalHeader());
        if (daGrade)
            return QStringLiteral("the grid's deferred layout and sizing");
        if (receptor == janela)
            return QStringLiteral("the window's queued work (row sizing)");
        return QStringLiteral("other");
    }
    int profundidade_ = 0;
};

int linhasVisiveis(const QTableView &grade)
{
    const int ultima = grade.rowAt(grade.viewport()->height() - 1);
    return (ultima < 0 ? grade.model()->rowCount() - 1 : ultima) - grade.rowAt(0) + 1;
}

struct Opcoes {
    int linhasDia = 100000;
    double segundos = 30;
    double taxa = 100;
    QSize tamanho{1920, 1080};
    bool manter = false;
};

Opcoes leOpcoes(const QStringList &args)
{
    Opcoes o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const auto valor = [&] {
            if (i + 1 >= args.size())
                falha(a + QStringLiteral(" needs a value"));
            return args[++i];
        };
        if (a == QLatin1String("--day-rows"))
            o.linhasDia = std::max(0, valor().toInt());
        else if (a == QLatin1String("--seconds"))
            o.segundos = std::max(1.0, valor().toDouble());
        else if (a == QLatin1String("--rate"))
            o.taxa = std::max(1.0, valor().toDouble());
        else if (a == QLatin1String("--size")) {
            const QStringList wh = valor().split(QLatin1Char('x'));
            o.tamanho = QSize(wh.value(0).toInt(), wh.value(1).toInt());
            if (o.tamanho.width() < 200 || o.tamanho.height() < 200)
                falha(QStringLiteral("--size WxH, at least 200x200"));
        } else if (a == QLatin1String("--keep"))
            o.manter = true;
        else
            falha(QStringLiteral("usage: kaldo_bench_grid [--day-rows N] [--seconds S] [--rate B] [--size WxH] [--keep]"));
    }
    return o;
}

void roda(AppMedida &app, const Opcoes &o, const QString &url)
{
    db::openNativeSession({url, QStringLiteral("bench"), {}, true}).reset();   // the file
    db::TDatabase base(QStringLiteral("Data_Base"));
    base.setParams({QStringLiteral("SERVER NAME=") + url, QStringLiteral("USER NAME=bench")});
    base.open();
    db::createPlant(base, {true, false});
    QElapsedTimer t;
    t.start();
    preencheDia(base, o.linhasDia);
    std::printf("the day's rows: %d (inserted in %.1f s)\n", o.linhasDia, double(t.elapsed()) / 1000);

    qputenv("ClientName", "ESTACAO-DEMO");
    production::TF_ProducaoAutomatizada janela;
    production::F_ProducaoAutomatizada = &janela;
    janela.show();
    QCoreApplication::processEvents();
    if (!janela.selecionarLinha(kLinha))
        falha(QStringLiteral("line %1 is not offered").arg(kLinha));
    t.start();
    janela.btnatualizarClick();
    const double cargaMs = double(t.nsecsElapsed()) / 1e6;
    t.start();
    QCoreApplication::processEvents();
    std::printf("the operator's full refresh of the day: %.1f ms, then %.1f ms of layout and painting; the grid holds %d rows, "
                "%d in view\n",
                cargaMs, double(t.nsecsElapsed()) / 1e6, janela.MainTable.recordCount(), linhasVisiveis(*janela.cxGrid1));

    // The line: boxes on a connection and thread of their own.
    std::atomic<bool> parar{false};
    std::atomic<int> registradas{0};
    std::thread linha([&] {
        db::TDatabase conexao(QStringLiteral("Bench_Linha"));
        conexao.setParams({QStringLiteral("SERVER NAME=") + url, QStringLiteral("USER NAME=bench")});
        conexao.open();
        Caixas caixas(conexao);
        const auto inicio = std::chrono::steady_clock::now();
        for (int i = 0; !parar.load(); ++i) {
            {
                db::TTransacao tr(conexao);
                caixas.insere(o.linhasDia + i, 0);
                tr.Commit();
            }
            registradas.fetch_add(1);
            std::this_thread::sleep_until(inicio + std::chrono::microseconds(int64_t((i + 1) * 1e6 / o.taxa)));
        }
    });

    // The refreshes, every GRID_REFRESH_MS as the reader thread's requests
    // are held to, and the stall timer.
    std::vector<double> refreshes;
    QTimer refresh;
    refresh.setObjectName(QStringLiteral("benchRefresh"));
    QObject::connect(&refresh, &QTimer::timeout, &janela, [&] {
        QElapsedTimer r;
        r.start();
        janela.atualizaGradeComNovas();
        refreshes.push_back(double(r.nsecsElapsed()) / 1e6);
    });
    QElapsedTimer desdeTique;
    double maiorAtrasoMs = 0;
    int atrasosLongos = 0;
    QTimer tique;
    tique.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tique, &QTimer::timeout, &app, [&] {
        const double atraso = double(desdeTique.nsecsElapsed()) / 1e6 - kTiqueMs;
        desdeTique.start();
        maiorAtrasoMs = std::max(maiorAtrasoMs, atraso);
        atrasosLongos += atraso > kLimiteMs;
    });
    app.gradeRefresh = &refresh;
    app.janela = &janela;
    app.grade = janela.cxGrid1;
    app.medindo = true;
    desdeTique.start();
    tique.start(kTiqueMs);
    refresh.start(500);
    QTimer::singleShot(int(o.segundos * 1000), &app, [&] { QCoreApplication::exit(0); });
    app.exec();
    app.medindo = false;
    tique.stop();
    refresh.stop();
    parar.store(true);
    linha.join();

    std::printf("run: %.0f s, %d boxes, %zu refreshes; the grid holds %d rows, %d in view (%dx%d)\n", o.segundos,
                registradas.load(), refreshes.size(), janela.MainTable.recordCount(), linhasVisiveis(*janela.cxGrid1),
                janela.cxGrid1->viewport()->width(), janela.cxGrid1->viewport()->height());
    std::printf("the refresh call: median %.2f ms, p99 %.2f ms, max %.2f ms\n", percentil(refreshes, 0.5),
                percentil(refreshes, 0.99), percentil(refreshes, 1));
    std::printf("the main thread's events:\n");
    for (const auto &[nome, tipo] : app.tipos)
        std::printf("  %-42s %7d events, longest %6.2f ms, %4d over %.0f ms, %8.1f ms in all\n", qPrintable(nome), tipo.eventos,
                    tipo.maiorMs, tipo.acima, kLimiteMs, tipo.totalMs);
    std::printf("main thread's longest stall %.1f ms; %d stalls over %.0f ms\n", maiorAtrasoMs, atrasosLongos, kLimiteMs);
    production::F_ProducaoAutomatizada = nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    Opcoes o;
    try {
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        o = leOpcoes(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaldo_bench_grid: %s\n", e.what());
        return 1;
    }
    // Offscreen, on a screen of the size asked for (the default offscreen
    // screen, 800x600, would keep the maximized window small).
    QTemporaryFile tela(QDir::tempPath() + QStringLiteral("/kaldo-bench-grid-XXXXXX.json"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && tela.open()) {
        tela.write(QStringLiteral(R"({"screens":[{"name":"bench","x":0,"y":0,"width":%1,"height":%2,)"
                                  R"("logicalDpiX":96,"logicalDpiY":96,"dpr":1}]})")
                       .arg(o.tamanho.width())
                       .arg(o.tamanho.height())
                       .toUtf8());
        tela.flush();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + tela.fileName()).toLocal8Bit());
    }
    AppMedida app(argc, argv);
    try {
        QTemporaryDir pasta(QDir::tempPath() + QStringLiteral("/kaldo-bench-grid-XXXXXX"));
        pasta.setAutoRemove(!o.manter);
        const QString url = QStringLiteral("sqlite:") + pasta.filePath(QStringLiteral("plant.db"));
        std::printf("== SQLite: %s, screen %dx%d, %.0f boxes/s\n", qPrintable(url), o.tamanho.width(), o.tamanho.height(), o.taxa);
        roda(app, o, url);
        if (o.manter)
            std::printf("kept: %s\n", qPrintable(pasta.path()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaldo_bench_grid: %s\n", e.what());
        return 1;
    }
    return 0;
}
