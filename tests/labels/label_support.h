// Pieces the label tests share: a printer's raw port that records what
// arrives, the operator messages a worker shows, and layouts written into a
// test plant.
#pragma once

#include "db/database.h"
#include "db/query.h"
#include "labels/gera_etiqueta_testeira.h"

#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kaldo::test {

// A raw printer port on loopback: every connection's bytes, in order of
// arrival. Port 0 picks a free port.
class RawPort {
public:
    // The socket is already listening when the constructor returns, so a client may connect at
    // once: up to the backlog, connections wait in the kernel until serve() accepts them.
    explicit RawPort(quint16 port = 0)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        // A queue's fixed port is shared by the tests that print through
        // it (the test command runs two at once): wait for the other one.
        for (int tentativa = 0;; ++tentativa) {
            // Each attempt takes a new socket, as the one that failed is closed before the next
            // try or the throw; the destructor does not run for a constructor that throws.
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0)
                break;
            ::close(fd_);
            // With port 0 the kernel chooses, so a failure is not another test holding the port
            // and is reported at once. A fixed port is tried again every 100 ms, 600 times, about
            // 60 s in all.
            if (port == 0 || tentativa >= 600)
                throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port)
                                         + " (another test printing at the same time?)");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Reads back the address really bound: with port 0 this is the only way to learn the port
        // that url() must give.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, once fd_ is listening. The mutex, condition and job list are declared
        // after thread_, but they are already built when the constructor's body runs.
        thread_ = std::thread([this] { serve(); });
    }
    ~RawPort()
    {
        // The shutdown wakes an accept() that is blocked on the listening socket, and its error
        // ends serve(). Without it the join would wait for a connection that may never come.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }

    // Waits (at most 30 s, a guard against hanging, not a measure) until n
    // connections have closed; returns what they sent.
    std::vector<QByteArray> waitFor(size_t n)
    {
        std::unique_lock lock(mutex_);
        // The count runs from the port's construction, not from the last call, and jobs already
        // recorded satisfy it at once. On timeout the result holds fewer than n jobs, and it may
        // hold more when others arrived, so a caller should check the size before indexing.
        cond_.wait_for(lock, std::chrono::seconds(30), [&] { return jobs_.size() >= n; });
        return jobs_;
    }
    std::vector<QByteArray> jobs()
    {
        std::lock_guard lock(mutex_);
        return jobs_;
    }

private:
    // Takes one connection at a time and records it as one job when the client closes its end; a
    // client that keeps its connection open holds back those behind it. A connection that sends
    // nothing is recorded as an empty job.
    void serve()
    {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            QByteArray data;
            char buf[4096];
            ssize_t n;
            // A job longer than the buffer comes in several reads. Zero (closed) and a negative
            // result (error) both end the loop, and the bytes received until then are kept.
            while ((n = ::read(c, buf, sizeof buf)) > 0)
                data.append(buf, n);
            ::close(c);
            // Locked only after the reading is done, so jobs() is not held up by a slow client.
            std::lock_guard lock(mutex_);
            jobs_.push_back(data);
            cond_.notify_all();
        }
    }

    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<QByteArray> jobs_;
};

struct Mensagem {
    QString texto;
    int fonte = 0;
    bool som = false;
};

