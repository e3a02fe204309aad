// The accounting inconsistency window on the demo plant: its query, grid,
// header values and the report written to PDF.
#include "db/formats.h"
#include "db/query.h"
#include "dialogs/db_grid.h"
#include "dialogs/f_processar_contabilizacao_inconsistencia.h"
#include "dialogs/report.h"
#include "session/db_utils.h"
#include "support/pdf_text.h"
#include "support/db_fixture.h"

#include <QHeaderView>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

using namespace kaldo;
using namespace kaldo::dialogs;

namespace {

struct Inconsistency {
    int company;
    QString date;
    QString key;
    QString kind;
    QString document;
    QString description;
};

class InconsistenciaTest : public test::DemoPlantTest {
protected:
    void SetUp() override
    {
        DemoPlantTest::SetUp();
        db->execute(QStringLiteral("BEGIN KALDO.PKG_KALDO.SET_EMPRESA(:e); END;"), {{QStringLiteral("e"), 1}});
    }
    void insert(const Inconsistency &i)
    {
        db->execute(QStringLiteral("insert into kaldo_fis.inconsistencia_contabilizacao "
                                   "(codigo_empresa, data, chave, especie, documento, descricao_erro) "
                                   "values (:e, :d, :c, :s, :doc, :desc)"),
                    {{QStringLiteral("e"), i.company},
                     {QStringLiteral("d"), i.date},
                     {QStringLiteral("c"), i.key},
                     {QStringLiteral("s"), i.kind},
                     {QStringLiteral("doc"), i.document},
                     {QStringLiteral("desc"), i.description}});
    }
};
KALDO_ON_BOTH_BACKENDS(InconsistenciaTest);

using kaldo::test::pdfText;

// Words of a text, to find a word-wrapped memo in a PDF's text.
QStringList words(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

TEST_P(InconsistenciaTest, TheQueryTheGridAndTheHeaderValues)
{
    const QString longText = QString(300, QLatin1Char('x'));
    insert({1, QStringLiteral("05/03/2024"), QStringLiteral("K3"), QStringLiteral("NFS"), QStringLiteral("3"), longText});
    insert({1, QStringLiteral("04/03/2024"), QStringLiteral("K2"), QStringLiteral("NFS"), QStringLiteral("2"), QStringLiteral("b")});
    insert({1, QStringLiteral("04/03/2024"), QStringLiteral("K1"), QStringLiteral("NFE"), QStringLiteral("1"), QStringLiteral("a")});

    TF_ProcessarContabilizacaoInconsistencia window;
    window.Q_Inconsistencia->open();
    EXPECT_EQ(window.Q_Inconsistencia->fieldNames(),
              QStringList({"CODIGO_EMPRESA", "DATA", "CHAVE", "ESPECIE", "DOCUMENTO", "DESCRICAO_ERRO", "DESCRICAO"}));
    QStringList keys;
    for (int r = 0; r < window.Q_Inconsistencia->recordCount(); ++r)
        keys << window.Q_Inconsistencia->value(r, QStringLiteral("CHAVE")).toString();
    EXPECT_EQ(keys, QStringList({"K1", "K2", "K3"})) << "by date, then kind";
    EXPECT_EQ(window.Q_Inconsistencia->value(2, QStringLiteral("DESCRICAO")).toString(), longText.left(250));

    QStringList headers;
    for (int c = 0; c < window.DS_Inconsistencia->columnCount(); ++c)
        headers << window.DS_Inconsistencia->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers, QStringList({"Empresa", "Data", "Chave", "Espécie", "Documento", "Descrição"}));
    EXPECT_EQ(window.cxGrid1->footerText(0), formatFloat(QStringLiteral("Total:,0"), 3));
    EXPECT_EQ(window.cxGrid1->model()->index(0, 1).data().toString(), QStringLiteral("04/03/2024"));

    EXPECT_EQ(window.sEmpresaContabil, session::NomeEmpresa(1));
    const QStringList halves = window.sPeriodoContabil.split(QStringLiteral(" a "));
    ASSERT_EQ(halves.size(), 2);
    EXPECT_EQ(halves[0], halves[1]);
    db::TDateTime day = 0;
    ASSERT_TRUE(db::tryStrToDateTime(halves[0], day));
    EXPECT_NEAR(day, std::floor(session::DataServidor()), 1.0);
}

TEST_P(InconsistenciaTest, TheReportInPdfHasItsHeaderMemoAndPages)
{
    const QString memo = QStringLiteral("Conta contábil de receita não informada para o produto 1001 na natureza "
                                        "de operação 5101; cadastre a conta no plano de contas antes de reprocessar "
                                        "a contabilização do documento.");
    insert({1, QStringLiteral("04/03/2024"), QStringLiteral("NF 118"), QStringLiteral("NFE"), QStringLiteral("118"), memo});
    for (int i = 0; i < 70; ++i)
        insert({1, QStringLiteral("05/03/2024"), QStringLiteral("NF %1").arg(200 + i), QStringLiteral("NFS"),
                QString::number(200 + i), QStringLiteral("Centro de custo inativo.")});

    TF_ProcessarContabilizacaoInconsistencia window;
    window.Q_Inconsistencia->open();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inconsistencias.pdf"));
    const int pages = window.Relatorio->printToPdf(path);
    ASSERT_GT(pages, 1);
    EXPECT_EQ(window.pplbEmpresa, window.sEmpresaContabil);
    EXPECT_EQ(window.pplbPeriodo, window.sPeriodoContabil);

    const QString text = pdfText(path);
    const QString flat = words(text).join(QLatin1Char(' '));
    for (const QString &expected : {QStringLiteral("Relação Inconsistências Contabilização"), QStringLiteral("Empresa:"),
                                    QStringLiteral("Período:"), window.sEmpresaContabil, window.sPeriodoContabil,
                                    QStringLiteral("Espécie"), QStringLiteral("Documento"), QStringLiteral("Descrição"),
                                    QStringLiteral("Chave"), QStringLiteral("Emissão:"), QStringLiteral("NF 118"),
                                    QStringLiteral("04/03/2024"), QStringLiteral("Pag.: %1").arg(pages)})
        EXPECT_TRUE(flat.contains(expected)) << expected.toStdString();
    for (const QString &word : words(memo))
        EXPECT_TRUE(text.contains(word)) << "memo word " << word.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\f')), pages) << "one form feed per page";
    EXPECT_EQ(text.count(QStringLiteral("Relação Inconsistências Contabilização")), pages) << "the header on every page";
    EXPECT_EQ(window.Relatorio->pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(window.Relatorio->documentName, QStringLiteral("Report"));
}

}  // namespace
