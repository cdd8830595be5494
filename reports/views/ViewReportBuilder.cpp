/*
 * Turns a report's fields, links and filter into one select statement with named parameters. Build
 * first collects the links that the fields and filters need, then writes the select list, the
 * conditions and the joins, and raises an error at the first thing it cannot resolve. Column names
 * and types come from the catalogue function through objectOf and columnRef, and values go through
 * bind, which numbers them in the Context of the current build. Conditions kept as text, the join
 * conditions and the saved filter, are read by TConditionParser and written anew, not copied into
 * the statement.
 */
#include "ViewReportBuilder.h"

#include "QirException.h"

#include <QSet>

// An exact match wins over one that differs in case, so with both "Id" and "ID" in the object each
// can still be reached by its own spelling. The pointer leads into columns and holds only while
// that list is unchanged.
const TViewColumn *TViewObject::column(const QString &name) const
{
    for (const TViewColumn &c : columns)
        if (c.name == name)
            return &c;
    for (const TViewColumn &c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// State of a single build. Parameter numbers are counted from its statement, so a fresh Context
// starts again at P1.
struct TViewReportBuilder::Context
{
    TViewReportStatement statement;
};

namespace {
constexpr int MaxDepth = 64;   // nesting of parentheses and NOT, so no text can exhaust the stack

// A column reference as typed: qualifier ("[p]", "[c]" or an alias) and column name.
struct TRef
{
    QString qualifier;
    QString column;
};
} // namespace

// Reads a join condition or a saved filter text and writes it again from what it read: quoted
// columns resolved through the caller, literals as bound parameters cast to the compared
// column's type, the keywords and comparison signs of a fixed list. Anything else is refused.
class TConditionParser
{
public:
    using TResolve = std::function<QString(const TRef &ref, QString *type)>;
    using TBind = std::function<QString(const QString &value, const QString &type)>;

    // The text is split into tokens at once, so an unknown character raises an error here, before
    // Parse is called.
    TConditionParser(const QString &text, TResolve resolve, TBind bind)
        : m_text(text), m_resolve(std::move(resolve)), m_bind(std::move(bind))
    {
        tokenize();
    }

    // An empty text gives an empty condition, which the caller must handle. Tokens left over after
    // a complete condition are refused: "a.x = 1 b" fails at b. Call it once per parser, as m_pos
    // is not set back.
    QString Parse()
    {
        if (m_tokens.isEmpty())
            return {};
        const QString out = expr(0);
        if (m_pos < m_tokens.size())
            fail(m_tokens[m_pos].text);
        return out;
    }

private:
    // End is not stored in the token list; peek returns it once the tokens are used up.
    enum Kind { Ident, QuotedIdent, Marker, Dot, LParen, RParen, String, Number, Compare, End };
    struct Token
    {
        Kind kind;
        QString text;
    };
    // An operand: a column (sql and type) or a literal waiting for the type it is compared with.
    struct Operand
    {
        QString sql;
        QString type;
        bool literal = false;
        QString value;
    };

    // Both texts are passed in one arg call, so a "%2" typed by the user is shown as it stands and
    // not taken for a placeholder. They are shortened to 200 and 50 characters to keep the message
    // readable.
    [[noreturn]] void fail(const QString &near) const
    {
        RaiseError(QStringLiteral("Conditia \"%1\" nu poate fi folosita: \"%2\" nu este permis aici. Se pot folosi "
                                  "doar campuri, valori intre apostrofuri sau numere, comparatii (=, <>, <, <=, >, >=), "
                                  "LIKE, IS NULL, AND, OR, NOT si paranteze.")
                       .arg(m_text.simplified().left(200), near.left(50)));
    }

    void tokenize()
    {
        const QString &s = m_text;
        const qsizetype n = s.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = s[i];
            if (c.isSpace()) {
                ++i;
            } else if (c == u'\'' || c == u'"') {
                QString value;
                qsizetype j = i + 1;
                bool closed = false;
                while (j < n) {
                    if (s[j] == c) {
                        // A doubled quote stands for one quote inside the text: 'O''Neil' is read
                        // as O'Neil. The same rule serves names in double quotes.
                        if (j + 1 < n && s[j + 1] == c) { value += c; j += 2; continue; }
                        closed = true;
                        break;
                    }
                    value += s[j++];
                }
                if (!closed)
                    fail(s.mid(i));
                // The kind of quote decides the meaning: single quotes make a value to bind,
                // double quotes a name to look up.
                m_tokens.append({c == u'\'' ? String : QuotedIdent, value});
                i = j + 1;
            } else if (c == u'[') {
                // Markers are stored in lower case, so "[P]" is accepted and the resolver needs to
                // compare with "[p]" and "[c]" only.
                const QString m = s.mid(i, 3).toLower();
                if (m != QLatin1String("[p]") && m != QLatin1String("[c]"))
                    fail(s.mid(i, 10));
                m_tokens.append({Marker, m});
                i += 3;
            } else if (c.isLetter() || c == u'_') {
                qsizetype j = i;
                while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_'))
                    ++j;
                // Keywords come out as plain Ident tokens too; the grammar tells them apart by
                // position through keyword().
                m_tokens.append({Ident, s.mid(i, j - i)});
                i = j;
            } else if (c.isDigit() || (c == u'-' && i + 1 < n && s[i + 1].isDigit())) {
                // A minus sign counts only as the start of a number, as there is no arithmetic.
                // One decimal point is taken: "1.2.3" becomes 1.2, a dot and 3, which the grammar
                // then refuses.
                qsizetype j = i + 1;
                bool dot = false;
                while (j < n && (s[j].isDigit() || (s[j] == u'.' && !dot))) {
                    dot = dot || s[j] == u'.';
                    ++j;
                }
                m_tokens.append({Number, s.mid(i, j - i)});
                i = j;
            } else if (c == u'.') {
                m_tokens.append({Dot, QStringLiteral(".")});
                ++i;
            } else if (c == u'(' || c == u')') {
                m_tokens.append({c == u'(' ? LParen : RParen, QString(c)});
                ++i;
            } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
                QString op(c);
                // Only "<" may be followed by ">", so "<>" is one sign while "><" becomes two and
                // is refused by comparison().
                if (i + 1 < n && (s[i + 1] == u'=' || (c == u'<' && s[i + 1] == u'>')))
                    op += s[i + 1];
                if (op == QLatin1String("!"))
                    fail(op);
                m_tokens.append({Compare, op == QLatin1String("!=") ? QStringLiteral("<>") : op});
                i += op.size();
            } else {
                // Whatever has no branch above ends here, including semicolons, commas, arithmetic
                // signs and the "--" of a comment.
                fail(s.mid(i, 10));
            }
        }
    }

    // Past the last token it returns an End token with empty text, so the callers can look ahead
    // without checking the length.
    const Token &peek() const
    {
        static const Token end{End, {}};
        return m_pos < m_tokens.size() ? m_tokens[m_pos] : end;
    }
    // Only unquoted words count as keywords; a column or alias named "and" can still be written in
    // double quotes.
    bool keyword(const char *word) const
    {
        return peek().kind == Ident && peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    void expect(Kind kind)
    {
        if (peek().kind != kind)
            fail(peek().kind == End ? QStringLiteral("sfarsitul textului") : peek().text);
        ++m_pos;
    }

    // expr handles OR and term handles AND, so AND binds tighter, as in SQL. The output keeps the
    // same order and needs no added parentheses: "x or y and z" means the same before and after.
    QString expr(int depth)
    {
        QString out = term(depth);
        while (keyword("or")) {
            ++m_pos;
            out += QStringLiteral(" or ") + term(depth);
        }
        return out;
    }
    QString term(int depth)
    {
        QString out = factor(depth);
        while (keyword("and")) {
            ++m_pos;
            out += QStringLiteral(" and ") + factor(depth);
        }
        return out;
    }
    QString factor(int depth)
    {
        // The depth grows only with "(" and NOT, the two places where the grammar calls itself. 64
        // nested parentheses pass and the 65th is refused; long chains of AND and OR run in loops
        // and do not count.
        if (depth > MaxDepth)
            fail(QStringLiteral("("));
        if (keyword("not")) {
            ++m_pos;
            // NOT covers just the next factor, so "not x and y" is read as "(not x) and y", the
            // way SQL reads it.
            return QStringLiteral("not ") + factor(depth + 1);
        }
        if (peek().kind == LParen) {
            // "(" opens either a nested condition or, after it, nothing else: operands have no
            // parentheses of their own.
            ++m_pos;
            const QString inner = expr(depth + 1);
            expect(RParen);
            return QLatin1Char('(') + inner + QLatin1Char(')');
        }
        return comparison();
    }

    Operand operand()
    {
        const Token t = peek();
        if (t.kind == String || t.kind == Number) {
            ++m_pos;
            return {{}, {}, true, t.text};
        }
        if (t.kind == Marker || t.kind == Ident || t.kind == QuotedIdent) {
            // An unquoted keyword cannot serve as an alias. This makes a missing operand, as in
            // "a.x = and b.y = 1", fail at the keyword itself.
            if (t.kind == Ident && (keyword("and") || keyword("or") || keyword("not") || keyword("is")
                                    || keyword("like") || keyword("null")))
                fail(t.text);
            ++m_pos;
            // A column must have a qualifier: a bare name has no link to look it up in and stops
            // here.
            expect(Dot);
            const Token col = peek();
            if (col.kind != Ident && col.kind != QuotedIdent)
                fail(col.kind == End ? QStringLiteral("sfarsitul textului") : col.text);
            ++m_pos;
            Operand o;
            o.sql = m_resolve({t.text, col.text}, &o.type);
            return o;
        }
        fail(t.kind == End ? QStringLiteral("sfarsitul textului") : t.text);
    }

    QString comparison()
    {
        const Operand left = operand();
        if (keyword("is")) {
            ++m_pos;
            QString out = sql(left, {}) + QStringLiteral(" is ");
            if (keyword("not")) {
                ++m_pos;
                out += QStringLiteral("not ");
            }
            if (!keyword("null"))
                fail(peek().text);
            ++m_pos;
            // Only a column may be tested for null; "5 is null" is refused.
            if (left.literal)
                fail(left.value);
            return out + QStringLiteral("null");
        }
        bool negated = false;
        // After an operand NOT can only begin "not like"; the NOT that negates a whole condition
        // is read in factor().
        if (keyword("not")) {
            ++m_pos;
            negated = true;
            if (!keyword("like"))
                fail(peek().text);
        }
        if (keyword("like")) {
            ++m_pos;
            const Operand right = operand();
            if (left.literal && right.literal)
                fail(right.value);
            // Any column can be searched by its text.
            return text(left) + (negated ? QStringLiteral(" not like ") : QStringLiteral(" like ")) + text(right);
        }
        if (peek().kind != Compare)
            fail(peek().kind == End ? QStringLiteral("sfarsitul textului") : peek().text);
        const QString op = peek().text;
        ++m_pos;
        const Operand right = operand();
        // One side must be a column, because the literal's type is taken from it. "1 = 1" is
        // refused for this reason.
        if (left.literal && right.literal)
            fail(right.value);
        // Each side is written with the type of the other: for a numeric column Total, "o.Total >
        // 100" becomes "o"."Total" > cast(:P1 as numeric). With two columns the types are not
        // used.
        return sql(left, right.type) + QLatin1Char(' ') + op + QLatin1Char(' ') + sql(right, left.type);
    }

    QString sql(const Operand &o, const QString &otherType) const
    {
        return o.literal ? m_bind(o.value, otherType) : o.sql;
    }
    // Both sides of LIKE are brought to text, so a date or a number can be searched by pattern
    // without a type error.
    QString text(const Operand &o) const
    {
        return o.literal ? m_bind(o.value, QStringLiteral("text")) : QStringLiteral("cast(%1 as text)").arg(o.sql);
    }

    QString m_text;
    TResolve m_resolve;
    TBind m_bind;
    QList<Token> m_tokens;
    int m_pos = 0;
};

TViewReportBuilder::TViewReportBuilder(TViewCatalog catalog) : m_catalog(std::move(catalog)) {}

// Build puts the typed aggregate in upper case before it looks here, so the entries must stay in
// upper case.
const QStringList &TViewReportBuilder::Aggregates()
{
    static const QStringList list{QStringLiteral("SUM"), QStringLiteral("AVG"), QStringLiteral("MIN"),
                                  QStringLiteral("MAX"), QStringLiteral("COUNT")};
    return list;
}

// Entries are in lower case to match Build's lowered operand, and Build recognises both text
// searches by their ending in "like".
const QStringList &TViewReportBuilder::Operands()
{
    static const QStringList list{QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("<"),
                                  QStringLiteral("<="), QStringLiteral(">"),  QStringLiteral(">="),
                                  QStringLiteral("like"), QStringLiteral("not like")};
    return list;
}

// Quotes inside the name are doubled. A quoted name is case-sensitive in SQL, so every mention of
// an alias or column must use the same spelling.
QString TViewReportBuilder::QuoteIdent(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Serves the saved text written by FilterText; TConditionParser undoes the doubling when it reads
// that text back. A run binds its values instead.
QString TViewReportBuilder::QuoteLiteral(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// Splits a path into ids from the root down: ";5;9" gives 5 and 9, the empty part before the first
// semicolon being skipped. The result has at least one id, so callers may take last(), the field's
// own link, without a check.
QList<int> TViewReportBuilder::HistoryIds(const QString &parentHistory)
{
    QList<int> ids;
    for (const QString &part : parentHistory.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (!ok)
            RaiseError(QStringLiteral("Istoricul legaturii \"%1\" nu este valid.").arg(parentHistory));
        ids << id;
    }
    if (ids.isEmpty())
        RaiseError(QStringLiteral("Campul nu are legatura in ierarhie."));
    return ids;
}

// Asks the catalogue once per object and build, then answers from m_objects. An object the
// catalogue does not give raises an error and is not stored.
const TViewObject &TViewReportBuilder::objectOf(const TViewLinkDef &link)
{
    auto it = m_objects.constFind(link.dbName);
    if (it != m_objects.constEnd())
        return *it;
    std::optional<TViewObject> o = m_catalog(link.dbName);
    if (!o)
        RaiseError(QStringLiteral("Obiectul \"%1\" nu exista sau nu este disponibil pentru rapoarte.").arg(link.dbName));
    return *m_objects.insert(link.dbName, *o);
}

// Raises an error when a report still names a link that has been deleted. The reference points
// into the caller's config, which must outlive it.
const TViewLinkDef &TViewReportBuilder::linkOf(const TViewReportConfig &config, int id) const
{
    auto it = config.links.constFind(id);
    if (it == config.links.constEnd())
        RaiseError(QStringLiteral("Legatura %1 nu mai exista in ierarhie.").arg(id));
    return *it;
}

// Writes the catalogue's spelling of the column, not the typed one, because the quoted name must
// match the real column's case. The type is optional: the select list has no use for it and passes
// null.
QString TViewReportBuilder::columnRef(const TViewLinkDef &link, const QString &column, QString *type)
{
    const TViewObject &o = objectOf(link);
    const TViewColumn *c = o.column(column);
    if (!c)
        RaiseError(QStringLiteral("Campul \"%1\" nu exista in \"%2\".").arg(column, link.dbName));
    if (type)
        *type = c->type;
    return QuoteIdent(link.alias) + QLatin1Char('.') + QuoteIdent(c->name);
}

// Name and value are added together, so both lists keep the same order and length: the third value
// bound is P3 at index 2. The value stays text and the cast in the statement converts it.
QString TViewReportBuilder::bind(Context &ctx, const QString &value, const QString &type)
{
    const QString name = QStringLiteral("P%1").arg(ctx.statement.paramNames.size() + 1);
    ctx.statement.paramNames << name;
    ctx.statement.paramValues << QVariant(value);
    // The type comes from the catalogue, never from what the user typed.
    return QStringLiteral("cast(:%1 as %2)").arg(name, type.isEmpty() ? QStringLiteral("text") : type);
}

// Writes the form that Build reads back with useSavedFilter, for example: where "o"."Total" >=
// '100'. No filter fields give an empty text. Columns are not checked against the catalogue here;
// that happens when the text is parsed.
QString TViewReportBuilder::FilterText(const TViewReportConfig &config)
{
    QString out;
    for (const TFilterFieldDef &f : config.filters) {
        const QList<int> ids = HistoryIds(f.parentHistory);
        auto link = config.links.constFind(ids.last());
        if (link == config.links.constEnd())
            RaiseError(QStringLiteral("Legatura %1 nu mai exista in ierarhie.").arg(ids.last()));
        out += out.isEmpty() ? QStringLiteral("where ") : QStringLiteral(" and\n");
        out += QuoteIdent(link->alias) + QLatin1Char('.') + QuoteIdent(f.column) + QLatin1Char(' ')
               + f.operand.trimmed().toLower() + QLatin1Char(' ') + QuoteLiteral(f.value);
    }
    return out;
}

TViewReportStatement TViewReportBuilder::Build(const TViewReportConfig &config)
{
    // The catalogue's answers are dropped before each build, so changes to tables or rights made
    // since the last one are seen.
    m_objects.clear();
    // A report without fields is not an error: the empty statement tells the caller there is
    // nothing to run.
    if (config.fields.isEmpty())
        return {};
    Context ctx;
    QList<int> used;
    // Adds the whole path of a field, not just its own link, so the joins between it and the root
    // are present. ";5;9" followed by ";5;12" leaves 5, 9, 12. linkOf is called for its error on a
    // missing link.
    auto use = [&](const QString &history) {
        const QList<int> ids = HistoryIds(history);
        for (int id : ids) {
            linkOf(config, id);
            if (!used.contains(id))
                used << id;
        }
        return ids.last();
    };

    // Select list; the result's column names must differ for the grid.
    QStringList items, groupBy;
    QSet<QString> captions;
    bool aggregated = false;
    for (const TReportFieldDef &f : config.fields) {
        const TViewLinkDef &link = linkOf(config, use(f.parentHistory));
        const QString ref = columnRef(link, f.column, nullptr);
        QString caption = f.caption.trimmed().isEmpty() ? f.column : f.caption.trimmed();
        // Compares without regard to case and builds each try from the plain caption: three fields
        // called Total become Total, Total (2) and Total (3).
        for (int n = 2; captions.contains(caption.toLower()); ++n)
            caption = QStringLiteral("%1 (%2)").arg(f.caption.trimmed().isEmpty() ? f.column : f.caption.trimmed()).arg(n);
        captions.insert(caption.toLower());
        const QString aggregate = f.aggregate.trimmed().toUpper();
        if (!aggregate.isEmpty()) {
            // The aggregate is written straight into the statement, so only the fixed names pass.
            if (!Aggregates().contains(aggregate))
                RaiseError(QStringLiteral("Agregatul \"%1\" nu este permis; alegeti SUM, AVG, MIN, MAX sau COUNT.").arg(f.aggregate));
            aggregated = true;
            items << QStringLiteral("%1(%2) as %3").arg(aggregate, ref, QuoteIdent(caption));
        } else {
            items << QStringLiteral("%1 as %2").arg(ref, QuoteIdent(caption));
            groupBy << ref;
        }
    }

    // Conditions: the filter fields' links join the statement even when the saved text is used.
    QStringList conditions;
    for (const TFilterFieldDef &f : config.filters) {
        const TViewLinkDef &link = linkOf(config, use(f.parentHistory));
        const QString operand = f.operand.trimmed().toLower();
        if (!Operands().contains(operand))
            RaiseError(QStringLiteral("Operatorul \"%1\" nu este permis.").arg(f.operand));
        // The link and the operand are checked even when the saved text is used; the value and the
        // column are not, as the text brings its own.
        if (config.useSavedFilter)
            continue;
        if (f.value.isEmpty())
            RaiseError(QStringLiteral("Introduceti valoarea pentru campul \"%1\".").arg(f.caption));
        QString type;
        const QString ref = columnRef(link, f.column, &type);
        // LIKE compares the column as text, while other operands bind the value with the column's
        // own type.
        if (operand.endsWith(QLatin1String("like")))
            conditions << QStringLiteral("cast(%1 as text) %2 %3").arg(ref, operand, bind(ctx, f.value, QStringLiteral("text")));
        else
            conditions << QStringLiteral("%1 %2 %3").arg(ref, operand, bind(ctx, f.value, type));
    }

    // Aliases name the links in the statement and in the saved text: each once.
    QHash<QString, int> aliases;
    // Runs after both fields and filters have added their links, so parents joined only on the way
    // to a child are checked too.
    for (int id : used) {
        const TViewLinkDef &link = linkOf(config, id);
        const QString key = link.alias.trimmed().toLower();
        if (key.isEmpty())
            RaiseError(QStringLiteral("Legatura \"%1\" nu are alias.").arg(link.dbName));
        if (aliases.contains(key))
            RaiseError(QStringLiteral("Aliasul \"%1\" este folosit de doua legaturi; dati-le aliasuri diferite.").arg(link.alias));
        aliases.insert(key, id);
    }

    QString where;
    if (config.useSavedFilter) {
        QString text = config.savedFilter.trimmed();
        // Drops the leading "where" that FilterText writes, but only as a whole word:
        // "whereabouts.x = 1" keeps its alias. A text of just "where" becomes empty and sets no
        // condition.
        if (text.startsWith(QLatin1String("where"), Qt::CaseInsensitive) && (text.size() == 5 || !text[5].isLetterOrNumber()))
            text = text.mid(5);
        TConditionParser parser(
            text,
            [&](const TRef &ref, QString *type) {
                // 0 means the alias was not found. The lookup holds only this report's links, and
                // the markers "[p]" and "[c]" have a meaning in join conditions only.
                const int id = aliases.value(ref.qualifier.trimmed().toLower(), 0);
                if (!id || ref.qualifier.startsWith(QLatin1Char('[')))
                    RaiseError(QStringLiteral("Aliasul \"%1\" din filtru nu este al unei legaturi a raportului.").arg(ref.qualifier));
                return columnRef(linkOf(config, id), ref.column, type);
            },
            [&](const QString &value, const QString &type) { return bind(ctx, value, type); });
        where = parser.Parse();
    } else {
        where = conditions.join(QStringLiteral(" and\n  "));
    }

    // FROM along the hierarchy: each history starts at its root, so a parent is always listed
    // before its children.
    QString from;
    for (int id : used) {
        const TViewLinkDef &link = linkOf(config, id);
        const QString object = objectOf(link).sqlName + QLatin1Char(' ') + QuoteIdent(link.alias);
        if (from.isEmpty()) {
            // The first link used is the start of its path and must be a root, since it has no
            // parent to be joined to.
            if (link.parentId != 0)
                RaiseError(QStringLiteral("Legatura \"%1\" nu incepe de la radacina ierarhiei.").arg(link.alias));
            from = QStringLiteral("from ") + object;
            continue;
        }
        // Each further link needs its parent earlier in the list. Fields from two hierarchies fail
        // here, because the second root has parent 0 and nothing to join it to.
        if (link.parentId == 0 || !used.contains(link.parentId) || used.indexOf(link.parentId) > used.indexOf(id))
            RaiseError(QStringLiteral("Campurile raportului trebuie sa fie dintr-o singura ierarhie (\"%1\" nu este "
                                      "legata de celelalte).").arg(link.alias));
        const TViewLinkDef &parent = linkOf(config, link.parentId);
        // Checked up front because the parser turns an empty text into an empty condition, which
        // would leave "on" with nothing after it.
        if (link.linkSql.trimmed().isEmpty())
            RaiseError(QStringLiteral("Legatura \"%1\" nu are conditie (SQL link).").arg(link.alias));
        TConditionParser parser(
            link.linkSql,
            [&](const TRef &ref, QString *type) {
                // In a join condition "[p]" means the parent link and "[c]" the link being joined.
                // Aliases are refused, so the condition still holds after either alias is changed.
                if (ref.qualifier == QLatin1String("[p]"))
                    return columnRef(parent, ref.column, type);
                if (ref.qualifier == QLatin1String("[c]"))
                    return columnRef(link, ref.column, type);
                RaiseError(QStringLiteral("In conditia legaturii \"%1\" campurile se scriu [p].camp sau [c].camp.").arg(link.alias));
            },
            [&](const QString &value, const QString &type) { return bind(ctx, value, type); });
        // An inner join leaves out parent rows without a matching child. The filter was handled
        // first, so its values have lower numbers than those in joins, though the joins come first
        // in the statement; this works because parameters are matched by name.
        from += QStringLiteral("\ninner join %1 on %2").arg(object, parser.Parse());
    }

    QString sql = QStringLiteral("select ") + items.join(QStringLiteral(", ")) + QLatin1Char('\n') + from;
    if (!where.isEmpty())
        sql += QStringLiteral("\nwhere ") + where;
    // Grouping is needed only when aggregated and plain fields are mixed. A report of aggregates
    // alone gives one total row, and one without aggregates lists every row, though groupBy was
    // filled.
    if (aggregated && !groupBy.isEmpty())
        sql += QStringLiteral("\ngroup by ") + groupBy.join(QStringLiteral(", "));
    ctx.statement.sql = sql;
    return ctx.statement;
}
