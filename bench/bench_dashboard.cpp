// The plant dashboard under load: the real kaldo dashboard program on a
// demo plant with ten active lines, 20 pages open (WebSocket clients in
// this program), and boxes committed by this program into the automation
// log, as a station commits them. Measures, for each box and each page,
// the time from the box's commit to its arrival on the page (median, p99),
// and the server's CPU time over each phase (from /proc/PID/stat):
//
//   burst: 50 boxes a second across the ten lines;
//   plant: a box every 2 s on each of the ten lines (5 a second).
//
//   build/bin/kaldo_bench_dashboard [SECONDS]                 SQLite file
//   KALDO_BENCH_PG=postgresql://USER@HOST:PORT/EMPTYDB build/bin/kaldo_bench_dashboard
//
// A plain program (like bench_db): each phase runs SECONDS (default 20).
#include "db/database.h"
#include "db/plant_schema.h"
#include "stats/latest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Drives a live dashboard server from a single thread that is both the box writer and all of the
// page clients. Commits and arrivals are therefore read from the same steady clock and can be
// subtracted directly. The plant is filled before the server is spawned as a child process, its
// address is read back from its redirected output, and then the sockets open. Socket callbacks run
// only while events are processed, so the insert loop keeps giving the event loop turns. Box keys
// tie it together: each phase records commit times by key, each page records arrival times by key,
// and the two are joined once the phase ends.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace db = kaldo::db;

constexpr int kPages = 20;
constexpr int kLines = 10;

