#include "labels/gera_etiqueta_testeira.h"

#include "db/database_error.h"
#include "db/formats.h"
#include "db/query.h"
#include "labels/f_mensagem_padrao.h"
#include "platform/exception.h"
#include "platform/log.h"
#include "session/db_utils.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QStatusBar>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace kaldo::labels {

using db::TQuery;
using platform::TThread;

namespace {

// Constant-initialised at load time, never destroyed before the process
// ends (std::mutex has a constexpr constructor and a trivial destructor on
// this platform).
TFixCriticalSection g_etiquetaLock;

std::mutex g_apresentadorMutex;
TApresentadorMensagem g_apresentador;

constexpr int kConfirmacaoMs = 800;

// Runs a query-refreshing step, ignoring its failures.
template <typename F>
void ignorandoErros(F &&f)
{
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

static_assert(sizeof(TFixCriticalSection) % 64 == 0 && alignof(TFixCriticalSection) >= 64,
              "the label lock must fill whole cache lines");

TFixCriticalSection &EtiquetaCriticalSection()
{
    return g_etiquetaLock;
}

void setApresentadorMensagem(TApresentadorMensagem apresentador)
{
    std::lock_guard lock(g_apresentadorMutex);
    g_apresentador = std::move(apresentador);
}

namespace {

// The message box needs a screen; without one (headless hosts, offscreen
// runs) nobody could close it and the job would wait for ever, so the
// message goes to the module's log.
void mensagemPadrao(const QString &texto, int tamanhoFonte, bool disparaSom)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        platform::logError(QStringLiteral("etiqueta"), texto);
        return;
    }
    MostraMensagemPadrao(texto, tamanhoFonte, disparaSom);
}

}  // namespace

TApresentadorMensagem apresentadorMensagem()
{
    std::lock_guard lock(g_apresentadorMutex);
    if (g_apresentador)
        return g_apresentador;
    return &mensagemPadrao;
}

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta &etq, bool etqInterna) : etiqueta(etq)
{
    // Internal-label jobs are not created by this module.
    Q_UNUSED(etqInterna);
    etiqueta.Q_ParametrosAdicionais = nullptr;
    etiqueta.etiquetaInterna = false;
    etiqueta.atualizarQuantidadeEtiquetasInternasImpressas = false;
    dataBaseNameThread = etiqueta.dataBaseName.trimmed().isEmpty() ? QStringLiteral("data_base")
                                                                   : etiqueta.dataBaseName.trimmed();
}

TGeraEtiquetaTesteira::~TGeraEtiquetaTesteira() = default;

std::shared_ptr<TGeraEtiquetaTesteira> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta &etq, bool etqInterna)
{
    auto worker = std::make_shared<TGeraEtiquetaTesteira>(etq, etqInterna);
    worker->Start();
    return worker;
}

void AguardaProcessoTerminado(const std::shared_ptr<TGeraEtiquetaTesteira> &worker)
{
    TThread::WaitWhile([&] { return !worker->processoTerminado(); }, 10);
}

