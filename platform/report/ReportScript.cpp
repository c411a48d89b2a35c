/*
 * Compiles a report's Pascal-like script into trees of nodes and runs them against a host that
 * stands for the report's components. The compiler splits the source into tokens, then parses by
 * recursive descent and resolves names against the design as it meets them, so unknown names and
 * forbidden assignments raise an Exception with line and column before anything runs. The finished
 * script keeps its procedures by lower-case name, plus the main block. Running walks a tree and
 * goes through TScriptHost to read, write and call; the sender is bound only then.
 */
#include "platform/report/ReportScript.h"

#include "platform/app/Exception.h"

#include <QSet>

TScriptHost::~TScriptHost() = default;

namespace ScriptInternal {

// A piece of the source with the 1-based position where it starts, which error messages quote. For
// numbers and strings, value holds the converted constant; a string's text has lost its quotes.
struct Token
{
    enum Kind { End, Ident, Number, String, Symbol } kind = End;
    QString text;
    QVariant value;
    int line = 1;
    int column = 1;

    // Strings are left out on purpose: the literal 'end' must not close a block. Keywords match in
    // any case, as in Pascal.
    bool is(const char *symbolOrKeyword) const
    {
        return (kind == Symbol || kind == Ident) &&
               text.compare(QLatin1String(symbolOrKeyword), Qt::CaseInsensitive) == 0;
    }
};

// One type serves statements and expressions, and kind decides which fields count. Const uses
// value, Binary uses op and two children, and Path, Assign and Call use component, senderRoot and
// member. An If has its condition, its then branch and, when written, its else branch as children,
// in that order; an Assign has the value's expression as its only child.
struct Node
{
    enum Kind { Const, Path, Not, Negate, Binary, Block, If, Assign, Call } kind = Const;
    QVariant value;
    QString op;
    QString component; // empty with senderRoot: the running procedure's sender
    bool senderRoot = false;
    TScriptMember member = TScriptMember::Name;
    std::vector<std::unique_ptr<Node>> children;
    int line = 0;
    int column = 0;
};

// The main block is held in one of these too, with an empty name.
struct Procedure
{
    QString name;
    std::unique_ptr<Node> body;
};

namespace {

// How a name resolves: what it is and what may be done with it.
struct Resolved
{
    // The path is not a parameter because resolve() does not know it; designator() fills it in
    // afterwards.
    Resolved(QString component, bool senderRoot, TScriptMember member, bool readable, bool writable,
             bool callable)
        : component(std::move(component))
        , senderRoot(senderRoot)
        , member(member)
        , readable(readable)
        , writable(writable)
        , callable(callable)
    {}

    QString component;
    bool senderRoot = false;
    TScriptMember member = TScriptMember::Name;
    bool readable = false;
    bool writable = false;
    bool callable = false;
    QString path; // as the script writes it, for messages
};

// Words that identifier() refuses as names. 'var' is among them although no rule of the parser
// accepts it, so a declaration fails with its position instead of being taken for a component.
const QSet<QString> &keywords()
{
    static const QSet<QString> words{
        QStringLiteral("begin"), QStringLiteral("end"),  QStringLiteral("if"),
        QStringLiteral("then"),  QStringLiteral("else"), QStringLiteral("procedure"),
        QStringLiteral("not"),   QStringLiteral("and"),  QStringLiteral("or"),
        QStringLiteral("div"),   QStringLiteral("mod"),  QStringLiteral("true"),
        QStringLiteral("false"), QStringLiteral("var"),
    };
    return words;
}

// Used for one compilation: compile() fills procedures and main, which the caller then moves out.
// The design is held by reference and must outlive the compiler, but the nodes keep copies of the
// names, not pointers into the design.
class Compiler
{
public:
    explicit Compiler(const TReportDesign &design)
        : m_design(design)
        , m_source(design.scriptText)
    {}

    std::vector<std::unique_ptr<Procedure>> procedures;
    std::unique_ptr<Procedure> main;

