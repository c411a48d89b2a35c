#include "platform/data/FilterExpression.h"

#include "platform/app/Exception.h"
#include "platform/app/TextTrim.h"
#include "platform/data/DataMessages.h"
#include "platform/data/VariantValue.h"

#include <QDateTime>

#include <vector>

namespace {

// And, Or and Not work on child nodes; the others work on operands, with IsNull and IsNotNull
// using just the left one.
enum class Op { Eq, Ne, Lt, Le, Gt, Ge, IsNull, IsNotNull, And, Or, Not };

} // namespace

int CompareValues(const QVariant &a, const QVariant &b, bool caseInsensitive)
{
    const bool aNull = IsNullValue(a);
    const bool bNull = IsNullValue(b);
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    if (IsNumberValue(a) && IsNumberValue(b)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (IsNumberValue(a) != IsNumberValue(b)) {
        // A number against a text: compare as numbers when the text reads as one.
        bool ok = false;
        const double other = (IsNumberValue(a) ? b : a).toString().trimmed().toDouble(&ok);
        if (ok) {
            const double number = (IsNumberValue(a) ? a : b).toDouble();
            const int order = number < other ? -1 : (number > other ? 1 : 0);
            return IsNumberValue(a) ? order : -order;
        }
    }
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return WithoutTrailingBlanks(a.toString())
        .compare(WithoutTrailingBlanks(b.toString()),
                 caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

// An index of -1 means that the side is a literal, held in the matching value. Logical nodes leave
// the operands alone and use a and b; Not uses a only. Children are const, so a finished tree does
// not change during evaluation.
struct TFilterExpression::Node
{
    Op op = Op::Eq;
    // Operands of a comparison: a field index or a literal.
    int leftField = -1;
    QVariant leftValue;
    int rightField = -1;
    QVariant rightValue;
    std::shared_ptr<const Node> a;
    std::shared_ptr<const Node> b;
};

namespace {

// The text is already cleaned: names come without brackets and quoted texts without their quotes.
struct Token
{
    enum Kind { Name, Number, Text, Symbol, End } kind = End;
    QString text;
};

class Parser
{
public:
    using Node = TFilterExpression::Node;

    // Errors in the characters themselves are raised here, before parse() runs. The field lookup
    // is kept by reference, so it must outlive the parser.
    Parser(const QString &text, const TFilterExpression::FieldIndex &fieldIndex)
        : m_text(text)
        , m_fieldIndex(fieldIndex)
    {
        tokenize();
    }

    std::shared_ptr<const Node> parse()
    {
        auto node = parseOr();
        // Tokens left after a complete expression are an error, not ignored: "A = 1 B" stops at B.
        if (peek().kind != Token::End)
            fail(QStringLiteral("texto inesperado '%1'").arg(peek().text));
        return node;
    }

private:
    // Marked noreturn because callers carry on as if the bad case were excluded. The message
    // carries the whole filter along with the reason.
    [[noreturn]] void fail(const QString &reason) const
    {
        throw Exception(DataMessages::badFilter(m_text, reason));
    }

    void tokenize()
    {
        int i = 0;
        const int n = int(m_text.size());
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c.isSpace()) {
                ++i;
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                // Dots are part of a name, so "T.COL" is one token and reaches the field lookup
                // whole. Brackets are the way to write a name with blanks in it.
                int start = i;
                while (i < n && (m_text.at(i).isLetterOrNumber() || m_text.at(i) == '_' ||
                                 m_text.at(i) == '.'))
                    ++i;
                m_tokens.push_back({Token::Name, m_text.mid(start, i - start)});
            } else if (c == QLatin1Char('[')) {
                const int close = int(m_text.indexOf(QLatin1Char(']'), i));
                if (close < 0)
                    fail(QStringLiteral("falta ']'"));
                m_tokens.push_back({Token::Name, m_text.mid(i + 1, close - i - 1)});
                i = close + 1;
            } else if (c.isDigit() ||
                       (c == '-' && i + 1 < n && m_text.at(i + 1).isDigit() && lastIsOperator())) {
                // A minus is taken as a sign only at the start or after a symbol, AND or OR: "A =
                // -5" works, "A -5" is an unexpected character. A run such as "1.2.3" is collected
                // as one number here and refused in operand.
                int start = i++;
                while (i < n && (m_text.at(i).isDigit() || m_text.at(i) == '.'))
                    ++i;
                m_tokens.push_back({Token::Number, m_text.mid(start, i - start)});
            } else if (c == QLatin1Char('\'')) {
                QString value;
                ++i;
                for (;;) {
                    if (i >= n)
                        fail(QStringLiteral("texto sin cerrar"));
                    // Two quotes in a row stand for one inside the text, so 'a''b' yields a'b. A
                    // single quote closes it.
                    if (m_text.at(i) == '\'') {
                        if (i + 1 < n && m_text.at(i + 1) == '\'') {
                            value += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += m_text.at(i++);
                }
                m_tokens.push_back({Token::Text, value});
            } else {
                // The two-character symbols must stay first, or "<=" would be split into "<" and
                // "=".
                static const char *const symbols[] = {"<>", "<=", ">=", "=", "<", ">", "(", ")"};
                bool found = false;
                for (const char *symbol : symbols) {
                    const QLatin1String s(symbol);
                    if (m_text.mid(i, s.size()) == s) {
                        m_tokens.push_back({Token::Symbol, s});
                        i += int(s.size());
                        found = true;
                        break;
                    }
                }
                if (!found)
                    fail(QStringLiteral("carácter inesperado '%1'").arg(c));
            }
        }
        // The end token lets peek() work without a bounds check. Paths that take it end in fail(),
        // so the position does not run past the list.
        m_tokens.push_back({Token::End, {}});
    }

    bool lastIsOperator() const
    {
        return m_tokens.empty() || m_tokens.back().kind == Token::Symbol ||
               isKeyword(m_tokens.back(), "AND") || isKeyword(m_tokens.back(), "OR");
    }

    static bool isKeyword(const Token &token, const char *word)
    {
        return token.kind == Token::Name &&
               token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    const Token &peek() const { return m_tokens[m_pos]; }
    Token take() { return m_tokens[m_pos++]; }

    // Calls parseAnd for both sides, which makes AND bind tighter: "A=1 OR B=2 AND C=3" means A=1
    // OR (B=2 AND C=3). The loop groups chains from the left.
    std::shared_ptr<const Node> parseOr()
    {
        auto left = parseAnd();
        while (isKeyword(peek(), "OR")) {
            take();
            auto node = std::make_shared<Node>();
            node->op = Op::Or;
            node->a = left;
            node->b = parseAnd();
            left = node;
        }
        return left;
    }

    std::shared_ptr<const Node> parseAnd()
    {
        auto left = parseNot();
        while (isKeyword(peek(), "AND")) {
            take();
            auto node = std::make_shared<Node>();
            node->op = Op::And;
            node->a = left;
            node->b = parseNot();
            left = node;
        }
        return left;
    }

    // Binds tighter than AND, so "NOT A=1 AND B=2" negates just A=1. Calling itself allows
    // repeated NOT. Parentheses restart at the lowest precedence and add no node.
    std::shared_ptr<const Node> parseNot()
    {
        if (isKeyword(peek(), "NOT")) {
            take();
            auto node = std::make_shared<Node>();
            node->op = Op::Not;
            node->a = parseNot();
            return node;
        }
        if (peek().kind == Token::Symbol && peek().text == QLatin1String("(")) {
            take();
            auto inner = parseOr();
            if (take().text != QLatin1String(")"))
                fail(QStringLiteral("falta ')'"));
            return inner;
        }
        return parseComparison();
    }

    // Fills either field or value and leaves the other at its default. NULL gives an invalid
    // QVariant with the index still -1, so it is evaluated as a null literal.
    void operand(int &field, QVariant &value)
    {
        const Token token = take();
        switch (token.kind) {
        case Token::Number: {
            bool ok = false;
            const double d = token.text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("número no válido '%1'").arg(token.text));
            value = d;
            return;
        }
        case Token::Text:
            value = token.text;
            return;
        case Token::Name:
            if (isKeyword(token, "NULL")) {
                value = QVariant();
                return;
            }
            field = m_fieldIndex(token.text);
            if (field < 0)
                fail(QStringLiteral("campo desconocido '%1'").arg(token.text));
            return;
        case Token::Symbol:
        case Token::End:
            break;
        }
        fail(QStringLiteral("falta un valor"));
    }

    // An operator is required: a field name alone is not a condition, even for a yes-or-no column.
    // Either side may be a field or a literal.
    std::shared_ptr<const Node> parseComparison()
    {
        auto node = std::make_shared<Node>();
        operand(node->leftField, node->leftValue);
        if (isKeyword(peek(), "IS")) {
            take();
            const bool negated = isKeyword(peek(), "NOT");
            if (negated)
                take();
            if (!isKeyword(take(), "NULL"))
                fail(QStringLiteral("falta NULL después de IS"));
            node->op = negated ? Op::IsNotNull : Op::IsNull;
            return node;
        }
        const Token op = take();
        static const std::pair<const char *, Op> ops[] = {{"=", Op::Eq}, {"<>", Op::Ne},
                                                          {"<", Op::Lt}, {"<=", Op::Le},
                                                          {">", Op::Gt}, {">=", Op::Ge}};
        bool found = false;
        for (const auto &[symbol, kind] : ops) {
            // At most one entry can equal the symbol, so the loop needs no break. Parentheses are
            // symbols too, but match none and are refused.
            if (op.kind == Token::Symbol && op.text == QLatin1String(symbol)) {
                node->op = kind;
                found = true;
            }
        }
        if (!found)
            fail(QStringLiteral("falta un operador de comparación"));
        operand(node->rightField, node->rightValue);
        return node;
    }

    QString m_text;
    const TFilterExpression::FieldIndex &m_fieldIndex;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
};

bool evaluate(const TFilterExpression::Node &node, const TFilterExpression::FieldValue &value)
{
    auto left = [&] {
        return node.leftField >= 0 ? value(node.leftField) : node.leftValue;
    };
    auto right = [&] {
        return node.rightField >= 0 ? value(node.rightField) : node.rightValue;
    };
    switch (node.op) {
    case Op::And:
        return evaluate(*node.a, value) && evaluate(*node.b, value);
    case Op::Or:
        return evaluate(*node.a, value) || evaluate(*node.b, value);
    case Op::Not:
        return !evaluate(*node.a, value);
    case Op::IsNull:
        return IsNullValue(left());
    case Op::IsNotNull:
        return !IsNullValue(left());
    default:
        break;
    }
    const QVariant l = left();
    const QVariant r = right();
    // "X = NULL" reads as a null test; any other comparison with a null is false.
    if (IsNullValue(l) || IsNullValue(r)) {
        if (node.op == Op::Eq)
            return IsNullValue(l) && IsNullValue(r);
        if (node.op == Op::Ne)
            return IsNullValue(l) != IsNullValue(r);
        return false;
    }
    const int order = CompareValues(l, r);
    switch (node.op) {
    case Op::Eq:
        return order == 0;
    case Op::Ne:
        return order != 0;
    case Op::Lt:
        return order < 0;
    case Op::Le:
        return order <= 0;
    case Op::Gt:
        return order > 0;
    case Op::Ge:
        return order >= 0;
    default:
        return false;
    }
}

} // namespace

TFilterExpression::TFilterExpression() = default;
TFilterExpression::~TFilterExpression() = default;
TFilterExpression::TFilterExpression(TFilterExpression &&) noexcept = default;
TFilterExpression &TFilterExpression::operator=(TFilterExpression &&) noexcept = default;

// A blank text gives an expression without a root. An exception from the parser passes through, so
// the caller never receives a half-built tree.
TFilterExpression TFilterExpression::Parse(const QString &text, const FieldIndex &fieldIndex)
{
    TFilterExpression expression;
    if (!text.trimmed().isEmpty())
        expression.m_root = Parser(text, fieldIndex).parse();
    return expression;
}

// The callback receives the indexes that fieldIndex returned in Parse, so both must number the
// fields alike. If that numbering changes, the text has to be parsed again.
bool TFilterExpression::Matches(const FieldValue &value) const
{
    return !m_root || evaluate(*m_root, value);
}