void TGeraEtiquetaTesteira::Execute()
{
    if (!etiqueta.usaSpoolImpressora) {
        g_etiquetaLock.Enter();
        holdsLock_ = true;
    }
    try {
        InicializaImpressao();
        const int32_t total = etiqueta.qtdEtiquetas;
        for (int32_t i = 0; i < total; ++i) {
            if (Terminated())
                break;
            ++etiqueta.iteracaoEtiquetas;
            if (etiqueta.numeroCaixa.toUpper() != QLatin1String("ISENTO")
                && (etiqueta.numeroCaixa.isEmpty() || etiqueta.iteracaoEtiquetas > 1)) {
                etiqueta.numeroCaixa = GeraNumeroCaixaEtiqueta();
                // A box is never labelled without its number.
                if (etiqueta.numeroCaixa.isEmpty())
                    throw kaldo::Exception(QStringLiteral("número da caixa não gerado: ") + falhaNumeroCaixa_);
            }
            validouEtq = true;
            etiqueta.retornoValidacaoTesteira = true;
            if (etiqueta.imprimeTesteira) {
                if (ImprimeEtiqueta(false))
                    ImprimeEtiqueta(true);
                if (!etiquetaImpressa && falha_.isEmpty())
                    registraFalha(QStringLiteral("a etiqueta %1 (caixa %2) não foi impressa")
                                      .arg(etiqueta.iteracaoEtiquetas)
                                      .arg(etiqueta.numeroCaixa));
            }
            etiqueta.retornoValidacaoTesteira = validouEtq;
            // Each step that has something of a window to update waits for
            // the main thread; a step without one is not handed over (the
            // production line's job has none: its cycle waits for the job,
            // and the main thread also serves the line).
            if (etiqueta.BarraProgressao)
                Synchronize([this] { AvancaBarraProgressao(); });
            if (etiqueta.BarraStatus)
                Synchronize([this] { AtualizaStatusImpressao(); });
            if (etiqueta.Q_Rastreabilidade)
                Synchronize([this] { AtualizaRastreabilidade(); });
            if (etiqueta.Q_Resumo)
                Synchronize([this] { AtualizaResumo(); });
            if (etiqueta.Q_BuscaPallet)
                Synchronize([this] { AtualizaPallet(); });
            if (etiqueta.Q_SaldoProducao)
                Synchronize([this] { AtualizaSaldoProducao(); });
            if (validouEtq && (etiquetaImpressa || !etiqueta.imprimeTesteira)) {
                // The confirmation panel stays up for its moment; a job
                // without a panel (the production line's) does not wait
                // for nothing while the line waits for its answer.
                if (etiqueta.pnlConfirmaPesagem) {
                    Synchronize([this] { MostraConfirmacaoPesagem(); });
                    std::this_thread::sleep_for(std::chrono::milliseconds(kConfirmacaoMs));
                    Synchronize([this] { OcultaConfirmacaoPesagem(); });
                }
            } else {
                etiqueta.retornoValidacaoTesteira = etiquetaImpressa;
            }
        }
    } catch (const platform::EAbort &) {
        // A step stopped the job after telling the operator what was wrong.
        registraFalha(mensagemSincronizada.isEmpty() ? QStringLiteral("trabalho interrompido")
                                                     : QStringLiteral("trabalho interrompido: ") + mensagemSincronizada);
    } catch (const std::exception &e) {
        registraFalha(QString::fromUtf8(e.what()));
    } catch (...) {
        registraFalha(QStringLiteral("exceção desconhecida"));
    }
    // The remaining labels of a job that ended early are not produced; the
    // end below still runs.
    // The lock goes before the flag: a caller that sees the job ended may
    // start the next one at once and must find the lock free.
    if (holdsLock_) {
        holdsLock_ = false;
        g_etiquetaLock.Leave();
    }
    setProcessoTerminado(true);
}

void TGeraEtiquetaTesteira::registraFalha(const QString &motivo)
{
    falha_ = motivo;
    platform::logError(NomeThread(), motivo);
}

void TGeraEtiquetaTesteira::InicializaImpressao()
{
    // Freeing itself when it ends: see TThread (shared ownership).
    setProcessoTerminado(false);
    etiqueta.iteracaoEtiquetas = 0;
    // The count is made at least 1 before the status bar shows it, so that
    // the operator reads "1 de 1" for the one label a job always makes.
    if (etiqueta.qtdEtiquetas <= 0)
        etiqueta.qtdEtiquetas = 1;
    if (etiqueta.BarraStatus)
        Synchronize([this] { IniciaStatusImpressao(); });
    if (etiqueta.BarraProgressao)
        Synchronize([this] { IniciaBarraProgressao(); });
}

QString TGeraEtiquetaTesteira::GeraNumeroCaixaEtiqueta()
{
    return NumeroCaixa(dataBaseNameThread, double(etiqueta.idLinhaProducao), etiqueta.codigoFabricaCodBar,
                       &falhaNumeroCaixa_);
}