    // The grammar is any number of procedures, then one main block ending in 'end.'. The first
    // error raises an Exception, so there is no partial result to deal with.
    void compile()
    {
        tokenize();
        // The token list holds at least the End token, so front() is valid. A source of only
        // spaces and comments also stops here and leaves main null, which runMain() accepts.
        if (m_tokens.front().kind == Token::End)
            return; // no script at all
        while (peek().is("procedure"))
            procedures.push_back(procedure());
        expect("begin");
        main = std::make_unique<Procedure>();
        main->body = statementList("end");
        expect("end");
        expect(".");
        // Text after the final 'end.' is refused, not ignored; comments there are fine, as they
        // give no tokens.
        if (peek().kind != Token::End)
            fail(peek(), QStringLiteral("text after the end of the script"));
    }

private:
    [[noreturn]] void fail(int line, int column, const QString &what) const
    {
        throw Exception(QStringLiteral("%1 (%2), line %3, column %4: %5")
                            .arg(m_design.name, m_design.file)
                            .arg(line)
                            .arg(column)
                            .arg(what));
    }
    [[noreturn]] void fail(const Token &at, const QString &what) const
    {
        fail(at.line, at.column, what);
    }

    // --- tokens --------------------------------------------------------------------------
    void tokenize()
    {
        int i = 0, line = 1, column = 1;
        const int n = int(m_source.size());
        // The one way to move forward. It goes character by character so that line breaks inside
        // comments are counted as well and later positions stay right.
        auto advance = [&](int count) {
            for (int k = 0; k < count && i < n; ++k, ++i) {
                if (m_source[i] == QLatin1Char('\n')) {
                    ++line;
                    column = 1;
                } else {
                    ++column;
                }
            }
        };
        // Gives a null character past the end, so looking one character ahead needs no bounds
        // check.
        auto at = [&](int k) {
            return i + k < n ? m_source[i + k] : QChar();
        };
        while (i < n) {
            const QChar c = at(0);
            if (c.isSpace()) {
                advance(1);
            } else if (c == QLatin1Char('/') && at(1) == QLatin1Char('/')) {
                // Stops before the line break, which the next round takes as a space and counts.
                while (i < n && at(0) != QLatin1Char('\n'))
                    advance(1);
            } else if (c == QLatin1Char('{') ||
                       (c == QLatin1Char('(') && at(1) == QLatin1Char('*'))) {
                // An unclosed comment is reported where it opens, since the end of the source
                // would tell the script's writer little.
                const int startLine = line, startColumn = column;
                const QString close =
                    c == QLatin1Char('{') ? QStringLiteral("}") : QStringLiteral("*)");
                // Comments do not nest: the first closing mark ends the comment, whatever was
                // opened inside it.
                const int end = int(m_source.indexOf(close, i + 1));
                if (end < 0)
                    fail(startLine, startColumn, QStringLiteral("comment not closed"));
                advance(end + int(close.size()) - i);
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                Token token{Token::Ident, {}, {}, line, column};
                const int start = i;
                while (i < n && (at(0).isLetterOrNumber() || at(0) == QLatin1Char('_')))
                    advance(1);
                token.text = m_source.mid(start, i - start);
                m_tokens.push_back(token);
            } else if (c.isDigit()) {
                m_tokens.push_back(number(i, line, column, advance));
            } else if (c == QLatin1Char('\'')) {
                m_tokens.push_back(string(i, line, column, advance));
            } else {
                Token token{Token::Symbol, {}, {}, line, column};
                static const QStringList pairs{QStringLiteral(":="), QStringLiteral("<="),
                                               QStringLiteral(">="), QStringLiteral("<>")};
                // Pairs are tried before single characters; otherwise ':=' would become ':' and
                // '=' and no assignment could be recognised.
                const QString two = m_source.mid(i, 2);
                if (pairs.contains(two)) {
                    token.text = two;
                } else if (QStringLiteral("();:,.+-*/=<>").contains(c)) {
                    token.text = c;
                } else {
                    fail(line, column, QStringLiteral("unexpected character '%1'").arg(c));
                }
                advance(int(token.text.size()));
                m_tokens.push_back(token);
            }
        }
        // The parser depends on this last token: peek() and take() stop at it, and its position
        // serves errors about a script that ends too early.
        m_tokens.push_back(Token{Token::End, {}, {}, line, column});
    }

