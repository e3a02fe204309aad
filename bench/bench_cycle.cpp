// The station's box cycle as a plant runs it: the real `kaldo --headless`
// station on the demo plant's Torfresma line (line 3), with this program
// playing the line's controller over loopback TCP: one reading sent, the
// station's answer awaited, the next reading. Beside it, in the same run,
// the statements of one box executed bare through the backend's C API
// (prepared once), so that what the module adds shows as a ratio.
//
//   kaldo_bench_cycle [--boxes N] [--long] [--bare-boxes M]
//                     [--only sqlite|postgresql] [--keep]
//                     SQLite (a file in WAL, FULL)
//   KALDO_BENCH_PG=postgresql://USER@HOST:PORT/postgres kaldo_bench_cycle ...
//                     also PostgreSQL: a scratch database is created in that
//                     cluster (the URL names a maintenance database) and
//                     dropped at the end
//
// --boxes N: the station's boxes per backend (default 1000, at most
// 499,980); --long: 10,000 boxes. --bare-boxes M: the bare run's boxes
// (default N; 0 leaves the bare run out), so that a long run of the
// station (a soak, --boxes 100000) need not wait as long again for its bare
// side. --only sqlite|postgresql: one backend. --keep: keep the temporary
// folder (the plant file, the station's log and its label file).
//
// Prints per backend: boxes per second over the run and per block of boxes
// (10,000, or a tenth of a shorter run) with each block's median and p99,
// and the last block's rate over the first's (a station that slows as the
// day fills shows below 1); reading-to-answer time per box (median, p99);
// the bare statements' time per box (median, p99) and the ratio of the
// medians; the station's VmRSS at each block's end, its VmRSS/VmHWM after
// 1,000 boxes and at the run's end, and the end's VmRSS less the one after
// 1,000;
// the main thread's longest stall and how many passed 16 ms, as the
// station tells them at its end (--report-stalls). Each block's line is
// printed as the block ends. The station's reader thread is restarted
// every THREAD_RESTART_INTERVAL_S (25 minutes), its server with it: the
// controller then calls again and sends its reading again, as a line's
// controller does, and the count of those reconnections is printed.
#include "percentil.h"
#include "bench_plant.h"
#include "db/connection_text.h"
#include "db/database.h"
#include "db/dialect.h"
#include "db/formats.h"
#include "db/query.h"
#include "production/window_statements.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace kaldo;
using bench::criaPlanta;
using bench::falha;
using bench::percentil;
using bench::programa;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLinha = 3;                      // the demo plant's Torfresma line
constexpr int kWarmup = 20;                     // boxes before the timed ones
constexpr int kPrimeiraPreEtiqueta = 100001;    // the station's boxes
constexpr int kPrimeiraPreEtiquetaBare = 600001;   // the bare statements' boxes
// The station's pre-labels end below the bare run's first one.
constexpr int kMaxCaixas = kPrimeiraPreEtiquetaBare - kPrimeiraPreEtiqueta - kWarmup;
// The blocks of a long run: 10,000 boxes, or a tenth of a shorter run.
constexpr int kCaixasPorBloco = 10000;
constexpr int kEsperaRespostaMs = 30000;
// The demo products the line packs, in turn: code, sequential, standard net
// weight and box tare (g).
struct Produto {
    const char *codigo;
    int sequencial;
    int liquidoGramas;
    int taraGramas;
};
// The two with an order on the line (demo order 102).
constexpr Produto kProdutos[2] = {{"1002", 2, 20000, 800}, {"2001", 3, 25000, 900}};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The reading of box i as the Torfresma controller sends it: product (9),
// pre-label (10), temperature class, line type, pieces (3), "%", grams, "g".
struct Caixa {
    int preEtiqueta;
    const Produto *produto;
    int gramas;
};

Caixa caixa(int primeira, int i)
{
    const Produto &p = kProdutos[i % 2];
    return {primeira + i, &p, p.liquidoGramas + p.taraGramas + (i * 37) % 200 - 100};
}

QByteArray leitura(const Caixa &c)
{
    return QByteArray(c.produto->codigo).rightJustified(9, '0') + QByteArray::number(c.preEtiqueta).rightJustified(10, '0') +
           "R1" + "010" + "%" + QByteArray::number(c.gramas) + "g";
}

// --- The plant ------------------------------------------------------------------

struct Memoria {
    int caixas;
    long rssKb, hwmKb;
};

Memoria memoria(qint64 pid, int caixas)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        falha(QStringLiteral("cannot read /proc/%1/status: %2").arg(pid).arg(f.errorString()));
    Memoria m{caixas, -1, -1};
    for (const QByteArray &l : f.readAll().split('\n')) {
        auto valor = [&l] { return l.mid(6).trimmed().split(' ').value(0).toLong(); };
        if (l.startsWith("VmRSS:"))
            m.rssKb = valor();
        else if (l.startsWith("VmHWM:"))
            m.hwmKb = valor();
    }
    return m;
}

quint16 portaLivre()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        falha(QStringLiteral("no free loopback port: ") + s.errorString());
    return s.serverPort();
}

void insereConjunto(db::TDatabase &base, int primeira, int n)
{
    db::TTransacao t(base);
    db::TQuery ins(base.databaseName());
    ins.setSQL(QStringLiteral("INSERT INTO KALDO_PCP.PRE_ETIQUETA (ID_PRE_ETIQUETA, SEQUENCIAL_PRODUTO, ID_LINHA_PRODUCAO, "
                              "PESO_LIQUIDO, QUANTIDADE, SEQUENCIA_ETIQUETA) VALUES (:ID, :SEQ, :LINHA, :PESO, 10, :ID)"));
    for (int i = 0; i < n; ++i) {
        const Caixa c = caixa(primeira, i);
        ins.paramByName(QStringLiteral("ID")).setAsFloat(c.preEtiqueta);
        ins.paramByName(QStringLiteral("SEQ")).setAsFloat(c.produto->sequencial);
        ins.paramByName(QStringLiteral("LINHA")).setAsFloat(kLinha);
        ins.paramByName(QStringLiteral("PESO")).setAsFloat(double(c.gramas - c.produto->taraGramas) / 1000);
        ins.execSQL();
    }
    t.Commit();
}

