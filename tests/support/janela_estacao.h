// The station window as the reader thread sees it (TJanelaLeitura), for the
// tests that make real reader threads on a plant: the window's own queries
// with the station's statements, the selected line and its parameters, the
// statements the thread prepares (the station's, unless a test gives
// another), a status field, the restart timer, the monitoring log, the
// mailboxes and the window's flags, and a record of what the thread asked
// of the window.
//
// The window owns the double; each thread gets a forwarding Vista of it
// (TThreadLeitura::Create(std::make_unique<Vista>(janela), &janela.status)).
#pragma once

#include "db/query.h"
#include "platform/thread.h"
#include "platform/thread_eventos.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"

#include <QApplication>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>

namespace kaldo::production::teste {

class JanelaEstacao : public QObject, public TJanelaLeitura {
public:
    JanelaEstacao()
    {
        for (const TInstrucaoQuery &i : InstrucoesDaEstacao()) {
            if (!(i.usos & kUsoJanela))
                continue;
            auto q = std::make_unique<db::TQuery>();
            q->setSQL(QString::fromUtf8(i.sql));
            queries[QLatin1String(i.query)] = std::move(q);
        }
        timer.setInterval(1000);
        QObject::connect(&status, &QLineEdit::textChanged, [this](const QString &t) { evento(QStringLiteral("status:") + t); });
    }

    // The line selected in the window, its company's parameters, the
    // workstation's parameters and the line's processes, as the window
    // opens them.
    void seleciona(int linha)
    {
        db::TQuery &empresa = query(QStringLiteral("Q_Empresa"));
        empresa.close();
        empresa.open();
        for (empresa.first(); !empresa.eof(); empresa.next())
            if (empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger() == linha)
                break;
        ASSERT_FALSE(empresa.eof()) << "line " << linha << " is not among the user's lines";
        abreParametros(empresa.fieldByName(QStringLiteral("CODIGO_EMPRESA")).asVariant());
        db::TQuery &processo = query(QStringLiteral("Q_Processo"));
        processo.close();
        processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
        processo.open();
    }
    // A line the plant need not have: Q_Empresa gives this one row.
    void linhaFixa(int id, const QString &esteira, const QString &imprimeErro = QStringLiteral("1"))
    {
        db::TQuery &q = query(QStringLiteral("Q_Empresa"));
        q.close();
        q.setSQL(QStringLiteral("select %1 id_linha_producao, 1 codigo_empresa, 'LINHA %1' descricao, "
                                "'%2' FORNECEDOR_ESTEIRA_AUTOMAT, %3 IMPRIME_ETIQUETA_ERRO from dual")
                     .arg(id)
                     .arg(esteira, imprimeErro));
        q.open();
    }
    // The server's time of day as Q_Parametros gives it to the window and
    // to the threads made from now on (the one thing of the server clock
    // the rules compare).
    void horaServidor(const QString &hhmi)
    {
        QString sql = Instrucao(QStringLiteral("Q_Parametros"));
        const QString relogio = QStringLiteral("TO_CHAR(SYSDATE, 'HH24:MI') HORA_TRANSACAO");
        ASSERT_TRUE(sql.contains(relogio));
        sql.replace(relogio, QStringLiteral("'%1' HORA_TRANSACAO").arg(hhmi));
        db::TQuery &parametros = query(QStringLiteral("Q_Parametros"));
        const bool aberta = parametros.active();
        const db::Variant empresa = parametros.paramByName(QStringLiteral("CODIGO_EMPRESA")).value();
        parametros.close();
        parametros.setSQL(sql);
        if (aberta) {
            parametros.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(empresa);
            parametros.open();
        }
        instrucoes[QStringLiteral("Q_Parametros")] = sql;
    }

    db::TQuery &query(const QString &nome) { return *queries.at(nome); }
    // A copy of its own, sharing no data with the list the thread keeps
    // appending to (an implicitly shared copy would be read here while the
    // thread's append moves its strings).
    QStringList log()
    {
        std::lock_guard lock(mutex_);
        return copiaFunda(linhas_);
    }
    QStringList eventos()
    {
        std::lock_guard lock(mutex_);
        return copiaFunda(eventos_);
    }
    // Forgets the log and the record of the thread's requests.
    void limpaRegistro()
    {
        std::lock_guard lock(mutex_);
        linhas_.clear();
        eventos_.clear();
    }