    // i is the tokenizer's own index, the one that advance moves, while line and column are copies
    // and so keep the number's start.
    template <typename Advance> Token number(int &i, int line, int column, Advance &advance)
    {
        const int start = i;
        while (i < m_source.size() && m_source[i].isDigit())
            advance(1);
        bool real = false;
        // A point belongs to the number only when a digit follows. '1.5' is one real number,
        // whereas '1.' gives the integer 1 and the symbol '.'.
        if (i + 1 < m_source.size() && m_source[i] == QLatin1Char('.') &&
            m_source[i + 1].isDigit()) {
            real = true;
            advance(1);
            while (i < m_source.size() && m_source[i].isDigit())
                advance(1);
        }
        Token token{Token::Number, m_source.mid(start, i - start), {}, line, column};
        bool ok = false;
        // Whole numbers become 64-bit integers and the others doubles, a difference the Runner
        // uses to choose its arithmetic. A value that does not fit, such as 9223372036854775808,
        // clears ok.
        token.value =
            real ? QVariant(token.text.toDouble(&ok)) : QVariant(token.text.toLongLong(&ok));
        if (!ok)
            fail(line, column, QStringLiteral("number out of range: %1").arg(token.text));
        return token;
    }

    // Reads a quoted literal, which must close on its own line. A doubled quote stands for one
    // quote: 'It''s' gives It's.
    template <typename Advance> Token string(int &i, int line, int column, Advance &advance)
    {
        QString text;
        advance(1);
        for (;;) {
            // Checked before each character, so neither the end of the source nor a line break can
            // be read into the text.
            if (i >= m_source.size() || m_source[i] == QLatin1Char('\n'))
                fail(line, column, QStringLiteral("string not closed"));
            if (m_source[i] == QLatin1Char('\'')) {
                if (i + 1 < m_source.size() && m_source[i + 1] == QLatin1Char('\'')) {
                    text += QLatin1Char('\'');
                    advance(2);
                    continue;
                }
                advance(1);
                break;
            }
            text += m_source[i];
            advance(1);
        }
        return Token{Token::String, text, text, line, column};
    }

    // Looking past the end gives the End token again, so callers need no range checks.
    const Token &peek(int ahead = 0) const
    {
        return m_tokens[std::min(m_position + ahead, m_tokens.size() - 1)];
    }
    // The position may run past the list, but the index is clamped, so taking at the end yields
    // End repeatedly.
    const Token &take() { return m_tokens[std::min(m_position++, m_tokens.size() - 1)]; }
    void expect(const char *what)
    {
        // The end of the script gets its own message, because there is no found text to quote.
        if (peek().kind == Token::End)
            fail(peek(), QStringLiteral("'%1' expected before the end of the script")
                             .arg(QLatin1String(what)));
        if (!peek().is(what))
            fail(peek(), QStringLiteral("'%1' expected but '%2' found")
                             .arg(QLatin1String(what), describe(peek())));
        take();
    }
    static QString describe(const Token &token)
    {
        return token.kind == Token::End ? QStringLiteral("end of script") : token.text;
    }
    // Takes a name that is not a keyword. The returned reference stays usable after further tokens
    // are taken.
    const Token &identifier()
    {
        const Token &token = peek();
        if (token.kind != Token::Ident || keywords().contains(token.text.toLower()))
            fail(token, QStringLiteral("name expected but '%1' found").arg(describe(token)));
        return take();
    }

    // --- declarations and statements -----------------------------------------------------
    std::unique_ptr<Procedure> procedure()
    {
        expect("procedure");
        auto proc = std::make_unique<Procedure>();
        const Token &name = identifier();
        proc->name = name.text;
        for (const auto &other : procedures)
            if (other->name.compare(proc->name, Qt::CaseInsensitive) == 0)
                fail(name, QStringLiteral("procedure %1 is declared twice").arg(proc->name));
        // The parameter's name must be in place before the body is parsed, because resolve() looks
        // it up there. It is cleared again at the end so that the main block and later procedures
        // cannot see it.
        m_sender.clear();
        if (peek().is("(")) {
            take();
            m_sender = identifier().text;
            expect(":");
            const Token &type = identifier();
            static const QStringList types{QStringLiteral("TObject"), QStringLiteral("TComponent")};
            // The type is checked and then dropped; either one gives the parameter the same
            // members.
            if (!types.contains(type.text, Qt::CaseInsensitive))
                fail(type, QStringLiteral("unknown type %1").arg(type.text));
            expect(")");
        }
        expect(";");
        expect("begin");
        proc->body = statementList("end");
        expect("end");
        expect(";");
        m_sender.clear();
        return proc;
    }

