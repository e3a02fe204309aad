// Whole-number settings: the value when it is one within its range, else
// the default, with a log line when a value was given and refused.
#include "platform/log.h"
#include "platform/settings.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kaldo::platform;

namespace {

TEST(Settings, AWholeNumberSettingIsUsedWithinItsRangeAndAnythingElseIsLogged)
{
    struct Caso {
        const char *valor;   // nullptr: not set
        int esperado;
        bool registrado;     // a log line names the setting
    };
    const Caso casos[] = {
        {nullptr, 250, false}, {"", 250, false}, {"   ", 250, false}, {"40", 40, false}, {" 40 ", 40, false},
        {"1", 1, false},       {"10000", 10000, false},              {"0", 250, true},   {"10001", 250, true},
        {"-5", 250, true},     {"2,5", 250, true},                   {"abc", 250, true}, {"99999999999", 250, true},
        {"%2", 250, true},
    };
    QStringList linhas;
    setLogSink([&linhas](const QString &l) { linhas << l; });
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.valor ? caso.valor : "(not set)");
        linhas.clear();
        if (caso.valor)
            qputenv("KALDO_TEST_POLL_MS", caso.valor);
        else
            qunsetenv("KALDO_TEST_POLL_MS");
        EXPECT_EQ(settingInt(QStringLiteral("TEST_POLL_MS"), 250, 1, 10000), caso.esperado);
        if (caso.registrado) {
            ASSERT_EQ(linhas.size(), 1);
            EXPECT_TRUE(linhas[0].contains(QStringLiteral("TEST_POLL_MS = \"%1\"").arg(QString::fromLatin1(caso.valor).trimmed())))
                << linhas[0].toStdString();
            EXPECT_TRUE(linhas[0].contains(QStringLiteral("from 1 to 10000; 250 is used"))) << linhas[0].toStdString();
        } else {
            EXPECT_TRUE(linhas.isEmpty());
        }
    }
    qunsetenv("KALDO_TEST_POLL_MS");
    setLogSink({});
}

}  // namespace