    // TJanelaLeitura ------------------------------------------------------
    QObject *objetoJanela() override { return this; }
    TParametrosJanela ParametrosJanela() override
    {
        return TParametrosJanela::DasQueries([this](const QString &nome) -> const db::TQuery * {
            auto it = queries.find(nome);
            return it == queries.end() ? nullptr : it->second.get();
        });
    }
    QString InstrucaoCiclo(const QString &nome) override
    {
        auto it = instrucoes.find(nome);
        return it == instrucoes.end() ? Instrucao(nome) : it->second;
    }
    QTimer *TimerThread() override { return usaTimer ? &timer : nullptr; }
    void LimparMonitoragem() override
    {
        std::lock_guard lock(mutex_);
        linhas_.clear();
        eventos_ << QStringLiteral("limpa");
    }
    void btnatualizarClick() override { evento(QStringLiteral("atualiza")); }
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &thread) override
    {
        EXPECT_TRUE(QThread::currentThread() == qApp->thread());
        ++terminadas;
        if (guardaTerminadas)
            threadsTerminadas.push_back(thread);
    }
    void Monitoragem(const QString &mensagem) override
    {
        // As the station window does with monitoragemNaJanela: a line from
        // another thread is appended on the main thread, in the order of
        // the calls and of the work the thread queued there.
        if (monitoragemNaJanela && QThread::currentThread() != thread()) {
            platform::TThread::Queue(this, [this, mensagem] { Monitoragem(mensagem); });
            return;
        }
        std::lock_guard lock(mutex_);
        linhas_ << mensagem;
    }
    QObject *objetoDispositivos() override { return dispositivos.casa(); }
    QString NomeEstacao() override { return nomeEstacao; }
    bool UsaDispositivos() override { return usaDispositivos; }
    TCaixasPostais &caixasPostais() override { return caixas; }
    std::atomic<bool> &vErroThread() override { return erro; }
    std::atomic<bool> &vReiniciaThread() override { return reinicia; }

    // The window's own queries, by name.
    std::map<QString, std::unique_ptr<db::TQuery>> queries;
    // Statements the threads prepare in place of the station's, by name.
    std::map<QString, QString> instrucoes;
    QString nomeEstacao = QStringLiteral("ESTACAO-DEMO");
    bool usaDispositivos = true;
    bool usaTimer = false;        // TimerThread gives `timer`
    bool guardaTerminadas = false;   // keep the ended threads in threadsTerminadas
    bool monitoragemNaJanela = false;   // log lines of other threads go through the main thread
    QLineEdit status;
    QTimer timer;
    TCaixasPostais caixas;
    // The devices' thread, as the station window has one (after the
    // mailboxes the devices write: it ends first).
    platform::TThreadEventos dispositivos{QStringLiteral("dispositivos")};
    std::atomic<bool> erro{false}, reinicia{false};
    int terminadas = 0;
    std::vector<std::shared_ptr<TThreadLeitura>> threadsTerminadas;

private:
    void abreParametros(const db::Variant &codigoEmpresa)
    {
        db::TQuery &parametros = query(QStringLiteral("Q_Parametros"));
        parametros.close();
        parametros.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(codigoEmpresa);
        parametros.open();
        db::TQuery &producao = query(QStringLiteral("Q_ParametrosProducao"));
        producao.close();
        producao.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(codigoEmpresa);
        producao.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(nomeEstacao);
        producao.open();
    }
    static QStringList copiaFunda(const QStringList &l)
    {
        QStringList copia;
        copia.reserve(l.size());
        for (const QString &t : l)
            copia << QString(t.constData(), t.size());
        return copia;
    }
    void evento(const QString &e)
    {
        std::lock_guard lock(mutex_);
        eventos_ << e;
    }
    std::mutex mutex_;
    QStringList linhas_, eventos_;
};

// The thread's view of the window, which the test keeps.
class Vista final : public TJanelaLeitura {
public:
    explicit Vista(JanelaEstacao &j) : j_(j) {}
    QObject *objetoJanela() override { return j_.objetoJanela(); }
    TParametrosJanela ParametrosJanela() override { return j_.ParametrosJanela(); }
    QString InstrucaoCiclo(const QString &nome) override { return j_.InstrucaoCiclo(nome); }
    QTimer *TimerThread() override { return j_.TimerThread(); }
    void LimparMonitoragem() override { j_.LimparMonitoragem(); }
    void btnatualizarClick() override { j_.btnatualizarClick(); }
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &t) override { j_.ExecutarDepoisThread(t); }
    void Monitoragem(const QString &m) override { j_.Monitoragem(m); }
    QObject *objetoDispositivos() override { return j_.objetoDispositivos(); }
    QString NomeEstacao() override { return j_.NomeEstacao(); }
    bool UsaDispositivos() override { return j_.UsaDispositivos(); }
    TCaixasPostais &caixasPostais() override { return j_.caixasPostais(); }
    std::atomic<bool> &vErroThread() override { return j_.vErroThread(); }
    std::atomic<bool> &vReiniciaThread() override { return j_.vReiniciaThread(); }

private:
    JanelaEstacao &j_;
};

}  // namespace kaldo::production::teste
