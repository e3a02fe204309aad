// The data module: session parameters published by the host, the steps
// after the connection opens by itself, and the components' translator.
#include "db/query.h"
#include "platform/settings.h"
#include "session/data_module.h"
#include "session/db_utils.h"
#include "support/db_fixture.h"

#include <QFile>
#include <QRegularExpression>

using namespace kaldo;
using namespace kaldo::session;

namespace {

// Writes rows straight into the session table and reads back what is left, so a test sees both
// results of LerParametrosSessao: the text it builds and the rows it takes away.
class SessionParamsTest : public test::PlantTest {
protected:
    // The three values are bound, not pasted into the SQL, so markers and blanks in a name reach
    // the table unchanged. The position goes to n_value, the column that decides the order of the
    // resulting text.
    void publish(const QString &name, const QString &value, double position)
    {
        db::TQuery q(QStringLiteral("Data_Base"));
        q.setSQL(QStringLiteral("INSERT INTO kaldo.kaldo_session (name, c_value, n_value) VALUES (:n, :v, :p)"));
        q.paramByName("n").setAsString(name);
        q.paramByName("v").setAsString(value);
        q.paramByName("p").setAsFloat(position);
        q.execSQL();
    }
    // Sorted by n_value, so an expected list follows the positions given to publish and not the
    // order of the calls.
    QStringList remainingNames()
    {
        db::TQuery q(QStringLiteral("Data_Base"));
        q.setSQL(QStringLiteral("select name from kaldo.kaldo_session order by n_value"));
        q.open();
        QStringList names;
        for (; !q.eof(); q.next())
            names << q.fieldByName("NAME").asString();
        return names;
    }
};
KALDO_ON_BOTH_BACKENDS(SessionParamsTest);

// Position 6 is inserted before position 5, yet "first" must come out ahead of "second": the order
// comes from n_value, not from insertion. A repeated name keeps both of its lines, and each line,
// the last included, ends with a newline.
TEST_P(SessionParamsTest, ReadsMarkedRowsInOrderAndDeletesThem)
{
    publish(QStringLiteral("*BDE*USER NAME"), QStringLiteral("joao"), 1);
    publish(QStringLiteral("X*BDE*MIDDLE"), QStringLiteral("no"), 2);     // marker not at the start
    // With both markers taken out, what remains of the name is A followed by B, hence "AB=v" in
    // the expected text.
    publish(QStringLiteral("*BDE*A*BDE*B"), QStringLiteral("v"), 3);      // both markers go
    publish(QStringLiteral("*BDE*DUP"), QStringLiteral("second"), 6);
    publish(QStringLiteral("*BDE*DUP"), QStringLiteral("first"), 5);
    publish(QStringLiteral("*bde*LOWER"), QStringLiteral("no"), 7);       // the marker is case-sensitive

    QString text;
    LerParametrosSessao(text);
    EXPECT_EQ(text, QStringLiteral("USER NAME=joao\nAB=v\nDUP=first\nDUP=second\n"));
    // Rows that were not read must survive. The two names left are those at positions 2 and 7.
    EXPECT_EQ(remainingNames(), (QStringList{"X*BDE*MIDDLE", "*bde*LOWER"}));
}

TEST_P(SessionParamsTest, NoRowsGiveAnEmptyText)
{
    publish(QStringLiteral("OTHER"), QStringLiteral("x"), 1);
    // Starts with old content to show that the routine replaces the caller's text, even when there
    // is nothing to read, and does not append to it.
    QString text = QStringLiteral("stale");
    LerParametrosSessao(text);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(remainingNames(), QStringList{"OTHER"});
}

// The connection opening by itself from its parameter list.
class AfterConnectTest : public test::PlantTest {
protected:
    void TearDown() override
    {
        // The environment belongs to the whole process, so a password left set here would reach
        // the tests that run later.
        qunsetenv("KALDO_ROLE_PASSWORD");
        test::PlantTest::TearDown();
    }
    // Adapts the module's own parameter list to the scratch database and then opens it. The list
    // must be set before open, because the steps that follow the connection read it.
    // replaceInStrings changes entries that are already there and adds none, so the module has to
    // bring its own SERVER NAME, DEFAULT COMPANY and USER NAME lines.
    void openModule(TDataModule_Library &module, const QString &defaultCompany)
    {
        QStringList params = module.Database1.params();
        params.replaceInStrings(QRegularExpression(QStringLiteral("^SERVER NAME=.*")), QStringLiteral("SERVER NAME=") + scratch->url());
        params.replaceInStrings(QRegularExpression(QStringLiteral("^DEFAULT COMPANY=.*")), QStringLiteral("DEFAULT COMPANY=") + defaultCompany);
        if (GetParam() == test::BackendKind::PostgreSQL)
            params.replaceInStrings(QRegularExpression(QStringLiteral("^USER NAME=.*")), QStringLiteral("USER NAME="));
        module.Database1.setParams(params);
        module.Database1.open();
    }
};
KALDO_ON_BOTH_BACKENDS(AfterConnectTest);

// A numeric parameter is taken as the company, "3" giving 3, while text that is no number and an
// empty value both fall back to company 1. The module is created inside the loop, so each case
// goes through a fresh connection.
TEST_P(AfterConnectTest, SelectsTheDefaultCompanyOrCompanyOne)
{
    qputenv("KALDO_ROLE_PASSWORD", "R0BUUYPZSKFJ7GJQX");
    struct Case {
        QString param;
        int expected;
    } cases[] = {{QStringLiteral("3"), 3}, {QStringLiteral("abc"), 1}, {QString(), 1}};
    for (const Case &c : cases) {
        TDataModule_Library module;
        openModule(module, c.param);
        EXPECT_EQ(EmpresaAtual().toInt(), c.expected) << c.param.toStdString();
    }
}

// The role's password is a value of its own: whatever characters it holds,
// it is checked as it is and never shows in a log line or a message.
TEST_P(AfterConnectTest, RolePasswordIsCheckedAndNeverShown)
{
    const bool postgres = GetParam() == test::BackendKind::PostgreSQL;
    const QString passwords[] = {
        QStringLiteral("semi;colon"), QStringLiteral("it's"), QStringLiteral("say \"hi\""),
        QStringLiteral("with blanks  inside "), QStringLiteral("pão-de-açúcar"),
        QStringLiteral("x' ; SET ROLE postgres; --"),
    };
    QStringList logged;
    // The logger is set on the class and not on one connection, so it can record the module's
    // statements as well as those of the fixture's db.
    db::TDatabase::setStatementLogger([&](const QString &s) { logged << s; });
    for (const QString &password : passwords) {
        SCOPED_TRACE(password.toStdString());
        // Emptied on each pass, so the masked line looked for below cannot be one left by the
        // previous password.
        logged.clear();
        qputenv("KALDO_ROLE_PASSWORD", password.toUtf8());
        {
            // Accepted: the module's connection enables the role with it.
            TDataModule_Library module;
            ASSERT_NO_THROW(openModule(module, QStringLiteral("2")));
            // Company 2 differs from the fallback 1, so this value shows that the parameter was
            // applied after the role was enabled.
            EXPECT_EQ(EmpresaAtual().toInt(), 2);
            if (postgres) {
                // The query names the module's own connection, since an enabled role holds for one
                // session and another session would report a different user.
                db::TQuery q(module.Database1.databaseName());
                q.setSQL(QStringLiteral("select current_user u from dual"));
                q.open();
                EXPECT_EQ(q.fieldByName(QStringLiteral("U")).asString(), QStringLiteral("kaldo_user"));
            }
        }
        // Refused: SQLite by the password, PostgreSQL by a role the account
        // was never granted (it has no role passwords).
        qputenv("KALDO_ROLE_PASSWORD", "another one");
        const QString role = postgres ? QStringLiteral("KALDO_NOT_GRANTED") : QStringLiteral("KALDO_USER");
        try {
            // Passes the password that was accepted a moment ago, while the setting now holds
            // another value. On SQLite the mismatch alone causes the refusal, as the role name is
            // the right one.
            db->enableRole(role, password);
            ADD_FAILURE() << "the role was enabled";
        } catch (const db::EDatabaseError &e) {
            EXPECT_TRUE(e.message().contains(role, Qt::CaseInsensitive)) << e.message().toStdString();
            if (!postgres)
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("ORA-01979"))) << e.message().toStdString();
            // The error has to name the role but must not quote the password, which it could
            // easily do by repeating the failed statement.
            EXPECT_FALSE(e.message().contains(password)) << e.message().toStdString();
        }
        // The mask is eight asterisks for a password of any length: "it's" with four characters
        // and "semi;colon" with ten leave the same line.
        EXPECT_TRUE(logged.contains(QStringLiteral("SET ROLE KALDO_USER IDENTIFIED BY ********"))) << logged.join('\n').toStdString();
        for (const QString &s : logged)
            EXPECT_FALSE(s.contains(password)) << s.toStdString();
    }
    db::TDatabase::setStatementLogger(nullptr);

    // As statement text the role is refused without running, logging or
    // repeating anything.
    try {
        db->execute(QStringLiteral("SET ROLE KALDO_USER IDENTIFIED BY WRONGPASSWORD123"));
        ADD_FAILURE() << "SET ROLE ran as text";
    } catch (const db::EDatabaseError &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("WRONGPASSWORD123"))) << e.message().toStdString();
    }
    if (postgres)
        return;   // the account's membership decides there, not the setting

    // Without the setting the module's connection does not open at all.
    qunsetenv("KALDO_ROLE_PASSWORD");
    TDataModule_Library module;
    EXPECT_THROW(openModule(module, QStringLiteral("1")), db::EDatabaseError);
    // A failure in the steps after connecting must leave the connection closed, not open without
    // its role.
    EXPECT_FALSE(module.Database1.connected());
}

