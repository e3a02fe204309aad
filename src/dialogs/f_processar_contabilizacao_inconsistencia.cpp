#include "dialogs/f_processar_contabilizacao_inconsistencia.h"

#include "db/formats.h"
#include "dialogs/db_grid.h"
#include "dialogs/dialog_support.h"
#include "dialogs/report.h"
#include "session/db_utils.h"

#include <QHeaderView>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kaldo::dialogs {

using report::reportFont;

using session::LangText;

const QString TF_ProcessarContabilizacaoInconsistencia::kInconsistenciaSql = QStringLiteral(
    "select i.*, substr(i.descricao_erro, 1, 250) descricao\n"
    "  from kaldo_fis.inconsistencia_contabilizacao i\n"
    " order by data, especie");

namespace {

constexpr LangText kCaption{"Inconsistências Contábeis", "Inconsistencias Contables", "Accounting Inconsistencies"};
constexpr LangText kImprime{"&Imprime", "&Imprime", "&Print"};
constexpr LangText kImprimeHint{"Imprimir o relatório", "Imprimir el informe", "Print the report"};
constexpr LangText kEmpresa{"Empresa", "Empresa", "Company"};
constexpr LangText kData{"Data", "Fecha", "Date"};
constexpr LangText kChave{"Chave", "Clave", "Key"};
constexpr LangText kEspecie{"Espécie", "Especie", "Kind"};
constexpr LangText kDocumento{"Documento", "Documento", "Document"};
constexpr LangText kDescricao{"Descrição", "Descripción", "Description"};

// The report's fixed texts are the plant's printed form: Portuguese.
const QString kTitulo = QStringLiteral("Relação Inconsistências Contabilização");
const QString kSistema = QStringLiteral("KALDO - Sistema de Gestão Industrial - Produção Automatizada");

// Report layout, mm (A4 portrait, 10 mm margins: 190 mm wide).
struct ReportColumn {
    const char *caption;
    const char *field;
    double x;
    double width;
};
const ReportColumn kReportColumns[] = {
    {"Empresa", "CODIGO_EMPRESA", 0, 16},  {"Espécie", "ESPECIE", 17, 15},     {"Documento", "DOCUMENTO", 33, 24},
    {"Descrição", "DESCRICAO_ERRO", 58, 82}, {"Data", "DATA", 141, 19},         {"Chave", "CHAVE", 161, 29},
};
constexpr double kHeaderHeight = 34;
constexpr double kFooterHeight = 9;
constexpr double kCaptionTop = 26;
constexpr double kCaptionHeight = 6;
constexpr double kRowPadding = 1.2;
constexpr double kMinRowHeight = 5;

}  // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget *parent)
    : TF_Single_Form5(parent)
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    resize(960, 520);

    B_Imprime = addToolButton(QStringLiteral("B_Imprime"), toolIcon(ToolIcon::Print));
    connect(B_Imprime, &QToolButton::clicked, this, &TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick);

    Q_Inconsistencia = new TQueryDataSet(QStringLiteral("Data_Base"), this);
    Q_Inconsistencia->setObjectName(QStringLiteral("Q_Inconsistencia"));
    Q_Inconsistencia->setSQL(kInconsistenciaSql);
    DS_Inconsistencia = new TDataSetModel(Q_Inconsistencia,
                                          {
                                              {kEmpresa, QStringLiteral("CODIGO_EMPRESA"), 90, QStringLiteral("Total:,0")},
                                              {kData, QStringLiteral("DATA"), 90, {}},
                                              {kChave, QStringLiteral("CHAVE"), 130, {}},
                                              {kEspecie, QStringLiteral("ESPECIE"), 70, {}},
                                              {kDocumento, QStringLiteral("DOCUMENTO"), 110, {}},
                                              {kDescricao, QStringLiteral("DESCRICAO"), 300, {}},
                                          },
                                          this);
    DS_Inconsistencia->setObjectName(QStringLiteral("DS_Inconsistencia"));
    cxGrid1 = new TDBGrid(DS_Inconsistencia, ClientArea);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    ClientLayout->addWidget(cxGrid1);

    Relatorio = std::make_unique<report::TReport>();
    buildReport();
    retranslate();
    FormCreate();
}

TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() = default;

