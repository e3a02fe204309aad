/*
 * Finds the passwords in a connection text, either a URL or a key=value string, and masks them,
 * removes them or percent-encodes them. secretsOf does the finding and returns ranges sorted by
 * position; the functions that edit the text apply them from last to first, since a change of
 * length would shift the offsets of later ranges. maskDriverMessage uses the same ranges to
 * collect the spellings under which a password may turn up in a driver's message.
 * postgresDatabaseName parses the URL by itself.
 */
#include "db/connection_text.h"

#include <QUrl>
#include <algorithm>
#include <vector>

namespace kaldo::db {

namespace {

const QString kMask = QStringLiteral("****");
const QLatin1String kPasswordKey("password");

// Where a password stands in a connection text: its value, and what goes
// with it when the password is taken out ("&password=x", ":x" before "@").
struct Secret {
    // The value is [start, end), quotes included for a quoted one; [removeStart, removeEnd) is
    // what goes when the password is taken out.
    qsizetype start;
    qsizetype end;
    qsizetype removeStart;
    qsizetype removeEnd;
    // True for a password before "@", the kind that normalizeConnectionUrl encodes.
    bool userInfo;
};

// The user information of a URL ends at its last "@": a password may hold
// "@" itself (postgresql://ana:p@ss@host/db), and a host never does. A "@"
// in the query makes more of the text look like a password, never less.
std::vector<Secret> secretsOf(const QString &t)
{
    std::vector<Secret> out;
    const qsizetype sep = t.indexOf(QLatin1String("://"));
    qsizetype queryStart = -1;
    if (sep >= 0) {
        const qsizetype rest = sep + 3;
        const qsizetype at = t.lastIndexOf(QLatin1Char('@'));
        qsizetype authority = rest;
        if (at >= rest) {
            const qsizetype colon = t.indexOf(QLatin1Char(':'), rest);
            if (colon >= 0 && colon < at)
                out.push_back({colon + 1, at, colon, at, true});
            authority = at + 1;
        }
        // Searching from the host on keeps a "?" inside the password from being taken for the
        // start of the query.
        queryStart = t.indexOf(QLatin1Char('?'), authority);
    }

    for (qsizetype i = t.indexOf(kPasswordKey, 0, Qt::CaseInsensitive); i >= 0;
         i = t.indexOf(kPasswordKey, i + 1, Qt::CaseInsensitive)) {
        const bool inQuery = queryStart >= 0 && i > queryStart
                             && (t[i - 1] == QLatin1Char('?') || t[i - 1] == QLatin1Char('&'));
        // A text without "://" is read as key=value pairs, where the key stands at the start or
        // after a space. Spaces around its "=" are accepted below.
        const bool keyValue = sep < 0 && (i == 0 || t[i - 1].isSpace());
        if (!inQuery && !keyValue)
            continue;
        qsizetype j = i + kPasswordKey.size();
        while (keyValue && j < t.size() && t[j].isSpace())
            ++j;
        if (j >= t.size() || t[j] != QLatin1Char('='))
            continue;
        ++j;
        while (keyValue && j < t.size() && t[j].isSpace())
            ++j;
        qsizetype end = j;
        if (inQuery) {
            while (end < t.size() && t[end] != QLatin1Char('&') && t[end] != QLatin1Char('#'))
                ++end;
        } else if (end < t.size() && t[end] == QLatin1Char('\'')) {
            // A quoted value: up to the closing quote, "\'" and "\\" escaped.
            ++end;
            // A backslash as the last character moves end one past the text, and a missing closing
            // quote leaves it at the text's end; the std::min below brings both back into range.
            while (end < t.size() && t[end] != QLatin1Char('\''))
                end += t[end] == QLatin1Char('\\') ? 2 : 1;
            end = std::min(end + 1, t.size());
        } else {
            while (end < t.size() && !t[end].isSpace())
                ++end;
        }
        Secret s{j, end, i, end, false};
        // Taking a parameter out must leave a valid query: "?a=1&password=x" becomes "?a=1",
        // "?password=x&a=1" becomes "?a=1", and a lone "?password=x" goes with its "?".
        if (inQuery) {
            if (t[i - 1] == QLatin1Char('&'))
                s.removeStart = i - 1;
            else if (end < t.size() && t[end] == QLatin1Char('&'))
                s.removeEnd = end + 1;
            else
                s.removeStart = i - 1;
        } else {
            // The spaces after the value go too, so "user=a password=x host=h" becomes "user=a
            // host=h".
            while (s.removeEnd < t.size() && t[s.removeEnd].isSpace())
                ++s.removeEnd;
        }
        out.push_back(s);
        // The search goes on at the value's end, so the word "password" inside a value is not read
        // as another key.
        i = std::max(i, end - 1);
    }
    std::sort(out.begin(), out.end(), [](const Secret &a, const Secret &b) { return a.start < b.start; });
    return out;
}

// A key=value string's quoted value as the driver reads it: without its
// quotes, "\\'" and "\\\\" unescaped; empty for a value that is not quoted.
QString unquotedValue(const QString &v)
{
    if (v.size() < 2 || v.front() != QLatin1Char('\'') || v.back() != QLatin1Char('\''))
        return {};
    QString out;
    for (qsizetype i = 1; i + 1 < v.size(); ++i) {
        // A backslash right before the closing quote has nothing to escape and is kept.
        if (v[i] == QLatin1Char('\\') && i + 2 < v.size())
            ++i;
        out += v[i];
    }
    return out;
}

}  // namespace

QString maskConnectionSecrets(const QString &connectionText)
{
    QString out = connectionText;
    const auto secrets = secretsOf(connectionText);
    for (auto it = secrets.rbegin(); it != secrets.rend(); ++it) {
        // An empty password gets no mask, so "password=" stays as it is.
        if (it->end > it->start)
            out.replace(it->start, it->end - it->start, kMask);
    }
    return out;
}

QString stripConnectionSecrets(const QString &connectionText)
{
    QString out = connectionText;
    const auto secrets = secretsOf(connectionText);
    for (auto it = secrets.rbegin(); it != secrets.rend(); ++it)
        out.remove(it->removeStart, it->removeEnd - it->removeStart);
    return out;
}

QString maskDriverMessage(const QString &message, const QString &connectionText, const QString &extraSecret)
{
    QStringList values;
    // The normalized text adds the encoded spelling: for "p@ss" both that and "p%40ss" are masked,
    // as a driver may quote either.
    for (const QString &text : {connectionText, normalizeConnectionUrl(connectionText)}) {
        for (const Secret &s : secretsOf(text)) {
            const QString v = text.mid(s.start, s.end - s.start);
            values << v << QUrl::fromPercentEncoding(v.toUtf8()) << unquotedValue(v);
        }
    }
    if (!extraSecret.isEmpty())
        values << extraSecret;
    // Replacing an empty string would insert the mask around each character of the message.
    values.removeAll(QString());
    // Longest first, so that a password holding another is masked whole.
    std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString out = message;
    for (const QString &v : values)
        out.replace(v, kMask);
    return out;
}

QString normalizeConnectionUrl(const QString &url)
{
    QString out = url;
    qsizetype colon = 0;
    while (colon < out.size() && (out[colon].isLetterOrNumber() || out[colon] == QLatin1Char('+')
                                  || out[colon] == QLatin1Char('-') || out[colon] == QLatin1Char('.')))
        ++colon;
    // Lower-cases the scheme when the leading run of scheme characters ends at a colon. "host=h"
    // stops at "=" and stays as given.
    if (colon > 0 && colon < out.size() && out[colon] == QLatin1Char(':') && out[0].isLetter())
        out.replace(0, colon, out.left(colon).toLower());

    const auto secrets = secretsOf(out);
    for (auto it = secrets.rbegin(); it != secrets.rend(); ++it) {
        if (!it->userInfo)
            continue;
        QString password = out.mid(it->start, it->end - it->start);
        // Left raw, these characters would end the password or the host part early for a URL
        // parser. "%" is not encoded, so a password already written as "p%40ss" keeps its form and
        // a second call changes nothing.
        password.replace(QLatin1Char('@'), QLatin1String("%40"))
            .replace(QLatin1Char('/'), QLatin1String("%2F"))
            .replace(QLatin1Char('?'), QLatin1String("%3F"))
            .replace(QLatin1Char('#'), QLatin1String("%23"));
        out.replace(it->start, it->end - it->start, password);
    }
    return out;
}

QString postgresDatabaseName(const QString &url)
{
    const qsizetype sep = url.indexOf(QLatin1String("://"));
    if (sep < 0)
        return {};
    const qsizetype rest = sep + 3;
    qsizetype query = url.indexOf(QLatin1Char('?'), rest);
    // Looks backwards from the first "?", or from the end without one, so an "@" in a query value
    // is not taken for the end of the user information.
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), query < 0 ? -1 : query);
    const qsizetype authority = at >= rest ? at + 1 : rest;
    query = url.indexOf(QLatin1Char('?'), authority);
    qsizetype slash = url.indexOf(QLatin1Char('/'), authority);
    // A slash after the "?" belongs to a query value, not to the path.
    if (query >= 0 && slash > query)
        slash = -1;
    if (slash >= 0) {
        qsizetype end = query < 0 ? url.size() : query;
        const qsizetype hash = url.indexOf(QLatin1Char('#'), slash);
        if (hash >= 0 && hash < end)
            end = hash;
        const QString name = QUrl::fromPercentEncoding(url.mid(slash + 1, end - slash - 1).toUtf8());
        if (!name.isEmpty())
            return name;
    }
    if (query < 0)
        return {};
    for (const QString &item : url.mid(query + 1).split(QLatin1Char('&'))) {
        if (item.startsWith(QLatin1String("dbname="), Qt::CaseInsensitive))
            return QUrl::fromPercentEncoding(item.mid(7).toUtf8());
    }
    return {};
}

}  // namespace kaldo::db