// The files are written to the real path the module reads, so the test first insists that nothing
// is there: it would otherwise overwrite and then delete a file it did not create.
TEST(Localizer, LoadsTheFileBesideTheExecutableAndPicksTheSecondLanguage)
{
    const QString path = TDataModule_Library::localizerPath();
    ASSERT_FALSE(QFile::exists(path)) << "leftover " << path.toStdString();
    {
        TDataModule_Library module;
        EXPECT_FALSE(module.cxLocalizer.active()) << "no file: built-in texts";
    }
    struct Case {
        QByteArray content;
        QString language;
        QString translated;
    } cases[] = {
        {"[English]\nNoData=No data\n[Portuguese (Brazil)]\nNoData=Nenhum dado\n[Spanish]\nNoData=Sin datos\n",
         QStringLiteral("Portuguese (Brazil)"), QStringLiteral("Nenhum dado")},
        {"[Portuguese (Brazil)]\nNoData=Nenhum dado\n", QStringLiteral("Portuguese (Brazil)"), QStringLiteral("Nenhum dado")},
    };
    for (const Case &c : cases) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        // The module loads its texts while it is constructed, so the file must be complete and
        // closed by now. It is removed before the checks, which shows that the texts are kept in
        // memory and leaves no file behind when a check fails.
        TDataModule_Library module;
        QFile::remove(path);
        EXPECT_TRUE(module.cxLocalizer.active());
        // With three sections the second is chosen, neither the first nor the last. With one
        // section, that one is used.
        EXPECT_EQ(module.cxLocalizer.language(), c.language);
        EXPECT_EQ(module.cxLocalizer.translate(QStringLiteral("NoData"), QStringLiteral("No data to display")), c.translated);
    }
}

}  // namespace
