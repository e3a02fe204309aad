// A Torfresma line run by `kaldo --headless` in a test: the demo plant's
// line 3 pointed at a free loopback port, the station started with its
// settings and its output collected, and the controller the test plays (a
// TCP client that sends a box's reading and waits for the station's
// answer). The test's event loop serves the sockets while it waits.
#pragma once

#include "db/database.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <functional>

namespace kaldo::test {

// The environment of a station under test: no settings file, no account
// from the test's own environment, no display.
inline QProcessEnvironment ambienteHeadless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *key : {"KALDO_SERVER_NAME", "KALDO_USER_NAME", "KALDO_PASSWORD", "KALDO_ROLE_PASSWORD"})
        env.remove(QString::fromLatin1(key));
    env.insert(QStringLiteral("KALDO_CONFIG"), QDir::tempPath() + QStringLiteral("/kaldo-tests-no-such.ini"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // the mode sets it itself
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));   // as on a server: Qt remarks on it
    return env;
}

// Until cond holds, at most ms, serving the event loop; cond's last value.
inline bool esperaAte(const std::function<bool()> &cond, int ms)
{
    QDeadlineTimer limite(ms);
    while (!cond() && !limite.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return cond();
}

inline quint16 portaLivre()
{
    QTcpServer livre;
    livre.listen(QHostAddress::LocalHost, 0);
    return livre.serverPort();
}

// Line 3 of the demo plant listens on porta; its boxes get no error label,
// no lot separation, and their labels go to /dev/null.
inline void preparaLinhaTorfresma(db::TDatabase &plant, quint16 porta)
{
    plant.execute(QStringLiteral("UPDATE KALDO_PCP.LINHA_PRODUCAO SET PORT_AUTOMATIZACAO = %1, IMPRIME_ETIQUETA_ERRO = 0 "
                                 "WHERE ID_LINHA_PRODUCAO = 3").arg(porta));
    plant.execute(QStringLiteral("UPDATE KALDO_PEC.DESTINO_ABATE SET UTILIZA_SEPARACAO_LOTE = 0"));
    plant.execute(QStringLiteral("UPDATE KALDO_PCP.PARAMETRO_BALANCA SET PORTA_IMPRESSORA_1 = '/dev/null'"));
}

// A reading of the demo's product 2001 with pre-label preEtiqueta.
inline QByteArray leituraTorfresma(int preEtiqueta, int gramas = 24000)
{
    return (QStringLiteral("000002001%1R1012%").arg(preEtiqueta, 10, 10, QLatin1Char('0')) + QString::number(gramas) +
            QLatin1Char('g'))
        .toLatin1();
}

// The controller: it connects to the station (again after a closed
// connection), sends one reading and collects the answers.
class ControladorTorfresma {
public:
    explicit ControladorTorfresma(quint16 porta) : porta_(porta) {}

    // False when no connection could be made within ms.
    bool envia(const QByteArray &leitura, int ms = 30000)
    {
        recebido_.clear();
        const bool conectado = esperaAte(
            [&] {
                if (socket_.state() == QAbstractSocket::ConnectedState)
                    return true;
                if (socket_.state() == QAbstractSocket::UnconnectedState)
                    socket_.connectToHost(QHostAddress::LocalHost, porta_);
                return false;
            },
            ms);
        if (!conectado)
            return false;
        socket_.write(leitura);
        socket_.flush();
        return true;
    }

    // The answer to the reading sent last (Latin-1, the plant's code
    // page), waited for at most ms; empty when none came.
    QString resposta(int ms)
    {
        esperaAte([&] { return !recebeu().isEmpty(); }, ms);
        return recebeu();
    }

    // What came so far, without waiting.
    QString recebeu()
    {
        recebido_ += socket_.readAll();
        return QString::fromLatin1(recebido_);
    }

private:
    quint16 porta_;
    QTcpSocket socket_;
    QByteArray recebido_;
};

// kaldo --headless with its standard output and error collected.
class EstacaoHeadless {
public:
    ~EstacaoHeadless()
    {
        if (processo.state() != QProcess::NotRunning) {
            processo.kill();
            processo.waitForFinished(10000);
        }
    }
    bool inicia(const QString &programa, const QStringList &args, const QProcessEnvironment &env)
    {
        processo.setProcessEnvironment(env);
        processo.start(programa, args);
        return processo.waitForStarted(10000);
    }
    // Until the output holds texto, at most ms.
    bool esperaSaida(const QString &texto, int ms)
    {
        return esperaAte([&] { return saida().contains(texto); }, ms);
    }
    QString saida()
    {
        saida_ += processo.readAllStandardOutput();
        return QString::fromUtf8(saida_);
    }
    QString erros()
    {
        erros_ += processo.readAllStandardError();
        return QString::fromUtf8(erros_);
    }
    // Until the station has ended by itself, at most ms.
    bool esperaFim(int ms)
    {
        return esperaAte([&] { return processo.state() == QProcess::NotRunning; }, ms);
    }
    // SIGTERM and its end (at most 120 s): the exit status, -1 when it
    // did not end or crashed.
    int para()
    {
        if (processo.state() != QProcess::NotRunning)
            ::kill(pid_t(processo.processId()), SIGTERM);
        if (!esperaFim(120000) || processo.exitStatus() != QProcess::NormalExit)
            return -1;
        saida();
        erros();
        return processo.exitCode();
    }
    QProcess processo;

private:
    QByteArray saida_, erros_;
};

}  // namespace kaldo::test
