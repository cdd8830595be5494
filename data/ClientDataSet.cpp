/*
 * Keeps a table of records in memory and gives a cursor over them with editing, filtering,
 * sorting, lookups, calculated fields, totals and a log of unsent changes. Opening has the
 * provider fill a column store; an edit gathers in m_buffer until Post writes it to the store, and
 * ApplyUpdates sends the logged records to the provider and then merges them. Several datasets may
 * share one store through CloneCursor, with their own row, filter and sort. A row is a position in
 * the current view, while a record number is a fixed index into the store; recordAt and
 * rowOfRecord translate between them. The view is rebuilt when its version differs from the
 * store's, so code that changes the store must decide whether to match that version or to leave
 * the view stale.
 */
#include "ClientDataSet.h"

#include "DataSetProvider.h"
#include "DataStore.h"
#include "DisplayFormat.h"
#include "QirException.h"
#include "Query.h"
#include "SqlParams.h"
#include "Transaction.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// An invalid date is no date (Qt 6 no longer calls it null): it must not be stored as day 0.
bool isNullValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    const QMetaType t = v.metaType();
    if (t == QMetaType::fromType<QDate>())
        return !static_cast<const QDate *>(v.constData())->isValid();
    if (t == QMetaType::fromType<QDateTime>())
        return !static_cast<const QDateTime *>(v.constData())->isValid();
    return false;
}