// Pre-labels for the station's boxes and the bare ones, lot separation and
// error labels off, the labels into a file, the line's server on a free port.
void preparaPlanta(db::TDatabase &base, int caixas, int caixasBare, const QString &arquivoEtiquetas, quint16 porta)
{
    insereConjunto(base, kPrimeiraPreEtiqueta, caixas + kWarmup);
    if (caixasBare > 0)
        insereConjunto(base, kPrimeiraPreEtiquetaBare, caixasBare + kWarmup);
    base.execute(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_SEPARACAO_LOTE = 0"));
    // The orders never fill up during the run.
    base.execute(QStringLiteral("UPDATE KALDO_PCP.ITEM_TABELA_PCP SET QUANTIDADE_PRODUZIR = 100000000"));
    base.execute(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET IMPRIME_ETIQUETA_ERRO = 0, PORT_AUTOMATIZACAO = :PORTA "
                                "WHERE ID_LINHA_PRODUCAO = :LINHA"),
                 {{QStringLiteral("PORTA"), db::Variant::fromInteger(porta)},
                  {QStringLiteral("LINHA"), db::Variant::fromInteger(kLinha)}});
    base.execute(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = :ARQUIVO"),
                 {{QStringLiteral("ARQUIVO"), db::Variant::fromWideString(arquivoEtiquetas)}});
}

// --- The station and its controller ---------------------------------------------

// A block of the station's run: its boxes and its time from the first
// reading sent to the last answer received.
struct Bloco {
    int primeira, caixas;   // index of its first timed box, and how many
    double segundos;
    Memoria memoria;        // the station's, at the block's end
    double caixasPorSegundo() const { return segundos > 0 ? caixas / segundos : 0; }
};

struct ResultadoEstacao {
    std::vector<double> porCaixaMs;
    double caixasPorSegundo = 0;
    std::vector<Bloco> blocos;
    std::vector<Memoria> memorias;   // after 1,000 boxes (when reached) and at the end
    int religacoes = 0;               // connections the station closed (its reader thread's restarts)
    double religacaoMaisLongaMs = 0;  // the longest of those boxes, from its first send to its answer
    // The station's own count of the main thread's stalls (--report-stalls):
    // its line, and the figures read from it.
    QString travamentos;
    std::optional<double> maiorTravamentoMs;
    std::optional<qint64> travamentosLongos;
};

int caixasPorBloco(int caixas) { return std::max(1, std::min(kCaixasPorBloco, (caixas + 9) / 10)); }

QString finalDoLog(const QString &arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no log: %1)").arg(f.errorString());
    const QByteArray t = f.readAll();
    return QString::fromUtf8(t.right(3000));
}

// Reads the station's answer to one reading: "200: Transação OK" in the
// station's code page, or a rejection ("400: ...") which ends the run.
// False when the station closed the connection before it answered: its
// reader thread ended for the restart of THREAD_RESTART_INTERVAL_S, whose
// server goes with it, and the controller calls again.
bool aguardaResposta(QTcpSocket &s, const QByteArray &texto, int n)
{
    static const QByteArray ok = QStringLiteral("200: Transação OK").toLatin1();
    QByteArray resposta;
    const auto fim = Clock::now() + std::chrono::milliseconds(kEsperaRespostaMs);
    while (resposta.size() < ok.size() && !resposta.startsWith("400")) {
        const int resta = int(std::chrono::duration_cast<std::chrono::milliseconds>(fim - Clock::now()).count());
        const bool leu = resta > 0 && (s.waitForReadyRead(resta) || s.bytesAvailable() > 0);
        if (!leu && resta > 0 && s.state() != QAbstractSocket::ConnectedState)
            return false;
        if (!leu)
            falha(QStringLiteral("no answer from the station to box %1 (%2) within %3 s: %4")
                      .arg(n)
                      .arg(QString::fromLatin1(texto))
                      .arg(kEsperaRespostaMs / 1000)
                      .arg(s.errorString()));
        resposta += s.readAll();
    }
    if (resposta != ok) {
        s.waitForReadyRead(200);
        resposta += s.readAll();
        falha(QStringLiteral("the station refused box %1 (%2): \"%3\"")
                  .arg(n)
                  .arg(QString::fromLatin1(texto), QString::fromLatin1(resposta)));
    }
    return true;
}

