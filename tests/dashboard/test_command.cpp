// kaldo dashboard as a person starts it: the command line's mistakes are
// a message and status 1, before anything listens; an address other than
// loopback needs a token file.
#include "support/run_program.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(DashboardCommand, RefusesWhatWouldExposeThePlantOrCannotWork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shortToken = dir.filePath(QStringLiteral("short.token"));
    const QString spaced = dir.filePath(QStringLiteral("spaced.token"));
    QFile f(shortToken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc\n");
    f.close();
    QFile g(spaced);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("a token with spaces in it\n");
    g.close();
    const QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("none.db"));
    struct Case {
        QStringList args;
        const char *says;
    };
    const Case cases[] = {
        {{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")}, "--token-file"},
        {{QStringLiteral("--listen"), QStringLiteral("192.168.1.10:8080")}, "not a loopback address"},
        {{QStringLiteral("--listen"), QStringLiteral("127.0.0.1")}, "is not ADDRESS:PORT"},
        {{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:70000")}, "is not ADDRESS:PORT"},
        {{QStringLiteral("--listen"), QStringLiteral("plant:8080")}, "is not ADDRESS:PORT"},
        {{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0"), QStringLiteral("--token-file"), dir.filePath(QStringLiteral("missing"))},
         "cannot be read"},
        {{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0"), QStringLiteral("--token-file"), shortToken}, "at least 16 characters"},
        {{QStringLiteral("--token-file"), spaced}, "printable characters without spaces"},
        {{QStringLiteral("--colour"), QStringLiteral("red")}, "colour"},
    };
    for (const Case &c : cases) {
        const auto run = kaldo::test::runProgram(QStringLiteral(KALDO_BIN),
                                                 QStringList{QStringLiteral("dashboard"), QStringLiteral("--db"), db} + c.args, 20000);
        ASSERT_TRUE(run.started) << run.err.constData();
        EXPECT_EQ(run.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << c.args.join(' ').toStdString() << ": " << run.err.constData();
        EXPECT_FALSE(run.out.contains("http://")) << "it listened: " << run.out.constData();
    }
    // A plant that is not there: named, status 1.
    const auto missing = kaldo::test::runProgram(QStringLiteral(KALDO_BIN), {QStringLiteral("dashboard"), QStringLiteral("--db"), db}, 20000);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("none.db")) << missing.err.constData();
}

}  // namespace
