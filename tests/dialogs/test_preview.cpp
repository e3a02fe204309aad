// The report preview window in the real event loop: zoom list, paging keys
// with their scroll arithmetic, the page field, and the report generated
// once.
#include "dialogs/f_preview.h"
#include "dialogs/report.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kaldo;
using namespace kaldo::dialogs;

namespace {

// A report of `records` rows of 20 mm: a few pages.
std::unique_ptr<report::TReport> sampleReport(int records)
{
    auto r = std::make_unique<report::TReport>();
    r->headerHeight = 15;
    r->drawHeader = [](report::TReportCanvas &c, const report::TPageInfo &page) {
        c.text(0, 0, page.width, 10, QStringLiteral("Relatório de teste"), QFont(QStringLiteral("DejaVu Sans"), 12));
    };
    r->recordCount = [records] { return records; };
    r->detailHeight = [](report::TReportCanvas &, int, const report::TPageInfo &) { return 20.0; };
    r->drawDetail = [](report::TReportCanvas &c, int record, const report::TPageInfo &page) {
        c.text(0, 0, page.width, 8, QStringLiteral("Linha %1").arg(record + 1), QFont(QStringLiteral("DejaVu Sans"), 9));
    };
    return r;
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        report = sampleReport(30);
        preview = std::make_unique<TF_Preview>();
        preview->ppViewer1->setReport(report.get());
        preview->resize(900, 700);
        preview->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(preview.get()));
        ASSERT_GT(preview->ppViewer1->pageCount(), 2);
    }
    void selectZoom(const QString &text)
    {
        preview->AdrockComboBox1->setCurrentIndex(preview->AdrockComboBox1->findText(text));
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(preview->NumEdit1, Qt::Key(k), modifiers);
    }
    QScrollBar *vbar() { return preview->ppViewer1->verticalScrollBar(); }
    int page() { return preview->ppViewer1->absolutePageNo(); }

    std::unique_ptr<report::TReport> report;
    std::unique_ptr<TF_Preview> preview;
};

TEST_F(PreviewTest, TheZoomListItemsAndTheirMapping)
{
    QStringList items;
    for (int i = 0; i < preview->AdrockComboBox1->count(); ++i)
        items << preview->AdrockComboBox1->itemText(i);
    EXPECT_EQ(items, QStringList({"Largura da Página", "Página Inteira", "Tamanho Normal", "10%", "25%", "50%", "75%",
                                  "100%", "150%"}));
    EXPECT_EQ(preview->AdrockComboBox1->currentIndex(), 0) << "the first item at show";

    const struct {
        const char *text;
        QPrintPreviewWidget::ZoomMode mode;
        int percent;
    } cases[] = {
        {"Largura da Página", QPrintPreviewWidget::FitToWidth, 0}, {"Página Inteira", QPrintPreviewWidget::FitInView, 0},
        {"Tamanho Normal", QPrintPreviewWidget::CustomZoom, 100},  {"10%", QPrintPreviewWidget::CustomZoom, 10},
        {"25%", QPrintPreviewWidget::CustomZoom, 25},              {"50%", QPrintPreviewWidget::CustomZoom, 50},
        {"75%", QPrintPreviewWidget::CustomZoom, 75},              {"100%", QPrintPreviewWidget::CustomZoom, 100},
        {"150%", QPrintPreviewWidget::CustomZoom, 150},
    };
    for (const auto &c : cases) {
        selectZoom(QString::fromUtf8(c.text));
        EXPECT_EQ(preview->ppViewer1->zoomMode(), c.mode) << c.text;
        if (c.mode == QPrintPreviewWidget::CustomZoom) {
            EXPECT_DOUBLE_EQ(preview->ppViewer1->zoomFactor(), c.percent / 100.0) << c.text;
        }
        EXPECT_EQ(QApplication::focusWidget(), preview->NumEdit1) << "the focus goes to the page field";
    }
    EXPECT_EQ(zoomForText(QStringLiteral("Tamanho Normal")), zoomForText(QStringLiteral("100%")));
    EXPECT_FALSE(zoomForText(QStringLiteral("200%")).has_value());
}

