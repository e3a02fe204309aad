// Connection texts in messages: no password form survives masking, and the
// scheme and the database name are read as the drivers will read them.
#include "db/connection_text.h"

#include <gtest/gtest.h>

namespace kaldo::db {
namespace {

struct SecretCase {
    const char *text;
    const char *masked;
    const char *stripped;
    const char *secret;   // must appear in neither form
};

const SecretCase kSecretCases[] = {
    {"postgresql://ana:s3cr3t@plant:5432/kaldo", "postgresql://ana:****@plant:5432/kaldo",
     "postgresql://ana@plant:5432/kaldo", "s3cr3t"},
    {"postgresql://ana:p@ss@plant/kaldo", "postgresql://ana:****@plant/kaldo", "postgresql://ana@plant/kaldo", "ss"},
    {"postgresql://ana:a/b?c@plant/kaldo", "postgresql://ana:****@plant/kaldo", "postgresql://ana@plant/kaldo", "a/b?c"},
    {"postgresql://ana@plant/kaldo?password=s3cr3t", "postgresql://ana@plant/kaldo?password=****",
     "postgresql://ana@plant/kaldo", "s3cr3t"},
    {"postgresql://ana@plant/kaldo?sslmode=disable&PASSWORD=s3cr3t&connect_timeout=5",
     "postgresql://ana@plant/kaldo?sslmode=disable&PASSWORD=****&connect_timeout=5",
     "postgresql://ana@plant/kaldo?sslmode=disable&connect_timeout=5", "s3cr3t"},
    {"postgresql://ana@plant/kaldo?password=s3cr3t&sslmode=disable", "postgresql://ana@plant/kaldo?password=****&sslmode=disable",
     "postgresql://ana@plant/kaldo?sslmode=disable", "s3cr3t"},
    {"postgresql://ana:s3 cr3t@pla nt:99999999/kaldo", "postgresql://ana:****@pla nt:99999999/kaldo",
     "postgresql://ana@pla nt:99999999/kaldo", "cr3t"},
    {"host=plant password=s3cr3t dbname=kaldo", "host=plant password=**** dbname=kaldo", "host=plant dbname=kaldo", "s3cr3t"},
    {"host=plant password = 'se cr\\'et' dbname=kaldo", "host=plant password = **** dbname=kaldo", "host=plant dbname=kaldo",
     "cr\\'et"},
    {"password=s3cr3t", "password=****", "", "s3cr3t"},
    // Nothing to hide: the text as written.
    {"postgresql://ana@plant/kaldo", "postgresql://ana@plant/kaldo", "postgresql://ana@plant/kaldo", nullptr},
    {"sqlite:/var/lib/kaldo/password=x.db", "sqlite:/var/lib/kaldo/password=x.db", "sqlite:/var/lib/kaldo/password=x.db",
     nullptr},
    {"host=plant passwordfile=x", "host=plant passwordfile=x", "host=plant passwordfile=x", nullptr},
};

TEST(ConnectionText, MasksAndStripsEveryPasswordForm)
{
    for (const SecretCase &c : kSecretCases) {
        SCOPED_TRACE(c.text);
        const QString masked = maskConnectionSecrets(QString::fromUtf8(c.text));
        const QString stripped = stripConnectionSecrets(QString::fromUtf8(c.text));
        EXPECT_EQ(masked, QString::fromUtf8(c.masked));
        EXPECT_EQ(stripped, QString::fromUtf8(c.stripped));
        if (c.secret) {
            EXPECT_FALSE(masked.contains(QString::fromUtf8(c.secret)));
            EXPECT_FALSE(stripped.contains(QString::fromUtf8(c.secret)));
        }
    }
}

// libpq's own messages: the password is hidden wherever it stands, in
// every form the driver may have seen it; what the message quotes besides
// (server, account, database) stays readable.
TEST(ConnectionText, MasksThePasswordAndNothingElseInADriverMessage)
{
    const struct {
        const char *url;
        const char *message;
        const char *extra;
        const char *expected;
    } cases[] = {
        {"postgresql://ana:p@ss@plant/kaldo", "could not translate host name \"plant\" to address", "",
         "could not translate host name \"plant\" to address"},
        {"postgresql://ana:s3cr3t@plant/kaldo", "password authentication failed for s3cr3t", "",
         "password authentication failed for ****"},
        {"postgresql://ana:s3cr3t@plant/kaldo",
         "connection to server at \"plant\" (10.0.0.5), port 5432 failed: FATAL:  database \"kaldo\" does not exist", "",
         "connection to server at \"plant\" (10.0.0.5), port 5432 failed: FATAL:  database \"kaldo\" does not exist"},
        // The forms libpq reads: the password as given to it (percent-encoded
        // by normalizeConnectionUrl) and decoded.
        {"postgresql://ana:p@ss/w@plant/kaldo", "invalid percent-encoded token: \"p%40ss%2Fw\"", "",
         "invalid percent-encoded token: \"****\""},
        {"postgresql://ana:p%20w@plant/kaldo", "user \"ana\" with password \"p w\" at \"plant\"", "",
         "user \"ana\" with password \"****\" at \"plant\""},
        {"host=plant password='s3 cr\\'3t' dbname=kaldo", "server at \"plant\" refused \"s3 cr'3t\" for database \"kaldo\"", "",
         "server at \"plant\" refused \"****\" for database \"kaldo\""},
        {"postgresql://ana@plant/kaldo", "connection to server at \"plant\" failed: leaked0ne", "leaked0ne",
         "connection to server at \"plant\" failed: ****"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(maskDriverMessage(QString::fromUtf8(c.message), QString::fromUtf8(c.url), QString::fromUtf8(c.extra)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(ConnectionText, NormalisesTheSchemeAndThePasswordOfAUrl)
{
    const struct {
        const char *url;
        const char *normal;
        const char *database;
    } cases[] = {
        {"POSTGRESQL://ana@plant/kaldo", "postgresql://ana@plant/kaldo", "kaldo"},
        {"Postgres://plant:5432/Kaldo", "postgres://plant:5432/Kaldo", "Kaldo"},
        {"SQLite:/tmp/Plant.db", "sqlite:/tmp/Plant.db", ""},
        {"postgresql://ana:p@ss/w?d#@plant/kaldo", "postgresql://ana:p%40ss%2Fw%3Fd%23@plant/kaldo", "kaldo"},
        {"postgresql://plant", "postgresql://plant", ""},
        {"postgresql://plant/", "postgresql://plant/", ""},
        {"postgresql://plant/?sslmode=disable", "postgresql://plant/?sslmode=disable", ""},
        {"postgresql://plant?dbname=kaldo", "postgresql://plant?dbname=kaldo", "kaldo"},
        {"postgresql://ana@plant/my%20plant?sslmode=disable", "postgresql://ana@plant/my%20plant?sslmode=disable", "my plant"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const QString normal = normalizeConnectionUrl(QString::fromUtf8(c.url));
        EXPECT_EQ(normal, QString::fromUtf8(c.normal));
        if (normal.startsWith(QLatin1String("postgres"))) {
            EXPECT_EQ(postgresDatabaseName(normal), QString::fromUtf8(c.database));
        }
    }
}

}  // namespace
}  // namespace kaldo::db
