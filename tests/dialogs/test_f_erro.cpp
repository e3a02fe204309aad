// The error dialog on both backends, in the real event loop: exceptions
// that escape a slot, the database's translation, the clipboard text, and
// the accounting branch with and without inconsistencies and with a failure
// while showing them.
#include "db/query.h"
#include "dialogs/db_grid.h"
#include "dialogs/f_processar_contabilizacao_inconsistencia.h"
#include "platform/application.h"
#include "platform/exception.h"
#include "dialogs/f_erro.h"
#include "support/db_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace kaldo;
using dialogs::TF_Erro;

namespace {

// The dialog under test, with the showing of the inconsistency window
// observable and, on request, failing.
class TestErro : public TF_Erro {
public:
    std::function<void(QDialog &)> onShowInconsistencias;
    int inconsistenciasShown = 0;

protected:
    void ExibirInconsistencias(QDialog &window) override
    {
        ++inconsistenciasShown;
        if (onShowInconsistencias)
            onShowInconsistencias(window);
        TF_Erro::ExibirInconsistencias(window);
    }
};

TestErro *g_dialog = nullptr;
void translateWithTestDialog(const std::exception &e)
{
    g_dialog->Translate(e);
}

// Runs `inspect` on the modal window once it is shown, then closes it.
void whenModal(std::function<void(QWidget *)> inspect)
{
    QTimer::singleShot(0, [inspect = std::move(inspect)] {
        QWidget *modal = QApplication::activeModalWidget();
        inspect(modal);
        if (modal)
            modal->close();
    });
}

int countRows(db::TDatabase &database, const QString &table)
{
    const auto r = database.execute(QStringLiteral("select count(*) n from ") + table);
    return r.rows.at(0).at(0).toInt();
}

class ErroTest : public test::PlantTest {
protected:
    void SetUp() override
    {
        PlantTest::SetUp();
        dialog = std::make_unique<TestErro>();
        g_dialog = dialog.get();
        platform::setExceptionHandler(&translateWithTestDialog);
    }
    void TearDown() override
    {
        platform::setExceptionHandler(nullptr);
        g_dialog = nullptr;
        dialog.reset();
        PlantTest::TearDown();
    }
    void addMessage(int id, const QString &technical, const QString &user)
    {
        db->execute(QStringLiteral("insert into kaldo.mensagem_erro (id_mensagem_erro, texto_tecnico, mensagem_usuario) "
                                   "values (:id, :texto, :mensagem)"),
                    {{QStringLiteral("id"), id}, {QStringLiteral("texto"), technical}, {QStringLiteral("mensagem"), user}});
    }
    void stageInconsistency(int company, const QString &date, const QString &key, const QString &kind,
                            const QString &document, const QString &description)
    {
        db::TQuery q;
        q.setSQL(QStringLiteral("BEGIN KALDO_FIS.PKG_INCONSISTENCIA_CONTABIL.adiciona_inconsistencia("
                                ":empresa, :data, :chave, :especie, :documento, :descricao); END;"));
        q.paramByName(QStringLiteral("empresa")).setAsInteger(company);
        q.paramByName(QStringLiteral("data")).setAsString(date);
        q.paramByName(QStringLiteral("chave")).setAsString(key);
        q.paramByName(QStringLiteral("especie")).setAsString(kind);
        q.paramByName(QStringLiteral("documento")).setAsString(document);
        q.paramByName(QStringLiteral("descricao")).setAsString(description);
        q.execSQL();
    }

    std::unique_ptr<TestErro> dialog;
};
KALDO_ON_BOTH_BACKENDS(ErroTest);

TEST_P(ErroTest, MensagemErroFindsTheLongestPatternOrADefault)
{
    const QString duplicated = QStringLiteral("Registro já cadastrado.");
    const QString generic = QStringLiteral("Falha do banco de dados.");
    addMessage(1, QStringLiteral("ORA-0000"), generic);
    addMessage(2, QStringLiteral("ORA-00001"), duplicated);
    const struct {
        QString technical;
        QString expected;
    } cases[] = {
        {QStringLiteral("ORA-00001: unique constraint (KALDO.PK) violated"), duplicated},
        {QStringLiteral("erro ora-00001 em minúsculas"), duplicated},
        {QStringLiteral("ORA-00002: outra coisa"), generic},
        {QStringLiteral("Falha sem código"), QStringLiteral("Ocorreu um erro não previsto:\nFalha sem código")},
        {QString(), QStringLiteral("Ocorreu um erro não identificado.")},
    };
    for (const auto &c : cases) {
        db::TQuery q;
        q.setSQL(TF_Erro::kMensagemErroSql);
        q.paramByName(QStringLiteral("1")).setAsString(c.technical);
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("MENSAGEM")).asString(), c.expected) << c.technical.toStdString();
    }
}

