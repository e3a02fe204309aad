// kaldo show WINDOW: opens one of the module's dialogs on a plant database
// so that a person can see it: the error dialog with a technical message,
// the accounting inconsistencies (sample inconsistencies recorded by the
// accounting package and shown through the error dialog, as a failed
// accounting check does), the preview of their report, or the preview of
// the station's error-code report. With
// --screenshot FILE the window is saved as a PNG and closed.
#include "cli.h"

#include "db/database.h"
#include "db/formats.h"
#include "db/query.h"
#include "dialogs/f_preview.h"
#include "dialogs/f_processar_contabilizacao_inconsistencia.h"
#include "dialogs/db_grid.h"
#include "library/library.h"
#include "platform/application.h"
#include "platform/exception.h"
#include "platform/settings.h"
#include "production/f_estatisticas_producao.h"
#include "production/list_error_report.h"
#include "session/db_utils.h"
#include "dialogs/f_erro.h"

#include <QApplication>
#include <QDate>
#include <QPixmap>
#include <QTimer>

namespace kaldo::host {

int runShowCommand(const QStringList &args);

namespace {

Command showCommand()
{
    return {QStringLiteral("show"),
            QStringLiteral("--db URL [--language N] [--screenshot FILE] erro TEXT | inconsistencias | preview | erros |\n"
                           "         estatisticas [LINE [DAY]]"),
            QStringLiteral("Opens one of the module's dialogs on a plant database (the demo plant shows\n"
                           "them best):\n"
                           "  erro TEXT        the error dialog for an exception with the technical\n"
                           "                   message TEXT, translated by kaldo.pkg_erro.mensagem_erro;\n"
                           "  inconsistencias  an accounting check that fails (CTB_ONLINE) after\n"
                           "                   recording sample inconsistencies: their list opens;\n"
                           "  preview          the preview of the inconsistency report;\n"
                           "  erros            the preview of the station's error-code report (the\n"
                           "                   codes a rejected box is registered with);\n"
                           "  estatisticas     the production statistics of line LINE (0 or none: every\n"
                           "                   line) for the production day DAY (dd/mm/yyyy; default\n"
                           "                   today), as F9 opens them in the station.\n"
                           "The window is modal; close it to end. Inconsistencies are cleared afterwards."),
            {dbOption(), userOption(),
             {QStringLiteral("language"), QStringLiteral("N"),
              QStringLiteral("Language of the windows: 1 Portuguese (default), 2 Spanish, 3 English.")},
             {QStringLiteral("screenshot"), QStringLiteral("FILE"),
              QStringLiteral("Saves the window as a PNG file and closes it.")}},
            true,
            QStringLiteral("Examples:\n"
                           "  kaldo show --db sqlite:demo.db erro \"ORA-00001: unique constraint (KALDO_PCP.PK) violated\"\n"
                           "  QT_QPA_PLATFORM=offscreen kaldo show --db sqlite:demo.db --screenshot lista.png inconsistencias\n")};
}

struct Sample {
    const char *date;
    const char *key;
    const char *kind;
    const char *document;
    const char *description;
};

// Inconsistencies as the accounting checks of a plant report them.
const Sample kSamples[] = {
    {"04/03/2024", "NF 118/1", "NFE", "118", "Conta contábil de estoque não informada para o produto 1001 (PICANHA BOVINA RESFRIADA)."},
    {"04/03/2024", "NF 119/1", "NFE", "119", "Centro de custo 3.02 inativo no período de contabilização."},
    {"04/03/2024", "NF 5120/1", "NFS", "5120", "Natureza de operação 5101 sem conta de receita cadastrada para a empresa; "
                                             "cadastre a conta no plano de contas e reprocesse a contabilização do documento."},
    {"05/03/2024", "PROD 2024/0311", "PRD", "311", "Lote de produção sem custo médio apurado no fechamento anterior."},
    {"05/03/2024", "NF 5121/1", "NFS", "5121", "Histórico padrão 45 não encontrado."},
};

void stageSamples(int company)
{
    db::TQuery q;
    q.setSQL(QStringLiteral("BEGIN KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.adiciona_inconsistencia("
                            ":empresa, :data, :chave, :especie, :documento, :descricao); END;"));
    for (const Sample &s : kSamples) {
        q.paramByName(QStringLiteral("empresa")).setAsInteger(company);
        q.paramByName(QStringLiteral("data")).setAsString(QString::fromUtf8(s.date));
        q.paramByName(QStringLiteral("chave")).setAsString(QString::fromUtf8(s.key));
        q.paramByName(QStringLiteral("especie")).setAsString(QString::fromUtf8(s.kind));
        q.paramByName(QStringLiteral("documento")).setAsString(QString::fromUtf8(s.document));
        q.paramByName(QStringLiteral("descricao")).setAsString(QString::fromUtf8(s.description));
        q.execSQL();
    }
}

// Saves the modal window once it is shown, then closes it. Windows process
// pending events while they are built, so this waits for the modal window
// rather than for the first turn of the event loop.
void screenshotWhenShown(const QString &path, bool &saved)
{
    QTimer::singleShot(10, [path, &saved] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            screenshotWhenShown(path, saved);
            return;
        }
        saved = w->grab().save(path, "PNG");
        w->close();
    });
}

}  // namespace