    // Reads statements up to the terminator and leaves that token for the caller to take. Empty
    // statements are dropped, so 'a;;b;' gives a block of two. If the script ends first,
    // statement() raises the error, which keeps the loop from running on.
    std::unique_ptr<Node> statementList(const char *terminator)
    {
        auto block = std::make_unique<Node>();
        block->kind = Node::Block;
        for (;;) {
            if (peek().is(terminator))
                break;
            if (auto statement = this->statement())
                block->children.push_back(std::move(statement));
            if (peek().is(";")) {
                take();
                continue;
            }
            if (!peek().is(terminator))
                fail(peek(), QStringLiteral("';' expected but '%1' found").arg(describe(peek())));
        }
        return block;
    }

    // Returns null for an empty statement without taking a token; statementList() then deals with
    // the ';' or 'end' it stands on.
    std::unique_ptr<Node> statement()
    {
        const Token &start = peek();
        if (start.is(";") || start.is("end"))
            return nullptr;
        if (start.is("begin")) {
            take();
            auto block = statementList("end");
            expect("end");
            return block;
        }
        if (start.is("if")) {
            take();
            auto node = makeNode(Node::If, start);
            node->children.push_back(expression());
            expect("then");
            node->children.push_back(statementOrEmpty());
            // In nested ifs the inner one looks for its 'else' first, so an 'else' belongs to the
            // nearest 'if'.
            if (peek().is("else")) {
                take();
                node->children.push_back(statementOrEmpty());
            }
            return node;
        }
        // Kept for messages, which should point at the start of the name and not at what follows
        // it.
        const Token &first = peek();
        const Resolved target = designator();
        if (peek().is(":=")) {
            take();
            // Rights are checked while compiling: assigning a band's Height fails here, because
            // componentMember() gives it as readable only.
            if (!target.writable)
                fail(first, QStringLiteral("%1 cannot be assigned").arg(target.path));
            auto node = pathNode(Node::Assign, target, first);
            node->children.push_back(expression());
            return node;
        }
        if (!target.callable)
            fail(first, QStringLiteral("%1 is not a procedure").arg(target.path));
        return pathNode(Node::Call, target, first);
    }

    // Gives an empty block in place of null, so that the Runner can follow an If's branches
    // without testing them. 'if a then;' is such a case.
    std::unique_ptr<Node> statementOrEmpty()
    {
        auto statement = this->statement();
        if (!statement) {
            statement = std::make_unique<Node>();
            statement->kind = Node::Block;
        }
        return statement;
    }

    // --- names ---------------------------------------------------------------------------
    Resolved designator()
    {
        const size_t start = m_position;
        Resolved resolved = resolve();
        QStringList names;
        for (size_t i = start; i < m_position; ++i)
            names << m_tokens[i].text;
        resolved.path = names.join(QString());
        return resolved;
    }

    // The order decides what a name means when several match: Engine comes first, then the
    // procedure's parameter, then bands, then elements. A parameter named like a band hides that
    // band within its procedure. Bands and elements are passed on in the design's spelling,
    // whatever case the script uses.
    Resolved resolve()
    {
        const Token &root = identifier();
        const QString lower = root.text.toLower();
        if (lower == QLatin1String("engine")) {
            const Token &member = memberName(root);
            if (member.text.compare(QLatin1String("NewPage"), Qt::CaseInsensitive) == 0)
                return {QString(), false, TScriptMember::NewPage, false, false, true};
            if (member.text.compare(QLatin1String("PageNo"), Qt::CaseInsensitive) == 0)
                return {QString(), false, TScriptMember::PageNo, true, false, false};
            fail(member, QStringLiteral("Engine has no member %1").arg(member.text));
        }
        // The sender's component is unknown until the procedure runs, so its name stays empty and
        // senderRoot marks the place.
        if (!m_sender.isEmpty() && root.text.compare(m_sender, Qt::CaseInsensitive) == 0)
            return componentMember(root, QString(), true, false, false);
        // Only a master data band is given the DataSet member.
        if (const TReportBand *band = m_design.findBand(root.text))
            return componentMember(root, band->name, false, true,
                                   band->kind == TBandKind::MasterData);
        if (const TReportElement *element = m_design.findElement(root.text))
            return componentMember(root, element->name, false, false, false,
                                   element->kind == TElementKind::Memo ||
                                       element->kind == TElementKind::SystemMemo);
        fail(root, QStringLiteral("unknown name %1").arg(root.text));
    }