// Total user plus system time since the process began, so callers subtract two readings. With 100
// ticks a second, 200 user and 50 system ticks give 2.5 s. An unreadable file gives 0.
double cpuSeconds(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    // The process name stands in parentheses and may itself hold spaces or parentheses, so
    // splitting starts two characters past the last ')'. Index 0 is then the state, field 3 of the
    // line.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Waits without blocking the sockets: a plain sleep would leave messages unread and stamp them
// late.
void pump(int ms)
{
    QDeadlineTimer t(ms);
    while (!t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Page {
    std::unique_ptr<QWebSocket> ws;
    // Keyed by box and kept across both phases, which works because keys never repeat within a
    // run.
    std::map<qint64, Clock::time_point> arrived;
};

struct Phase {
    const char *name;
    double boxesPerSecond;
};

// Nearest-rank percentile, sorting its own copy. With 5 values, 0.5 gives index 2 (2.5 cut down)
// and 0.99 gives index 4 (4.46 cut down). An empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to the 5 s minimum.
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 20;
    const QString pg = qEnvironmentVariable("KALDO_BENCH_PG");
    const QString file = QDir::tempPath() + QStringLiteral("/kaldo-bench-dashboard-%1.db").arg(getpid());
    const QString url = pg.isEmpty() ? QStringLiteral("sqlite:") + file : pg;
    if (pg.isEmpty())
        db::openNativeSession({url, QStringLiteral("bench"), {}, true}).reset();
    db::TDatabase database(QStringLiteral("Data_Base"));
    database.setParams(pg.isEmpty() ? QStringList{QStringLiteral("SERVER NAME=") + url, QStringLiteral("USER NAME=bench")}
                                    : QStringList{QStringLiteral("SERVER NAME=") + url});
    database.open();
    db::PlantOptions options;
    options.demo = true;
    options.reset = true;
    db::createPlant(database, options);
    // Boxes go to line IDs 1 to kLines, so the IDs below 5 have to come from the demo plant.
    for (int line = 5; line <= kLines; ++line)
        database.execute(QStringLiteral("INSERT INTO KALDO_PCP.LINHA_PRODUCAO (ID_LINHA_PRODUCAO, CODIGO_EMPRESA, DESCRICAO, ATIVA) "
                                        "VALUES (:ID, 1, :NOME, 1)"),
                         {{QStringLiteral("ID"), db::Variant::fromInt64(line)},
                          {QStringLiteral("NOME"), db::Variant::fromWideString(QStringLiteral("LINHA %1").arg(line))}});

    // The server, as a person starts it.
    const QString log = QDir::tempPath() + QStringLiteral("/kaldo-bench-dashboard-%1.log").arg(getpid());
    // Port 0 lets the system pick a free port, so the real one is known only from the server's
    // output. The pointers in argv2 point into these byte arrays, which must stay unchanged until
    // the spawn.
    std::vector<QByteArray> args{KALDO_BIN, "dashboard", "--db", url.toUtf8(), "--listen", "127.0.0.1:0"};
    std::vector<char *> argv2;
    for (auto &a : args)
        argv2.push_back(a.data());
    argv2.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t server = -1;
    if (posix_spawn(&server, argv2[0], &actions, nullptr, argv2.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", KALDO_BIN);
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    QString address;
    // Up to 500 tries 20 ms apart, about 10 s. The file is reread from the start each time, and
    // the pattern's closing slash keeps a half-written address from matching.
    for (int i = 0; i < 500 && address.isEmpty(); ++i) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly))
            address = QRegularExpression(QStringLiteral("http://([0-9.:]+)/")).match(QString::fromUtf8(f.readAll())).captured(1);
        if (address.isEmpty())
            usleep(20000);
    }
    if (address.isEmpty()) {
        std::fprintf(stderr, "the dashboard did not start (see %s)\n", qPrintable(log));
        ::kill(server, SIGTERM);
        return 1;
    }

    // Sized once and never grown, because the callbacks keep pointers to its elements.
    std::vector<Page> pages(kPages);
    for (Page &p : pages) {
        p.ws = std::make_unique<QWebSocket>();
        Page *raw = &p;
        QObject::connect(p.ws.get(), &QWebSocket::textMessageReceived, [raw](const QString &t) {
            // Stamped before the JSON is parsed, so this page's own parsing is not counted in its
            // latency.
            const auto now = Clock::now();
            const QJsonObject m = QJsonDocument::fromJson(t.toUtf8()).object();
            if (m.value(QStringLiteral("type")).toString() != QLatin1String("boxes"))
                return;
            for (const auto &b : m.value(QStringLiteral("boxes")).toArray())
                raw->arrived.emplace(qint64(b.toObject().value(QStringLiteral("key")).toDouble()), now);
        });
        p.ws->open(QUrl(QStringLiteral("ws://%1/live").arg(address)));
    }
    // Opening is asynchronous; this gives the pages time to connect before the first box and keeps
    // that work out of the CPU figures.
    pump(1500);

    std::printf("kaldo dashboard on %s, %s, %d pages, %d lines, %d s a phase\n", qPrintable(address),
                pg.isEmpty() ? "SQLite" : "PostgreSQL", kPages, kLines, seconds);
    std::printf("%-8s %10s %8s %12s %12s %12s %10s\n", "phase", "boxes/s", "boxes", "median ms", "p99 ms", "max ms", "CPU %");
    // Numbering goes on from the log's last key and runs through both phases.
    qint64 key = kaldo::stats::lastKey(database.databaseName());
    for (const Phase &phase : {Phase{"burst", 50.0}, Phase{"plant", 5.0}}) {
        std::map<qint64, Clock::time_point> committed;
        const auto interval = std::chrono::duration<double>(1.0 / phase.boxesPerSecond);
        const double cpu0 = cpuSeconds(server);
        const auto start = Clock::now();
        auto next = start;
        int n = 0;
        while (Clock::now() - start < std::chrono::seconds(seconds)) {
            if (Clock::now() >= next) {
                ++key;
                database.execute(QStringLiteral("INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, "
                                                "DATA_CRIACAO, MENSAGEM_ERRO) VALUES (:ID, :LINHA, SYSDATE, :MENSAGEM)"),
                                 {{QStringLiteral("ID"), db::Variant::fromInt64(key)},
                                  {QStringLiteral("LINHA"), db::Variant::fromInt64(1 + n % kLines)},
                                  {QStringLiteral("MENSAGEM"), db::Variant::fromWideString(n % 7 ? QStringLiteral("ERROR_0006: Código sem ordem de produção")
                                                                                                 : QStringLiteral("ERROR_0002: Não leitura de peso na balança"))}});
                // Taken after the insert returns, so the insert's own duration is not part of the
                // latency.
                committed[key] = Clock::now();
                ++n;
                // Advances from the schedule, not from the current time, so delays do not lower
                // the rate. At 50 a second, an insert that takes 50 ms is followed by two overdue
                // boxes at once.
                next += std::chrono::duration_cast<Clock::duration>(interval);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // Read before the final wait so that CPU and wall time cover the same span: 0.5 s of CPU
        // over 20 s prints as 2.5 %.
        const double cpu = cpuSeconds(server) - cpu0;
        pump(2000);   // the last boxes arrive
        std::vector<double> ms;
        int missing = 0;
        // Pairs each box with each page: 100 boxes on 20 pages make 2000 samples. A pair without
        // an arrival is counted as missing and left out of the percentiles, so read the times
        // together with that count.
        for (const auto &[k, t] : committed)
            for (const Page &p : pages) {
                const auto it = p.arrived.find(k);
                if (it == p.arrived.end())
                    ++missing;
                else
                    ms.push_back(std::chrono::duration<double, std::milli>(it->second - t).count());
            }
        std::printf("%-8s %10.1f %8d %12.1f %12.1f %12.1f %10.2f%s\n", phase.name, phase.boxesPerSecond, n, percentile(ms, 0.5),
                    percentile(ms, 0.99), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), 100.0 * cpu / wall,
                    missing ? qPrintable(QStringLiteral("  (%1 arrivals missing)").arg(missing)) : "");
        std::fflush(stdout);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    database.close();
    for (const char *s : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(s));
    QFile::remove(log);
    return 0;
}