int runShowCommand(const QStringList &argList)
{
    const Command command = showCommand();
    const Arguments args = parseArguments(argList, command);
    if (args.help) {
        printOut(helpText(command));
        return 0;
    }
    const QString window = args.positional.value(0);
    if (window.isEmpty())
        throw UsageError(command.name, QStringLiteral("name the window: erro, inconsistencias, preview or erros"));
    const QStringList windows = {QStringLiteral("erro"), QStringLiteral("inconsistencias"), QStringLiteral("preview"),
                                 QStringLiteral("erros"), QStringLiteral("estatisticas")};
    if (!windows.contains(window))
        throw UsageError(command.name,
                         QStringLiteral("unknown window '%1' (erro, inconsistencias, preview, erros or estatisticas)").arg(window));
    std::optional<int64_t> statsLine;
    QDate statsDay;
    if (window == QLatin1String("estatisticas")) {
        if (args.positional.size() > 1) {
            bool ok = false;
            const qlonglong l = args.positional[1].toLongLong(&ok);
            if (!ok || l < 0)
                throw UsageError(command.name, QStringLiteral("estatisticas: LINE '%1' is not a line id (0: every line)")
                                                   .arg(args.positional[1]));
            if (l > 0)
                statsLine = l;
        }
        if (args.positional.size() > 2) {
            statsDay = QDate::fromString(args.positional[2], QStringLiteral("dd/MM/yyyy"));
            if (!statsDay.isValid())
                throw UsageError(command.name, QStringLiteral("estatisticas: DAY '%1' is not a date dd/mm/yyyy").arg(args.positional[2]));
        }
    }
    if (window == QLatin1String("erro") && args.positional.size() < 2)
        throw UsageError(command.name, QStringLiteral("erro needs the technical message"));
    int language = 1;
    if (args.isSet(QStringLiteral("language"))) {
        bool ok = false;
        language = args.value(QStringLiteral("language")).toInt(&ok);
        if (!ok || language < 1 || language > 3)
            throw UsageError(command.name, QStringLiteral("--language must be 1, 2 or 3"));
    }
    const db::ConnectionSpec spec = connectionSpec(args, command.name, /*create=*/false);

    static int qtArgc = 1;
    static char qtName[] = "kaldo";
    static char *qtArgv[] = {qtName, nullptr};
    platform::TApplication app(qtArgc, qtArgv);

    // The host's part: a session, its published language, the module
    // started on it.
    auto session = db::openNativeSession(spec);
    {
        db::TDatabase hostDb(QStringLiteral("Host_Base"));
        hostDb.attachHandle(session->handle);
        hostDb.execute(QStringLiteral("insert into kaldo.kaldo_session (name, c_value, n_value) values (:n, :c, 1)"),
                       {{QStringLiteral("n"), QStringLiteral("*BDE*LANGUAGE")},
                        {QStringLiteral("c"), QString::number(language)}});
        hostDb.detachHandle();
    }
    library::LibInit();
    bool saved = false;
    try {
        kaldo_host_session handle = session->handle;
        library::DBSync(nullptr, &handle, nullptr);
        db::TQuery company;
        company.setSQL(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:empresa); END;"));
        const int companyCode = platform::setting(QStringLiteral("DEFAULT_COMPANY"), QStringLiteral("1")).toInt();
        company.paramByName(QStringLiteral("empresa")).setAsInteger(companyCode);
        company.execSQL();

        const QString screenshot = args.value(QStringLiteral("screenshot"));
        if (!screenshot.isEmpty())
            screenshotWhenShown(screenshot, saved);
        if (window == QLatin1String("erro")) {
            dialogs::F_Erro->Translate(kaldo::Exception(args.positional.mid(1).join(QLatin1Char(' '))));
        } else if (window == QLatin1String("inconsistencias")) {
            stageSamples(companyCode);
            dialogs::F_Erro->Translate(kaldo::Exception(
                QStringLiteral("ORA-20001: CTB_ONLINE - a contabilização on-line encontrou inconsistências")));
        } else if (window == QLatin1String("estatisticas")) {
            production::TAlvoEstatisticas alvo;
            alvo.databaseName = QStringLiteral("Data_Base");
            alvo.linha = statsLine;
            alvo.empresa = companyCode;
            alvo.descricaoLinha = QStringLiteral("TODAS");
            if (statsLine) {
                db::TQuery line;
                line.setSQL(QStringLiteral("SELECT DESCRICAO FROM KALDO_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :LINHA"));
                line.paramByName(QStringLiteral("LINHA")).setAsInteger(*statsLine);
                line.open();
                alvo.descricaoLinha = line.eof() ? QString::number(*statsLine)
                                                 : QStringLiteral("%1 - %2").arg(*statsLine).arg(line.fields(0).asString());
            }
            alvo.dia = statsDay.isValid() ? statsDay : db::fromTDateTime(session::DataServidor()).date();
            production::TF_EstatisticasProducao statistics(alvo);
            statistics.exec();
        } else if (window == QLatin1String("erros")) {
            production::TRelatorioListaErros report;
            report.Mostrar(nullptr);
        } else {
            stageSamples(companyCode);
            db::TQuery record;
            record.setSQL(dialogs::TF_Erro::kGravaInconsistencia);
            record.execSQL();
            {
                dialogs::TF_ProcessarContabilizacaoInconsistencia list;
                list.Q_Inconsistencia->open();
                dialogs::TF_Preview preview;
                preview.Execute(list.Relatorio.get());
            }
            record.setSQL(dialogs::TF_Erro::kZeraInconsistencia);
            record.execSQL();
        }
        if (!screenshot.isEmpty() && !saved)
            throw kaldo::Exception(QStringLiteral("the window was not shown, so %1 was not written").arg(screenshot));
    } catch (...) {
        library::LibExit();
        throw;
    }
    library::LibExit();
    session.reset();
    return 0;
}

}  // namespace kaldo::host