    const Token &memberName(const Token &owner)
    {
        if (!peek().is("."))
            fail(peek(), QStringLiteral("%1 is not a value; '.' expected").arg(owner.text));
        take();
        return identifier();
    }

    // The flags say which members the owner has. With sender set, Name alone is left, as the kind
    // of component behind it cannot be known here. Each result also states whether the member may
    // be read, assigned or called.
    Resolved componentMember(const Token &root, const QString &component, bool sender, bool band,
                             bool dataBand, bool memo = false)
    {
        const Token &member = memberName(root);
        const QString name = member.text.toLower();
        if (name == QLatin1String("name"))
            return {component, sender, TScriptMember::Name, true, false, false};
        if (name == QLatin1String("visible") && !sender)
            return {component, sender, TScriptMember::Visible, true, true, false};
        if (name == QLatin1String("height") && band)
            return {component, sender, TScriptMember::Height, true, false, false};
        if (name == QLatin1String("text") && memo)
            return {component, sender, TScriptMember::Text, true, true, false};
        // DataSet is no value by itself and needs a further member. The result carries the band's
        // name, not a dataset's, so the host has to find the dataset from the band.
        if (name == QLatin1String("dataset") && dataBand) {
            const Token &field = memberName(member);
            const QString property = field.text.toLower();
            if (property == QLatin1String("recno"))
                return {component, false, TScriptMember::DataSetRecNo, true, false, false};
            if (property == QLatin1String("recordcount"))
                return {component, false, TScriptMember::DataSetRecordCount, true, false, false};
            if (property == QLatin1String("eof"))
                return {component, false, TScriptMember::DataSetEof, true, false, false};
            fail(field, QStringLiteral("%1.DataSet has no member %2").arg(root.text, field.text));
        }
        fail(member, QStringLiteral("%1 has no member %2").arg(root.text, member.text));
    }

    // --- expressions ---------------------------------------------------------------------
    std::unique_ptr<Node> makeNode(Node::Kind kind, const Token &at)
    {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->line = at.line;
        node->column = at.column;
        return node;
    }

    std::unique_ptr<Node> pathNode(Node::Kind kind, const Resolved &path, const Token &at)
    {
        auto node = makeNode(kind, at);
        node->component = path.component;
        node->senderRoot = path.senderRoot;
        node->member = path.member;
        return node;
    }

    // The operator is stored in lower case because the Runner compares it exactly, so 'DIV' and
    // 'div' behave alike.
    std::unique_ptr<Node> binary(const Token &op, std::unique_ptr<Node> left,
                                 std::unique_ptr<Node> right)
    {
        auto node = makeNode(Node::Binary, op);
        node->op = op.text.toLower();
        node->children.push_back(std::move(left));
        node->children.push_back(std::move(right));
        return node;
    }

    // Relations bind loosest and cannot be chained. As in Pascal, 'and' and 'or' bind tighter than
    // they do: 'a = 1 and b = 2' begins as a = (1 and b) and then fails at the second '=', so each
    // comparison needs parentheses.
    std::unique_ptr<Node> expression()
    {
        auto left = simple();
        static const QStringList relations{QStringLiteral("="),  QStringLiteral("<>"),
                                           QStringLiteral("<"),  QStringLiteral(">"),
                                           QStringLiteral("<="), QStringLiteral(">=")};
        if (peek().kind == Token::Symbol && relations.contains(peek().text)) {
            const Token &op = take();
            left = binary(op, std::move(left), simple());
        }
        return left;
    }

    // Looping, not recursing to the right, makes the operators group from the left: 10 - 3 - 2 is
    // (10 - 3) - 2 = 5.
    std::unique_ptr<Node> simple()
    {
        auto left = term();
        while (peek().is("+") || peek().is("-") || peek().is("or")) {
            const Token &op = take();
            left = binary(op, std::move(left), term());
        }
        return left;
    }