ResultadoEstacao rodaEstacao(const QString &url, quint16 porta, int caixas, const QString &pasta)
{
    ResultadoEstacao r;
    QProcess estacao;
    const QString log = pasta + QStringLiteral("/station.log");
    // One stream for both: standard error (the stall line, the failures)
    // never overwritten by what standard output writes after it.
    estacao.setProcessChannelMode(QProcess::MergedChannels);
    estacao.setStandardOutputFile(log);
    estacao.start(programa("kaldo"), {QStringLiteral("--headless"), QStringLiteral("--db"), url, QStringLiteral("--line"),
                                      QString::number(kLinha), QStringLiteral("--station"), QStringLiteral("ESTACAO-DEMO"),
                                      QStringLiteral("--report-stalls")});
    if (!estacao.waitForStarted())
        falha(QStringLiteral("kaldo --headless did not start: ") + estacao.errorString());
    std::printf("station: pid %lld, log %s\n", estacao.processId(), qPrintable(log));
    std::fflush(stdout);
    auto para = [&] {
        if (estacao.state() == QProcess::NotRunning)
            return;
        estacao.terminate();
        if (!estacao.waitForFinished(30000)) {
            estacao.kill();
            estacao.waitForFinished();
        }
    };

    try {
        // The controller calls until the station's server answers: at the
        // start, and again after each restart of the station's reader thread.
        QTcpSocket s;
        const auto conecta = [&] {
            s.abort();
            const auto limite = Clock::now() + std::chrono::seconds(60);
            for (;;) {
                s.connectToHost(QHostAddress::LocalHost, porta);
                if (s.waitForConnected(1000))
                    break;
                s.abort();
                if (estacao.state() == QProcess::NotRunning)
                    falha(QStringLiteral("the station ended before its server listened on port %1; its log ends:\n%2")
                              .arg(porta)
                              .arg(finalDoLog(log)));
                if (Clock::now() > limite)
                    falha(QStringLiteral("the station's server on 127.0.0.1:%1 did not answer within 60 s").arg(porta));
                QThread::msleep(100);
            }
            s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        };
        conecta();

        const int porBloco = caixasPorBloco(caixas);
        Clock::time_point inicio, inicioBloco;
        for (int i = 0; i < caixas + kWarmup; ++i) {
            if (i == kWarmup)
                inicio = inicioBloco = Clock::now();
            const QByteArray texto = leitura(caixa(kPrimeiraPreEtiqueta, i));
            const auto t0 = Clock::now();
            // A reading the station did not answer before it closed the
            // connection is sent again once it listens again (one it had
            // taken is answered again, not registered twice).
            int tentativa = 0;
            for (;; ++tentativa) {
                s.write(texto);
                if (!s.waitForBytesWritten(kEsperaRespostaMs) && s.bytesToWrite() > 0 &&
                    s.state() == QAbstractSocket::ConnectedState)
                    falha(QStringLiteral("box %1 could not be sent: %2").arg(i).arg(s.errorString()));
                if (aguardaResposta(s, texto, i))
                    break;
                if (tentativa == 3)
                    falha(QStringLiteral("the station closed the connection at box %1 four times").arg(i));
                ++r.religacoes;
                conecta();
            }
            if (tentativa > 0)
                r.religacaoMaisLongaMs = std::max(r.religacaoMaisLongaMs, ms(Clock::now() - t0));
            if (i >= kWarmup)
                r.porCaixaMs.push_back(ms(Clock::now() - t0));
            const int feitas = i + 1 - kWarmup;
            if (feitas == 1000)
                r.memorias.push_back(memoria(estacao.processId(), feitas));
            if (feitas > 0 && (feitas % porBloco == 0 || feitas == caixas)) {
                const auto agora = Clock::now();
                const int primeira = r.blocos.empty() ? 0 : r.blocos.back().primeira + r.blocos.back().caixas;
                Bloco k{primeira, feitas - primeira, ms(agora - inicioBloco) / 1000, memoria(estacao.processId(), feitas)};
                r.blocos.push_back(k);
                inicioBloco = agora;
                // As the run goes: a soak shows its trend before its end.
                const std::vector<double> v(r.porCaixaMs.begin() + k.primeira, r.porCaixaMs.end());
                std::printf("  boxes %6d-%6d  %7.1f boxes/s   median %7.3f ms   p99 %8.3f ms   VmRSS %ld kB\n",
                            k.primeira + 1, feitas, k.caixasPorSegundo(), percentil(v, 0.5), percentil(v, 0.99),
                            k.memoria.rssKb);
                std::fflush(stdout);
            }
        }
        const double total = ms(Clock::now() - inicio) / 1000;
        r.caixasPorSegundo = total > 0 ? caixas / total : 0;
        r.memorias.push_back(r.blocos.back().memoria);
        s.disconnectFromHost();
    } catch (const std::exception &e) {
        para();
        falha(QString::fromUtf8(e.what()) + QStringLiteral("\nthe station's log ends:\n") + finalDoLog(log));
    }
    para();
    if (estacao.exitStatus() != QProcess::NormalExit || estacao.exitCode() != 0)
        falha(QStringLiteral("the station ended with status %1; its log ends:\n%2")
                  .arg(estacao.exitCode())
                  .arg(finalDoLog(log)));
    {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &l : f.readAll().split('\n'))
                if (l.contains("main thread's longest stall"))
                    r.travamentos = QString::fromUtf8(l.mid(l.indexOf("main thread's"))).trimmed();
    }
    // "main thread's longest stall 12.3 ms; 4 stalls over 16 ms"
    const QStringList palavras = r.travamentos.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < palavras.size(); ++i) {
        bool ok = false;
        if (palavras[i] == QLatin1String("stall")) {
            const double v = palavras[i + 1].toDouble(&ok);
            if (ok)
                r.maiorTravamentoMs = v;
        } else if (palavras[i + 1] == QLatin1String("stalls")) {
            const qint64 v = palavras[i].toLongLong(&ok);
            if (ok)
                r.travamentosLongos = v;
        }
    }
    return r;
}

// --- The same statements, bare -------------------------------------------------

QString sqlDaJanela(const char *nome) { return production::Instrucao(QLatin1String(nome)); }

// A value as the bare call binds it: its text, and for a number or a date
// the number too (SQLite binds numbers as numbers, as the module does).
struct ValorBare {
    QByteArray texto;
    std::optional<double> numero;
    Oid tipoPg = 0;   // declared as the module declares it: dates and fractions
    bool isNull() const { return texto.isNull() && !numero; }
};

// One statement prepared once through the C API; run returns the first
// row's first column as text (what the cycle reads from a sequence).
class Bare {
public:
    virtual ~Bare() = default;
    virtual QByteArray roda(const std::vector<ValorBare> &valores) = 0;
};

class BareSqlite : public Bare {
public:
    BareSqlite(sqlite3 *db, const QString &sql) : db_(db), sql_(sql.toUtf8())
    {
        if (sqlite3_prepare_v2(db_, sql_.constData(), int(sql_.size()), &st_, nullptr) != SQLITE_OK)
            falha(QStringLiteral("bare prepare failed: %1\n%2").arg(QString::fromUtf8(sqlite3_errmsg(db_)), sql));
    }
    ~BareSqlite() override { sqlite3_finalize(st_); }
    QByteArray roda(const std::vector<ValorBare> &valores) override
    {
        for (size_t i = 0; i < valores.size(); ++i) {
            if (valores[i].isNull())
                sqlite3_bind_null(st_, int(i) + 1);
            else if (valores[i].numero)
                sqlite3_bind_double(st_, int(i) + 1, *valores[i].numero);
            else
                sqlite3_bind_text(st_, int(i) + 1, valores[i].texto.constData(), int(valores[i].texto.size()),
                                  SQLITE_TRANSIENT);
        }
        QByteArray primeiro;
        volatile double soma = 0;
        int rc;
        while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st_); ++c) {
                const int tipo = sqlite3_column_type(st_, c);
                if (tipo == SQLITE_INTEGER || tipo == SQLITE_FLOAT)
                    soma = soma + sqlite3_column_double(st_, c);
                else if (tipo == SQLITE_TEXT)
                    soma = soma + sqlite3_column_bytes(st_, c) + *sqlite3_column_text(st_, c);
                if (c == 0 && primeiro.isNull())
                    primeiro = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st_, 0)));
            }
        }
        sqlite3_reset(st_);
        if (rc != SQLITE_DONE)
            falha(QStringLiteral("bare statement failed: %1\n%2").arg(QString::fromUtf8(sqlite3_errmsg(db_)),
                                                                       QString::fromUtf8(sql_)));
        return primeiro;
    }