QString NumeroCaixa(const QString &dataBaseName, double idLinhaProducao, QString &codigoFabrica, QString *falha)
{
    try {
        TQuery q(dataBaseName);
        q.setSQL(QStringList{QStringLiteral("select codigo_fabrica from kaldo_pcp.linha_producao lp"),
                             QStringLiteral(" where lp.id_linha_producao = :id_linha_producao")});
        q.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(idLinhaProducao);
        q.open();
        if (!q.isEmpty())
            codigoFabrica = q.fieldByName(QStringLiteral("codigo_fabrica")).asString();
    } catch (const std::exception &e) {
        // The factory code stays as it was; the database away is the
        // cycle's to wait for, not a box without a number.
        if (db::isDatabaseUnavailable(e))
            throw;
    } catch (...) {
    }
    try {
        // The numbering rule of the line's company (company 0 for a line
        // without one), in the same round trip as the line's company.
        TQuery regra(dataBaseName);
        regra.setSQL(QStringList{QStringLiteral("select p.*, e.sif, p.imprime_empresa"),
                                 QStringLiteral("  from kaldo_pcp.parametro_numero_etiqueta p, kaldo_fis.empresa e"),
                                 QStringLiteral(" where p.codigo_empresa = e.codigo_empresa"),
                                 QStringLiteral("   and e.codigo_empresa = nvl((select lp.codigo_empresa"),
                                 QStringLiteral("                                 from kaldo_pcp.linha_producao lp"),
                                 QStringLiteral("                                where lp.id_linha_producao = :id_linha_producao), 0)")});
        regra.paramByName(QStringLiteral("id_linha_producao")).setAsFloat(idLinhaProducao);
        regra.open();
        // The number is used up before the factory code is converted.
        const double n = session::ProximoSequencial(QStringLiteral("KALDO_PCP.SQ_NUMERO_CAIXA"));
        QString formato = regra.isEmpty() ? QString() : regra.fieldByName(QStringLiteral("formato_numero_caixa")).asString();
        if (formato.isEmpty())
            formato = QStringLiteral("00000000");
        QString numero = formataNumero(formato, n);
        if (!regra.isEmpty() && regra.fieldByName(QStringLiteral("imprime_empresa")).asInteger() == 1)
            numero += formataNumero(QStringLiteral("000"), db::strToFloat(codigoFabrica));
        if (falha)
            falha->clear();
        return numero;
    } catch (const std::exception &e) {
        if (db::isDatabaseUnavailable(e))
            throw;
        if (falha)
            *falha = QString::fromUtf8(e.what());
        return {};
    } catch (...) {
        if (falha)
            *falha = QStringLiteral("exceção desconhecida");
        return {};
    }
}

void TGeraEtiquetaTesteira::Mensagem(const QString &texto, int tamanhoFonte, bool disparaSom)
{
    mensagemSincronizada = texto;
    tamanhoFonteMsg = tamanhoFonte;
    disparaSomErro = disparaSom;
    Synchronize([this] { MostraMensagemSincronizada(); });
}

void TGeraEtiquetaTesteira::IniciaStatusImpressao()
{
    if (!etiqueta.BarraStatus)
        return;
    const auto panels = etiqueta.BarraStatus->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : panels)
        etiqueta.BarraStatus->removeWidget(w);
    etiqueta.BarraStatus->showMessage(QStringLiteral("Etiquetas : 1 de ") + QString::number(etiqueta.qtdEtiquetas));
}

void TGeraEtiquetaTesteira::IniciaBarraProgressao()
{
    if (!etiqueta.BarraProgressao)
        return;
    etiqueta.BarraProgressao->setMaximum(etiqueta.qtdEtiquetas);
    etiqueta.BarraProgressao->setValue(0);
}

void TGeraEtiquetaTesteira::AvancaBarraProgressao()
{
    if (etiqueta.BarraProgressao)
        etiqueta.BarraProgressao->setValue(etiqueta.BarraProgressao->value() + 1);
}