    // Binds tighter than simple(), so 2 + 3 * 4 is 14. Operators of this level group from the left
    // as well: 7 div 2 * 2 is 3 * 2 = 6.
    std::unique_ptr<Node> term()
    {
        auto left = factor();
        while (peek().is("*") || peek().is("/") || peek().is("div") || peek().is("mod") ||
               peek().is("and")) {
            const Token &op = take();
            left = binary(op, std::move(left), factor());
        }
        return left;
    }

    // Handles constants, prefix operators, parentheses and names. A prefix operator applies to the
    // next factor alone, so 'not a and b' means (not a) and b.
    std::unique_ptr<Node> factor()
    {
        const Token &token = peek();
        if (token.kind == Token::Number || token.kind == Token::String) {
            auto node = makeNode(Node::Const, take());
            // The reference still names the constant's token after take(), which moves the
            // position only.
            node->value = token.value;
            return node;
        }
        if (token.is("true") || token.is("false")) {
            auto node = makeNode(Node::Const, take());
            node->value = token.is("true");
            return node;
        }
        if (token.is("not") || token.is("-")) {
            auto node = makeNode(token.is("not") ? Node::Not : Node::Negate, take());
            node->children.push_back(factor());
            return node;
        }
        if (token.is("(")) {
            take();
            auto inner = expression();
            expect(")");
            return inner;
        }
        const Token &first = peek();
        const Resolved path = designator();
        // Stops names that can only be called, such as Engine.NewPage, from being used as a value.
        if (!path.readable)
            fail(first, QStringLiteral("%1 is not a value").arg(path.path));
        return pathNode(Node::Path, path, first);
    }

