// Connection texts (database URLs, key=value connection strings) as the
// station handles them: the scheme in the form the drivers read, and the
// passwords they may carry kept out of every message, log line and
// published parameter.
#pragma once

#include <QString>
#include <QStringList>

namespace kaldo::db {

// The text with every password it carries replaced by "****": the password
// of a URL's user information (also one holding "@", "/" or blanks), a
// "password" item of its query, and a "password" item of a key=value
// string (quoted or not). Everything else stays as written. Every message
// or log line that shows a connection text shows it through this.
QString maskConnectionSecrets(const QString &connectionText);

// The text without its passwords ("postgresql://ana@host/db"), for a URL
// that is published and used again; the password comes from the settings.
QString stripConnectionSecrets(const QString &connectionText);

// A message of a driver about connectionText: every password of the text
// and extraSecret are replaced by "****" wherever they appear, as written,
// percent-decoded and as normalizeConnectionUrl hands them to the driver.
// Nothing else is touched: the host, port, account and database the
// message quotes stay readable. (The driver always gets the normalised
// URL, whose password holds no "@", "/", "?" or "#", so it never splits a
// password and quotes a piece of it.)
QString maskDriverMessage(const QString &message, const QString &connectionText, const QString &extraSecret = {});

// The URL with its scheme in lower case ("POSTGRESQL://" -> "postgresql://",
// "SQLite:" -> "sqlite:") and the characters "@", "/", "?" and "#" of its
// password percent-encoded, so that the driver reads the URL as it is meant.
QString normalizeConnectionUrl(const QString &url);

// A postgresql:// URL: the database it names (the path, or a "dbname" query
// item); empty when it names none.
QString postgresDatabaseName(const QString &url);

}  // namespace kaldo::db