void TGeraEtiquetaTesteira::AtualizaStatusImpressao()
{
    if (etiqueta.BarraStatus)
        etiqueta.BarraStatus->showMessage(QStringLiteral("Etiquetas Impressas: ")
                                          + QString::number(etiqueta.iteracaoEtiquetas) + QStringLiteral(" de ")
                                          + QString::number(etiqueta.qtdEtiquetas));
}

void TGeraEtiquetaTesteira::AtualizaRastreabilidade()
{
    if (TQuery *q = etiqueta.Q_Rastreabilidade)
        ignorandoErros([q] {
            q->close();
            q->open();
        });
}

void TGeraEtiquetaTesteira::AtualizaResumo()
{
    if (TQuery *q = etiqueta.Q_Resumo)
        ignorandoErros([q] {
            q->close();
            q->open();
        });
}

void TGeraEtiquetaTesteira::AtualizaPallet()
{
    TQuery *q = etiqueta.Q_BuscaPallet;
    if (!q)
        return;
    bool fechou = false;
    try {
        q->close();
        fechou = true;
        q->open();
    } catch (...) {
        if (fechou)
            Mensagem(QStringLiteral("Problemas com a impressão da Etiqueta Pallet!"), 20, true);
    }
}

void TGeraEtiquetaTesteira::AtualizaSaldoProducao()
{
    TQuery *q = etiqueta.Q_SaldoProducao;
    if (!q)
        return;
    ignorandoErros([q] {
        const QString codigo = q->active() && !q->eof() && q->hasField(QStringLiteral("CODIGO_PRODUTO"))
            ? q->fieldByName(QStringLiteral("CODIGO_PRODUTO")).asString()
            : QString();
        q->close();
        q->open();
        if (codigo.isEmpty()) {
            q->close();
            return;
        }
        for (q->first(); !q->eof(); q->next()) {
            if (q->fieldByName(QStringLiteral("CODIGO_PRODUTO")).asString() == codigo)
                return;
        }
        q->first();
    });
}

void TGeraEtiquetaTesteira::MostraConfirmacaoPesagem()
{
    if (QWidget *p = etiqueta.pnlConfirmaPesagem) {
        p->setVisible(true);
        p->repaint();
    }
}

void TGeraEtiquetaTesteira::OcultaConfirmacaoPesagem()
{
    if (QWidget *p = etiqueta.pnlConfirmaPesagem)
        p->setVisible(false);
}

void TGeraEtiquetaTesteira::MostraMensagemSincronizada()
{
    apresentadorMensagem()(mensagemSincronizada, tamanhoFonteMsg, disparaSomErro);
}

QString formataNumero(const QString &formato, double valor)
{
    const qint64 v = qint64(std::llround(std::fabs(valor)));
    const QString digitos = v == 0 ? QString() : QString::number(v);
    int placeholders = 0;
    for (QChar c : formato)
        placeholders += (c == QLatin1Char('0') || c == QLatin1Char('#')) ? 1 : 0;
    // Digits fill the placeholders from the right; a "0" without a digit
    // writes 0, a "#" nothing; the first placeholder takes every digit left.
    QString reversed;
    int d = int(digitos.size()) - 1;
    int p = placeholders;
    for (qsizetype i = formato.size() - 1; i >= 0; --i) {
        const QChar c = formato[i];
        if (c != QLatin1Char('0') && c != QLatin1Char('#')) {
            reversed += c;
            continue;
        }
        --p;
        if (p == 0 && d >= 0) {
            for (; d >= 0; --d)
                reversed += digitos[d];
        } else if (d >= 0) {
            reversed += digitos[d--];
        } else if (c == QLatin1Char('0')) {
            reversed += QLatin1Char('0');
        }
    }
    QString out;
    for (qsizetype k = reversed.size() - 1; k >= 0; --k)
        out += reversed[k];
    if (valor < 0 && v != 0)
        out.prepend(QLatin1Char('-'));
    return out;
}

}  // namespace kaldo::labels