private:
    sqlite3 *db_;
    QByteArray sql_;
    sqlite3_stmt *st_ = nullptr;
};

class BarePg : public Bare {
public:
    BarePg(PGconn *c, const QString &sql) : c_(c), sql_(sql.toUtf8())
    {
        static int contador = 0;
        nome_ = "bench_cycle_" + QByteArray::number(++contador);
    }
    QByteArray roda(const std::vector<ValorBare> &valores) override
    {
        // Prepared once, with the first call's declared types.
        if (!preparada_) {
            std::vector<Oid> tipos;
            for (const ValorBare &v : valores)
                tipos.push_back(v.tipoPg);
            PGresult *r = PQprepare(c_, nome_.constData(), sql_.constData(), int(tipos.size()), tipos.data());
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok)
                falha(QStringLiteral("bare prepare failed: %1\n%2").arg(QString::fromUtf8(PQerrorMessage(c_)),
                                                                         QString::fromUtf8(sql_)));
            preparada_ = true;
        }
        std::vector<const char *> p;
        for (const ValorBare &v : valores)
            p.push_back(v.isNull() ? nullptr : v.texto.constData());
        PGresult *r = PQexecPrepared(c_, nome_.constData(), int(p.size()), p.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const QString erro = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
            falha(QStringLiteral("bare statement failed: %1\n%2").arg(erro, QString::fromUtf8(sql_)));
        }
        volatile double soma = 0;
        for (int i = 0; i < PQntuples(r); ++i)
            for (int c = 0; c < PQnfields(r); ++c)
                soma = soma + PQgetlength(r, i, c) + *PQgetvalue(r, i, c);
        QByteArray primeiro = PQntuples(r) > 0 && PQnfields(r) > 0 ? QByteArray(PQgetvalue(r, 0, 0)) : QByteArray();
        PQclear(r);
        return primeiro;
    }

private:
    PGconn *c_;
    QByteArray sql_;
    QByteArray nome_;
    bool preparada_ = false;
};

std::vector<ValorBare> textos(const db::NamedValues &valores, const db::BackendStatement &st, db::Dialect d)
{
    std::vector<ValorBare> out;
    for (const QString &nome : st.params) {
        bool achou = false;
        for (const auto &[n, v] : valores) {
            if (n.compare(nome, Qt::CaseInsensitive) != 0)
                continue;
            achou = true;
            if (v.isNull())
                out.emplace_back();
            else if (v.type() == db::VarType::Date)
                out.push_back({d == db::Dialect::SQLite ? QByteArray::number(v.toDouble(), 'g', 17)
                                                        : db::fromTDateTime(v.toDouble()).toString(Qt::ISODate).toUtf8(),
                               v.toDouble(), 1114});
            else if (v.isNumeric())
                out.push_back({QByteArray::number(v.toDouble(), 'g', 17), v.toDouble(), Oid(v.isIntegral() ? 0 : 1700)});
            else
                out.push_back({v.toString().toUtf8(), std::nullopt});
            break;
        }
        if (!achou)
            falha(QStringLiteral("bare statement: no value for :%1").arg(nome));
    }
    return out;
}

// A box's statement: its Oracle text (the module's), its values from the
// box and what earlier statements of the box returned.
// The grid's refresh: the last statements of a box.
constexpr size_t kPassosGrade = 2;

struct Contexto {
    Caixa caixa;
    double hoje;
    QByteArray idLote, idProducao, sequencia;
    double desde = 0;        // the grid's limit: the keys above it are read again
    double desdeNovas = 0;   // the highest key the grid shows: the rows above it are new
};

struct Passo {
    QString sql;
    std::function<db::NamedValues(const Contexto &)> valores;
    QByteArray Contexto::*guarda = nullptr;   // keeps the first value returned
};

// A transaction of the box: BEGIN before statement inicio, COMMIT before
// statement fim.
struct Transacao {
    size_t inicio, fim;
};

class Ciclo {
public:
    Ciclo(db::TDatabase &base, const std::vector<Passo> &passos) : passos_(passos), dialeto_(base.dialect())
    {
        const kaldo_host_session h = base.handle();
        for (const Passo &p : passos_) {
            const db::AdaptedSql a = db::adaptSql(p.sql, dialeto_);
            if (a.statements.size() != 1)
                falha(QStringLiteral("bare statement adapts to %1 statements: %2").arg(a.statements.size()).arg(p.sql));
            adaptados_.push_back(a.statements.front());
            const db::BackendStatement &st = adaptados_.back();
            if (dialeto_ == db::Dialect::SQLite)
                bare_.push_back(std::make_unique<BareSqlite>(static_cast<sqlite3 *>(h.native), st.sql));
            else
                bare_.push_back(std::make_unique<BarePg>(static_cast<PGconn *>(h.native), st.sql));
        }
        tempos_.resize(passos_.size());
        for (const char *t : {"BEGIN", "COMMIT"}) {
            if (dialeto_ == db::Dialect::SQLite)
                transacao_.push_back(std::make_unique<BareSqlite>(static_cast<sqlite3 *>(h.native), QLatin1String(t)));
            else
                transacao_.push_back(std::make_unique<BarePg>(static_cast<PGconn *>(h.native), QLatin1String(t)));
        }
    }

