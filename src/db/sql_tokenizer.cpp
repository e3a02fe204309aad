#include "db/sql_tokenizer.h"

#include <QLatin1String>

namespace kaldo::db {

namespace {

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }

// Oracle also allows "$" and "#" inside unquoted names.
bool isWordPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Two-character operators, longest match first; anything else is one character.
constexpr const char *kTwoCharSymbols[] = {"||", "<=", ">=", "<>", "!=", "^=", "=>", "::", ":="};

class Scanner {
public:
    explicit Scanner(const QString &sql) : s_(sql) {}

    std::vector<SqlToken> run()
    {
        while (pos_ < s_.size())
            scanOne();
        return std::move(tokens_);
    }

private:
    QChar at(qsizetype i) const { return i < s_.size() ? s_.at(i) : QChar(); }

    void push(SqlTokenKind kind, qsizetype end, bool terminated = true)
    {
        tokens_.push_back({kind, s_.mid(pos_, end - pos_), pos_, terminated});
        pos_ = end;
    }

    // End of a literal or quoted name opened at pos_ with `quote`; a doubled
    // quote stands for itself. Returns -1 when the text ends first.
    qsizetype quotedEnd(QChar quote) const
    {
        qsizetype i = pos_ + 1;
        while (i < s_.size()) {
            if (s_.at(i) == quote) {
                if (at(i + 1) == quote) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return -1;
    }

    void scanQuoted(SqlTokenKind kind, QChar quote)
    {
        const qsizetype end = quotedEnd(quote);
        if (end < 0)
            push(kind, s_.size(), false);
        else
            push(kind, end);
    }

    void scanNumber()
    {
        qsizetype i = pos_;
        while (isDigit(at(i)))
            ++i;
        if (at(i) == u'.' && at(i + 1) != u'.') {
            ++i;
            while (isDigit(at(i)))
                ++i;
        }
        if ((at(i) == u'e' || at(i) == u'E')
            && (isDigit(at(i + 1)) || ((at(i + 1) == u'+' || at(i + 1) == u'-') && isDigit(at(i + 2))))) {
            i += 2;
            while (isDigit(at(i)))
                ++i;
        }
        push(SqlTokenKind::Number, i);
    }

    void scanOne()
    {
        const QChar c = s_.at(pos_);
        const QChar next = at(pos_ + 1);

        if (c.isSpace()) {
            qsizetype i = pos_;
            while (i < s_.size() && s_.at(i).isSpace())
                ++i;
            push(SqlTokenKind::Space, i);
        } else if (c == u'-' && next == u'-') {
            qsizetype i = pos_;
            while (i < s_.size() && s_.at(i) != u'\n' && s_.at(i) != u'\r')
                ++i;
            push(SqlTokenKind::Comment, i);
        } else if (c == u'/' && next == u'*') {
            const qsizetype close = s_.indexOf(QLatin1String("*/"), pos_ + 2);
            if (close < 0)
                push(SqlTokenKind::Comment, s_.size(), false);
            else
                push(SqlTokenKind::Comment, close + 2);
        } else if (c == u'\'') {
            scanQuoted(SqlTokenKind::String, c);
        } else if (c == u'"') {
            scanQuoted(SqlTokenKind::QuotedName, c);
        } else if (isDigit(c) || (c == u'.' && isDigit(next))) {
            scanNumber();
        } else if (isWordStart(c)) {
            qsizetype i = pos_ + 1;
            while (isWordPart(at(i)))
                ++i;
            push(SqlTokenKind::Word, i);
        } else if (c == u':' && isWordPart(next)) {
            qsizetype i = pos_ + 1;
            while (isWordPart(at(i)))
                ++i;
            push(SqlTokenKind::Parameter, i);
        } else {
            for (const char *op : kTwoCharSymbols) {
                if (c == QLatin1Char(op[0]) && next == QLatin1Char(op[1])) {
                    push(SqlTokenKind::Symbol, pos_ + 2);
                    return;
                }
            }
            push(SqlTokenKind::Symbol, pos_ + 1);
        }
    }

    const QString &s_;
    qsizetype pos_ = 0;
    std::vector<SqlToken> tokens_;
};

}  // namespace

bool SqlToken::isWord(const char *word) const
{
    return kind == SqlTokenKind::Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool SqlToken::isSymbol(const char *symbol) const
{
    return kind == SqlTokenKind::Symbol && text == QLatin1String(symbol);
}

QString SqlToken::parameterName() const
{
    return kind == SqlTokenKind::Parameter ? text.mid(1) : QString();
}

QString SqlToken::quotedContent() const
{
    if (kind != SqlTokenKind::QuotedName)
        return text;
    const qsizetype inner = text.size() - (terminated ? 2 : 1);
    return text.mid(1, inner < 0 ? 0 : inner).replace(QLatin1String("\"\""), QLatin1String("\""));
}

std::vector<SqlToken> tokenizeSql(const QString &sql)
{
    return Scanner(sql).run();
}

}  // namespace kaldo::db