// Names are trimmed, so "a; b;" gives "a" and "b"; the empty part after the last semicolon is
// dropped.
QStringList splitNames(const QString &names)
{
    QStringList out;
    for (const QString &n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        out << n.trimmed();
    return out;
}

// The format a field starts with until the program sets another. A Decimal with scale 0 is a whole
// number only when its precision is known; AddField passes 0 for both and so gets the amount
// format. Beyond two decimals the format is built to length: scale 4 gives "###,###,###,##0.0000".
QString defaultDisplayFormat(FieldType type, int precision, int scale)
{
    switch (type) {
    case FieldType::Float:
        return DisplayFormat::Amount;
    case FieldType::Decimal:
        if (scale == 0 && precision > 0)
            return DisplayFormat::WholeNumber;
        if (scale > 2)
            return QStringLiteral("###,###,###,##0.") + QString(scale, QLatin1Char('0'));
        return DisplayFormat::Amount;
    default:
        return {};
    }
}

// Dates are typed day, month, year.
QString defaultEditMask(FieldType type)
{
    return type == FieldType::Date || type == FieldType::DateTime ? QStringLiteral("!99/99/0000;1;_") : QString();
}

// Being marked as not returning lets the parser call it as a plain check: the code after it may
// rely on the condition it tested, such as a token being there to read.
[[noreturn]] void badFilter(const QString &filter, const QString &why)
{
    RaiseError(QStringLiteral("Filtrul \"%1\" nu este corect: %2.").arg(filter, why));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Filter expressions

struct TClientDataSet::FilterNode
{
    // Which members count depends on the kind: Or and And use a and b, Not uses a alone, Compare
    // uses op with left and right, and the two null tests use left alone. matchesFilter reads a
    // node by these rules.
    enum Kind { Or, And, Not, Compare, IsNull, IsNotNull };
    enum Op { Eq, Ne, Lt, Gt, Le, Ge, Like };
    struct Operand
    {
        // With field at -1 the operand is its literal; a literal left invalid stands for the word
        // NULL.
        int field = -1;      // a field, or a literal
        QVariant literal;    // double or QString
    };
    Kind kind = Compare;
    Op op = Eq;
    bool ignoreCase = false;   // ilike
    Operand left, right;
    std::shared_ptr<FilterNode> a, b;
};

// Turns a filter text into a tree of FilterNode by recursive descent. The constructor cuts the
// text into tokens; parse then goes through parseOr, parseAnd and parseNot, the tightest binding
// last. "a = 1 or b = 2 and not c is null" becomes Or(a = 1, And(b = 2, Not(c is null))). The
// parser moves m_pos forward through the tokens, so an object serves for one parse.
class FilterParser
{
public:
    using FilterNode = TClientDataSet::FilterNode;
    FilterParser(const QString &text, const std::function<int(const QString &)> &fieldIndex)
        : m_text(text), m_fieldIndex(fieldIndex) { tokenize(); }

    std::shared_ptr<FilterNode> parse()
    {
        // parseOr stops at the first token it cannot use, so a leftover token means a bad text: "a
        // = 1 b = 2" ends at the second name and is refused here rather than half applied.
        auto n = parseOr();
        if (m_pos < m_tokens.size())
            badFilter(m_text, QStringLiteral("text neasteptat \"%1\"").arg(m_tokens[m_pos].text));
        return n;
    }

private:
    struct Token
    {
        enum Kind { Name, Number, String, Symbol } kind;
        QString text;
    };

    void tokenize()
    {
        const QString &s = m_text;
        qsizetype i = 0;
        while (i < s.size()) {
            const QChar c = s[i];
            if (c.isSpace()) { ++i; continue; }
            // A quote inside a text is written twice: 'it''s' gives it's. A single quote closes
            // the text, and reaching the end without one is an error.
            if (c == QLatin1Char('\'')) {
                QString v;
                ++i;
                bool closed = false;
                while (i < s.size()) {
                    if (s[i] == QLatin1Char('\'')) {
                        if (i + 1 < s.size() && s[i + 1] == QLatin1Char('\'')) { v += QLatin1Char('\''); i += 2; continue; }
                        closed = true;
                        ++i;
                        break;
                    }
                    v += s[i++];
                }
                if (!closed)
                    badFilter(m_text, QStringLiteral("ghilimele neinchise"));
                m_tokens.push_back({Token::String, v});
                continue;
            }
            // The grammar has no subtraction, so a minus is taken as the sign of a number, and
            // only when a digit or a point follows it. The scan below takes a whole run of digits
            // and points; "1.2.3" thus becomes one token, which operand() refuses when it cannot
            // be read as a double.
            if (c.isDigit() || (c == QLatin1Char('-') && i + 1 < s.size() && (s[i + 1].isDigit() || s[i + 1] == QLatin1Char('.'))) || (c == QLatin1Char('.') && i + 1 < s.size() && s[i + 1].isDigit())) {
                qsizetype j = i + 1;
                while (j < s.size() && (s[j].isDigit() || s[j] == QLatin1Char('.')))
                    ++j;
                m_tokens.push_back({Token::Number, s.mid(i, j - i)});
                i = j;
                continue;
            }
            // Points belong to a name, so "t.col" is one token and is looked up as a whole.
            if (c.isLetter() || c == QLatin1Char('_')) {
                qsizetype j = i + 1;
                while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_') || s[j] == QLatin1Char('.')))
                    ++j;
                m_tokens.push_back({Token::Name, s.mid(i, j - i)});
                i = j;
                continue;
            }
            // Brackets allow names with spaces or other signs, such as [Total net]; what stands
            // between them is taken unchanged.
            if (c == QLatin1Char('[')) {
                const qsizetype j = s.indexOf(QLatin1Char(']'), i);
                if (j < 0)
                    badFilter(m_text, QStringLiteral("paranteza [ neinchisa"));
                m_tokens.push_back({Token::Name, s.mid(i + 1, j - i - 1)});
                i = j + 1;
                continue;
            }
            // The two-character operators must stay ahead of the one-character ones: with "<"
            // tried first, "<=" would be split into "<" and "=". The goto leaves this loop and
            // goes on with the next token; falling out of the loop means that no operator matched.
            for (const char *op : {"<>", "<=", ">=", "!=", "=", "<", ">", "(", ")"}) {
                const QLatin1String o(op);
                if (QStringView(s).mid(i).startsWith(o)) {
                    m_tokens.push_back({Token::Symbol, QString(o)});
                    i += o.size();
                    goto next;
                }
            }
            badFilter(m_text, QStringLiteral("caracter neasteptat \"%1\"").arg(c));
        next:;
        }
    }

    bool atKeyword(const char *kw) const
    {
        return m_pos < m_tokens.size() && m_tokens[m_pos].kind == Token::Name
            && m_tokens[m_pos].text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool atSymbol(const char *sym) const
    {
        return m_pos < m_tokens.size() && m_tokens[m_pos].kind == Token::Symbol && m_tokens[m_pos].text == QLatin1String(sym);
    }

    // Parsing, matching and freeing a filter recurse along its tree: a hostile or runaway text
    // must be refused before it runs the stack out.
    static constexpr int MaxNesting = 100;   // parentheses and NOTs one inside another
    static constexpr int MaxJoins = 1000;    // ANDs, ORs and NOTs in all

    // Counts the joins because long chains deepen the tree without any parentheses: "a and b and
    // c" becomes And(And(a, b), c), one level more on the left for each AND. MaxNesting does not
    // see that depth, so this count has to bound it.
    std::shared_ptr<FilterNode> binary(FilterNode::Kind k, std::shared_ptr<FilterNode> a, std::shared_ptr<FilterNode> b)
    {
        if (++m_joins > MaxJoins)
            badFilter(m_text, QStringLiteral("are peste %1 conditii legate").arg(MaxJoins));
        auto n = std::make_shared<FilterNode>();
        n->kind = k;
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    std::shared_ptr<FilterNode> parseOr()
    {
        auto n = parseAnd();
        while (atKeyword("or")) {
            ++m_pos;
            n = binary(FilterNode::Or, n, parseAnd());
        }
        return n;
    }
    std::shared_ptr<FilterNode> parseAnd()
    {
        // The loop joins to the left and takes its operands from parseNot, which is what makes AND
        // bind tighter than the OR handled one level up.
        auto n = parseNot();
        while (atKeyword("and")) {
            ++m_pos;
            n = binary(FilterNode::And, n, parseNot());
        }
        return n;
    }
    std::shared_ptr<FilterNode> parseNot()
    {
        // The destructor takes the level back on each way out, the early returns and a raised
        // error alike. Without it, conditions standing side by side would add up as if they were
        // nested. The comparison at the bottom takes a level too.
        struct Level { int &n; ~Level() { --n; } };
        const Level level{++m_nesting};
        if (m_nesting > MaxNesting)
            badFilter(m_text, QStringLiteral("are peste %1 paranteze sau NOT unele in altele").arg(MaxNesting));
        // NOT takes just the next condition: "not a = 1 and b = 2" reads as (not a = 1) and b = 2.
        // Calling parseNot again allows "not not" and counts it as nesting.
        if (atKeyword("not")) {
            ++m_pos;
            return binary(FilterNode::Not, parseNot(), nullptr);
        }
        // A parenthesis here opens a condition, not a value, so "(a) = 1" is refused: after the
        // name a, the ")" is read as an operator and is unknown.
        if (atSymbol("(")) {
            ++m_pos;
            auto n = parseOr();
            if (!atSymbol(")"))
                badFilter(m_text, QStringLiteral("lipseste \")\""));
            ++m_pos;
            return n;
        }
        auto n = std::make_shared<FilterNode>();
        n->left = operand();
        if (atKeyword("is")) {
            ++m_pos;
            bool negated = false;
            if (atKeyword("not")) { ++m_pos; negated = true; }
            if (!atKeyword("null"))
                badFilter(m_text, QStringLiteral("dupa IS trebuie NULL"));
            ++m_pos;
            n->kind = negated ? FilterNode::IsNotNull : FilterNode::IsNull;
            return n;
        }
        // The negated form is written "not a like 'x%'"; "a not like 'x%'" is refused below, since
        // the word after the operand is neither a known keyword nor a symbol.
        if (atKeyword("like") || atKeyword("ilike")) {
            n->ignoreCase = atKeyword("ilike");
            ++m_pos;
            n->op = FilterNode::Like;
            n->right = operand();
            return n;
        }
        if (m_pos >= m_tokens.size() || m_tokens[m_pos].kind != Token::Symbol)
            badFilter(m_text, QStringLiteral("lipseste operatorul de comparatie"));
        const QString op = m_tokens[m_pos++].text;
        if (op == QLatin1String("=")) n->op = FilterNode::Eq;
        else if (op == QLatin1String("<>") || op == QLatin1String("!=")) n->op = FilterNode::Ne;
        else if (op == QLatin1String("<")) n->op = FilterNode::Lt;
        else if (op == QLatin1String(">")) n->op = FilterNode::Gt;
        else if (op == QLatin1String("<=")) n->op = FilterNode::Le;
        else if (op == QLatin1String(">=")) n->op = FilterNode::Ge;
        else badFilter(m_text, QStringLiteral("operator necunoscut \"%1\"").arg(op));
        n->right = operand();
        return n;
    }

    FilterNode::Operand operand()
    {
        if (m_pos >= m_tokens.size())
            badFilter(m_text, QStringLiteral("expresie incompleta"));
        const Token &t = m_tokens[m_pos++];
        FilterNode::Operand o;
        switch (t.kind) {
        // Numbers in a filter are held as doubles, the same form toCmp brings the field's numbers
        // to.
        case Token::Number: {
            bool ok = false;
            const double d = t.text.toDouble(&ok);
            if (!ok)
                badFilter(m_text, QStringLiteral("numar gresit \"%1\"").arg(t.text));
            o.literal = d;
            break;
        }
        case Token::String:
            o.literal = t.text;
            break;
        case Token::Name: {
            if (t.text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
                break; // compares as unknown: never true
            // The tree keeps the field's position and not its name, which spares a name search per
            // record. It therefore holds only while m_fields keeps its order.
            o.field = m_fieldIndex(t.text);
            if (o.field < 0)
                badFilter(m_text, QStringLiteral("campul \"%1\" nu exista").arg(t.text));
            break;
        }
        default:
            badFilter(m_text, QStringLiteral("text neasteptat \"%1\"").arg(t.text));
        }
        return o;
    }

    QString m_text;
    std::function<int(const QString &)> m_fieldIndex;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    int m_nesting = 0;
    int m_joins = 0;
};

namespace {

// A value ready for comparison: a number, a text, or nothing (null).
struct Cmp
{
    enum Kind { None, Number, Text } kind = None;
    double number = 0;
    QString text;
};

// Brings values of different types to a common form. Dates become day numbers with the time as a
// fraction, so 12:00 adds 43200000 / 86400000 = 0.5, and a date equals a date-time at midnight of
// the same day. Truth values become 1 and 0. A string stays text even when it looks like a number;
// compareCmp converts it if the other side is a number.
Cmp toCmp(const QVariant &v)
{
    Cmp c;
    if (isNullValue(v))
        return c;
    const QMetaType t = v.metaType();
    if (t == QMetaType::fromType<QDate>()) {
        c.kind = Cmp::Number;
        c.number = DisplayFormat::dateToSerial(v.toDate());
    } else if (t == QMetaType::fromType<QDateTime>()) {
        const QDateTime dt = v.toDateTime();
        c.kind = Cmp::Number;
        c.number = DisplayFormat::dateToSerial(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    } else if (t == QMetaType::fromType<Decimal>()) {
        c.kind = Cmp::Number;
        c.number = v.value<Decimal>().toDouble();
    } else if (t == QMetaType::fromType<QString>()) {
        c.kind = Cmp::Text;
        c.text = v.toString();
    } else if (t == QMetaType::fromType<bool>()) {
        c.kind = Cmp::Number;
        c.number = v.toBool() ? 1 : 0;
    } else {
        bool ok = false;
        c.number = v.toDouble(&ok);
        if (ok) {
            c.kind = Cmp::Number;
        } else {
            c.kind = Cmp::Text;
            c.text = v.toString();
        }
    }
    return c;
}

// -2 when the two cannot be compared (a null on either side).
int compareCmp(Cmp a, Cmp b, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    // The result -2 is kept apart from -1, 0 and 1 so that callers can tell "unknown" from "less";
    // they test for exact values or for -2 first.
    if (a.kind == Cmp::None || b.kind == Cmp::None)
        return -2;
    if (a.kind != b.kind) {
        // a text against a number: the text's number, or its date
        Cmp &t = a.kind == Cmp::Text ? a : b;
        // The arguments are copies, so the text can be turned into a number in place. "12" against
        // 12 gives 0. Text that is neither a number nor a date gives -2, which makes "<>" fail in
        // a filter as well as "=".
        bool ok = false;
        const double d = t.text.trimmed().toDouble(&ok);
        if (ok) {
            t.number = d;
        } else {
            const QDateTime dt = DisplayFormat::parseDateTime(t.text);
            if (!dt.isValid())
                return -2;
            t.number = DisplayFormat::dateToSerial(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
        }
        t.kind = Cmp::Number;
    }
    if (a.kind == Cmp::Number)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    const int c = a.text.compare(b.text, cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// SQL's LIKE: "%" any run of characters, "_" any one character, the rest literally.
bool likeMatch(QStringView s, QStringView p, Qt::CaseSensitivity cs)
{
    // Walks both strings once and remembers the last "%" in star, with mark as the place in the
    // text where its run ends. On a mismatch the run grows by one character and matching resumes
    // after the "%". With "abcbd" and "%bd", the "b" at 1 fails on "c", mark moves on to 3, and
    // "bd" then matches to the end.
    const auto same = [cs](QChar a, QChar b) { return cs == Qt::CaseSensitive ? a == b : a.toCaseFolded() == b.toCaseFolded(); };
    qsizetype si = 0, pi = 0, star = -1, mark = 0;
    while (si < s.size()) {
        // The test against "%" comes first because the text itself may contain a percent sign; it
        // would otherwise use up the wildcard as an ordinary character.
        if (pi < p.size() && p[pi] != u'%' && (p[pi] == u'_' || same(p[pi], s[si]))) {
            ++si;
            ++pi;
        } else if (pi < p.size() && p[pi] == u'%') {
            star = pi++;
            mark = si;
        } else if (star >= 0) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // Percent signs left at the end match an empty run, so "abc" fits "abc%".
    while (pi < p.size() && p[pi] == u'%')
        ++pi;
    return pi == p.size();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRecordRef

TRecordRef::TRecordRef(const TClientDataSet &ds, int row) : m_ds(ds)
{
    // A row out of range is accepted and reads as nulls of the right type, so callers need no
    // check of their own. When the row is the one being edited, values come from the edit buffer,
    // which lets a calculation follow what has been typed but not yet posted.
    m_valid = ds.Active() && row >= 0 && row < ds.RecordCount();
    if (m_valid) {
        m_record = ds.recordAt(row);
        m_editing = row == ds.CurrentRow()
                 && (ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert);
    }
}

QVariant TRecordRef::value(int fieldIndex) const
{
    const TField &f = *m_ds.Fields(fieldIndex);
    if (!m_valid)
        return QVariant(ValueConversion::metaType(f.DataType()));
    return m_ds.valueOf(m_record, f, m_editing);
}

QVariant TRecordRef::value(const QString &fieldName) const { return value(m_ds.FieldByName(fieldName)->Index()); }

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TClientDataSet &ds, const QString &name, FieldType type, TFieldKind kind)
    : m_ds(ds), m_name(name), m_type(type), m_kind(kind)
{
    // Lookup and calculated fields have no column in the store, so there is nothing to write to;
    // checkWritable refuses them by their kind as well.
    m_readOnly = kind != TFieldKind::Data;
}

int TField::Index() const
{
    // The position is searched for at each call and not stored, because AddField inserts in the
    // middle of the list and LoadRows puts the fields in the order of the query.
    for (int i = 0; i < m_ds.FieldCount(); ++i)
        if (m_ds.Fields(i) == this)
            return i;
    return -1;
}

void TField::SetVisible(bool on)
{
    if (m_visible == on)
        return;
    m_visible = on;
    m_ds.sendReset();
}

void TField::SetDisplayLabel(const QString &label) { m_label = label; }

void TField::SetDisplayFormat(const QString &format) { m_displayFormat = format; }

int TField::DisplayWidth() const
{
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (m_type) {
    case FieldType::Text: return m_size > 0 ? m_size : 20;
    case FieldType::Date: return 10;
    case FieldType::DateTime: return 18;
    case FieldType::Decimal: case FieldType::Float: return 15;
    case FieldType::Boolean: return 5;
    default: return 10;
    }
}

QVariant TField::Value() const { return m_ds.fieldValue(*this); }

bool TField::IsNull() const { return isNullValue(Value()); }

QVariant TField::OldValue() const
{
    // Asks the store and not m_buffer, so a value typed but not posted has no effect on the
    // result. Lookup and calculated fields give a null, having no column to ask for.
    if (m_kind != TFieldKind::Data || m_ds.CurrentRow() < 0)
        return QVariant(ValueConversion::metaType(m_type));
    return m_ds.m_store->original(m_ds.recordAt(m_ds.CurrentRow()), m_column);
}

void TField::checkWritable() const
{
    // The edit buffer is filled only in the Edit and Insert states. This check is what keeps
    // SetValue from indexing an empty buffer.
    const TDataSetState st = m_ds.State();
    if (st != TDataSetState::Edit && st != TDataSetState::Insert)
        RaiseError(QStringLiteral("Setul de date \"%1\" nu este in modul de modificare sau adaugare.").arg(m_ds.Name()));
    if (m_kind != TFieldKind::Data || m_readOnly || m_ds.ReadOnly)
        RaiseError(QStringLiteral("Campul \"%1\" nu poate fi modificat.").arg(m_name));
}

void TField::SetValue(const QVariant &value)
{
    checkWritable();
    // The conversion may raise; the buffer then keeps its earlier value and no change is
    // announced. The store is not touched before Post.
    m_ds.m_buffer[m_column] = Convert(value);
    m_ds.m_bufferChanged = true;
    m_ds.fieldChanged(*this);
}

QVariant TField::Convert(const QVariant &v) const
{
    // Brings a value to the field's own type, or raises. A null becomes a null of that type and a
    // value already of that type is returned unchanged, so a Decimal keeps its own number of
    // decimals where a double is rounded to the field's. Strings for the types that are not text
    // go through ParseText, the same path as typed input.
    const QMetaType target = ValueConversion::metaType(m_type);
    if (isNullValue(v))
        return QVariant(target);
    if (v.metaType() == target)
        return v;
    const bool isDec = v.metaType() == QMetaType::fromType<Decimal>();
    auto fail = [&]() -> QVariant {
        RaiseError(QStringLiteral("Valoarea \"%1\" nu se potriveste campului \"%2\".").arg(v.toString(), m_name));
    };
    bool ok = true;
    switch (m_type) {
    case FieldType::Text:
        return QVariant(isDec ? v.value<Decimal>().toString() : v.toString());
    case FieldType::Integer:
    case FieldType::LargeInt: {
        if (v.metaType() == QMetaType::fromType<QString>()) return ParseText(v.toString());
        // A value the field cannot hold is refused, never stored wrapped round.
        const bool large = m_type == FieldType::LargeInt;
        const auto tooLarge = [&](const QString &shown) -> QVariant {
            RaiseError(QStringLiteral("Valoarea %1 nu incape in campul \"%2\" (numar intreg intre %3 si %4).")
                           .arg(shown, m_name)
                           .arg(large ? std::numeric_limits<qint64>::min() : std::numeric_limits<int>::min())
                           .arg(large ? std::numeric_limits<qint64>::max() : std::numeric_limits<int>::max()));
        };
        // The limits are compared as Decimals so that a value too big for the target type can
        // still be held and tested before it is narrowed.
        const Decimal low(large ? std::numeric_limits<qint64>::min() : std::numeric_limits<int>::min());
        const Decimal high(large ? std::numeric_limits<qint64>::max() : std::numeric_limits<int>::max());
        Decimal d;
        if (isDec) {
            d = v.value<Decimal>();
        } else if (v.metaType() == QMetaType::fromType<double>() || v.metaType() == QMetaType::fromType<float>()) {
            const double x = v.toDouble();
            if (!std::isfinite(x)) return fail();
            // Numbers this large are far beyond qint64, whose top is about 9.22e18, and are turned
            // away before the conversion to Decimal. Those between the two bounds are caught by
            // the range test below.
            if (std::fabs(x) >= 1e19) return tooLarge(QString::number(x, 'g', 17));
            d = Decimal::fromDouble(std::round(x), 0);   // as QVariant rounds a double to an integer
        } else if (v.metaType() == QMetaType::fromType<qulonglong>()) {
            const qulonglong u = v.toULongLong();
            // The upper half of the unsigned range has no signed counterpart, and the cast on the
            // next line would make it negative.
            if (u > quint64(std::numeric_limits<qint64>::max())) return tooLarge(QString::number(u));
            d = Decimal(qint64(u));
        } else {
            const qlonglong i = v.toLongLong(&ok);
            if (!ok) return fail();
            d = Decimal(i);
        }
        // With 3000000000, an Integer field stops here because its top is 2147483647, while a
        // LargeInt field takes the value.
        if (d < low || d > high) return tooLarge(d.toString());
        return large ? QVariant(qlonglong(d.toInt64())) : QVariant(int(d.toInt64()));
    }
    case FieldType::Decimal: {
        const QMetaType t = v.metaType();
        if (t == QMetaType::fromType<int>() || t == QMetaType::fromType<qlonglong>() || t == QMetaType::fromType<short>()
            || t == QMetaType::fromType<uint>())
            return QVariant::fromValue(Decimal(v.toLongLong()));
        // A scale of 0 counts as not given, in which case six decimals are kept.
        if (t == QMetaType::fromType<double>() || t == QMetaType::fromType<float>())
            return QVariant::fromValue(Decimal::fromDouble(v.toDouble(), m_scale > 0 ? m_scale : 6).rounded(m_scale > 0 ? m_scale : 6));
        if (t == QMetaType::fromType<QString>()) return ParseText(v.toString());
        return fail();
    }
    case FieldType::Float: {
        if (isDec) return QVariant(v.value<Decimal>().toDouble());
        if (v.metaType() == QMetaType::fromType<QString>()) return ParseText(v.toString());
        const double d = v.toDouble(&ok);
        return ok ? QVariant(d) : fail();
    }
    case FieldType::Boolean:
        if (v.metaType() == QMetaType::fromType<QString>()) return ParseText(v.toString());
        return QVariant(v.toBool());
    case FieldType::Date:
        if (v.metaType() == QMetaType::fromType<QDateTime>()) return QVariant(v.toDateTime().date());
        if (v.metaType() == QMetaType::fromType<QString>()) return ParseText(v.toString());
        return fail();
    case FieldType::DateTime:
        // A date becomes midnight of that day, which agrees with how toCmp compares dates with
        // date-times.
        if (v.metaType() == QMetaType::fromType<QDate>()) return QVariant(QDateTime(v.toDate(), QTime(0, 0)));
        if (v.metaType() == QMetaType::fromType<QString>()) return ParseText(v.toString());
        return fail();
    case FieldType::Time:
        if (v.metaType() == QMetaType::fromType<QDateTime>()) return QVariant(v.toDateTime().time());
        return fail();
    default:
        return v;
    }
}

QVariant TField::ParseText(const QString &text) const
{
    // Empty input means null, except in a text field, which takes it as an empty text. The trimmed
    // form is used for recognising values; a text field gets back the text as given, spaces
    // included.
    const QString t = text.trimmed();
    if (t.isEmpty() && m_type != FieldType::Text)
        return QVariant(ValueConversion::metaType(m_type));
    auto bad = [&]() -> QVariant {
        RaiseError(QStringLiteral("\"%1\" nu este o valoare corecta pentru campul \"%2\".").arg(text, DisplayLabel()));
    };
    QString digits = t;
    // Spaces inside a number are taken as grouping, so "1 234" reads as 1234.
    digits.remove(QLatin1Char(' '));
    bool ok = false;
    switch (m_type) {
    case FieldType::Integer: {
        const int i = digits.toInt(&ok);
        return ok ? QVariant(i) : bad();
    }
    case FieldType::LargeInt: {
        const qlonglong i = digits.toLongLong(&ok);
        return ok ? QVariant(i) : bad();
    }
    case FieldType::Decimal: {
        auto d = Decimal::parse(QStringView(digits));
        return d ? QVariant::fromValue(*d) : bad();
    }
    case FieldType::Float: {
        const double d = digits.toDouble(&ok);
        return ok ? QVariant(d) : bad();
    }
    case FieldType::Boolean: {
        const QString l = t.toLower();
        if (l == QLatin1String("1") || l == QLatin1String("true") || l == QLatin1String("da"))
            return QVariant(true);
        if (l == QLatin1String("0") || l == QLatin1String("false") || l == QLatin1String("nu"))
            return QVariant(false);
        return bad();
    }
    case FieldType::Date: {
        const QDateTime dt = DisplayFormat::parseDateTime(t);
        return dt.isValid() ? QVariant(dt.date()) : bad();
    }
    case FieldType::DateTime: {
        const QDateTime dt = DisplayFormat::parseDateTime(t);
        return dt.isValid() ? QVariant(dt) : bad();
    }
    case FieldType::Time: {
        // Seconds are optional: "08:30:15" fits the first form and "08:30" the second.
        QTime tm = QTime::fromString(t, QStringLiteral("hh:mm:ss"));
        if (!tm.isValid())
            tm = QTime::fromString(t, QStringLiteral("hh:mm"));
        return tm.isValid() ? QVariant(tm) : bad();
    }
    default:
        return QVariant(text);
    }
}

// The text a user sees. It is also what LIKE matches against in matchesFilter and what Locate
// compares for a partial key, so a change of display format changes which records those find.
QString TField::FormatDisplay(const QVariant &v) const
{
    if (isNullValue(v))
        return {};
    switch (m_type) {
    case FieldType::Decimal:
        if (v.metaType() == QMetaType::fromType<Decimal>())
            return DisplayFormat::formatNumber(m_displayFormat, v.value<Decimal>());
        return v.toString();
    case FieldType::Float:
        return DisplayFormat::formatNumber(m_displayFormat, v.toDouble());
    case FieldType::Integer:
    case FieldType::LargeInt:
        return m_displayFormat.isEmpty() ? v.toString()
                                         : DisplayFormat::formatNumber(m_displayFormat, Decimal(v.toLongLong()));
    case FieldType::Date:
        return DisplayFormat::formatDate(v.toDate());
    case FieldType::DateTime:
        return DisplayFormat::formatDateTime(v.toDateTime());
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

// Gives text meant for typing back in, so numbers come in full and not rounded by the display
// format. Doubles show 15 significant digits, which prints 0.1 as "0.1" where 17 digits would show
// the binary remainder. The types not handled here look the same as in FormatDisplay.
QString TField::FormatEdit(const QVariant &v) const
{
    if (isNullValue(v))
        return {};
    switch (m_type) {
    case FieldType::Decimal:
        if (v.metaType() == QMetaType::fromType<Decimal>())
            return m_editFormat.isEmpty() ? v.value<Decimal>().toString()
                                          : DisplayFormat::formatNumber(m_editFormat, v.value<Decimal>());
        return v.toString();
    case FieldType::Float:
        return m_editFormat.isEmpty() ? QString::number(v.toDouble(), 'g', 15)
                                      : DisplayFormat::formatNumber(m_editFormat, v.toDouble());
    case FieldType::Integer:
    case FieldType::LargeInt:
        return v.toString();
    default:
        return FormatDisplay(v);
    }
}

// Numbers come out plain, without the display format; dates do use it, as day and month would
// otherwise appear in Qt's own order.
QString TField::AsString() const
{
    const QVariant v = Value();
    if (isNullValue(v))
        return {};
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toString();
    if (m_type == FieldType::Date || m_type == FieldType::DateTime)
        return FormatDisplay(v);
    return v.toString();
}

int TField::AsInteger() const { return int(AsLargeInt()); }

// A null reads as 0 here, as in the other numeric readers; a caller who must tell the two apart
// has to ask IsNull.
qint64 TField::AsLargeInt() const
{
    const QVariant v = Value();
    if (isNullValue(v))
        return 0;
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toInt64();
    return v.toLongLong();
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (isNullValue(v))
        return 0;
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toDouble();
    // Gives the same day number that filters and sorting use, with the time of day as the
    // fraction.
    if (v.metaType() == QMetaType::fromType<QDate>() || v.metaType() == QMetaType::fromType<QDateTime>())
        return toCmp(v).number;
    return v.toDouble();
}

Decimal TField::AsDecimal() const
{
    const QVariant v = Value();
    if (isNullValue(v))
        return Decimal();
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>();
    // A double is brought to six decimals. Text that is not a number yields a default Decimal
    // instead of an error.
    if (v.metaType() == QMetaType::fromType<double>())
        return Decimal::fromDouble(v.toDouble(), 6);
    if (v.metaType() == QMetaType::fromType<QString>())
        return Decimal::parse(QStringView(v.toString())).value_or(Decimal());
    return Decimal(v.toLongLong());
}

QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    if (v.metaType() == QMetaType::fromType<QDate>())
        return v.toDate().isValid() ? QDateTime(v.toDate(), QTime(0, 0)) : QDateTime();
    return v.toDateTime();
}

QDate TField::AsDate() const { return AsDateTime().date(); }

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    return !isNullValue(v) && v.toBool();
}

// ---------------------------------------------------------------------------------------------
// TParams

TParam *TParams::FindParam(const QString &name)
{
    // The result points into the list itself, so it is good only until SyncNames replaces the
    // list, which happens on each call of Params().
    for (TParam &p : m_items)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const TParam *TParams::FindParam(const QString &name) const
{
    return const_cast<TParams *>(this)->FindParam(name);
}

TParam &TParams::ParamByName(const QString &name)
{
    TParam *p = FindParam(name);
    if (!p)
        RaiseError(QStringLiteral("Parametrul \"%1\" nu exista.").arg(name));
    return *p;
}

bool TParams::SetValue(const QString &name, const QVariant &value)
{
    // An unknown name is reported by the result, where ParamByName would raise.
    TParam *p = FindParam(name);
    if (!p)
        return false;
    p->Value = value;
    return true;
}

QStringList TParams::Names() const
{
    QStringList out;
    for (const TParam &p : m_items)
        out << p.Name;
    return out;
}

// Rebuilds the list in the order of the given names. A name that stays keeps its value, and a new
// one starts without a value. The value of a name that disappears is lost and does not come back
// if the name returns later.
void TParams::SyncNames(const QStringList &names)
{
    QList<TParam> items;
    for (const QString &n : names) {
        const TParam *old = FindParam(n);
        items.push_back(TParam{n, old ? old->Value : QVariant()});
    }
    m_items = std::move(items);
}

// ---------------------------------------------------------------------------------------------
// TClientDataSet

quint64 DataSetVersion(const TClientDataSet &ds)
{
    return ds.Active() ? ds.m_store->version : 0;
}

TClientDataSet::TClientDataSet(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

TClientDataSet::~TClientDataSet()
{
    // The store may live on in a clone and holds plain pointers to its cursors. Left in the list,
    // this one would be called by storeChangedElsewhere after it is gone.
    if (m_store) {
        auto &c = m_store->cursors;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
    }
}

void TClientDataSet::SetProvider(TDataSetProvider *provider) { m_provider = provider; }

void TClientDataSet::SetCommandText(const QString &sql) { m_commandText = sql; }

TParams &TClientDataSet::Params()
{
    // The dataset's own SQL wins over that of the provider's dataset. The text is parsed again at
    // each call, so the parameters follow a changed SQL; values must therefore be set after the
    // SQL that names them, or ParamByName raises.
    QString source = m_commandText;
    if (source.isEmpty() && m_provider && m_provider->DataSet())
        source = m_provider->DataSet()->sql();
    m_params.SyncNames(SqlParams::parse(source).names);
    return m_params;
}

void TClientDataSet::SetParamValue(const QString &name, const QVariant &value)
{
    Params().ParamByName(name).Value = value;
}

QVariant TClientDataSet::DataRequest(const QVariant &input)
{
    if (!m_provider)
        RaiseError(QStringLiteral("Setul de date \"%1\" nu are provider.").arg(Name()));
    return m_provider->DataRequest(input);
}

TField *TClientDataSet::AddField(const QString &name, FieldType type, int size)
{
    // A field that exists already is only marked as declared and keeps its type and size. The mark
    // has two effects: LoadRows raises when a declared field is missing from the query, and
    // CreateDataSet keeps only declared data fields.
    if (TField *f = FindField(name)) {
        f->m_declared = true;
        return f;
    }
    auto f = std::unique_ptr<TField>(new TField(*this, name, type, TFieldKind::Data));
    f->m_size = size;
    f->m_declared = true;
    f->m_editMask = defaultEditMask(type);
    f->m_displayFormat = defaultDisplayFormat(type, 0, 0);
    TField *raw = f.get();
    // data fields come before lookup and calculated ones
    auto pos = std::find_if(m_fields.begin(), m_fields.end(),
                            [](const auto &x) { return x->m_kind != TFieldKind::Data; });
    m_fields.insert(pos, std::move(f));
    return raw;
}

TField *TClientDataSet::AddLookupField(const QString &name, FieldType type, int size, const QString &keyFields,
                                       TClientDataSet *lookupDataSet, const QString &lookupKeyFields,
                                       const QString &lookupResultField)
{
    // The key names pair up by position: the first in keyFields matches the first in
    // lookupKeyFields, and so on. The names are resolved when a value is read, not here, so the
    // lookup dataset need not have its fields yet.
    auto f = std::unique_ptr<TField>(new TField(*this, name, type, TFieldKind::Lookup));
    f->m_size = size;
    f->m_keyFields = keyFields;
    f->m_lookupDataSet = lookupDataSet;
    f->m_lookupKeyFields = lookupKeyFields;
    f->m_lookupResultField = lookupResultField;
    f->m_displayFormat = defaultDisplayFormat(type, 0, 0);
    m_fields.push_back(std::move(f));
    return m_fields.back().get();
}

TField *TClientDataSet::AddCalculatedField(const QString &name, FieldType type, int size, TField::TCalcFunction calc)
{
    auto f = std::unique_ptr<TField>(new TField(*this, name, type, TFieldKind::Calculated));
    f->m_size = size;
    // The function runs again at each read of the field, painting, sorting and filtering included,
    // and its result is not kept. It must not read its own field through the TRecordRef it gets,
    // since that would call it again without end.
    f->m_calc = std::move(calc);
    f->m_displayFormat = defaultDisplayFormat(type, 0, 0);
    m_fields.push_back(std::move(f));
    return m_fields.back().get();
}

int TClientDataSet::FieldIndex(const QString &name) const
{
    // Names compare without regard to case and the first match wins, which matters when a query
    // returns two columns of the same name.
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i]->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TField *TClientDataSet::FindField(const QString &name) const
{
    const int i = FieldIndex(name);
    return i < 0 ? nullptr : m_fields[i].get();
}

TField *TClientDataSet::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        RaiseError(QStringLiteral("Campul \"%1\" nu exista in \"%2\".").arg(name, Name()));
    return f;
}

// --- aggregates

TAggregateField *TClientDataSet::AddAggregate(const QString &name, const QString &expression)
{
    // Accepts one function over one field, the field optionally in brackets: "sum([Total net])"
    // gives SUM and the source Total net. Whether that field exists is checked when the total is
    // read, so totals can be set up before the fields are.
    static const QRegularExpression re(QStringLiteral("^\\s*(SUM|COUNT|MIN|MAX)\\s*\\(\\s*(\\*|\\[[^\\]]+\\]|[\\w.]+)\\s*\\)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(expression);
    if (!m.hasMatch())
        RaiseError(QStringLiteral("Expresia \"%1\" a totalului \"%2\" nu este corecta.").arg(expression, name));
    const QString fn = m.captured(1).toUpper();
    QString source = m.captured(2);
    if (source.startsWith(u'['))
        source = source.mid(1, source.size() - 2);
    const TAggregateField::Kind kind = fn == QLatin1String("SUM") ? TAggregateField::Sum
                                     : fn == QLatin1String("COUNT") ? TAggregateField::Count
                                     : fn == QLatin1String("MIN") ? TAggregateField::Min : TAggregateField::Max;
    // The star is allowed for COUNT alone and leaves the source empty, which
    // TAggregateField::Value takes as "count the rows".
    if (source == QLatin1String("*")) {
        if (kind != TAggregateField::Count)
            RaiseError(QStringLiteral("Expresia \"%1\" a totalului \"%2\" nu este corecta.").arg(expression, name));
        source.clear();
    }
    if (FindAggregate(name))
        RaiseError(QStringLiteral("Totalul \"%1\" exista deja in \"%2\".").arg(name, Name()));
    m_aggregates.push_back(std::unique_ptr<TAggregateField>(new TAggregateField(*this, name, expression, kind, source)));
    return m_aggregates.back().get();
}

TAggregateField *TClientDataSet::FindAggregate(const QString &name) const
{
    for (const auto &a : m_aggregates)
        if (a->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return a.get();
    return nullptr;
}

QVariant TAggregateField::Value() const
{
    // Works the total out afresh at each call by going through the rows of the current view, so a
    // filter narrows it. It reads posted values, and an edit in progress counts only after Post.
    if (!m_ds.Active())
        return {};
    const int rows = m_ds.RecordCount();
    if (m_source.isEmpty())
        return rows;
    const TField &f = *m_ds.FieldByName(m_source);
    const FieldType type = f.DataType();
    const bool number = type == FieldType::Integer || type == FieldType::LargeInt || type == FieldType::Decimal
                        || type == FieldType::Float;
    if (m_kind == Sum && !number)
        RaiseError(QStringLiteral("Totalul \"%1\" aduna campul \"%2\", care nu este numeric.").arg(m_name, f.FieldName()));
    int count = 0;
    Decimal sum;
    double floatSum = 0;
    QVariant best;
    Cmp bestCmp;
    for (int r = 0; r < rows; ++r) {
        const QVariant v = m_ds.valueOf(m_ds.recordAt(r), f, false);
        // Nulls are left out as in SQL: COUNT(field) may be less than COUNT(*), and the smallest
        // value is not a null.
        if (isNullValue(v))
            continue;
        ++count;
        switch (m_kind) {
        case Sum:
            // Doubles are summed apart from the other numbers, which add up exactly as Decimals.
            if (type == FieldType::Float)
                floatSum += v.toDouble();
            else if (v.metaType() == QMetaType::fromType<Decimal>())
                sum += v.value<Decimal>();
            else
                sum += Decimal(v.toLongLong());
            break;
        case Min: case Max: {
            const Cmp c = toCmp(v);
            // Order is tested for exactly -1 or 1, so a pair that cannot be compared, which gives
            // -2, leaves the best value as it is. The first value that is not null is taken
            // without comparing.
            const int order = best.isValid() ? compareCmp(c, bestCmp) : 0;
            if (!best.isValid() || (m_kind == Min ? order == -1 : order == 1)) {
                best = v;
                bestCmp = c;
            }
            break;
        }
        case Count:
            break;
        }
    }
    switch (m_kind) {
    case Count: return count;
    case Min: case Max: return best;
    case Sum:
        // With no values to add the result is null and not 0, again as in SQL.
        if (count == 0)
            return {};
        if (type == FieldType::Float)
            return floatSum;
        if (type == FieldType::Decimal)
            return QVariant::fromValue(sum);
        // The sum of an Integer column is returned as a 64-bit number because it may not fit the
        // field's own type.
        return QVariant(sum.toInt64());
    }
    return {};
}

QString TAggregateField::DisplayText() const
{
    const QVariant v = Value();
    // Counts are shown plain. The others borrow the format of their source field so that a total
    // looks like the column above it; by then the source is known not to be empty, as COUNT is the
    // one kind that may have none.
    if (m_kind == Count || isNullValue(v))
        return isNullValue(v) ? QString() : v.toString();
    return m_ds.FieldByName(m_source)->FormatDisplay(v);
}

void TClientDataSet::checkActive() const
{
    if (!Active())
        RaiseError(QStringLiteral("Setul de date \"%1\" nu este deschis.").arg(Name()));
}

void TClientDataSet::setState(TDataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

void TClientDataSet::sendReset()
{
    // While controls are disabled the reset is only noted, and EnableControls sends a single one
    // however many were asked for.
    if (m_disableCount > 0) {
        m_resetPending = true;
        return;
    }
    emit modelAboutToReset();
    emit modelReset();
}

// The opening steps shared by Open, CreateDataSet, CloneCursor and Snapshot. The load function
// must set m_store, which is used right after it. BeforeOpen runs outside the try block: if it
// raises, nothing has been announced and the dataset is still closed.
void TClientDataSet::openWith(const std::function<void()> &load)
{
    if (Active())
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    if (m_disableCount == 0)
        emit modelAboutToReset();
    try {
        load();
    } catch (...) {
        // A failed load leaves the dataset closed, and the reset announced above is completed so
        // that attached views do not stay in the middle of one.
        m_store.reset();
        m_state = TDataSetState::Inactive;
        if (m_disableCount == 0)
            emit modelReset();
        throw;
    }
    m_store->cursors.push_back(this);
    // The highest number serves as "no version", which forces the view to be built for the new
    // store when viewCount is called below.
    m_viewVersion = ~quint64(0);
    m_lookupCache.clear();
    m_row = viewCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_row < 0;
    setState(TDataSetState::Browse);
    if (m_disableCount == 0)
        emit modelReset();
    else
        m_resetPending = true;
    emit currentRowChanged(m_row);
    if (AfterOpen)
        AfterOpen(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

void TClientDataSet::Open()
{
    if (Active())
        return;
    if (!m_provider)
        RaiseError(QStringLiteral("Setul de date \"%1\" nu are provider.").arg(Name()));
    // Brings the names in m_params in line with the SQL before the member itself is handed to the
    // provider.
    Params();
    openWith([this] { m_provider->Fetch(*this, m_commandText, m_params, m_computedColumnsWritable); });
}

void TClientDataSet::CreateDataSet()
{
    // Rows already held are dropped, as this begins an empty table.
    if (Active())
        Close();
    openWith([this] {
        // only declared data fields, plus lookup and calculated ones
        m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(),
                                      [](const auto &f) { return f->m_kind == TFieldKind::Data && !f->m_declared; }),
                       m_fields.end());
        auto store = std::make_shared<TDataStore>();
        for (auto &f : m_fields) {
            if (f->m_kind != TFieldKind::Data)
                continue;
            // Columns are numbered over the data fields alone, so a field's column may differ from
            // its index in m_fields.
            f->m_column = int(store->cols.size());
            store->cols.emplace_back(f->m_type);
        }
        m_store = store;
    });
}

void TClientDataSet::LoadRows(Query &q, bool computedColumnsWritable)
{
    // Fields: the columns read, in their order, keeping the settings of fields already known.
    std::vector<std::unique_ptr<TField>> fields;
    // Builds the new field list from the query's columns. A known field is moved out of m_fields,
    // which leaves an empty pointer behind; that is why the loops test old. Pointers to fields
    // that stay remain good, since the objects move over whole. A second column of the same name
    // finds its match already taken and gets a field of its own.
    const QList<FieldInfo> &infos = q.fields();
    for (int i = 0; i < infos.size(); ++i) {
        const FieldInfo &fi = infos[i];
        std::unique_ptr<TField> f;
        for (auto &old : m_fields)
            if (old && old->m_kind == TFieldKind::Data && old->m_name.compare(fi.name, Qt::CaseInsensitive) == 0) {
                f = std::move(old);
                break;
            }
        const FieldType type = fi.type == FieldType::Unknown ? FieldType::Text : fi.type;
        if (!f) {
            f.reset(new TField(*this, fi.name, type, TFieldKind::Data));
            f->m_displayFormat = defaultDisplayFormat(type, fi.precision, fi.scale);
            f->m_editMask = defaultEditMask(type);
            f->m_size = fi.size;
        } else if (f->m_type != type) {
            // The type read from the server replaces the declared one, since the store holds the
            // data in the server's type. A format that is already set is kept.
            f->m_type = type;
            if (f->m_displayFormat.isEmpty())
                f->m_displayFormat = defaultDisplayFormat(type, fi.precision, fi.scale);
        }
        if (fi.size > 0 && f->m_size == 0)
            f->m_size = fi.size;
        f->m_precision = fi.precision;
        f->m_scale = fi.scale;
        // A declared field takes its read-only state from the program alone.
        const bool packetReadOnly = fi.readOnly && !f->m_declared && !(computedColumnsWritable && i > 0);
        // With computedColumnsWritable, columns the server marks read-only become writable, except
        // the first one, which keeps the server's mark.
        f->m_readOnly = f->m_ownReadOnly || packetReadOnly;
        f->m_column = i;
        fields.push_back(std::move(f));
    }
    // What remains are fields the query did not return. Undeclared data fields are dropped, and
    // pointers to them end here; lookup and calculated ones follow behind the data fields, which
    // is the order AddField relies on.
    for (auto &old : m_fields) {
        if (!old)
            continue;
        if (old->m_kind == TFieldKind::Data) {
            if (old->m_declared)
                RaiseError(QStringLiteral("Campul \"%1\" nu exista in datele citite pentru \"%2\".").arg(old->m_name, Name()));
            continue; // a column no longer read
        }
        fields.push_back(std::move(old));
    }
    m_fields = std::move(fields);

    auto store = std::make_shared<TDataStore>();
    store->cols.reserve(infos.size());
    for (const FieldInfo &fi : infos)
        store->cols.emplace_back(fi.type == FieldType::Unknown ? FieldType::Text : fi.type);
    // A forward-only query cannot tell its size beforehand, so its columns grow as the rows
    // arrive; otherwise the room is set aside at once.
    const int rows = q.isForwardOnly() ? -1 : q.recordCount();
    if (rows > 0) {
        for (TColumn &c : store->cols)
            c.reserve(quint32(rows));
        store->status.reserve(size_t(rows));
        store->order.reserve(size_t(rows));
    }
    const int n = int(infos.size());
    quint32 rec = 0;
    // The query must stand on its first row on entry. Records are numbered from 0 in reading
    // order, and each number serves as index into the columns and the status list alike. The order
    // list starts as 0, 1, 2 and so on.
    for (; !q.eof(); q.next(), ++rec) {
        for (int i = 0; i < n; ++i) {
            TColumn &c = store->cols[size_t(i)];
            int len = 0;
            const char *raw = q.rawData(i, &len);
            if (raw)
                c.appendRaw(raw, len);
            else
                c.appendNull();
        }
        store->status.push_back(TDataStore::Unmodified);
        store->order.push_back(rec);
    }
    m_store = store;
}

// An unfinished edit and changes not yet applied are dropped without a question; a caller who
// wants them must post and apply first. The fields stay, so their settings survive to the next
// opening, and the store itself lives on as long as a clone still uses it.
void TClientDataSet::Close()
{
    if (!Active())
        return;
    if (BeforeClose)
        BeforeClose(*this);
    if (m_disableCount == 0)
        emit modelAboutToReset();
    // Leaves the cursor list while the store is still at hand, so that later changes by a clone do
    // not reach this closed dataset.
    auto &c = m_store->cursors;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
    m_store.reset();
    m_buffer.clear();
    m_view.clear();
    m_failed.clear();
    m_lookupCache.clear();
    m_row = -1;
    m_eof = m_bof = true;
    setState(TDataSetState::Inactive);
    if (m_disableCount == 0)
        emit modelReset();
    else
        m_resetPending = true;
    if (AfterClose)
        AfterClose(*this);
}

void TClientDataSet::Refresh()
{
    checkActive();
    CheckBrowseMode();
    // Closing would lose the logged changes, so they must be applied or cancelled first.
    if (ChangeCount() > 0)
        RaiseError(QStringLiteral("Salvati sau anulati modificarile din \"%1\" inainte de recitire.").arg(Name()));
    const int recNo = RecNo();
    // With controls disabled the close and the opening reach the views as one reset. The error
    // path has to enable them again too, or the count would never return to 0.
    DisableControls();
    try {
        Close();
        Open();
        // The place is restored by number and not by key: from row 10, a re-read that brings 7
        // rows ends on row 7.
        if (recNo > 0 && !IsEmpty())
            SetRecNo(std::min(recNo, RecordCount()));
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

// --- view

void TClientDataSet::ensureView() const
{
    // The view is brought up to date at the moment it is needed. Comparing versions is enough to
    // notice a change made through another cursor on the same store. With no filter or sort in
    // force the store's own order is used and nothing is built.
    if (!hasView() || !m_store)
        return;
    if (m_viewVersion != m_store->version)
        rebuildView();
}

void TClientDataSet::rebuildView() const
{
    m_view.clear();
    const bool filtering = m_filtered && m_filterTree;
    // A record still being inserted is shown whatever the filter says: it is mostly empty at first
    // and would vanish under the cursor. Post tests it once it is filled in.
    for (quint32 rec : m_store->order)
        if (!filtering || m_store->status[rec] == TDataStore::Pending || matchesFilter(rec))
            m_view.push_back(rec);
    if (!m_indexFields.isEmpty())
        sortView();
    m_viewVersion = m_store->version;
}

// Ascending on the index fields, nulls first, texts ignoring case; equal keys keep their order.
void TClientDataSet::sortView() const
{
    const size_t n = m_view.size();
    // The keys are worked out once per record before sorting, because a comparison would otherwise
    // repeat the conversion, and any lookup or calculation behind it, many times.
    std::vector<std::vector<Cmp>> keys(size_t(m_indexFields.size()));
    for (int k = 0; k < m_indexFields.size(); ++k) {
        const TField &f = *m_fields[size_t(m_indexFields[k])];
        keys[size_t(k)].reserve(n);
        for (size_t i = 0; i < n; ++i)
            keys[size_t(k)].push_back(toCmp(valueOf(m_view[i], f, false)));
    }
    auto less = [&](size_t a, size_t b) {
        for (const std::vector<Cmp> &key : keys) {
            const Cmp &x = key[a], &y = key[b];
            // Two nulls count as equal, and the next key decides.
            if (x.kind == Cmp::None || y.kind == Cmp::None) {
                if (x.kind != y.kind)
                    return x.kind == Cmp::None;
                continue;
            }
            int c = 0;
            if (x.kind == Cmp::Number && y.kind == Cmp::Number)
                c = x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
            else if (x.kind == Cmp::Text && y.kind == Cmp::Text)
                c = x.text.compare(y.text, Qt::CaseInsensitive);
            else
                c = x.kind == Cmp::Number ? -1 : 1;
            if (c != 0)
                return c < 0;
        }
        return false;
    };
    // Positions are sorted and not the records, since the keys are indexed by the position in the
    // unsorted view. Records 7, 3, 5 with keys 2, 1, 2 give the positions 1, 0, 2 and so the view
    // 3, 7, 5; the stable sort keeps 7 ahead of 5.
    std::vector<size_t> perm(n);
    for (size_t i = 0; i < n; ++i)
        perm[i] = i;
    std::stable_sort(perm.begin(), perm.end(), less);
    std::vector<quint32> sorted(n);
    for (size_t i = 0; i < n; ++i)
        sorted[i] = m_view[perm[i]];
    m_view = std::move(sorted);
}

void TClientDataSet::SetIndexFieldNames(const QString &names)
{
    // The names are resolved before anything changes, so an unknown one raises and leaves the old
    // sorting in force. An empty text gives no index fields and brings back the store's order.
    QList<int> fields;
    for (const QString &n : splitNames(names))
        fields << FieldByName(n)->Index();
    if (Active())
        CheckBrowseMode();
    // Taken while the old view still holds, because m_row means nothing once the order has
    // changed. The same record is then found again in the new order.
    const TBookmark current = GetBookmark();
    m_indexFieldNames = names;
    m_indexFields = fields;
    m_viewVersion = ~quint64(0);
    if (!Active())
        return;
    sendReset();
    if (current >= 0 && BookmarkValid(current))
        m_row = rowOfRecord(quint32(current));
    emit currentRowChanged(m_row);
}

int TClientDataSet::viewCount() const
{
    if (!m_store)
        return 0;
    if (hasView()) {
        ensureView();
        return int(m_view.size());
    }
    return int(m_store->order.size());
}

quint32 TClientDataSet::recordAt(int row) const
{
    // The row must lie between 0 and viewCount() - 1; it is not checked here.
    if (hasView()) {
        ensureView();
        return m_view[size_t(row)];
    }
    return m_store->order[size_t(row)];
}

int TClientDataSet::rowOfRecord(quint32 rec) const
{
    // A linear search, giving -1 for a record the view does not show, whether deleted or kept out
    // by the filter.
    const std::vector<quint32> &v = hasView() ? (ensureView(), m_view) : m_store->order;
    auto it = std::find(v.begin(), v.end(), rec);
    return it == v.end() ? -1 : int(it - v.begin());
}

bool TClientDataSet::matchesFilter(quint32 rec) const
{
    // Evaluates the tree for one record with plain true and false. A comparison with a null gives
    // false and not SQL's unknown, so a NOT around it gives true: for a null a, both "a = 1" and
    // "a <> 1" fail, while "not a = 1" passes.
    std::function<bool(const FilterNode &)> eval = [&](const FilterNode &n) -> bool {
        switch (n.kind) {
        case FilterNode::Or: return eval(*n.a) || eval(*n.b);
        case FilterNode::And: return eval(*n.a) && eval(*n.b);
        case FilterNode::Not: return !eval(*n.a);
        default: break;
        }
        // Values are read as posted, without the edit buffer, so a record does not drop out of the
        // view while it is being typed in.
        auto operandValue = [&](const FilterNode::Operand &o) {
            if (o.field < 0)
                return o.literal;
            return valueOf(rec, *m_fields[size_t(o.field)], false);
        };
        const QVariant l = operandValue(n.left);
        if (n.kind == FilterNode::IsNull)
            return isNullValue(l);
        if (n.kind == FilterNode::IsNotNull)
            return !isNullValue(l);
        const Qt::CaseSensitivity cs = m_filterCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (n.op == FilterNode::Like) {
            const QVariant pattern = operandValue(n.right);
            if (isNullValue(l) || isNullValue(pattern))
                return false;
            // a field matches as the user sees it
            const QString text = n.left.field >= 0 ? m_fields[size_t(n.left.field)]->FormatDisplay(l) : l.toString();
            return likeMatch(text, pattern.toString(), n.ignoreCase ? Qt::CaseInsensitive : cs);
        }
        const int c = compareCmp(toCmp(l), toCmp(operandValue(n.right)), cs);
        if (c == -2)
            return false;
        switch (n.op) {
        case FilterNode::Eq: return c == 0;
        case FilterNode::Ne: return c != 0;
        case FilterNode::Lt: return c < 0;
        case FilterNode::Gt: return c > 0;
        case FilterNode::Le: return c <= 0;
        case FilterNode::Ge: return c >= 0;
        case FilterNode::Like: break;
        }
        return false;
    };
    return eval(*m_filterTree);
}

void TClientDataSet::SetFilter(const QString &filter)
{
    // Parsed into a local first: a text with an error raises and leaves the earlier filter as it
    // was. The tree is kept even while filtering is off and takes effect at SetFiltered(true).
    std::shared_ptr<FilterNode> tree;
    if (!filter.trimmed().isEmpty()) {
        FilterParser p(filter, [this](const QString &n) { return FieldIndex(n); });
        tree = p.parse();
    }
    m_filter = filter;
    m_filterTree = tree;
    if (m_filtered && Active()) {
        CheckBrowseMode();
        m_viewVersion = ~quint64(0);
        sendReset();
        First();
    }
}

void TClientDataSet::SetFilterCaseInsensitive(bool on)
{
    if (m_filterCaseInsensitive == on)
        return;
    m_filterCaseInsensitive = on;
    if (m_filtered && m_filterTree && Active()) {
        CheckBrowseMode();
        m_viewVersion = ~quint64(0);
        sendReset();
        First();
    }
}

void TClientDataSet::SetFiltered(bool on)
{
    if (m_filtered == on)
        return;
    // An open edit is posted before the switch, while m_row still refers to the view the edit
    // began in.
    if (Active())
        CheckBrowseMode();
    m_filtered = on;
    m_viewVersion = ~quint64(0);
    if (Active()) {
        sendReset();
        First();
    }
}

// --- values

QVariant TClientDataSet::valueOf(quint32 rec, const TField &f, bool useBuffer) const
{
    // The one place that values are read through, whatever the kind of field. The buffer holds a
    // single record, so useBuffer may be true only for the current record in the Edit or Insert
    // state; other records come from the store.
    switch (f.m_kind) {
    case TFieldKind::Data:
        if (useBuffer)
            return m_buffer[f.m_column];
        return m_store->value(rec, f.m_column);
    case TFieldKind::Lookup:
        return lookupValue(f, rec, useBuffer);
    case TFieldKind::Calculated: {
        if (!f.m_calc)
            return QVariant(ValueConversion::metaType(f.m_type));
        return f.m_calc(TRecordRef(*this, rec, useBuffer));
    }
    }
    return {};
}

QVariant TClientDataSet::lookupValue(const TField &f, quint32 rec, bool useBuffer) const
{
    // Finds the value through a hash built once per lookup field, so painting a grid does not
    // search the other dataset for each cell. A closed lookup dataset or a null in part of the key
    // gives a null.
    TClientDataSet *lk = f.m_lookupDataSet;
    const QVariant none(ValueConversion::metaType(f.m_type));
    if (!lk || !lk->Active())
        return none;
    QString key;
    for (const QString &k : splitNames(f.m_keyFields)) {
        const TField *kf = FieldByName(k);
        const QVariant v = valueOf(rec, *kf, useBuffer && kf->m_kind == TFieldKind::Data);
        if (isNullValue(v))
            return none;
        key += (v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toString() : v.toString());
        // The separator after each part keeps keys apart that would run together: "ab" with "c"
        // and "a" with "bc" would otherwise both be "abc". rebuildLookupCache must build its keys
        // in exactly this way.
        key += QChar(0x1f);
    }
    // The hash is rebuilt when the other dataset's version has moved. A field with no entry yet
    // reads as version 0, hence the separate test for its presence.
    if (m_lookupCacheVersion.value(&f) != DataSetVersion(*lk) || !m_lookupCache.contains(&f))
        rebuildLookupCache(f);
    return m_lookupCache[&f].value(key, none);
}

void TClientDataSet::rebuildLookupCache(const TField &f) const
{
    TClientDataSet *lk = f.m_lookupDataSet;
    QHash<QString, QVariant> cache;
    const QStringList keys = splitNames(f.m_lookupKeyFields);
    QList<int> keyIdx;
    for (const QString &k : keys)
        keyIdx << lk->FieldByName(k)->Index();
    const int result = lk->FieldByName(f.m_lookupResultField)->Index();
    // Goes through the lookup dataset's visible rows, so a filter set there limits what can be
    // found.
    const int n = lk->RecordCount();
    for (int r = 0; r < n; ++r) {
        QString key;
        for (int i : keyIdx) {
            const QVariant v = lk->RecordValue(r, i);
            key += (v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toString() : v.toString());
            key += QChar(0x1f);
        }
        // When several records have the same key, the first in the lookup dataset's order wins.
        if (!cache.contains(key))
            cache.insert(key, f.Convert(lk->RecordValue(r, result)));
    }
    m_lookupCache.insert(&f, cache);
    m_lookupCacheVersion.insert(&f, DataSetVersion(*lk));
}

QVariant TClientDataSet::fieldValue(const TField &f) const
{
    if (!Active() || m_row < 0)
        return QVariant(ValueConversion::metaType(f.m_type));
    const bool editing = m_state == TDataSetState::Edit || m_state == TDataSetState::Insert;
    return valueOf(recordAt(m_row), f, editing);
}

QVariant TClientDataSet::RecordValue(int row, int fieldIndex) const
{
    const TField &f = *m_fields[size_t(fieldIndex)];
    if (!Active() || row < 0 || row >= viewCount())
        return QVariant(ValueConversion::metaType(f.m_type));
    // The row being edited shows the values typed so far and the others show what is stored, so a
    // grid can ask for any row in the same way.
    const bool editing = (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert) && row == m_row;
    return valueOf(recordAt(row), f, editing);
}

void TClientDataSet::fieldChanged(TField &f)
{
    // Views hear of the change before the handler runs. OnChange may set other fields; setting
    // this same field without a condition would bring it back here again and again.
    if (m_disableCount == 0 && m_row >= 0)
        emit rowChanged(m_row);
    if (f.OnChange)
        f.OnChange(f);
}

// --- cursor

int TClientDataSet::RecNo() const { return Active() && m_row >= 0 ? m_row + 1 : 0; }

int TClientDataSet::RecordCount() const { return Active() ? viewCount() : 0; }

void TClientDataSet::moveTo(int row, bool fireScroll)
{
    // Moving posts an open edit, which may raise and so keep the cursor in place. The rows are
    // counted after that, because the posted record may have left the filter.
    checkActive();
    CheckBrowseMode();
    const int count = viewCount();
    if (count == 0) {
        m_row = -1;
        m_eof = m_bof = true;
        return;
    }
    row = std::clamp(row, 0, count - 1);
    // BeforeScroll runs before m_row changes, so raising there prevents the move. Both scroll
    // events fire even if the row stays the same, while currentRowChanged is sent only for a real
    // move.
    if (fireScroll && BeforeScroll)
        BeforeScroll(*this);
    const bool moved = row != m_row;
    m_row = row;
    m_bof = m_eof = false;
    if (moved)
        emit currentRowChanged(m_row);
    if (fireScroll && AfterScroll)
        AfterScroll(*this);
}

void TClientDataSet::First()
{
    moveTo(0);
    // Set after the call because moveTo clears both flags.
    m_bof = true;
    m_eof = viewCount() == 0;
}

void TClientDataSet::Last()
{
    moveTo(viewCount() - 1);
    m_eof = true;
    m_bof = viewCount() == 0;
}

void TClientDataSet::Next()
{
    checkActive();
    CheckBrowseMode();
    // On the last row the cursor stays and only m_eof is set, which is what ends a loop that calls
    // Next until the end. With three rows, the third Next after First leaves m_row at 2 and sets
    // the flag.
    if (m_row + 1 >= viewCount()) {
        m_eof = true;
        return;
    }
    moveTo(m_row + 1);
}

void TClientDataSet::Prior()
{
    checkActive();
    CheckBrowseMode();
    if (m_row <= 0) {
        m_bof = true;
        return;
    }
    moveTo(m_row - 1);
}

void TClientDataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    // Going past an end stops on the outermost row and sets its flag: among 5 rows, from m_row 3 a
    // distance of 4 aims at 7, lands on 4 and sets m_eof.
    const int target = m_row + distance;
    if (target >= viewCount()) {
        moveTo(viewCount() - 1);
        m_eof = true;
    } else if (target < 0) {
        moveTo(0);
        m_bof = true;
    } else {
        moveTo(target);
    }
}

void TClientDataSet::SetRecNo(int recNo)
{
    checkActive();
    // A number out of range is ignored without an error, and an open edit is then not posted
    // either.
    if (recNo < 1 || recNo > viewCount())
        return;
    moveTo(recNo - 1);
}

bool TClientDataSet::Locate(const QString &fields, const QVariantList &values, bool caseInsensitive, bool partialKey)
{
    // Searches the view from its first row. When nothing matches the cursor stays, though an open
    // edit has been posted by then.
    checkActive();
    CheckBrowseMode();
    const QStringList names = splitNames(fields);
    QList<const TField *> fs;
    for (const QString &n : names)
        fs << FieldByName(n);
    const int count = viewCount();
    for (int r = 0; r < count; ++r) {
        bool all = true;
        for (int i = 0; i < fs.size() && all; ++i) {
            const QVariant v = RecordValue(r, fs[i]->Index());
            // A value missing from the list counts as null, and a null matches only a null.
            const QVariant want = i < values.size() ? values[i] : QVariant();
            if (isNullValue(v) || isNullValue(want)) {
                all = isNullValue(v) && isNullValue(want);
            } else if (partialKey) {
                all = fs[i]->FormatDisplay(v).startsWith(want.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
            } else if (caseInsensitive && v.metaType() == QMetaType::fromType<QString>()) {
                all = v.toString().compare(want.toString(), Qt::CaseInsensitive) == 0;
            } else {
                // Goes through compareCmp, so the types may differ: the text "12" finds the number
                // 12, and a date typed as text finds the date.
                all = compareCmp(toCmp(v), toCmp(want)) == 0;
            }
        }
        if (all) {
            moveTo(r);
            return true;
        }
    }
    return false;
}

TClientDataSet::TBookmark TClientDataSet::GetBookmark() const
{
    // The bookmark is the record number, so it survives sorting, filtering and moving about. It
    // does not survive a new opening, as LoadRows numbers the records afresh.
    return Active() && m_row >= 0 ? TBookmark(recordAt(m_row)) : -1;
}

bool TClientDataSet::BookmarkValid(TBookmark bookmark) const
{
    return Active() && bookmark >= 0 && rowOfRecord(quint32(bookmark)) >= 0;
}

void TClientDataSet::GotoBookmark(TBookmark bookmark)
{
    checkActive();
    const int row = bookmark < 0 ? -1 : rowOfRecord(quint32(bookmark));
    if (row < 0)
        RaiseError(QStringLiteral("Inregistrarea nu mai exista in \"%1\".").arg(Name()));
    moveTo(row);
}

// --- editing

void TClientDataSet::Edit()
{
    checkActive();
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        return;
    if (ReadOnly)
        RaiseError(QStringLiteral("Setul de date \"%1\" este doar pentru citire.").arg(Name()));
    // With no record to edit a new one is begun, so the state afterwards may be Insert and not
    // Edit.
    if (viewCount() == 0) {
        Insert();
        return;
    }
    if (BeforeEdit)
        BeforeEdit(*this);
    // The whole record is copied to the buffer, indexed by store column and not by field position.
    // Cancel can then simply drop it, as the store has not been touched.
    const quint32 rec = recordAt(m_row);
    m_buffer.clear();
    m_buffer.reserve(qsizetype(m_store->cols.size()));
    for (size_t c = 0; c < m_store->cols.size(); ++c)
        m_buffer << m_store->value(rec, int(c));
    m_bufferChanged = false;
    setState(TDataSetState::Edit);
    if (AfterEdit)
        AfterEdit(*this);
}

void TClientDataSet::Insert() { insertRecord(false); }

void TClientDataSet::Append() { insertRecord(true); }

// A new record before the current one, or after the last; it counts as a change once posted.
void TClientDataSet::insertRecord(bool atEnd)
{
    checkActive();
    CheckBrowseMode();
    if (ReadOnly)
        RaiseError(QStringLiteral("Setul de date \"%1\" este doar pentru citire.").arg(Name()));
    if (BeforeInsert)
        BeforeInsert(*this);
    if (BeforeScroll)
        BeforeScroll(*this);
    // The new record takes the current row and pushes that record down, or goes to the end. The
    // record it stands before is noted now, because its place in the store's order may differ from
    // its row in a filtered or sorted view.
    const int count = viewCount();
    const int row = atEnd ? count : std::max(m_row, 0);
    const quint32 before = row < count ? recordAt(row) : quint32(-1);
    if (m_disableCount == 0)
        emit rowAboutToBeInserted(row);
    m_store->keepOrder();
    const quint32 rec = m_store->newRecord();
    auto &order = m_store->order;
    order.insert(before == quint32(-1) ? order.end() : std::find(order.begin(), order.end(), before), rec);
    if (hasView())
        m_view.insert(m_view.begin() + row, rec);
    m_store->touchStructure();
    // Taking over the store's version keeps ensureView from rebuilding, so a record in a sorted
    // view stays where the user began it instead of jumping to its sorted place.
    m_viewVersion = m_store->version;
    m_row = row;
    m_bof = m_eof = false;
    // The buffer starts with nulls of the proper types. It must be ready, and the state Insert,
    // before OnNewRecord runs, because that handler sets its defaults through SetValue.
    m_buffer = QList<QVariant>(qsizetype(m_store->cols.size()));
    for (const auto &f : m_fields)
        if (f->m_kind == TFieldKind::Data)
            m_buffer[f->m_column] = QVariant(ValueConversion::metaType(f->m_type));
    m_bufferChanged = false;
    setState(TDataSetState::Insert);
    if (m_disableCount == 0)
        emit rowInserted(row);
    else
        m_resetPending = true;
    storeChangedElsewhere();
    emit currentRowChanged(m_row);
    if (OnNewRecord)
        OnNewRecord(*this);
    if (AfterInsert)
        AfterInsert(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

void TClientDataSet::Post()
{
    if (m_state != TDataSetState::Edit && m_state != TDataSetState::Insert)
        return;
    if (BeforePost)
        BeforePost(*this);
    // Checked after BeforePost, which may still fill in values. Raising here leaves the state and
    // the buffer as they are, so the input can be completed and posted again.
    for (const auto &f : m_fields)
        if (f->m_kind == TFieldKind::Data && f->m_required && isNullValue(m_buffer[f->m_column]))
            RaiseError(QStringLiteral("Campul \"%1\" trebuie completat.").arg(f->DisplayLabel()));
    const quint32 rec = recordAt(m_row);
    m_store->post(rec, m_buffer);
    m_buffer.clear();
    // The view counts as current without being rebuilt: a changed sort key does not move the row
    // until something else makes the view stale. The filter is the exception, tested just below.
    m_viewVersion = m_store->version;
    setState(TDataSetState::Browse);
    if (m_filtered && m_filterTree && !matchesFilter(rec)) {
        // the record no longer passes the filter
        const int row = m_row;
        if (m_disableCount == 0)
            emit rowAboutToBeRemoved(row);
        m_view.erase(m_view.begin() + row);
        if (m_disableCount == 0)
            emit rowRemoved(row);
        else
            m_resetPending = true;
        // The cursor keeps its row number and so lands on the record that followed, or on the last
        // one if none did; -1 means that the view is now empty.
        m_row = std::min(row, viewCount() - 1);
        m_eof = m_bof = m_row < 0;
        emit currentRowChanged(m_row);
    } else if (m_disableCount == 0) {
        emit rowChanged(m_row);
    }
    storeChangedElsewhere();
    if (AfterPost)
        AfterPost(*this);
}

void TClientDataSet::Cancel()
{
    // Dropping the buffer undoes an edit, whereas a new record already has its place in the store
    // and must be taken out again. In the other states nothing happens.
    if (m_state == TDataSetState::Edit) {
        if (BeforeCancel)
            BeforeCancel(*this);
        m_buffer.clear();
        setState(TDataSetState::Browse);
        if (m_disableCount == 0)
            emit rowChanged(m_row);
        if (AfterCancel)
            AfterCancel(*this);
    } else if (m_state == TDataSetState::Insert) {
        if (BeforeCancel)
            BeforeCancel(*this);
        const int row = m_row;
        const quint32 rec = recordAt(row);
        if (m_disableCount == 0)
            emit rowAboutToBeRemoved(row);
        if (hasView())
            m_view.erase(m_view.begin() + row);
        m_store->cancelInsert(rec);
        m_viewVersion = m_store->version;
        m_buffer.clear();
        setState(TDataSetState::Browse);
        if (m_disableCount == 0)
            emit rowRemoved(row);
        else
            m_resetPending = true;
        // After an insert at row 2 this is the record that stood there before; after an append to
        // 5 rows it is min(5, 4), the last one.
        m_row = std::min(row, viewCount() - 1);
        m_eof = m_bof = m_row < 0;
        storeChangedElsewhere();
        emit currentRowChanged(m_row);
        if (AfterCancel)
            AfterCancel(*this);
    }
}

void TClientDataSet::CheckBrowseMode()
{
    // Post may raise, for instance over a required field left empty. Callers run this first so
    // that such an error stops them before they have changed anything.
    if (m_state == TDataSetState::Edit || m_state == TDataSetState::Insert)
        Post();
}

void TClientDataSet::Delete()
{
    checkActive();
    // A record not yet posted is simply cancelled, with the cancel events and not the delete ones.
    if (m_state == TDataSetState::Insert) {
        Cancel();
        return;
    }
    if (viewCount() == 0)
        RaiseError(QStringLiteral("Setul de date \"%1\" nu are inregistrari.").arg(Name()));
    if (ReadOnly)
        RaiseError(QStringLiteral("Setul de date \"%1\" este doar pentru citire.").arg(Name()));
    if (BeforeDelete)
        BeforeDelete(*this);
    // An edit in progress is dropped, not posted, since the record is about to go; the cancel
    // events do not fire.
    if (m_state == TDataSetState::Edit) {
        m_buffer.clear();
        setState(TDataSetState::Browse);
    }
    if (BeforeScroll)
        BeforeScroll(*this);
    const int row = m_row;
    const quint32 rec = recordAt(row);
    if (m_disableCount == 0)
        emit rowAboutToBeRemoved(row);
    // The view loses the row before the store does, and the version taken over below marks the two
    // as agreeing again.
    if (hasView())
        m_view.erase(m_view.begin() + row);
    m_store->remove(rec);
    m_viewVersion = m_store->version;
    if (m_disableCount == 0)
        emit rowRemoved(row);
    else
        m_resetPending = true;
    m_row = std::min(row, viewCount() - 1);
    m_eof = m_bof = m_row < 0;
    storeChangedElsewhere();
    emit currentRowChanged(m_row);
    if (AfterDelete)
        AfterDelete(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

TUpdateStatus TClientDataSet::UpdateStatus() const
{
    if (!Active() || m_row < 0)
        return TUpdateStatus::Unmodified;
    switch (m_store->status[recordAt(m_row)]) {
    case TDataStore::Modified: return TUpdateStatus::Modified;
    case TDataStore::Inserted: case TDataStore::Pending: return TUpdateStatus::Inserted;
    case TDataStore::Deleted: return TUpdateStatus::Deleted;
    default: return TUpdateStatus::Unmodified;
    }
}

void TClientDataSet::storeChangedElsewhere()
{
    // The other cursors on the store rebuild their views and are told to reset. They keep their
    // row number, cut to the new count, and so may stand on a different record than before.
    for (TClientDataSet *c : m_store->cursors) {
        if (c == this)
            continue;
        c->m_viewVersion = ~quint64(0);
        if (c->m_row >= c->viewCount())
            c->m_row = c->viewCount() - 1;
        c->sendReset();
    }
}

// --- change log

int TClientDataSet::ChangeCount() const { return Active() ? int(m_store->changeLog.size()) : 0; }

int TClientDataSet::ApplyDelta(int maxErrors)
{
    checkActive();
    CheckBrowseMode();
    m_failed.clear();
    if (m_store->changeLog.empty())
        return 0;
    if (!m_provider)
        RaiseError(QStringLiteral("Setul de date \"%1\" nu are provider.").arg(Name()));
    // A copy, so the loop does not depend on what applying a record may do to the store's own log.
    const std::vector<quint32> log = m_store->changeLog;
    // Every record counts as not written until its provider took it: one never sent (the
    // applying stopped at an error first) must not be merged as if it had been.
    m_failed = QSet<quint32>(log.cbegin(), log.cend());
    // In an open transaction the server drops all work after a failed statement; when errors may
    // be let go, each record gets a savepoint so a failed one is undone alone.
    Connection *con = m_provider->DataSetConnection();
    // With maxErrors at 0 the first failure ends the applying anyway, so the savepoints would
    // bring nothing.
    const bool eachAlone = maxErrors != 0 && con && con->transactionLevel() > 0;
    int errors = 0;
    for (quint32 rec : log) {
        TUpdateKind kind = ukModify;
        switch (m_store->status[rec]) {
        case TDataStore::Inserted: kind = ukInsert; break;
        case TDataStore::Deleted: kind = ukDelete; break;
        default: kind = ukModify; break;
        }
        TUpdateRecord r(*this, rec, kind);
        std::optional<Transaction> alone;
        if (eachAlone)
            alone.emplace(*con);
        // Only a record the provider accepted leaves m_failed; what remains there at the end are
        // the refused records and those not reached.
        if (m_provider->ApplyRecord(r)) {
            if (alone)
                alone->commit();
            m_failed.remove(rec);
            continue;
        }
        alone.reset();   // undoes the failed record
        ++errors;
        // A negative limit means no limit; 0 stops at the first error. With four records, a limit
        // of 1 and the second and third refused, the loop stops at the third, returns 2 and leaves
        // the last three in m_failed.
        if (maxErrors >= 0 && errors > maxErrors)
            break;
    }
    return errors;
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    checkActive();
    CheckBrowseMode();
    Connection *con = m_provider ? m_provider->DataSetConnection() : nullptr;
    // With an empty log or no connection behind the provider there is no transaction to hold, and
    // the records taken are merged at once.
    if (m_store->changeLog.empty() || !con) {
        const int errors = ApplyDelta(maxErrors);
        MergeChangeLog();
        return errors;
    }
    // All of the log or, when a failure ends the applying, none of it; merged only once the
    // server confirmed the commit.
    Transaction tran(*con);
    auto nothingWritten = [this] { m_failed = QSet<quint32>(m_store->changeLog.cbegin(), m_store->changeLog.cend()); };
    int errors = 0;
    try {
        errors = ApplyDelta(maxErrors);
        // Leaving without a commit rolls back the accepted records too, so the whole log must
        // count as unwritten. Nothing is merged and the changes remain for another attempt.
        if (errors > maxErrors && maxErrors >= 0) {
            nothingWritten();
            return errors;   // rolled back
        }
        tran.commit();
    } catch (...) {
        // Also reached when the commit itself fails, in which case none of the log may be taken as
        // saved.
        nothingWritten();
        throw;
    }
    MergeChangeLog();
    return errors;
}

void TClientDataSet::MergeChangeLog()
{
    checkActive();
    CheckBrowseMode();
    // The records in m_failed are held back as changes. After calling ApplyDelta inside a
    // transaction of one's own, call this once the commit is through; without an ApplyDelta before
    // it m_failed may be empty, and the log is then merged as if it had been written.
    m_store->merge(m_failed);
    m_failed.clear();
    m_viewVersion = m_store->version;
    sendReset();
}

void TClientDataSet::CancelUpdates()
{
    checkActive();
    // Cancel and not CheckBrowseMode: posting the open edit would add a change just to undo it,
    // and could raise over a required field.
    Cancel();
    if (m_store->changeLog.empty())
        return;
    const int row = m_row;
    if (m_disableCount == 0)
        emit modelAboutToReset();
    m_store->cancelAll();
    // The set of records may be quite different now, so here the view is made stale on purpose and
    // is rebuilt by viewCount below.
    m_viewVersion = ~quint64(0);
    m_failed.clear();
    m_row = viewCount() == 0 ? -1 : std::clamp(row, 0, viewCount() - 1);
    m_eof = m_bof = m_row < 0;
    if (m_disableCount == 0)
        emit modelReset();
    else
        m_resetPending = true;
    storeChangedElsewhere();
    emit currentRowChanged(m_row);
}

// --- clones and controls

void TClientDataSet::CloneCursor(TClientDataSet *source, bool reset)
{
    if (Active())
        Close();
    if (!source || !source->Active())
        RaiseError(QStringLiteral("Setul de date sursa nu este deschis."));
    // Posted first so that the shared store holds no half-entered record when the second cursor
    // joins.
    source->CheckBrowseMode();
    openWith([&] {
        // The fields are made anew because a TField belongs to one dataset. Their settings are
        // copied, but not handlers such as OnChange. Keeping the order matters: the filter tree
        // and the index fields taken over below refer to fields by position.
        m_fields.clear();
        for (const auto &sf : source->m_fields) {
            auto f = std::unique_ptr<TField>(new TField(*this, sf->m_name, sf->m_type, sf->m_kind));
            TField &t = *f;
            const TField &s = *sf;
            t.m_column = s.m_column; t.m_size = s.m_size; t.m_precision = s.m_precision; t.m_scale = s.m_scale;
            t.m_readOnly = s.m_readOnly; t.m_ownReadOnly = s.m_ownReadOnly; t.m_visible = s.m_visible;
            t.m_required = s.m_required; t.m_displayWidth = s.m_displayWidth; t.m_label = s.m_label;
            t.m_displayFormat = s.m_displayFormat; t.m_editFormat = s.m_editFormat; t.m_editMask = s.m_editMask;
            t.m_lookupDataSet = s.m_lookupDataSet; t.m_keyFields = s.m_keyFields;
            t.m_lookupKeyFields = s.m_lookupKeyFields; t.m_lookupResultField = s.m_lookupResultField;
            t.m_calc = s.m_calc;
            m_fields.push_back(std::move(f));
        }
        // Both datasets now work on one store, change log included: an edit posted in either shows
        // in the other, and applying from either sends the changes of both.
        m_store = source->m_store;
        if (reset) {
            m_filtered = false;
            m_filter.clear();
            m_filterTree.reset();
            m_indexFieldNames.clear();
            m_indexFields.clear();
        } else {
            m_filtered = source->m_filtered;
            m_filterCaseInsensitive = source->m_filterCaseInsensitive;
            m_filter = source->m_filter;
            m_filterTree = source->m_filterTree;
            m_indexFieldNames = source->m_indexFieldNames;
            m_indexFields = source->m_indexFields;
        }
    });
}

std::unique_ptr<TClientDataSet> TClientDataSet::Snapshot()
{
    TClientDataSet &ds = *this;
    checkActive();
    CheckBrowseMode();
    // Made without an owner, because Qt does not move an object that has a parent to another
    // thread.
    auto copy = std::make_unique<TClientDataSet>(nullptr, Name());
    copy->ReadOnly = true;
    copy->openWith([&] {
        // The columns and the edited values are shared with this dataset (a later write here
        // copies what it changes); only the order, which says which records the copy shows, is
        // built anew.
        auto store = std::make_shared<TDataStore>();
        store->cols = ds.m_store->cols;
        store->status = ds.m_store->status;
        store->current = ds.m_store->current;
        // Only the rows now shown are taken, in their present order, so the copy needs neither the
        // filter nor the sorting.
        if (ds.hasView()) {
            ds.ensureView();
            store->order = ds.m_view;
        } else {
            store->order = ds.m_store->order;
        }
        for (const auto &sf : ds.m_fields) {
            const TField &s = *sf;
            auto f = std::unique_ptr<TField>(new TField(*copy, s.m_name, s.m_type, TFieldKind::Data));
            TField &t = *f;
            t.m_size = s.m_size; t.m_precision = s.m_precision; t.m_scale = s.m_scale;
            t.m_readOnly = true; t.m_visible = s.m_visible; t.m_displayWidth = s.m_displayWidth; t.m_label = s.m_label;
            t.m_displayFormat = s.m_displayFormat; t.m_editFormat = s.m_editFormat; t.m_editMask = s.m_editMask;
            if (s.m_kind == TFieldKind::Data) {
                t.m_column = s.m_column;
            } else {
                // Worked out now, once per record, so the copy needs nothing of the source.
                t.m_column = int(store->cols.size());
                TColumn column(s.m_type);
                column.reserve(store->recordCount());
                // Columns are indexed by record number, so there must be an entry for each record,
                // the ones the copy does not show included. Those stay null.
                for (quint32 rec = 0; rec < store->recordCount(); ++rec)
                    column.appendNull();
                for (const quint32 rec : store->order) {
                    const QVariant v = ds.valueOf(rec, s, false);
                    if (!isNullValue(v))
                        column.set(rec, s.Convert(v));
                }
                // Records with edited values hold them as a whole row, one value per column. Each
                // needs a value for the new column too, or reading that column would go past the
                // end of its row.
                for (auto it = store->current.begin(); it != store->current.end(); ++it)
                    it->append(column.get(it.key()));
                store->cols.push_back(std::move(column));
            }
            copy->m_fields.push_back(std::move(f));
        }
        store->touchStructure();
        copy->m_store = store;
    });
    copy->moveToThread(nullptr);   // any thread may read it and free it
    return copy;
}

// Calls nest: the views stay quiet until EnableControls has been called as many times.
void TClientDataSet::DisableControls() { ++m_disableCount; }

void TClientDataSet::EnableControls()
{
    // A call too many is ignored, so the count does not go below 0 and upset a later pair.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0) {
        if (m_resetPending) {
            m_resetPending = false;
            emit modelAboutToReset();
            emit modelReset();
        }
        // Sent even without a reset, so that attached controls pick up the present row at the end.
        emit currentRowChanged(m_row);
    }
}
