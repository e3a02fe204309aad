// The statistics window over the small plant of known boxes
// (tests/support/stats_fixture.cpp; the figures are worked out by hand in
// tests/stats/test_statistics.cpp), on both backends: what it shows, its
// report on paper, a failure while it is open, and the station's F9.
#include "support/db_fixture.h"
#include "support/pdf_text.h"
#include "support/stats_fixture.h"

#include "db/query.h"
#include "dialogs/f_preview.h"
#include "production/f_estatisticas_producao.h"
#include "production/f_producao_automatizada.h"
#include "production/graficos_estatisticas.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace kaldo::production {
namespace {

std::string str(const QString &s) { return s.toStdString(); }

class StatisticsWindowTest : public test::PlantTest {
protected:
    void SetUp() override
    {
        PlantTest::SetUp();
        test::insertStatsFixture();
        qputenv("KALDO_SHIFTS", "06:00-14:00,14:00-22:00,22:00-06:00");
        qputenv("KALDO_STATS_REFRESH_S", "0");
    }
    void TearDown() override
    {
        janela.reset();
        qunsetenv("KALDO_SHIFTS");
        qunsetenv("KALDO_STATS_REFRESH_S");
        PlantTest::TearDown();
    }

    void abre(std::optional<int64_t> linha)
    {
        TAlvoEstatisticas alvo;
        alvo.databaseName = QStringLiteral("Data_Base");
        alvo.linha = linha;
        alvo.descricaoLinha = linha ? QStringLiteral("%1 - LINHA").arg(*linha) : QStringLiteral("TODAS");
        alvo.dia = QDate(2024, 3, 15);
        janela = std::make_unique<TF_EstatisticasProducao>(alvo);
        janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
        ASSERT_TRUE(janela->falha().isEmpty()) << str(janela->falha());
    }

    static QString coluna(const QTableWidget *t, int c)
    {
        QStringList v;
        for (int r = 0; r < t->rowCount(); ++r)
            v << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return v.join(QStringLiteral(" | "));
    }