    const TReportDesign &m_design;
    const QString m_source;
    std::vector<Token> m_tokens;
    size_t m_position = 0;
    QString m_sender;
};

// --- running -----------------------------------------------------------------------------

bool numeric(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool integral(const QVariant &value)
{
    return numeric(value) && value.typeId() != QMetaType::Double;
}

// Executes one tree for one sender. Variables do not exist in the language, so all lasting effects
// go through the host.
class Runner
{
public:
    Runner(TScriptHost &host, const QString &sender)
        : m_host(host)
        , m_sender(sender)
    {}

    void execute(const Node &node)
    {
        switch (node.kind) {
        case Node::Block:
            for (const auto &child : node.children)
                execute(*child);
            break;
        case Node::If:
            // Any type may serve as a condition, since toBool() decides: zero is false, as are the
            // texts '', '0' and 'false', and other numbers and texts are true.
            if (evaluate(*node.children[0]).toBool())
                execute(*node.children[1]);
            else if (node.children.size() > 2)
                execute(*node.children[2]);
            break;
        case Node::Assign:
            // The value is worked out before write() is entered, so an assignment may read the
            // member it changes.
            m_host.write(component(node), node.member, evaluate(*node.children[0]));
            break;
        case Node::Call:
            m_host.call(component(node), node.member);
            break;
        default:
            evaluate(node);
        }
    }

private:
    // A sender root gets its component here, which lets the same compiled body serve different
    // senders.
    QString component(const Node &node) const
    {
        return node.senderRoot ? m_sender : node.component;
    }

    QVariant evaluate(const Node &node)
    {
        switch (node.kind) {
        case Node::Const:
            return node.value;
        case Node::Path:
            return m_host.read(component(node), node.member);
        case Node::Not:
            return !evaluate(*node.children[0]).toBool();
        case Node::Negate: {
            const QVariant value = evaluate(*node.children[0]);
            // Integers stay integers so that later arithmetic remains whole. Anything else is
            // converted to a double, so a minus before the text '5' gives -5.0.
            return integral(value) ? QVariant(-value.toLongLong()) : QVariant(-value.toDouble());
        }
        case Node::Binary:
            // Both operands are evaluated before the operator is looked at, so 'and' and 'or' do
            // not short-circuit: a division by zero on the right raises even when the left side
            // already decides the result.
            return binary(node.op, evaluate(*node.children[0]), evaluate(*node.children[1]));
        default:
            return {};
        }
    }

    // Returns a negative, zero or positive number. Two numbers compare by value; if either side is
    // not a number, both compare as case-sensitive text, so 10 > 9 holds but '10' > 9 does not. An
    // invalid value reads as empty text and therefore equals ''.
    static int compare(const QVariant &left, const QVariant &right)
    {
        if (numeric(left) && numeric(right)) {
            const double a = left.toDouble(), b = right.toDouble();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        return left.toString().compare(right.toString());
    }

    static QVariant binary(const QString &op, const QVariant &a, const QVariant &b)
    {
        if (op == QLatin1String("="))
            return compare(a, b) == 0;
        if (op == QLatin1String("<>"))
            return compare(a, b) != 0;
        if (op == QLatin1String("<"))
            return compare(a, b) < 0;
        if (op == QLatin1String(">"))
            return compare(a, b) > 0;
        if (op == QLatin1String("<="))
            return compare(a, b) <= 0;
        if (op == QLatin1String(">="))
            return compare(a, b) >= 0;
        if (op == QLatin1String("and"))
            return a.toBool() && b.toBool();
        if (op == QLatin1String("or"))
            return a.toBool() || b.toBool();
        // With a text on either side, '+' joins: 'Page ' + 3 gives 'Page 3', and 1 + '2' gives
        // '12'. This must come before the arithmetic, which would convert the texts to numbers.
        if (op == QLatin1String("+") && !(numeric(a) && numeric(b)))
            return a.toString() + b.toString();
        const bool whole = integral(a) && integral(b);
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        if (op == QLatin1String("div") || op == QLatin1String("mod")) {
            // Tested first because integer division by zero is undefined in C++. A text that is no
            // number converts to 0 and raises here too.
            if (y == 0)
                throw Exception(QStringLiteral("Division by zero in the report's script"));
            // Both round towards zero as C++ does: -7 div 2 is -3 and -7 mod 2 is -1.
            return op == QLatin1String("div") ? x / y : x % y;
        }
        if (op == QLatin1String("+"))
            return whole ? QVariant(x + y) : QVariant(a.toDouble() + b.toDouble());
        if (op == QLatin1String("-"))
            return whole ? QVariant(x - y) : QVariant(a.toDouble() - b.toDouble());
        if (op == QLatin1String("*"))
            return whole ? QVariant(x * y) : QVariant(a.toDouble() * b.toDouble());
        // Only '/' is left at this point. It yields a double even for two integers: 7 / 2 is 3.5,
        // where 7 div 2 is 3.
        if (b.toDouble() == 0)
            throw Exception(QStringLiteral("Division by zero in the report's script"));
        return a.toDouble() / b.toDouble();
    }

    TScriptHost &m_host;
    QString m_sender;
};

} // namespace
} // namespace ScriptInternal

TReportScript::TReportScript() = default;
TReportScript::~TReportScript() = default;

// Raises Exception on the first error in the source. A design without script text gives a valid
// script with no procedures and no main block.
std::shared_ptr<TReportScript> TReportScript::compile(const TReportDesign &design)
{
    ScriptInternal::Compiler compiler(design);
    compiler.compile();
    std::shared_ptr<TReportScript> script(new TReportScript);
    for (auto &procedure : compiler.procedures) {
        // The key is taken before the move below empties the pointer. Lower case matches the
        // lookups in hasProcedure() and run(); names differing only in case were already refused
        // as duplicates.
        const QString key = procedure->name.toLower();
        script->m_procedures.insert(
            key, std::shared_ptr<ScriptInternal::Procedure>(std::move(procedure)));
    }
    script->m_main = std::move(compiler.main);
    return script;
}

bool TReportScript::hasProcedure(const QString &name) const
{
    return m_procedures.contains(name.toLower());
}

// An unknown name is an error, so callers unsure of a procedure should ask hasProcedure() first.
// The sender's name is used wherever the body refers to its parameter.
void TReportScript::run(const QString &procedure, const QString &sender, TScriptHost &host) const
{
    // A shared pointer of its own keeps the procedure alive while it runs; a missing key gives a
    // null one.
    const auto found = m_procedures.value(procedure.toLower());
    if (!found)
        throw Exception(QStringLiteral("The report's script has no procedure %1").arg(procedure));
    ScriptInternal::Runner(host, sender).execute(*found->body);
}

// Does nothing when the script was empty. No sender is needed, because the main block is compiled
// with no parameter in view.
void TReportScript::runMain(TScriptHost &host) const
{
    if (m_main)
        ScriptInternal::Runner(host, QString()).execute(*m_main->body);
}