    // One box: the checks, the order resolution's staging in one
    // transaction, the registration in another, the label and, when
    // comGrade, the grid's refresh (the last kPassosGrade statements). Total and grid
    // time, ms (grid 0 without it).
    std::pair<double, double> roda(Contexto &c, const std::vector<Transacao> &transacoes, bool comGrade)
    {
        const auto t0 = Clock::now();
        Clock::time_point tGrade = t0;
        if (tempoCommit_.size() < transacoes.size())
            tempoCommit_.resize(transacoes.size());
        for (size_t i = 0; i < passos_.size(); ++i) {
            for (size_t t = 0; t < transacoes.size(); ++t) {
                if (i == transacoes[t].inicio)
                    transacao_[0]->roda({});
                if (i == transacoes[t].fim) {
                    const auto a = Clock::now();
                    transacao_[1]->roda({});
                    tempoCommit_[t].push_back(ms(Clock::now() - a));
                }
            }
            if (i + kPassosGrade == passos_.size()) {
                tGrade = Clock::now();
                if (!comGrade)
                    break;
            }
            const auto a = Clock::now();
            const QByteArray v = bare_[i]->roda(textos(passos_[i].valores(c), adaptados_[i], dialeto_));
            tempos_[i].push_back(ms(Clock::now() - a));
            if (passos_[i].guarda)
                c.*passos_[i].guarda = v;
        }
        const auto t1 = Clock::now();
        return {ms(t1 - t0), comGrade ? ms(t1 - tGrade) : 0.0};
    }

