/*
 * Decides between SQLite and PostgreSQL for a session: by the URL's scheme when opening one, by
 * the handle's driver field when wrapping or closing one. A session opened here belongs to the
 * returned NativeSession, whose destructor closes it. A wrapped one stays its owner's and has to
 * outlive the Backend. Text parameters are also turned into numbers or dates here when the
 * statement expects those.
 */
#include "db/backend.h"

#include "db/connection_text.h"
#include "db/formats.h"
#include "db/param_coercion.h"

namespace kaldo::db {

std::unique_ptr<Backend> makeSqliteBackend(void *db);
std::unique_ptr<Backend> makePostgresBackend(void *conn);
kaldo_host_session openSqlite(const ConnectionSpec &spec);
kaldo_host_session openPostgres(const ConnectionSpec &spec);
void closeSqlite(void *db);
void closePostgres(void *conn);

// Text that does not parse as the expected kind comes back unchanged rather than raising an error,
// as does a value that is not text.
Variant coerceTextParam(const Variant &value, ExpectedKind expected)
{
    if (!value.isText())
        return value;
    const QString text = value.toString();
    if (expected == ExpectedKind::Number) {
        double d = 0;
        if (tryStrToFloat(text, d))
            return Variant::fromDouble(d);
    } else if (expected == ExpectedKind::Date) {
        TDateTime dt = 0;
        if (tryStrToDateTime(text, dt))
            return Variant::fromDate(dt);
    }
    return value;
}

NativeSession::~NativeSession()
{
    // A session that was moved from, or whose opening threw, holds a null handle, so nothing is
    // closed twice.
    if (!handle.native)
        return;
    if (handle.driver == KALDO_DRIVER_SQLITE)
        closeSqlite(handle.native);
    else if (handle.driver == KALDO_DRIVER_POSTGRESQL)
        closePostgres(handle.native);
}

std::unique_ptr<NativeSession> openNativeSession(const ConnectionSpec &given)
{
    // "POSTGRESQL://" and "SQLite:" are read as they are meant, by us and by libpq.
    ConnectionSpec spec = given;
    // The scheme tests below are case-sensitive and rely on this lower-casing. The error text
    // masks the URL as given.
    spec.url = normalizeConnectionUrl(given.url);
    auto session = std::make_unique<NativeSession>();
    if (spec.url.startsWith(QLatin1String("sqlite:")))
        session->handle = openSqlite(spec);
    else if (spec.url.startsWith(QLatin1String("postgresql:")) || spec.url.startsWith(QLatin1String("postgres:")))
        session->handle = openPostgres(spec);
    else
        throw EDatabaseError(QStringLiteral("Unknown database URL '%1': use sqlite:PATH or postgresql://HOST[:PORT]/DBNAME")
                                 .arg(maskConnectionSecrets(given.url)));
    return session;
}

std::unique_ptr<Backend> attachBackend(const kaldo_host_session &handle)
{
    if (!handle.native)
        throw EDatabaseError(QStringLiteral("The host handed over no database session (null handle)"));
    switch (handle.driver) {
    case KALDO_DRIVER_SQLITE:
        return makeSqliteBackend(handle.native);
    case KALDO_DRIVER_POSTGRESQL:
        return makePostgresBackend(handle.native);
    default:
        throw EDatabaseError(QStringLiteral("The host's session handle names an unknown driver kind %1").arg(handle.driver));
    }
}

}  // namespace kaldo::db