TEST_P(ErroTest, AnExceptionEscapingASlotShowsTheDatabasesTranslation)
{
    const QString technical = QStringLiteral("ORA-00001: unique constraint (KALDO_PCP.PK_CAIXA) violated");
    const QString user = QStringLiteral("Caixa já registrada.\nConfira a etiqueta.");
    addMessage(1, QStringLiteral("ORA-00001"), user);
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [&] { throw kaldo::Exception(technical); });

    QString shownText;
    QWidget *shown = nullptr;
    whenModal([&](QWidget *modal) {
        shown = modal;
        shownText = dialog->Memo1->toPlainText();
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);   // delivered through the application object
    EXPECT_EQ(shown, dialog.get());
    EXPECT_EQ(shownText, user);
    EXPECT_EQ(dialog->Memo1->document()->blockCount(), 2);
    EXPECT_EQ(dialog->sMensagemTecnica, technical);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_P(ErroTest, AFailedTranslationLeavesTheDialogUnshown)
{
    db->execute(QStringLiteral("drop table kaldo.mensagem_erro"));
    bool shown = false;
    whenModal([&](QWidget *modal) { shown = modal != nullptr; });
    EXPECT_THROW(dialog->Translate(kaldo::Exception(QStringLiteral("ORA-00001"))), std::exception);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_FALSE(dialog->isVisible());

    // Escaping a slot, the second failure stays with the application object.
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [] { throw kaldo::Exception(QStringLiteral("ORA-00054")); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_P(ErroTest, CopyPutsTheFiveLinesOnTheClipboard)
{
    const struct {
        QString memo;
        QString technical;
    } cases[] = {
        {QStringLiteral("Caixa já registrada."), QStringLiteral("ORA-00001: unique constraint violated")},
        {QString(), QStringLiteral("ORA-03113: end-of-file on communication channel")},
    };
    for (const auto &c : cases) {
        dialog->Memo1->setPlainText(c.memo);
        dialog->sMensagemTecnica = c.technical;
        dialog->Copiarinformaestcnicas1->trigger();
        const QString text = QGuiApplication::clipboard()->text();
        ASSERT_TRUE(text.endsWith(QLatin1Char('\n')));
        const QStringList lines = text.chopped(1).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 5) << text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("****** Mensagem Exibida ******"));
        EXPECT_EQ(lines[1], c.memo);
        EXPECT_EQ(lines[2], QString());
        EXPECT_EQ(lines[3], QStringLiteral("****** Mensagem Técnica ******"));
        EXPECT_EQ(lines[4], c.technical);
    }
}

TEST_P(ErroTest, OkAndFecharCloseTheDialog)
{
    for (QAction *close : {static_cast<QAction *>(nullptr), dialog->Fechar1}) {
        whenModal([&](QWidget *modal) {
            ASSERT_EQ(modal, dialog.get());
            if (close)
                close->trigger();
            else
                dialog->SpeedButton1->click();
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
        });
        dialog->Translate(kaldo::Exception(QStringLiteral("qualquer falha")));
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_P(ErroTest, AccountingFailureListsTheRecordedInconsistenciesThenClearsThem)
{
    stageInconsistency(1, QStringLiteral("02/03/2024"), QStringLiteral("NF 120"), QStringLiteral("NFE"),
                       QStringLiteral("120"), QStringLiteral("Conta contábil não informada para o produto 1001."));
    stageInconsistency(1, QStringLiteral("01/03/2024"), QStringLiteral("NF 118"), QStringLiteral("NFE"),
                       QStringLiteral("118"), QStringLiteral("Centro de custo inativo."));
    dialog->sMensagemTecnica = QStringLiteral("anterior");
    int rowsShown = -1;
    QString firstKey;
    QString footer;
    dialog->onShowInconsistencias = [&](QDialog &window) {
        whenModal([&](QWidget *modal) {
            auto *w = qobject_cast<dialogs::TF_ProcessarContabilizacaoInconsistencia *>(modal);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Inconsistências Contábeis"));
            rowsShown = w->cxGrid1->model()->rowCount();
            firstKey = w->cxGrid1->model()->index(0, 2).data().toString();
            footer = w->cxGrid1->footerText(0);
        });
        (void)window;
    };
    dialog->Translate(kaldo::Exception(QStringLiteral("ORA-20001: Falha na validação CTB_ONLINE do lançamento")));
    EXPECT_EQ(dialog->inconsistenciasShown, 1);
    EXPECT_EQ(rowsShown, 2);
    EXPECT_EQ(firstKey, QStringLiteral("NF 118")) << "ordered by date";
    EXPECT_EQ(footer, QStringLiteral("Total:2"));
    EXPECT_EQ(countRows(*db, QStringLiteral("kaldo_fis.inconsistencia_contabilizacao")), 0);
    EXPECT_EQ(countRows(*db, QStringLiteral("kaldo_fis.inconsistencia_pendente")), 0);
    EXPECT_EQ(dialog->sMensagemTecnica, QStringLiteral("anterior"));
    EXPECT_FALSE(dialog->isVisible());
}

TEST_P(ErroTest, AccountingFailureWithoutInconsistenciesShowsNothing)
{
    dialog->Translate(kaldo::Exception(QStringLiteral("CTB_ONLINE")));
    EXPECT_EQ(dialog->inconsistenciasShown, 0);
    EXPECT_EQ(countRows(*db, QStringLiteral("kaldo_fis.inconsistencia_contabilizacao")), 0);
    EXPECT_TRUE(dialog->sMensagemTecnica.isEmpty());
}

TEST_P(ErroTest, AFailureWhileShowingStillReleasesTheWindowAndClears)
{
    stageInconsistency(1, QStringLiteral("01/03/2024"), QStringLiteral("NF 118"), QStringLiteral("NFE"),
                       QStringLiteral("118"), QStringLiteral("Centro de custo inativo."));
    QPointer<QDialog> window;
    dialog->onShowInconsistencias = [&](QDialog &w) {
        window = &w;
        throw kaldo::Exception(QStringLiteral("falha ao exibir"));
    };
    try {
        dialog->Translate(kaldo::Exception(QStringLiteral("erro CTB_ONLINE")));
        FAIL() << "the failure reaches the caller";
    } catch (const kaldo::Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("falha ao exibir"));
    }
    EXPECT_EQ(dialog->inconsistenciasShown, 1);
    EXPECT_TRUE(window.isNull()) << "the window is released";
    EXPECT_EQ(countRows(*db, QStringLiteral("kaldo_fis.inconsistencia_contabilizacao")), 0);
    EXPECT_EQ(countRows(*db, QStringLiteral("kaldo_fis.inconsistencia_pendente")), 0);
}

TEST_P(ErroTest, InconsistenciesBelongToTheSessionThatRecordedThem)
{
    stageInconsistency(1, QStringLiteral("01/03/2024"), QStringLiteral("NF 118"), QStringLiteral("NFE"),
                       QStringLiteral("118"), QStringLiteral("Centro de custo inativo."));
    db->execute(TF_Erro::kGravaInconsistencia);
    if (GetParam() == test::BackendKind::PostgreSQL) {
        auto other = openSecondSession(QStringLiteral("Other_Base"));
        EXPECT_EQ(countRows(*other, QStringLiteral("kaldo_fis.inconsistencia_contabilizacao")), 0);
        other->execute(TF_Erro::kZeraInconsistencia);
    }
    EXPECT_EQ(countRows(*db, QStringLiteral("kaldo_fis.inconsistencia_contabilizacao")), 1);
    db->execute(TF_Erro::kZeraInconsistencia);
    EXPECT_EQ(countRows(*db, QStringLiteral("kaldo_fis.inconsistencia_contabilizacao")), 0);
}

}  // namespace