    // The statements that take most of a box, by median (ms).
    void relataMaisLentos(int quantos) const
    {
        std::vector<std::pair<double, QString>> m;
        for (size_t i = 0; i < passos_.size(); ++i)
            m.emplace_back(percentil(tempos_[i], 0.5), QString::number(i) + QStringLiteral(": ") +
                                                           passos_[i].sql.simplified().left(70));
        static const char *const nomes[] = {"COMMIT of the order resolution", "COMMIT of the registration"};
        for (size_t t = 0; t < tempoCommit_.size() && t < 2; ++t)
            m.emplace_back(percentil(tempoCommit_[t], 0.5), QLatin1String(nomes[t]));
        std::sort(m.begin(), m.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        std::printf("  bare statements taking most of a box (median ms):\n");
        for (int i = 0; i < quantos && i < int(m.size()); ++i)
            std::printf("    %7.3f  %s\n", m[size_t(i)].first, qPrintable(m[size_t(i)].second));
    }

private:
    std::vector<std::vector<double>> tempos_;
    std::vector<std::vector<double>> tempoCommit_;
    const std::vector<Passo> &passos_;
    db::Dialect dialeto_;
    std::vector<db::BackendStatement> adaptados_;
    std::vector<std::unique_ptr<Bare>> bare_;
    std::vector<std::unique_ptr<Bare>> transacao_;
};

db::Variant num(double v) { return db::Variant::fromDouble(v); }
db::Variant txt(const QString &v) { return db::Variant::fromWideString(v); }
db::Variant txtB(const QByteArray &v) { return db::Variant::fromWideString(QString::fromLatin1(v)); }

struct ResultadoBare {
    std::vector<double> porCaixaMs;   // every statement of the box
    std::vector<double> gradeMs;      // of which the grid's refresh
};

ResultadoBare rodaBare(db::TDatabase &base, int caixas);

// --- Report -------------------------------------------------------------------

// The station's figures, printed as soon as its run ends (a long run's bare
// side comes after them).
void relataEstacao(const char *backend, const ResultadoEstacao &e)
{
    const double med = percentil(e.porCaixaMs, 0.5), p99 = percentil(e.porCaixaMs, 0.99);
    std::printf("%s: %zu boxes, %.1f boxes/s\n", backend, e.porCaixaMs.size(), e.caixasPorSegundo);
    std::printf("  reading to answer   median %8.3f ms   p99 %8.3f ms\n", med, p99);
    if (e.blocos.size() > 1 && e.blocos.front().caixasPorSegundo() > 0)
        std::printf("  last block / first  %.2f\n", e.blocos.back().caixasPorSegundo() / e.blocos.front().caixasPorSegundo());
    for (const Memoria &m : e.memorias)
        std::printf("  memory after %6d boxes: VmRSS %ld kB, VmHWM %ld kB\n", m.caixas, m.rssKb, m.hwmKb);
    const auto apos1000 = std::find_if(e.memorias.begin(), e.memorias.end(), [](const Memoria &m) { return m.caixas == 1000; });
    if (apos1000 != e.memorias.end() && e.memorias.back().caixas > 1000)
        std::printf("  VmRSS at the end less after 1,000 boxes: %+.1f MB\n",
                    double(e.memorias.back().rssKb - apos1000->rssKb) / 1024);
    if (e.religacoes > 0)
        std::printf("  connections closed by the station (reader thread restarts): %d; the longest such box %.1f ms "
                    "from its first send to its answer\n",
                    e.religacoes, e.religacaoMaisLongaMs);
    if (e.maiorTravamentoMs)
        std::printf("  main thread's longest stall %.1f ms", *e.maiorTravamentoMs);
    if (e.travamentosLongos)
        std::printf("; %lld stalls over 16 ms", static_cast<long long>(*e.travamentosLongos));
    if (e.maiorTravamentoMs || e.travamentosLongos)
        std::printf("\n");
    else if (!e.travamentos.isEmpty())
        std::printf("  %s\n", qPrintable(e.travamentos));
    else
        std::printf("  main thread's stalls: the station did not tell them\n");
    std::fflush(stdout);
}

void relataBare(const char *backend, const ResultadoEstacao &e, const std::optional<ResultadoBare> &b)
{
    std::printf("%s, bare:\n", backend);
    if (!b) {
        std::printf("  bare statements     not run (--bare-boxes 0)\n");
        std::fflush(stdout);
        return;
    }
    const double med = percentil(e.porCaixaMs, 0.5);
    const double bmed = percentil(b->porCaixaMs, 0.5), bp99 = percentil(b->porCaixaMs, 0.99);
    std::printf("  bare statements     median %8.3f ms   p99 %8.3f ms   over %zu boxes (grid refresh alone: median "
                "%.3f ms)\n",
                bmed, bp99, b->porCaixaMs.size(), percentil(b->gradeMs, 0.5));
    std::printf("  ratio of medians    %.2f   (the station's median over its %zu boxes)\n", bmed > 0 ? med / bmed : 0,
                e.porCaixaMs.size());
    std::fflush(stdout);
}

void rodaBackend(const char *nome, const QString &url, int caixas, int caixasBare, const QString &pasta)
{
    std::printf("== %s: %s\n", nome, qPrintable(db::maskConnectionSecrets(url)));
    std::fflush(stdout);
    criaPlanta(url);
    const quint16 porta = portaLivre();
    {
        auto sessao = db::openNativeSession({url, {}, {}, false});
        db::TDatabase base(QStringLiteral("Data_Base"));
        base.attachHandle(sessao->handle);
        preparaPlanta(base, caixas, caixasBare, pasta + QStringLiteral("/labels.txt"), porta);
        if (base.dialect() == db::Dialect::PostgreSQL) {
            const db::StatementResult r =
                base.execute(QStringLiteral("SELECT current_setting('fsync') F, current_setting('synchronous_commit') S FROM DUAL"));
            std::printf("server: fsync=%s synchronous_commit=%s\n", qPrintable(r.rows.at(0).at(0).toString()),
                        qPrintable(r.rows.at(0).at(1).toString()));
        }
        base.detachHandle();
    }
    const ResultadoEstacao e = rodaEstacao(url, porta, caixas, pasta);
    relataEstacao(nome, e);
    std::optional<ResultadoBare> b;
    if (caixasBare > 0) {
        auto sessao = db::openNativeSession({url, {}, {}, false});
        db::TDatabase base(QStringLiteral("Data_Base"));
        base.attachHandle(sessao->handle);
        b = rodaBare(base, caixasBare);
        base.detachHandle();
    }
    relataBare(nome, e, b);
}

// A scratch database in the cluster of the maintenance URL.

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int caixas = 1000;
    std::optional<int> caixasBare;
    bool manter = false;
    QString so;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--boxes") && i + 1 < args.size())
            caixas = args[++i].toInt();
        else if (args[i] == QLatin1String("--bare-boxes") && i + 1 < args.size())
            caixasBare = args[++i].toInt();
        else if (args[i] == QLatin1String("--long"))
            caixas = 10000;
        else if (args[i] == QLatin1String("--keep"))
            manter = true;
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            so = args[++i];
        else {
            std::fprintf(stderr, "usage: kaldo_bench_cycle [--boxes N] [--long] [--bare-boxes M] [--only sqlite|postgresql] "
                                 "[--keep]\n");
            return 2;
        }
    }
    if (caixas < 10 || caixas > kMaxCaixas) {
        std::fprintf(stderr, "kaldo_bench_cycle: --boxes must be from 10 to %d\n", kMaxCaixas);
        return 2;
    }
    if (caixasBare && (*caixasBare < 0 || (*caixasBare > 0 && *caixasBare < 10))) {
        std::fprintf(stderr, "kaldo_bench_cycle: --bare-boxes must be 0 or at least 10\n");
        return 2;
    }
    const int bare = caixasBare.value_or(caixas);
    try {
        bench::rodaNosBancos(QStringLiteral("kaldo_bench_cycle"), so, manter,
                             [caixas, bare](bool sqlite, const QString &url, const QString &pasta) {
                                 rodaBackend(sqlite ? "SQLite (WAL, synchronous=FULL)" : "PostgreSQL", url, caixas, bare,
                                             pasta);
                             });
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaldo_bench_cycle: %s\n", e.what());
        return 1;
    }
    return 0;
}
namespace {

QString S(const char *t) { return QString::fromUtf8(t); }

// The statements of one registered box, in the order the station runs them
// (thread_leitura, ciclo_caixa, resolucao_ordem, registro_caixa, the label
// job and the grid's refresh), each with the values the station binds.
// Their Oracle text is the module's; the adapter gives each backend's.
std::vector<Passo> passosDaCaixa(const QString &sqlEtiqueta)
{
    using V = db::NamedValues;
    const auto item = [](const Contexto &c) { return num(c.caixa.produto->sequencial == 2 ? 1022 : 1021); };
    const auto comum = [item](const Contexto &c) {
        const Caixa &x = c.caixa;
        return V{{S("ID_PRE_ETIQUETA"), num(x.preEtiqueta)},
                 {S("ID_LINHA_PRODUCAO"), num(kLinha)},
                 {S("CODIGO_EMPRESA"), num(1)},
                 {S("CODIGO_PRODUTO"), txt(QString::fromLatin1(x.produto->codigo))},
                 {S("ID_PROCESSO"), num(2)},
                 {S("ID_ITEM_TABELA_PCP"), item(c)},
                 {S("ORDEM_PRODUCAO"), num(102)},
                 {S("ID_TABELA_PCP"), num(102)},
                 {S("SEQUENCIAL_PRODUTO"), num(x.produto->sequencial)},
                 {S("ORIGEM"), txt(S("P"))}};
    };
    const auto com = [comum](V extra) {
        return [comum, extra](const Contexto &c) {
            V v = extra;
            const V base = comum(c);
            v.insert(v.end(), base.begin(), base.end());
            return v;
        };
    };
    const auto data = [](double d) { return db::Variant::fromDate(d); };
    return {
        // Checks of the reading and the pre-label.
        {S("select id_lote_entrada from kaldo_pcp.producao_automatica"
           " where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null"),
         com({})},
        {S("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, l.codigo_empresa"
           "  from kaldo_pcp.pre_Etiqueta pe, kaldo_pcp.linha_producao l"
           " where l.id_linha_producao = pe.id_linha_producao"
           "   and pe.id_pre_etiqueta = :id_pre_etiqueta"),
         com({})},
        {sqlDaJanela("Q_LinhaProducao"), com({})},
        // Order and product resolution.
        {sqlDaJanela("Q_Parametros"), com({})},
        {S("SELECT SYSDATE \"Data\" FROM DUAL"), com({})},
        {sqlDaJanela("Q_OrdemProducaoDefault"), [com, data](const Contexto &c) { return com({{S("DATA"), data(c.hoje)}})(c); }},
        {S("DELETE KALDO.CLAUSULA_IN WHERE CHAVE = :Chave"), com({{S("Chave"), num(9)}})},
        {S("INSERT INTO KALDO.CLAUSULA_IN ( CHAVE , NUMERO ) VALUES ( :CHAVE , :DADOS )"),
         com({{S("CHAVE"), num(9)}, {S("DADOS"), txt(S("102"))}})},
        {sqlDaJanela("Q_OrdemProducao"), com({})},
        {sqlDaJanela("Q_DetalhesProduto"), com({})},
        {S("SELECT I.SITUACAO, I.QUANTIDADE_PRODUZIDA, I.ID_PROCESSO\n"
           "  FROM KALDO_PCP.ITEM_TABELA_PCP I\n"
           "  JOIN KALDO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO\n"
           " WHERE I.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP"),
         com({})},
        {S("SELECT SYSDATE \"Data\" FROM DUAL"), com({})},
        {sqlDaJanela("Q_Tara"), com({{S("P_QTD_PC"), num(10)}})},
        {S("SELECT D.UTILIZA_CONTROLE_PECA\n"
           "  FROM KALDO_PEC.DESTINO_ABATE D\n"
           "  JOIN KALDO_VEN.ORDEM_VENDA OV ON OV.ID_DESTINO_ABATE = D.ID_DESTINO_ABATE\n"
           " WHERE OV.ID_ORDEM_VENDA = :ID_ORDEM_VENDA"),
         com({{S("ID_ORDEM_VENDA"), num(5001)}})},
        // Registration: one transaction from here to the insert of the log row.
        {sqlDaJanela("Q_DestinoOP"), com({})},
        {S(" select kaldo_pcp.sq_lote_entrada.nextval id_lote_entrada from dual"), com({}), &Contexto::idLote},
        {S("SELECT CODIGO_ESPECIE FROM KALDO_MAT.TIPO_MOVIMENTACAO WHERE CODIGO_TIPO_MOVIMENTACAO = :1"),
         com({{S("1"), txt(S("1"))}})},
        {S("select codigo_fabrica from kaldo_pcp.linha_producao lp where lp.id_linha_producao = :id_linha_producao"), com({})},
        {S("SELECT CODIGO_EMPRESA FROM KALDO_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1"), com({{S("1"), txt(S("3"))}})},
        {S("select p.*, e.sif, p.imprime_empresa"
           "  from kaldo_pcp.parametro_numero_etiqueta p, kaldo_fis.empresa e"
           " where p.codigo_empresa = e.codigo_empresa"
           "   and e.codigo_empresa = :codigo_empresa"),
         com({})},
        {S("SELECT KALDO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL"), com({}), &Contexto::sequencia},
        {S("SELECT SYSDATE \"Data\" FROM DUAL"), com({})},
        {sqlDaJanela("Q_InsereLoteEntrada"),
         [com, data](const Contexto &c) {
             const double peso = double(c.caixa.gramas - c.caixa.produto->taraGramas) / 1000;
             return com({{S("ID_LOTE_ENTRADA"), num(c.idLote.toDouble())},
                         {S("NUMERO_CAIXA"), txt(QStringLiteral("%1001").arg(QString::fromLatin1(c.sequencia), 8, QLatin1Char('0')))},
                         {S("DATA_PRODUCAO"), data(c.hoje)},
                         {S("PESO"), num(peso)},
                         {S("TIPO_MOVIMENTO"), num(1)},
                         {S("ESPECIE_MOVIMENTO"), db::Variant::null()},
                         {S("DATA_VALIDADE"), data(c.hoje + 45)},
                         {S("QUANTIDADE"), num(10)},
                         {S("TIPO_EMBALAGEM"), txt(S("1"))},
                         {S("TARA_TOTAL"), num(0.8)},
                         {S("REPROCESSAMENTO"), num(0)},
                         {S("REIMPRESSAO"), num(0)},
                         {S("CODIGO_ALMOXARIFADO"), num(10)},
                         {S("TARA_EMBALAGEM"), num(0)},
                         {S("TARA_CAIXA"), num(0.8)},
                         {S("DATA_ETIQUETA"), data(db::nowLocal())},
                         {S("ID_IDIOMA"), num(1)},
                         {S("DATA_IMPRESSA"), data(c.hoje)},
                         {S("SEXO"), txt(QString())},
                         {S("NOME_TERMINAL"), txt(S("ESTACAO-DEMO"))},
                         {S("ID_PARAMETRO_LOTE"), num(1)},
                         {S("CODIGO_SIF"), num(4567)},
                         {S("ID_ORDEM_VENDA"), num(5001)},
                         {S("DATA_ABATE"), db::Variant::null()},
                         {S("PESO_PADRAO_REAL"), num(0)}})(c);
         }},
        {S("SELECT NVL(I.QUANTIDADE_PRODUZIR, 0) QUANTIDADE_PRODUZIR\n"
           "  FROM KALDO_PCP.ITEM_TABELA_PCP I\n"
           " WHERE I.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP"),
         com({})},
        {S("SELECT COUNT(*) QUANTIDADE_PRODUZIDA\n"
           "  FROM KALDO_PCP.LOTE_ENTRADA LE\n"
           "  JOIN KALDO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = LE.SEQUENCIAL_PRODUTO\n"
           " WHERE LE.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP\n"
           "   AND P.CODIGO_PRODUTO = :CODIGO_PRODUTO\n"
           "   AND LE.PRODUCAO = 1"),
         com({})},
        {S(" select kaldo_pcp.sq_producao_automatica.nextval id_producao_automatica from dual"), com({}), &Contexto::idProducao},
        {sqlDaJanela("Q_InsereProducao_Automatica"),
         [com, data](const Contexto &c) {
             return com({{S("ID_PRODUCAO_AUTOMATICA"), num(c.idProducao.toDouble())},
                          {S("ID_LOTE_ENTRADA"), num(c.idLote.toDouble())},
                          {S("DATA_PRODUCAO"), data(c.hoje)},
                          {S("STRING_PLC"), txtB(leitura(c.caixa))},
                          {S("MENSAGEM_ERRO"), txt(S("Gerado Lote Entrada"))},
                          {S("ID_TABELA_PCP"), txt(S("102"))}})(c);
         }},
        // The label (after the commit).
        {sqlDaJanela("Q_Layout_Ordem"), com({{S("LAYOUT_REPROCESSO"), txt(S("N"))}})},
        {sqlDaJanela("Q_Layout"), com({})},
        {S("SELECT L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA, L.SQL,"
           "       L.ATIVO, NVL(L.NOVO_LAYOUT, 0) NOVO_LAYOUT"
           "  FROM KALDO_VEN.LAYOUT_EXP L"
           " WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT"),
         com({{S("ID_LAYOUT"), num(1)}})},
        {S("SELECT CODIGO_EMPRESA FROM KALDO_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1"), com({{S("1"), txt(S("3"))}})},
        {S("select KALDO.PKG_KALDO.Get_Empresa EMPRESA from dual"), com({})},
        {S("SELECT RESOLUCAO_IMPRESSORA_ZEBRA FROM kaldo_pcp.parametro_balanca"
           " WHERE codigo_empresa = :codigo_empresa"
           "   AND estacao = :estacao"),
         com({{S("codigo_empresa"), num(0)}, {S("estacao"), txt(S("ESTACAO-DEMO"))}})},
        {S("SELECT SQL, LAYOUT_ETIQUETA, LAYOUT_ETIQUETA_300dpi, LAYOUT_ETIQUETA_600dpi"
           "  FROM KALDO_VEN.LAYOUT_EXP"
           " WHERE ID_LAYOUT_EXP = :ID_LAYOUT_EXP"
           "   AND NOVO_LAYOUT = 1"),
         com({{S("ID_LAYOUT_EXP"), num(1)}})},
        {sqlEtiqueta,
         [com, data](const Contexto &c) {
             return com({{S("NUMERO_CAIXA"), txt(QStringLiteral("%1001").arg(QString::fromLatin1(c.sequencia), 8, QLatin1Char('0')))},
                         {S("PESO_LIQUIDO"), num(double(c.caixa.gramas - c.caixa.produto->taraGramas) / 1000)},
                         {S("DATA_PRODUCAO"), data(c.hoje)},
                         {S("DATA_VALIDADE"), data(c.hoje + 45)}})(c);
         }},
        {S(" begin    kaldo_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp);  end; "), com({{S("ID_LAYOUT_EXP"), num(1)}})},
        // The grid's refresh on the main thread: the keys above its limit,
        // then the new rows.
        {sqlDaJanela("MainTableChaves"), [com, data](const Contexto &c) {
             return com({{S("DATA_CRIACAO"), data(c.hoje)}, {S("DESDE"), num(c.desde)}})(c);
         }},
        {sqlDaJanela("MainTableDesde"), [com, data](const Contexto &c) {
             return com({{S("DATA_CRIACAO"), data(c.hoje)}, {S("DESDE"), num(c.desdeNovas)}})(c);
         }},
    };
}

// The box's transactions, as the station runs them: the order
// resolution's staging and reading (DELETE and INSERT of KALDO.CLAUSULA_IN,
// Q_OrdemProducao), and the registration.
const std::vector<Transacao> kTransacoes{{6, 9}, {14, 27}};
// The station refreshes its grid at most this often (GRID_REFRESH_MS's
// default); the bare run does the same.
constexpr double kIntervaloGradeMs = 500;

ResultadoBare rodaBare(db::TDatabase &base, int caixas)
{
    const db::StatementResult layout =
        base.execute(QStringLiteral("SELECT SQL FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 1"));
    if (layout.rows.empty())
        falha(QStringLiteral("the demo plant has no label layout 1"));
    const std::vector<Passo> passos = passosDaCaixa(layout.rows.at(0).at(0).toString());
    Ciclo ciclo(base, passos);
    ResultadoBare r;
    const double hoje = std::floor(db::nowLocal());
    Clock::time_point ultimaGrade{};
    // As the station's grid: the rows created 10 s before the newest are
    // taken as committed, the ones after read again at each refresh.
    std::deque<std::pair<Clock::time_point, double>> recentes;
    // The grid of a station that has run the day so far shows its rows,
    // and its limit is already past them: it reads again only the rows of
    // its last seconds, not the day (the bare run is shorter than them).
    double desde = 0;
    {
        db::TQuery q(base.databaseName());
        q.setSQL(QStringLiteral("SELECT NVL(MAX(ID_PRODUCAO_AUTOMATICA), 0) ULTIMA FROM KALDO_PCP.PRODUCAO_AUTOMATICA"));
        q.open();
        desde = q.fields(0).asFloat();
    }
    double mostrada = desde;
    for (int i = 0; i < caixas + kWarmup; ++i) {
        Contexto c{caixa(kPrimeiraPreEtiquetaBare, i), hoje, {}, {}, {}, desde, mostrada};
        const bool comGrade = i == 0 || ms(Clock::now() - ultimaGrade) >= kIntervaloGradeMs;
        const auto [total, grade] = ciclo.roda(c, kTransacoes, comGrade);
        if (comGrade) {
            ultimaGrade = Clock::now();
            mostrada = c.idProducao.toDouble();
        }
        recentes.emplace_back(Clock::now(), c.idProducao.toDouble());
        while (!recentes.empty() && recentes.front().first < Clock::now() - std::chrono::seconds(10)) {
            desde = std::max(desde, recentes.front().second);
            recentes.pop_front();
        }
        if (i >= kWarmup) {
            r.porCaixaMs.push_back(total);
            if (comGrade)
                r.gradeMs.push_back(grade);
        }
    }
    ciclo.relataMaisLentos(6);
    return r;
}

}  // namespace
