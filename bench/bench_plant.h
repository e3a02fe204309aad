// What the whole-process benchmarks share: a plant created by the kaldo
// program beside them, and a scratch PostgreSQL database made from a
// maintenance database's URL (KALDO_BENCH_PG) and dropped afterwards.
#pragma once

#include "db/connection_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <stdexcept>
#include <unistd.h>

namespace kaldo::bench {

[[noreturn]] inline void falha(const QString &texto)
{
    throw std::runtime_error(texto.toStdString());
}

// A program of this build, beside the benchmark.
inline QString programa(const char *nome)
{
    const QString p = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(nome);
    if (!QFileInfo::exists(p))
        falha(QStringLiteral("%1 not found beside the benchmark (build the target %2)").arg(p, QLatin1String(nome)));
    return p;
}

// kaldo db init --demo --reset on the URL.
inline void criaPlanta(const QString &url)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa("kaldo"), {QStringLiteral("db"), QStringLiteral("init"), QStringLiteral("--db"), url,
                                QStringLiteral("--demo"), QStringLiteral("--reset")});
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        falha(QStringLiteral("kaldo db init --demo failed on %1: %2").arg(url, QString::fromLocal8Bit(p.readAll())));
}

class BancoRascunho {
public:
    BancoRascunho(const QString &manutencao, const QString &prefixo, bool manter = false)
        : manutencao_(manutencao), manter_(manter)
    {
        nome_ = QStringLiteral("%1_%2").arg(prefixo).arg(getpid());
        executa(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(nome_));
        executa(QStringLiteral("CREATE DATABASE %1").arg(nome_));
        QUrl u(manutencao_);
        u.setPath(QLatin1Char('/') + nome_);
        url_ = u.toString();
    }
    ~BancoRascunho()
    {
        if (manter_) {
            std::printf("database kept: %s\n", qPrintable(db::maskConnectionSecrets(url_)));
            return;
        }
        try {
            executa(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nome_));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    BancoRascunho(const BancoRascunho &) = delete;
    BancoRascunho &operator=(const BancoRascunho &) = delete;
    const QString &url() const { return url_; }

private:
    void executa(const QString &sql)
    {
        PGconn *c = PQconnectdb(manutencao_.toUtf8().constData());
        if (PQstatus(c) != CONNECTION_OK) {
            const QString erro = QString::fromUtf8(PQerrorMessage(c));
            PQfinish(c);
            falha(QStringLiteral("KALDO_BENCH_PG: cannot connect to %1: %2").arg(db::maskConnectionSecrets(manutencao_), erro));
        }
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        const QString erro = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        PQfinish(c);
        if (!ok)
            falha(QStringLiteral("KALDO_BENCH_PG: %1 failed: %2").arg(sql, erro));
    }

    QString manutencao_, nome_, url_;
    bool manter_ = false;
};

// Runs a benchmark on SQLite (a plant file in a temporary folder) and on
// PostgreSQL (a scratch database made from KALDO_BENCH_PG, skipped with a
// line when it is not set); `so` ("sqlite", "postgresql", empty: both)
// limits it to one, `manter` keeps the folder and the database.
inline void rodaNosBancos(const QString &programa, const QString &so, bool manter,
                          const std::function<void(bool sqlite, const QString &url, const QString &pasta)> &roda)
{
    QTemporaryDir pasta(QDir::tempPath() + QStringLiteral("/%1-XXXXXX").arg(QString(programa).replace(QLatin1Char('_'), QLatin1Char('-'))));
    if (!pasta.isValid())
        falha(QStringLiteral("cannot create a temporary folder: ") + pasta.errorString());
    pasta.setAutoRemove(!manter);
    if (manter)
        std::printf("files kept in %s\n", qPrintable(pasta.path()));
    if (so.isEmpty() || so == QLatin1String("sqlite"))
        roda(true, QStringLiteral("sqlite:") + pasta.path() + QStringLiteral("/plant.db"), pasta.path());
    if (!so.isEmpty() && so != QLatin1String("postgresql"))
        return;
    const QByteArray pg = qgetenv("KALDO_BENCH_PG");
    if (pg.isEmpty()) {
        if (so == QLatin1String("postgresql"))
            falha(QStringLiteral("--only postgresql needs KALDO_BENCH_PG (a maintenance database's URL)"));
        std::printf("PostgreSQL skipped: set KALDO_BENCH_PG to a maintenance database's URL\n");
        return;
    }
    BancoRascunho rascunho(QString::fromUtf8(pg), programa, manter);
    roda(false, rascunho.url(), pasta.path());
}

}  // namespace kaldo::bench
