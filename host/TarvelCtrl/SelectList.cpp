/*
 * Works out how a statement's select list names the column behind a field. The statement is split
 * into tokens, the first list outside parentheses is cut into items at its commas, and the items
 * are tried in order until one yields the field. Tokens keep their offsets, so the answer is
 * copied from the statement as written. When no item names the field, a star decides how it is
 * qualified, and failing that the bare name is returned.
 */
#include "host/TarvelCtrl/SelectList.h"

#include <QList>

namespace {

struct Token
{
    enum Kind { Name, QuotedName, Literal, Symbol } kind;
    // Offsets into the statement, end exclusive; for quoted tokens they include the quotes, which
    // text does not.
    qsizetype begin;
    qsizetype end;
    QString text; // a quoted name without its quotes
};

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') ||
           c == QLatin1Char('#');
}

// Up to the first FROM outside parentheses is all that the select list needs.
QList<Token> tokenize(const QString &text)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        const qsizetype start = i;
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            // A comment yields no token, so a comma or FROM inside it cannot split or end the
            // list.
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            ++i;
            // A doubled quote is stepped over as a pair: in 'it''s' the scan passes the middle two
            // and stops at the last, and the text becomes it's.
            while (i < n && !(text.at(i) == c && (i + 1 >= n || text.at(i + 1) != c)))
                i += text.at(i) == c ? 2 : 1;
            ++i;
            const Token::Kind kind = c == QLatin1Char('"') ? Token::QuotedName : Token::Literal;
            // For an unclosed quote i ends one past the text, so this still takes everything after
            // the opening quote, and the token's end is clamped below.
            QString inner = text.mid(start + 1, i - start - 2);
            inner.replace(QString(2, c), QString(c));
            tokens.append({kind, start, qMin(i, n), inner});
        } else if (isNameChar(c)) {
            while (i < n && isNameChar(text.at(i)))
                ++i;
            // A word starting with a digit is a literal, so it can never match a field name.
            const bool number = c.isDigit();
            tokens.append(
                {number ? Token::Literal : Token::Name, start, i, text.mid(start, i - start)});
        } else {
            ++i;
            tokens.append({Token::Symbol, start, i, QString(c)});
        }
    }
    return tokens;
}

bool isWord(const Token &token, const char *word)
{
    return token.kind == Token::Name &&
           token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isSymbol(const Token &token, char symbol)
{
    return token.kind == Token::Symbol && token.text == QLatin1Char(symbol);
}

bool isNamed(const Token &token)
{
    return token.kind == Token::Name || token.kind == Token::QuotedName;
}

// The items of the first select list, each as its tokens.
QList<QList<Token>> selectItems(const QList<Token> &tokens)
{
    QList<QList<Token>> items;
    int depth = 0;
    bool inList = false;
    QList<Token> item;
    for (const Token &token : tokens) {
        if (!inList) {
            // Depth is tracked before the list too: in "WITH t AS (SELECT a FROM b) SELECT c" the
            // inner SELECT is at depth 1 and is passed over.
            if (depth == 0 && isWord(token, "SELECT"))
                inList = true;
            else if (isSymbol(token, '('))
                ++depth;
            else if (isSymbol(token, ')'))
                --depth;
            continue;
        }
        if (depth == 0 && isWord(token, "FROM"))
            break;
        // Commas inside parentheses separate arguments, so "coalesce(a, b) c" stays one item.
        if (depth == 0 && isSymbol(token, ',')) {
            items.append(item);
            item.clear();
            continue;
        }
        if (isSymbol(token, '('))
            ++depth;
        else if (isSymbol(token, ')'))
            --depth;
        // Left in, "DISTINCT cod" would read as an expression DISTINCT with the alias cod.
        if (item.isEmpty() && depth == 0 && (isWord(token, "DISTINCT") || isWord(token, "ALL")))
            continue;
        item.append(token);
    }
    // The last item has no comma after it, so it is added here.
    if (!item.isEmpty())
        items.append(item);
    return items;
}

QString source(const QString &statement, const QList<Token> &tokens, qsizetype from, qsizetype to)
{
    return statement.mid(tokens[from].begin, tokens[to].end - tokens[from].begin);
}

} // namespace

QString SelectListColumn(const QString &statement, const QString &fieldName,
                         const QString &mainTable)
{
    bool star = false;
    QString qualifiedStar;
    const auto matches = [&](const Token &token) {
        return isNamed(token) && token.text.compare(fieldName, Qt::CaseInsensitive) == 0;
    };
    for (const QList<Token> &item : selectItems(tokenize(statement))) {
        const qsizetype last = item.size() - 1;
        if (last == 0 && isSymbol(item[0], '*')) {
            star = true;
            continue;
        }
        if (last == 2 && isSymbol(item[2], '*') && isSymbol(item[1], '.') && isNamed(item[0])) {
            // The first qualified star is kept; later ones are ignored.
            if (qualifiedStar.isEmpty())
                qualifiedStar = source(statement, item, 0, 0);
            continue;
        }
        // "expression AS name" or "expression name": the name is the expression's alias.
        const bool aliased =
            last >= 1 && isNamed(item[last]) &&
            (isWord(item[last - 1], "AS") || isNamed(item[last - 1]) ||
             isSymbol(item[last - 1], ')') || item[last - 1].kind == Token::Literal);
        if (aliased) {
            // An aliased item answers to its alias alone: "a.cod AS x" delivers x and not cod.
            if (!matches(item[last]))
                continue;
            // "a.cod AS x" has last 4 and end 2, giving a.cod as it stands; "sum(v) total" has
            // last 4 and end 3, giving (sum(v)). The parentheses keep the expression whole when
            // other operators are put around it.
            const qsizetype end = isWord(item[last - 1], "AS") ? last - 2 : last - 1;
            if (end < 0)
                continue;
            const bool plainName = end == 0 || (end == 2 && isSymbol(item[1], '.'));
            const QString expression = source(statement, item, 0, end);
            return plainName ? expression : QLatin1Char('(') + expression + QLatin1Char(')');
        }
        // Without an alias only "cod" or "a.cod" names the field; "a + cod" ends in the same word
        // but is an expression.
        if (matches(item[last]) && (last == 0 || (last == 2 && isSymbol(item[1], '.'))))
            return source(statement, item, 0, last);
    }
    if (star && !mainTable.isEmpty())
        return mainTable + QLatin1Char('.') + fieldName;
    // A bare star beside it leaves open which table delivers the field, so the qualified star is
    // then not used.
    if (!star && !qualifiedStar.isEmpty())
        return qualifiedStar + QLatin1Char('.') + fieldName;
    return fieldName;
}