void TF_ProcessarContabilizacaoInconsistencia::retranslate()
{
    TF_Single_Form5::retranslate();
    setWindowTitle(langText(kCaption));
    if (B_Imprime) {
        B_Imprime->setText(langText(kImprime));
        B_Imprime->setToolTip(langText(kImprimeHint));
    }
    if (DS_Inconsistencia)
        DS_Inconsistencia->retranslate();
}

void TF_ProcessarContabilizacaoInconsistencia::FormCreate()
{
    sEmpresaContabil = session::NomeEmpresa(session::EmpresaAtual().toDouble());
    // One reading of the server's clock: the period is one day.
    const QString hoje = db::formatDateTime(db::formatSettings().shortDateFormat, session::DataServidor());
    sPeriodoContabil = hoje + QStringLiteral(" a ") + hoje;
}

void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint()
{
    pplbEmpresa = sEmpresaContabil;
    pplbPeriodo = sPeriodoContabil;
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    Relatorio->printWithDialog(this);
}

void TF_ProcessarContabilizacaoInconsistencia::buildReport()
{
    report::TReport &r = *Relatorio;
    r.documentName = QStringLiteral("Report");
    r.pageSize = QPageSize(QPageSize::A4);
    r.beforePrint = [this] { RelatorioBeforePrint(); };

    r.headerHeight = kHeaderHeight;
    r.drawHeader = [this](report::TReportCanvas &c, const report::TPageInfo &page) {
        c.text(0, 0, page.width, 8, kTitulo, reportFont(13, true), Qt::AlignHCenter | Qt::AlignVCenter);
        c.line(0, 9.5, page.width, 9.5, 0.4);
        c.text(0, 12, 20, 5, QStringLiteral("Empresa:"), reportFont(9, true));
        c.text(20, 12, page.width - 20, 5, pplbEmpresa, reportFont(9));
        c.text(0, 18, 20, 5, QStringLiteral("Período:"), reportFont(9, true));
        c.text(20, 18, page.width - 20, 5, pplbPeriodo, reportFont(9));
        c.fill(0, kCaptionTop, page.width, kCaptionHeight, QColor(0xE4, 0xE9, 0xEF));
        for (const ReportColumn &col : kReportColumns)
            c.text(col.x + 0.8, kCaptionTop, col.width - 0.8, kCaptionHeight, QString::fromUtf8(col.caption),
                   reportFont(8, true));
        c.line(0, kCaptionTop + kCaptionHeight, page.width, kCaptionTop + kCaptionHeight, 0.3);
    };

    r.recordCount = [this] { return Q_Inconsistencia->recordCount(); };
    r.detailHeight = [this](report::TReportCanvas &c, int record, const report::TPageInfo &) {
        const ReportColumn &memo = kReportColumns[3];
        const QString text = Q_Inconsistencia->value(record, QLatin1String(memo.field)).toString();
        return std::max(kMinRowHeight, c.textHeight(memo.width - 0.8, text, reportFont(8)) + 2 * kRowPadding);
    };
    r.drawDetail = [this](report::TReportCanvas &c, int record, const report::TPageInfo &page) {
        const QFont font = reportFont(8);
        for (const ReportColumn &col : kReportColumns) {
            const db::Variant v = Q_Inconsistencia->value(record, QLatin1String(col.field));
            const bool memo = qstrcmp(col.field, "DESCRICAO_ERRO") == 0;
            const QString text = v.type() == db::VarType::Date
                ? db::formatDateTime(db::formatSettings().shortDateFormat, v.toDateTime())
                : displayText(v);
            c.text(col.x + 0.8, kRowPadding, col.width - 0.8, memo ? 10000 : kMinRowHeight - 2 * kRowPadding + 2.6,
                   text, font,
                   memo ? int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap) : int(Qt::AlignLeft | Qt::AlignTop));
        }
        (void)page;
    };

    r.footerHeight = kFooterHeight;
    r.drawFooter = [](report::TReportCanvas &c, const report::TPageInfo &page) {
        c.line(0, 1.5, page.width, 1.5, 0.3);
        const QFont font = reportFont(7.5);
        c.text(0, 3, 110, 5, kSistema, font);
        c.text(110, 3, 50, 5,
               QStringLiteral("Emissão: ") + db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), db::nowLocal()), font);
        c.text(160, 3, page.width - 160, 5, QStringLiteral("Pag.: %1").arg(page.pageNo), font,
               Qt::AlignRight | Qt::AlignVCenter);
    };
}

}  // namespace kaldo::dialogs