    std::unique_ptr<TF_EstatisticasProducao> janela;
};

TEST_P(StatisticsWindowTest, ShowsTheDayOfTheLineAtAGlanceAndInItsTables)
{
    abre(1);
    // Line 1 on the 15th: 12 rows, 7 registered (102.5 kg), 4 rejections,
    // 1 device fault; its 4001 boxes give away -160 g on 60 kg.
    EXPECT_EQ(janela->lblLidas->text(), QStringLiteral("12"));
    EXPECT_EQ(janela->lblRegistradas->text(), QStringLiteral("7"));
    EXPECT_EQ(janela->lblRejeitadas->text(), QStringLiteral("4"));
    EXPECT_EQ(janela->lblFalhas->text(), QStringLiteral("1"));
    EXPECT_EQ(janela->lblLiquido->text(), QStringLiteral("102,5"));
    EXPECT_EQ(janela->lblSobrepeso->text(), QStringLiteral("-0,27%"));
    // The day's batch fails rules 1 and 2; lot 501 complies.
    EXPECT_EQ(janela->lblConformidade->text(), QStringLiteral("1 de 2 atendem"));
    EXPECT_TRUE(janela->lblPeriodo->text().startsWith(QStringLiteral("15/03/2024 06:00 a 16/03/2024 06:00")))
        << str(janela->lblPeriodo->text());

    EXPECT_EQ(coluna(janela->tbProdutos, 0), QStringLiteral("1001 | 4001"));
    EXPECT_EQ(coluna(janela->tbProdutos, 2), QStringLiteral("2 | 5"));
    EXPECT_EQ(coluna(janela->tbProdutos, 4), QStringLiteral("21,250 | 11,968"));
    EXPECT_EQ(coluna(janela->tbProdutos, 8), QStringLiteral(" | 12,000"));
    EXPECT_EQ(coluna(janela->tbProdutos, 14), QStringLiteral(" | 0"));
    EXPECT_EQ(coluna(janela->tbLotes, 0), QStringLiteral("15/03/2024, linha 1 | lote 501"));
    EXPECT_EQ(coluna(janela->tbLotes, 8),
              QString::fromUtf8("Não atende: regra 1 (média abaixo de Qn), regra 2 (mais de 2,5% abaixo de T1) | Atende"));
    EXPECT_EQ(janela->tbLotes->item(0, 0)->background().color(), QColor(255, 190, 190));
    EXPECT_EQ(coluna(janela->tbTurnos, 1), QStringLiteral("8 | 1 | 3"));
    EXPECT_EQ(janela->cbProdutoPadrao->count(), 1);
    EXPECT_TRUE(janela->cbProdutoPadrao->currentText().startsWith(QStringLiteral("4001 ")));

    // Every line: line 2's box of 14:30 joins them.
    abre(std::nullopt);
    EXPECT_EQ(janela->lblLidas->text(), QStringLiteral("13"));
    EXPECT_EQ(janela->lblRegistradas->text(), QStringLiteral("8"));
    EXPECT_EQ(janela->lblLiquido->text(), QStringLiteral("120,5"));
    EXPECT_EQ(coluna(janela->tbProdutos, 2), QStringLiteral("3 | 5"));

    // Another day: nothing read, nothing judged.
    janela->edtDia->setDate(QDate(2024, 3, 20));
    EXPECT_EQ(janela->lblLidas->text(), QStringLiteral("0"));
    EXPECT_EQ(janela->lblSobrepeso->text(), QStringLiteral("-"));
    EXPECT_EQ(janela->lblConformidade->text(), QStringLiteral("nenhum"));
    EXPECT_EQ(janela->tbProdutos->rowCount(), 0);
}

TEST_P(StatisticsWindowTest, TheReportPrintsTheFiguresTheChartsAndTheVerdicts)
{
    abre(1);
    QTemporaryDir pasta;
    const QString pdf = pasta.filePath(QStringLiteral("estatisticas.pdf"));
    ASSERT_TRUE(janela->SalvarPdf(pdf)) << str(janela->falha());
    // KALDO_SCREENS_DIR keeps the report for the docs.
    if (const QString telas = qEnvironmentVariable("KALDO_SCREENS_DIR"); !telas.isEmpty())
        QFile::copy(pdf, telas + QStringLiteral("/statistics-report.pdf"));
    const QString texto = test::pdfText(pdf).simplified();
    for (const char *parte : {"Estatísticas de Produção · Linha 1 - LINHA", "Rejeições por código (Pareto)",
                              "ERROR_0002 Não leitura de peso na balança 2 50,0% Σ 50,0%", "ERROR_9992",
                              "Não atende: regra 1 (média", "lote 501 4001 2 12,000 12,200 1,67 0 0 Atende",
                              "T2 11,700", "T1 11,850", "Qn 12,000", "média 11,968", "15/03/2024 T3 22:00-06:00",
                              "Linha 1: parada mais longa"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(parte))) << parte << "\nnot in\n" << str(texto);

    // The preview shows the same report.
    bool mostrou = false;
    janela->aoMostrarRelatorio = [&](dialogs::TF_Preview &p) {
        mostrou = true;
        p.close();
    };
    janela->Imprimir();
    EXPECT_TRUE(mostrou);
}

TEST_P(StatisticsWindowTest, AFailedReadingKeepsTheLastFiguresAndSaysWhatFailed)
{
    abre(1);
    // A SQLite plant keeps its schemas' tables in one file, named
    // "kaldo_pcp.producao_automatica".
    const bool sqlite = GetParam() == test::BackendKind::SQLite;
    const auto renomeia = [sqlite](const QString &de, const QString &para) {
        db::TQuery q;
        q.setSQL(QStringLiteral("ALTER TABLE KALDO_PCP.%1 RENAME TO %2")
                     .arg(de, sqlite ? QStringLiteral("\"kaldo_pcp.%1\"").arg(para.toLower()) : para));
        q.execSQL();
    };
    renomeia(QStringLiteral("PRODUCAO_AUTOMATICA"), QStringLiteral("PRODUCAO_AUTOMATICA_X"));
    janela->Atualizar();
    EXPECT_FALSE(janela->falha().isEmpty());
    EXPECT_TRUE(janela->lblPeriodo->text().startsWith(QString::fromUtf8("Estatísticas não lidas: "))) << str(janela->lblPeriodo->text());
    EXPECT_EQ(janela->lblLidas->text(), QStringLiteral("12"));
    renomeia(QStringLiteral("PRODUCAO_AUTOMATICA_X"), QStringLiteral("PRODUCAO_AUTOMATICA"));
    janela->Atualizar();
    EXPECT_TRUE(janela->falha().isEmpty()) << str(janela->falha());
    EXPECT_FALSE(janela->lblPeriodo->text().startsWith(QString::fromUtf8("Estatísticas não lidas")));
}

// A SHIFTS setting that cannot be used does not keep the figures away:
// the default shifts count, and the header says why.
TEST_P(StatisticsWindowTest, AnUnusableShiftsSettingIsNamedAndTheDefaultShiftsCount)
{
    qputenv("KALDO_SHIFTS", "06:00-14:00,13:00-22:00");
    abre(1);
    EXPECT_TRUE(janela->lblPeriodo->text().contains(QStringLiteral("SHIFTS: "))) << str(janela->lblPeriodo->text());
    EXPECT_EQ(janela->tbTurnos->rowCount(), 3);
}

KALDO_ON_BOTH_BACKENDS(StatisticsWindowTest);

// The histogram's bars: each box counts in the zone of its own weight, and
// the bars that reach the picture are the zones' colours.
TEST(StatisticsCharts, TheHistogramColoursEachBoxByItsZone)
{
    stats::StandardWeight s;
    s.limits = *stats::limitsFor(12.0);
    s.histogram = {{11650, 1}, {11800, 2}, {11950, 3}, {12050, 4}};
    s.figures.boxes = 10;
    s.figures.sumGrams = 11650 + 2 * 11800 + 3 * 11950 + 4 * 12050;
    QImage imagem(800, 400, QImage::Format_RGB32);
    imagem.fill(Qt::white);
    {
        QPainter p(&imagem);
        QFont f;
        f.setPixelSize(12);
        graficos::desenhaHistograma(p, QRectF(0, 0, 800, 400), f, s);
    }
    // The tallest bar (4 boxes at or above Qn) in green, and some of each
    // other zone.
    int verde = 0, laranja = 0, amarelo = 0, vermelho = 0;
    for (int y = 0; y < imagem.height(); ++y)
        for (int x = 0; x < imagem.width(); ++x) {
            const QColor c = imagem.pixelColor(x, y);
            verde += c == graficos::kCorConforme;
            laranja += c == graficos::kCorAbaixoT1;
            amarelo += c == graficos::kCorAbaixoQn;
            vermelho += c == graficos::kCorAbaixoT2;
        }
    EXPECT_GT(verde, 0);
    EXPECT_GT(laranja, 0);
    EXPECT_GT(amarelo, 0);
    EXPECT_GT(vermelho, 0);
    // Four boxes above Qn against one below T2: the bars' areas follow.
    EXPECT_NEAR(double(verde) / double(vermelho), 4.0, 0.5);
    EXPECT_NEAR(double(amarelo) / double(vermelho), 3.0, 0.5);
}

}  // namespace
}  // namespace kaldo::production