TEST_F(PreviewTest, PageUpOnTheFirstPagesTopAndPageDownOnTheLastPagesBottomStay)
{
    selectZoom(QStringLiteral("100%"));
    TReportViewer *viewer = preview->ppViewer1;

    key(Qt::Key_Home, Qt::ControlModifier);
    ASSERT_EQ(page(), 1);
    key(Qt::Key_Home);
    const int top = vbar()->value();
    EXPECT_EQ(top, viewer->pageTopPosition(1));
    key(Qt::Key_PageUp);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(vbar()->value(), top);

    key(Qt::Key_PageDown);
    EXPECT_EQ(vbar()->value(), top + 10 * vbar()->singleStep()) << "ten increments down within the page";
    EXPECT_EQ(page(), 1);

    key(Qt::Key_End, Qt::ControlModifier);
    const int last = viewer->pageCount();
    ASSERT_EQ(page(), last);
    key(Qt::Key_End);
    const int bottom = vbar()->value();
    EXPECT_EQ(bottom, viewer->pageBottomPosition(last));
    key(Qt::Key_PageDown);
    EXPECT_EQ(page(), last);
    EXPECT_EQ(vbar()->value(), bottom);
    EXPECT_EQ(preview->NumEdit1->value(), last);
}

TEST_F(PreviewTest, PageUpAtAPagesTopGoesToThePreviousPagesBottom)
{
    selectZoom(QStringLiteral("100%"));
    TReportViewer *viewer = preview->ppViewer1;
    viewer->gotoPage(2);
    key(Qt::Key_Home);
    ASSERT_EQ(page(), 2);
    key(Qt::Key_PageUp);
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(vbar()->value(), viewer->pageBottomPosition(1));
    EXPECT_EQ(preview->NumEdit1->value(), 1);
}

TEST_F(PreviewTest, ThePageFieldGoesToItsPageWithinTheReport)
{
    const int last = preview->ppViewer1->pageCount();
    const struct {
        QString typed;
        int expected;
    } cases[] = {{QStringLiteral("2"), 2}, {QString::number(last + 5), last}, {QStringLiteral("abc"), 1}, {QString(), 1}};
    for (const auto &c : cases) {
        preview->NumEdit1->setFocus();
        preview->NumEdit1->setText(c.typed);
        key(Qt::Key_Return);
        EXPECT_EQ(page(), c.expected) << c.typed.toStdString();
        EXPECT_EQ(preview->NumEdit1->value(), c.expected);
    }
}

TEST_F(PreviewTest, TheReportIsGeneratedOnlyOnFirstEntryToThePageField)
{
    // Showing put the focus in the page field: the first entry happened.
    EXPECT_TRUE(preview->Executed);
    EXPECT_EQ(QApplication::focusWidget(), preview->NumEdit1);

    // As after a fresh show: the next entry generates the report, once.
    preview->AdrockComboBox1->setFocus();
    preview->Executed = false;
    const int before = report->generations();
    for (int entry = 1; entry <= 3; ++entry) {
        preview->NumEdit1->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), preview->NumEdit1);
        EXPECT_EQ(report->generations(), before + 1) << "entry " << entry;
        EXPECT_TRUE(preview->Executed);
        preview->AdrockComboBox1->setFocus();
    }
}

TEST(PreviewExecute, ShowsTheReportModallyAndMaximised)
{
    auto r = sampleReport(5);
    TF_Preview preview;
    bool modal = false;
    bool maximised = false;
    QString title;
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget() == &preview;
        maximised = preview.isMaximized();
        title = preview.windowTitle();
        preview.Sair1->trigger();
    });
    preview.Execute(r.get());
    EXPECT_TRUE(modal);
    EXPECT_TRUE(maximised);
    EXPECT_EQ(title, QStringLiteral("Visualização"));
    EXPECT_FALSE(preview.isVisible());
    EXPECT_GE(r->generations(), 1);
}

}  // namespace
