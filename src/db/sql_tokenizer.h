// Tokenizer for the module's Oracle-form SQL. The dialect adapter works on
// these tokens, so literals, quoted names and comments are never rewritten
// by accident. Concatenating the texts of all tokens gives the input back.
#pragma once

#include <QString>
#include <vector>

namespace kaldo::db {

enum class SqlTokenKind {
    Space,       // blanks and line breaks
    Comment,     // -- to end of line, or /* ... */
    Word,        // unquoted identifier or keyword
    QuotedName,  // "quoted identifier"
    String,      // 'literal', '' inside stands for one apostrophe
    Number,      // 12, 1.5, .5, 1e-3
    Parameter,   // :name or :1 (not "::" nor ":=")
    Symbol,      // ( ) , ; . and operators, "||", "<=", ">=", "<>", "!=", "^=", "=>", "::", ":="
};

struct SqlToken {
    SqlTokenKind kind = SqlTokenKind::Space;
    QString text;              // exactly as written
    qsizetype position = 0;    // offset of the first character in the input
    bool terminated = true;    // false for a literal, quoted name or comment cut by the end of the text

    bool isSignificant() const { return kind != SqlTokenKind::Space && kind != SqlTokenKind::Comment; }
    // Unquoted word equal to `word`, ignoring case.
    bool isWord(const char *word) const;
    bool isSymbol(const char *symbol) const;
    // Parameter name without the colon, as written.
    QString parameterName() const;
    // Content of a quoted identifier, with "" read as one quote.
    QString quotedContent() const;
};

std::vector<SqlToken> tokenizeSql(const QString &sql);

}  // namespace kaldo::db