// Records the worker's operator messages instead of showing the window.
class MessageRecorder {
public:
    // The presenter holds this object's address, so the recorder must outlive the work that shows
    // messages. The lock lets them arrive on a worker's thread while the test reads the list.
    MessageRecorder()
    {
        labels::setApresentadorMensagem([this](const QString &t, int f, bool s) {
            std::lock_guard lock(mutex_);
            mensagens_.push_back({t, f, s});
        });
    }
    // Sets an empty presenter; one that was there before the recorder is not put back.
    ~MessageRecorder() { labels::setApresentadorMensagem({}); }
    std::vector<Mensagem> mensagens()
    {
        std::lock_guard lock(mutex_);
        return mensagens_;
    }
    QStringList textos()
    {
        // mensagens() takes the lock and returns a copy. Locking here as well would block forever,
        // since std::mutex is not recursive.
        QStringList out;
        for (const Mensagem &m : mensagens())
            out << m.texto;
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Mensagem> mensagens_;
};

// Runs on the database registered as Data_Base, which the test's fixture must have opened before.
inline void exec(const QString &sql, const db::NamedValues &values = {})
{
    db::TDatabase::findByName(QStringLiteral("Data_Base"))->execute(sql, values);
}

// A layout row: a template layout when any template is given.
inline void insereLayout(int id, const QString &sql, const QString &zpl203 = {}, const QString &zpl300 = {},
                         const QString &zpl600 = {}, bool template_ = false, int ativo = 1)
{
    // NOVO_LAYOUT follows template_ alone, whichever templates are given. A template left out is a
    // null QString and is stored as NULL, so insereLayout(510, sql) writes a register layout with
    // three NULL templates.
    exec(QStringLiteral("INSERT INTO KALDO_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, ATIVO, NOVO_LAYOUT, SQL, "
                        "LAYOUT_ETIQUETA, LAYOUT_ETIQUETA_300DPI, LAYOUT_ETIQUETA_600DPI) "
                        "VALUES (:ID, :DESCRICAO, :ATIVO, :NOVO, :SQL, :Z1, :Z2, :Z3)"),
         {{QStringLiteral("ID"), id},
          {QStringLiteral("DESCRICAO"), QStringLiteral("LAYOUT DE TESTE %1").arg(id)},
          {QStringLiteral("ATIVO"), ativo},
          {QStringLiteral("NOVO"), template_ ? 1 : 0},
          {QStringLiteral("SQL"), sql},
          {QStringLiteral("Z1"), zpl203.isNull() ? db::Variant::null() : db::Variant(zpl203)},
          {QStringLiteral("Z2"), zpl300.isNull() ? db::Variant::null() : db::Variant(zpl300)},
          {QStringLiteral("Z3"), zpl600.isNull() ? db::Variant::null() : db::Variant(zpl600)}});
}

// The constructor lets a test write a field as a short list: {"V", "N", 0, "990D0", true} is a
// field of type V with content N, size 0, that format, and elimina set. Without a format, formato
// stays empty.
struct CampoTeste {
    CampoTeste(const char *tipo, const char *conteudo, int tamanho = 0, const char *formato = nullptr, bool elimina = false)
        : tipo(QString::fromUtf8(tipo)), conteudo(QString::fromUtf8(conteudo)), tamanho(tamanho),
          formato(formato ? QString::fromUtf8(formato) : QString()), elimina(elimina)
    {
    }
    QString tipo;
    QString conteudo;
    int tamanho = 0;
    QString formato;
    bool elimina = false;
};

// Register ordem of layout id with its fields, in order.
inline void insereRegistro(int idLayout, int ordem, bool fixo, const std::vector<CampoTeste> &campos)
{
    // Ids are derived so that tests can name rows: layout 510, register 1 is 51001, and its second
    // field 5100102. Keep ordem and the number of fields below 100: register 101 of layout 510
    // would get 51101, the id of layout 511's register 1.
    const int idRegistro = idLayout * 100 + ordem;
    exec(QStringLiteral("INSERT INTO KALDO_VEN.LAYOUT_EXP_REGISTRO (ID_LAYOUT_EXP_REGISTRO, ID_LAYOUT_EXP, ORDEM, FIXO) "
                        "VALUES (:R, :L, :O, :F)"),
         {{QStringLiteral("R"), idRegistro}, {QStringLiteral("L"), idLayout}, {QStringLiteral("O"), ordem},
          {QStringLiteral("F"), fixo ? 1 : 0}});
    int n = 0;
    for (const CampoTeste &c : campos) {
        // Counted from 1; the same number is the field's ORDEM and the end of its id.
        ++n;
        // An empty format is written as NULL, while a size of 0 is written as 0.
        exec(QStringLiteral("INSERT INTO KALDO_VEN.LAYOUT_EXP_CAMPO (ID_LAYOUT_EXP_CAMPO, ID_LAYOUT_EXP_REGISTRO, ORDEM, "
                            "TIPO, FORMATO, TAMANHO, CONTEUDO, ELIMINA_ESPACO_VAZIO) VALUES (:C, :R, :O, :T, :F, :TAM, "
                            ":CONT, :E)"),
             {{QStringLiteral("C"), idRegistro * 100 + n},
              {QStringLiteral("R"), idRegistro},
              {QStringLiteral("O"), n},
              {QStringLiteral("T"), c.tipo},
              {QStringLiteral("F"), c.formato.isEmpty() ? db::Variant::null() : db::Variant(c.formato)},
              {QStringLiteral("TAM"), c.tamanho},
              {QStringLiteral("CONT"), c.conteudo},
              {QStringLiteral("E"), c.elimina ? 1 : 0}});
    }
}

// Counts the statements that stamp a layout's usage date.
class UsageCounter {
public:
    // The logger matches the name in any letter case and counts a statement once however often the
    // name occurs in it. It holds this object's address, so the destructor replaces it with an
    // empty one.
    UsageCounter()
    {
        db::TDatabase::setStatementLogger([this](const QString &sql) {
            if (sql.contains(QLatin1String("setar_data_utilizacao"), Qt::CaseInsensitive))
                ++count_;
        });
    }
    ~UsageCounter() { db::TDatabase::setStatementLogger({}); }
    int count() const { return count_; }

private:
    // Atomic, so statements logged on another thread can be counted while the test reads the
    // total.
    std::atomic<int> count_{0};
};

}  // namespace kaldo::test
