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

class SessionParamsTest : public test::PlantTest {
protected:
    void publish(const QString &name, const QString &value, double position)
    {
        db::TQuery q(QStringLiteral("Data_Base"));
        q.setSQL(QStringLiteral("INSERT INTO kaldo.kaldo_session (name, c_value, n_value) VALUES (:n, :v, :p)"));
        q.paramByName("n").setAsString(name);
        q.paramByName("v").setAsString(value);
        q.paramByName("p").setAsFloat(position);
        q.execSQL();
    }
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

TEST_P(SessionParamsTest, ReadsMarkedRowsInOrderAndDeletesThem)
{
    publish(QStringLiteral("*BDE*USER NAME"), QStringLiteral("joao"), 1);
    publish(QStringLiteral("X*BDE*MIDDLE"), QStringLiteral("no"), 2);     // marker not at the start
    publish(QStringLiteral("*BDE*A*BDE*B"), QStringLiteral("v"), 3);      // both markers go
    publish(QStringLiteral("*BDE*DUP"), QStringLiteral("second"), 6);
    publish(QStringLiteral("*BDE*DUP"), QStringLiteral("first"), 5);
    publish(QStringLiteral("*bde*LOWER"), QStringLiteral("no"), 7);       // the marker is case-sensitive

    QString text;
    LerParametrosSessao(text);
    EXPECT_EQ(text, QStringLiteral("USER NAME=joao\nAB=v\nDUP=first\nDUP=second\n"));
    EXPECT_EQ(remainingNames(), (QStringList{"X*BDE*MIDDLE", "*bde*LOWER"}));
}

TEST_P(SessionParamsTest, NoRowsGiveAnEmptyText)
{
    publish(QStringLiteral("OTHER"), QStringLiteral("x"), 1);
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
        qunsetenv("KALDO_ROLE_PASSWORD");
        test::PlantTest::TearDown();
    }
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

TEST_P(AfterConnectTest, SelectsTheDefaultCompanyOrCompanyOne)
{
    qputenv("KALDO_ROLE_PASSWORD", "R0LEPASSWORD4TEST");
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

TEST_P(AfterConnectTest, RolePasswordIsCheckedAndNeverShown)
{
    if (GetParam() == test::BackendKind::PostgreSQL)
        GTEST_SKIP() << "PostgreSQL checks role membership, not a role password";
    qputenv("KALDO_ROLE_PASSWORD", "R0LEPASSWORD4TEST");
    QStringList logged;
    db::TDatabase::setStatementLogger([&](const QString &s) { logged << s; });
    try {
        db->execute(QStringLiteral("SET ROLE KALDO_USER IDENTIFIED BY WRONGPASSWORD123"));
        FAIL() << "a wrong role password must fail";
    } catch (const db::EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("KALDO_USER")));
        EXPECT_FALSE(e.message().contains(QStringLiteral("WRONGPASSWORD123")));
    }
    db::TDatabase::setStatementLogger(nullptr);
    ASSERT_FALSE(logged.isEmpty());
    for (const QString &s : logged)
        EXPECT_FALSE(s.contains(QStringLiteral("WRONGPASSWORD123"))) << s.toStdString();

    // Without the setting the module's connection does not open at all.
    qunsetenv("KALDO_ROLE_PASSWORD");
    TDataModule_Library module;
    EXPECT_THROW(openModule(module, QStringLiteral("1")), db::EDatabaseError);
    EXPECT_FALSE(module.Database1.connected());
}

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
        TDataModule_Library module;
        QFile::remove(path);
        EXPECT_TRUE(module.cxLocalizer.active());
        EXPECT_EQ(module.cxLocalizer.language(), c.language);
        EXPECT_EQ(module.cxLocalizer.translate(QStringLiteral("NoData"), QStringLiteral("No data to display")), c.translated);
    }
}

}  // namespace
