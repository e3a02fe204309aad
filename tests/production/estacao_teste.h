// The station window as the reader thread sees it, for tests that run the
// real thread on the demo plant: the window's own statements, the selected
// line, the company's and the workstation's parameters, the window's flags
// and its monitoring log; a network label printer; running the event loop
// until a condition holds.
#pragma once

#include "db/query.h"
#include "production/thread_leitura.h"
#include "production/window_statements.h"
#include "support/label_printer.h"
#include "support/query_text.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kaldo::production::teste {

inline bool ate(const std::function<bool()> &cond, int ms = 60000)
{
    QDeadlineTimer limite(ms);
    while (!cond()) {
        if (limite.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

using test::Impressora;   // the network label printer

// The station window as the thread sees it: the window's statements, the
// selected line, the company's parameters, the workstation's terminal
// parameters and its monitoring log.
class Janela : public QObject, public TJanelaLeitura {
public:
    Janela()
    {
        for (const TInstrucaoQuery &i : InstrucoesDaJanela()) {
            auto q = std::make_unique<db::TQuery>();
            q->setSQL(QString::fromUtf8(i.sql));
            queries[QLatin1String(i.query)] = std::move(q);
        }
        queries[QStringLiteral("Q_Aux")] = std::make_unique<db::TQuery>();
    }
    void seleciona(int linha)
    {
        db::TQuery &empresa = *queries[QStringLiteral("Q_Empresa")];
        empresa.close();
        empresa.open();
        for (empresa.first(); !empresa.eof(); empresa.next())
            if (empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger() == linha)
                break;
        ASSERT_FALSE(empresa.eof());
        const db::Variant codigo = empresa.fieldByName(QStringLiteral("CODIGO_EMPRESA")).asVariant();
        db::TQuery &parametros = *queries[QStringLiteral("Q_Parametros")];
        parametros.close();
        parametros.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(codigo);
        parametros.open();
        db::TQuery &producao = *queries[QStringLiteral("Q_ParametrosProducao")];
        producao.close();
        producao.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(codigo);
        producao.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(NomeEstacao());
        producao.open();
        db::TQuery &processo = *queries[QStringLiteral("Q_Processo")];
        processo.close();
        processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO")).setAsFloat(linha);
        processo.open();
    }
    // A copy of its own: the thread keeps appending to the log, and a
    // list shared with it would be moved under the reader's eyes.
    QStringList log()
    {
        std::lock_guard lock(mutex);
        return QStringList(linhas.cbegin(), linhas.cend());
    }

    QObject *objetoJanela() override { return this; }
    db::TQuery *QueryDaJanela(const QString &nome) override
    {
        auto it = queries.find(nome);
        return it == queries.end() ? nullptr : it->second.get();
    }
    QTimer *TimerThread() override { return nullptr; }
    void LimparMonitoragem() override {}
    void btnatualizarClick() override {}
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &) override { ++terminadas; }
    void Monitoragem(const QString &m) override
    {
        std::lock_guard lock(mutex);
        linhas << m;
    }
    QString NomeEstacao() override { return QStringLiteral("ESTACAO-DEMO"); }
    TCaixasPostais &caixasPostais() override { return caixas; }
    std::atomic<bool> &vErroThread() override { return erro; }
    std::atomic<bool> &vReiniciaThread() override { return reinicia; }

    std::map<QString, std::unique_ptr<db::TQuery>> queries;
    TCaixasPostais caixas;
    std::atomic<bool> erro{false}, reinicia{false};
    int terminadas = 0;
    std::mutex mutex;
    QStringList linhas;
};

class VistaEstacao final : public TJanelaLeitura {
public:
    explicit VistaEstacao(Janela &j) : j_(j) {}
    QObject *objetoJanela() override { return &j_; }
    db::TQuery *QueryDaJanela(const QString &n) override { return j_.QueryDaJanela(n); }
    QTimer *TimerThread() override { return nullptr; }
    void LimparMonitoragem() override {}
    void btnatualizarClick() override {}
    void ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &t) override { j_.ExecutarDepoisThread(t); }
    void Monitoragem(const QString &m) override { j_.Monitoragem(m); }
    QString NomeEstacao() override { return j_.NomeEstacao(); }
    TCaixasPostais &caixasPostais() override { return j_.caixas; }
    std::atomic<bool> &vErroThread() override { return j_.erro; }
    std::atomic<bool> &vReiniciaThread() override { return j_.reinicia; }

private:
    Janela &j_;
};

// Runs a statement on the plant.
inline void exec(const QString &sql)
{
    db::TQuery q;
    q.setSQL(sql);
    q.execSQL();
}

using test::texto;   // a query's rows as text

}  // namespace kaldo::production::teste
