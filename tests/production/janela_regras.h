// The station window as the production rules' tests give it to a reader
// thread: the window's own queries with the window's statements, the
// selected line, its company's parameters and its processes; no devices
// and no loop.
#pragma once

#include "db/query.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"

#include <QObject>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace kaldo::production::teste {

using db::TQuery;

// The window's own queries the rules read, with the window's statements.
// Q_Parametros can give a fixed server time of day (HORA_TRANSACAO), the
// one thing of the server clock the rules compare.
class JanelaRegras : public QObject, public TJanelaLeitura {
public:
    JanelaRegras()
    {
        for (const TInstrucaoQuery &i : InstrucoesDaJanela()) {
            auto q = std::make_unique<TQuery>();
            q->setSQL(QString::fromUtf8(i.sql));
            queries[QLatin1String(i.query)] = std::move(q);
        }
        queries[QStringLiteral("Q_Aux")] = std::make_unique<TQuery>();
    }

    // The line selected in the window, its company's parameters and its
    // processes, as the window opens them.
    void seleciona(int linha)
    {
        TQuery &empresa = *queries[QStringLiteral("Q_Empresa")];
        empresa.close();
        empresa.open();
        for (empresa.first(); !empresa.eof(); empresa.next())
            if (empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger() == linha)
                break;
        ASSERT_FALSE(empresa.eof()) << "line " << linha << " is not among the user's lines";
        TQuery &parametros = *queries[QStringLiteral("Q_Parametros")];
        parametros.close();
        parametros.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(empresa.fieldByName(QStringLiteral("CODIGO_EMPRESA")).asVariant());
        parametros.open();
        TQuery &processo = *queries[QStringLiteral("Q_Processo")];
        processo.close();
        processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
        processo.open();
    }
    // The server's time of day as Q_Parametros gives it from now on.
    void horaServidor(const QString &hhmi)
    {
        QString sql = QString::fromUtf8(kSqlParametros);
        const QString relogio = QStringLiteral("TO_CHAR(SYSDATE, 'HH24:MI') HORA_TRANSACAO");
        ASSERT_TRUE(sql.contains(relogio));
        sql.replace(relogio, QStringLiteral("'%1' HORA_TRANSACAO").arg(hhmi));
        queries[QStringLiteral("Q_Parametros")]->setSQL(sql);
    }

    QObject *objetoJanela() override { return this; }
    TQuery *QueryDaJanela(const QString &nome) override
    {
        auto it = queries.find(nome);
        return it == queries.end() ? nullptr : it->second.get();
    }
    QTimer *TimerThread() override { return nullptr; }
    void LimparMonitoragem() override {}
    void btnatualizarClick() override {}
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &) override {}
    void Monitoragem(const QString &) override {}
    // A workstation without scales or readers: the thread has no devices.
    QString NomeEstacao() override { return QStringLiteral("ESTACAO-REGRAS"); }
    bool UsaDispositivos() override { return false; }
    TCaixasPostais &caixasPostais() override { return caixas; }
    std::atomic<bool> &vErroThread() override { return erro; }
    std::atomic<bool> &vReiniciaThread() override { return reinicia; }

    std::map<QString, std::unique_ptr<TQuery>> queries;
    TCaixasPostais caixas;
    std::atomic<bool> erro{false};
    std::atomic<bool> reinicia{false};
};

// The thread's view of the window, which the test keeps.
class Vista final : public TJanelaLeitura {
public:
    explicit Vista(JanelaRegras &j) : j_(j) {}
    QObject *objetoJanela() override { return j_.objetoJanela(); }
    TQuery *QueryDaJanela(const QString &n) override { return j_.QueryDaJanela(n); }
    QTimer *TimerThread() override { return nullptr; }
    void LimparMonitoragem() override {}
    void btnatualizarClick() override {}
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &) override {}
    void Monitoragem(const QString &) override {}
    QString NomeEstacao() override { return j_.NomeEstacao(); }
    bool UsaDispositivos() override { return j_.UsaDispositivos(); }
    TCaixasPostais &caixasPostais() override { return j_.caixasPostais(); }
    std::atomic<bool> &vErroThread() override { return j_.vErroThread(); }
    std::atomic<bool> &vReiniciaThread() override { return j_.vReiniciaThread(); }

private:
    JanelaRegras &j_;
};

}  // namespace kaldo::production::teste
