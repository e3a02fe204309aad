// The base windows: Enter moves to the next control, through a grid's
// columns with wrap-around, and is left to multi-line texts; the window
// name and the created flag.
#include "dialogs/db_grid.h"
#include "dialogs/f_global_form5.h"
#include "support/db_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kaldo;
using namespace kaldo::dialogs;

namespace {

class TF_Exemplo : public TF_Single_Form5 {
public:
    TF_Exemplo()
    {
        setObjectName(QStringLiteral("F_Exemplo"));
        Q_Exemplo = new TQueryDataSet(QStringLiteral("Data_Base"), this);
        Q_Exemplo->setSQL(QStringLiteral("select 1 a, 2 b, 3 c from dual union all select 4, 5, 6 from dual"));
        auto *model = new TDataSetModel(Q_Exemplo,
                                        {{{"A", "A", "A"}, QStringLiteral("A"), 100, {}},
                                         {{"B", "B", "B"}, QStringLiteral("B"), 100, {}},
                                         {{"C", "C", "C"}, QStringLiteral("C"), 100, {}}},
                                        this);
        Edit1 = new QLineEdit(ClientArea);
        Edit2 = new QLineEdit(ClientArea);
        Memo1 = new QPlainTextEdit(ClientArea);
        Grid1 = new TDBGrid(model, ClientArea);
        for (QWidget *w : std::initializer_list<QWidget *>{Edit1, Edit2, Memo1, Grid1})
            ClientLayout->addWidget(w);
        Q_Exemplo->open();
    }
    TQueryDataSet *Q_Exemplo;
    QLineEdit *Edit1;
    QLineEdit *Edit2;
    QPlainTextEdit *Memo1;
    TDBGrid *Grid1;
};

class BaseFormTest : public test::PlantTest {};
KALDO_ON_BOTH_BACKENDS(BaseFormTest);

void pressEnter()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

TEST_P(BaseFormTest, EnterMovesFocusButStaysInMultiLineTexts)
{
    TF_Exemplo window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    window.Edit1->setFocus();
    pressEnter();
    EXPECT_EQ(QApplication::focusWidget(), window.Edit2);
    EXPECT_TRUE(window.Edit1->text().isEmpty());

    window.Memo1->setFocus();
    window.Memo1->setPlainText(QStringLiteral("linha"));
    window.Memo1->moveCursor(QTextCursor::End);
    pressEnter();
    EXPECT_EQ(QApplication::focusWidget(), window.Memo1);
    EXPECT_EQ(window.Memo1->document()->blockCount(), 2) << "Enter is the memo's own";
}

TEST_P(BaseFormTest, EnterInAGridMovesToTheNextColumnAndWraps)
{
    TF_Exemplo window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Grid1->setFocus();
    window.Grid1->view()->setCurrentIndex(window.Grid1->model()->index(1, 0));
    const int columns = window.Grid1->model()->columnCount();
    for (int step = 1; step <= columns; ++step) {
        pressEnter();
        EXPECT_EQ(window.Grid1->focusedColumn(), step % columns);
        EXPECT_EQ(window.Grid1->view()->currentIndex().column(), step % columns);
        EXPECT_EQ(window.Grid1->view()->currentIndex().row(), 1) << "the row stays";
        EXPECT_EQ(QApplication::focusWidget(), window.Grid1->view());
    }
}

TEST_P(BaseFormTest, TheWindowNameAndTheCreatedFlag)
{
    {
        TF_Exemplo window;
        EXPECT_TRUE(formCriado());
        window.show();
        EXPECT_EQ(nomeFormAtual(), QStringLiteral("F_Exemplo"));
        window.B_Sair->click();
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_TRUE(nomeFormAtual().isEmpty());
}

TEST(FormatFloat, SummaryPatterns)
{
    const struct {
        const char *pattern;
        double value;
        const char *expected;
    } cases[] = {
        {"Total:,0", 0, "Total:0"},
        {"Total:,0", 7, "Total:7"},
        {"Total:,0", 1234, "Total:1.234"},
        {"Total:,0", 1234567, "Total:1.234.567"},
        {",0.00", 1234.5, "1.234,50"},
        {"0 cx", 12, "12 cx"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected)) << c.pattern;
}

}  // namespace
