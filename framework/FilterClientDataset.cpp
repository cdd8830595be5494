/*
 * Turns chosen conditions and sort lines into SQL for one dataset, and stores the conditions in
 * filter files. Execute lets the user edit them in a dialog, rebuilds the command and reopens the
 * dataset. Values normally travel as bound parameters numbered from Filtru_1 in a text composed
 * from the cached base SQL; with UseParam the whole condition and order are handed over as two
 * text parameters instead. The "no records" state overrides the conditions until it is switched
 * off or a condition is added.
 */
#include "FilterClientDataset.h"

#include "Abort.h"
#include "ClientDataSet.h"
#include "DisplayFormat.h"
#include "MessageDialog.h"
#include "ProgramFiles.h"
#include "QirException.h"
#include "Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

const QString ParamPrefix = QStringLiteral("Filtru_");
// The spaces belong to the text: operands are compared as whole strings and pasted into the SQL as
// they stand, so "like" without them would not be recognised.
const QString Like = QStringLiteral(" like ");
const QString IsNull = QStringLiteral(" is null ");

// One handler serves all filters. Being created at first use, it is ready even for code that runs
// during static initialisation.
TFilterClientDataset::TFilterDialogHandler &dialogHandler()
{
    static TFilterClientDataset::TFilterDialogHandler h;
    return h;
}

bool isText(FieldType t) { return t == FieldType::Text; }
bool isDate(FieldType t) { return t == FieldType::Date || t == FieldType::DateTime; }
bool isNullValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

// The value in the form the filter keeps: text, whole number, exact number or date.
std::optional<QVariant> typed(FieldType type, const QVariant &v)
{
    // A null is an accepted value. It differs from nullopt, which tells the caller that the text
    // cannot be read as this type.
    if (isNullValue(v))
        return QVariant();
    // Date and date-time fields both keep the day alone: 5 March 14:30 becomes 5 March.
    if (isDate(type)) {
        if (v.metaType() == QMetaType::fromType<QDate>())
            return QVariant(v.toDate());
        if (v.metaType() == QMetaType::fromType<QDateTime>())
            return QVariant(v.toDateTime().date());
        const QDateTime dt = DisplayFormat::parseDateTime(v.toString());
        if (!dt.isValid())
            return std::nullopt;
        return QVariant(dt.date());
    }
    if (type == FieldType::Integer || type == FieldType::LargeInt) {
        bool ok = false;
        const qlonglong i = v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toInt64()
                                                                           : v.toString().trimmed().toLongLong(&ok);
        // Only the text branch sets ok, so an exact number has to be let through by its type.
        if (!ok && v.metaType() != QMetaType::fromType<Decimal>())
            return std::nullopt;
        return QVariant(i);
    }
    if (type == FieldType::Float || type == FieldType::Decimal) {
        if (v.metaType() == QMetaType::fromType<Decimal>())
            return v;
        auto d = Decimal::parse(QStringView(v.toString().trimmed()));
        if (!d)
            return std::nullopt;
        return QVariant::fromValue(*d);
    }
    return QVariant(v.toString());
}

QString plainText(const QVariant &v)
{
    if (isNullValue(v))
        return {};
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>().toString();
    if (v.metaType() == QMetaType::fromType<QDate>())
        return DisplayFormat::formatDate(v.toDate());
    return v.toString();
}

// A part's text is escaped only where it could be taken for a tag or a line end: "<" before a
// letter or "/", CR and LF, and "&" where it would read as one of these escapes. Everything else
// is written as it is, so ordinary filters keep the old form ("<Operand> < </Operand>").
const QList<QPair<QString, QString>> &escapes()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("&"), QStringLiteral("&amp;")}, {QStringLiteral("<"), QStringLiteral("&lt;")},
        {QStringLiteral("\r"), QStringLiteral("&#13;")}, {QStringLiteral("\n"), QStringLiteral("&#10;")}};
    return list;
}

// The escape that starts at i, or null.
const QPair<QString, QString> *escapeAt(const QString &text, qsizetype i)
{
    for (const auto &e : escapes())
        if (QStringView(text).mid(i).startsWith(e.second))
            return &e;
    return nullptr;
}

// Looks one character ahead to escape as little as possible. "a < b" and "R&D" stay as they are,
// "a <b" becomes "a &lt;b", and a typed "&lt;" becomes "&amp;lt;" so that reading gives back the
// same four characters.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (c == u'\r')
            out += QStringLiteral("&#13;");
        else if (c == u'\n')
            out += QStringLiteral("&#10;");
        else if (c == u'<' && (next.isLetter() || next == u'/'))
            out += QStringLiteral("&lt;");
        else if (c == u'&' && escapeAt(text, i))
            out += QStringLiteral("&amp;");
        else
            out += c;
    }
    return out;
}

QString unescaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (const auto *e = text[i] == u'&' ? escapeAt(text, i) : nullptr) {
            out += e->first;
            // Jumps over the whole escape, so what it produced is not decoded again: "&amp;lt;"
            // ends as "&lt;", not as "<".
            i += e->second.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

QString tagged(const QString &tag, const QString &text)
{
    return QLatin1Char('<') + tag + QLatin1Char('>') + escaped(text) + QStringLiteral("</") + tag + QLatin1Char('>');
}

// Finds the first opening and closing tag by plain search. That is enough because escaped() leaves
// no tag inside a value, not even when the user types one.
std::optional<QString> untag(const QString &line, const QString &tag)
{
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype a = line.indexOf(open);
    const qsizetype b = line.indexOf(close);
    // With the closing tag right after the opening one the result is an empty text, which is
    // valid; nullopt means that a tag is missing or the two are out of order.
    if (a < 0 || b < a + open.size())
        return std::nullopt;
    return unescaped(line.mid(a + open.size(), b - a - open.size()));
}

} // namespace

const QList<TFilterClientDataset::Operator> &TFilterClientDataset::Operators()
{
    // The third text of each entry goes into the SQL and is also what conditions and filter files
    // hold. Changing it makes LoadFromFile reject files saved with the old text.
    static const QList<Operator> ops{
        {QStringLiteral("="), QStringLiteral(" = "), QStringLiteral(" = ")},
        {QStringLiteral(">"), QStringLiteral(" > "), QStringLiteral(" > ")},
        {QStringLiteral(">="), QStringLiteral(" >= "), QStringLiteral(" >= ")},
        {QStringLiteral("<"), QStringLiteral(" < "), QStringLiteral(" < ")},
        {QStringLiteral("<="), QStringLiteral(" <= "), QStringLiteral(" <= ")},
        {QStringLiteral("starts with"), QStringLiteral(" starts with "), Like},
        {QStringLiteral("<>"), QStringLiteral(" <> "), QStringLiteral(" <> ")},
        {QStringLiteral("Is Null"), QStringLiteral(" is null "), IsNull},
    };
    return ops;
}

TFilterClientDataset::TFilterClientDataset(QObject *owner, const QString &name) : QObject(owner) { setObjectName(name); }

TFilterClientDataset::TFilterDialogHandler TFilterClientDataset::SetDialogHandler(TFilterDialogHandler handler)
{
    // The previous handler is returned so that a caller can put it back later.
    TFilterDialogHandler old = dialogHandler();
    dialogHandler() = std::move(handler);
    return old;
}

// Marks the filter as used, without which GetFilterDescription answers an empty text, and gets the
// base SQL ready.
void TFilterClientDataset::prepare()
{
    m_prepared = true;
    BaseSQL();
}

QString TFilterClientDataset::BaseSQL()
{
    // The answer is cached so that each rebuild starts from the same text. Without a dataset
    // nothing is marked as fetched, and a later call can still ask.
    if (!m_baseFetched && m_ds) {
        m_baseSQL = m_ds->DataRequest(QVariant()).toString();
        m_baseFetched = true;
    }
    return m_baseSQL;
}

// Only prepares the command; the caller opens the dataset. Without a dataset the state is just
// remembered for the next rebuild.
void TFilterClientDataset::SetNoRecords(bool on)
{
    m_noRecords = on;
    if (!m_ds)
        return;
    prepare();
    // Only the user's own filter run asks about reading everything.
    const bool warn = WarnIfNotFiltered;
    WarnIfNotFiltered = false;
    try {
        RebuildCommandText();
    } catch (...) {
        // The flag must be put back on this path too, or the user's next run would no longer ask
        // about an empty filter.
        WarnIfNotFiltered = warn;
        throw;
    }
    WarnIfNotFiltered = warn;
}

void TFilterClientDataset::Execute(bool showDialog)
{
    if (!m_ds)
        RaiseError(QStringLiteral("Filtrul \"%1\" nu are set de date.").arg(Name()));
    FilterFolder();
    // An inactive filter leaves the command as it is and only reopens the dataset.
    if (Active) {
        prepare();
        // With no handler installed the existing conditions apply directly. A refusal ends the run
        // here, before the dataset is closed, so the list on screen stays.
        if (showDialog && dialogHandler() && !dialogHandler()(*this))
            Abort();
        RebuildCommandText();
    }
    if (m_ds->Active())
        m_ds->Close();
    m_ds->Open();
}

QString TFilterClientDataset::GetFilterDescription() const
{
    if (!m_prepared)
        return {};
    if (m_noRecords)
        return tr_(QStringLiteral("Fara inregistrari"));
    QStringList lines;
    for (const TFilterFieldResult &c : m_conditions)
        lines << c.Display;
    return lines.join(QLatin1Char('\n'));
}

// Checks everything before it touches the list, so a call that raises an error leaves the
// conditions as they were.
void TFilterClientDataset::AddCondition(int field, const QString &sqlOperand, const QVariant &value, const QString &display)
{
    if (field < 0 || field >= FilterFields.size())
        RaiseError(QStringLiteral("Campul de filtrare %1 nu exista.").arg(field));
    const TFilterField &f = FilterFields[field];
    const Operator *op = nullptr;
    for (const Operator &o : Operators())
        if (o.sql == sqlOperand)
            op = &o;
    if (!op)
        RaiseError(QStringLiteral("Operatorul \"%1\" nu este cunoscut.").arg(sqlOperand));
    QVariant v;
    if (f.LookupDataSet) {
        // A lookup field in which nothing was chosen adds no condition and raises no error.
        if (isNullValue(value) && sqlOperand != IsNull && !f.NoOperand)
            return;
        if (sqlOperand == Like)
            RaiseError(tr_(QStringLiteral("You can not use string fields for this operand!")));
        v = value;
    } else {
        if (sqlOperand == Like && !isText(f.FilterType))
            RaiseError(tr_(QStringLiteral("You must use string fields for this operand!")));
        // For "is null" and for fields without an operand the given value is ignored and v stays
        // null.
        if (sqlOperand != IsNull && !f.NoOperand) {
            auto t = typed(f.FilterType, value);
            if (!t)
                RaiseError(QStringLiteral("\"%1\" nu este o valoare corecta pentru \"%2\".").arg(value.toString(), f.DisplayName));
            v = *t;
        }
    }
    TFilterFieldResult c;
    c.Field = field;
    c.Operand = sqlOperand;
    c.Value = v;
    // A text from the caller wins; a field without an operand shows its name alone; otherwise the
    // text is put together, for example "Persoana" + " starts with " + "Ion".
    c.Display = !display.isEmpty() ? display
              : f.NoOperand        ? f.DisplayName
                                   : f.DisplayName + op->listText + plainText(v);
    m_conditions << c;
    m_noRecords = false;
}

void TFilterClientDataset::RemoveCondition(int index)
{
    if (index >= 0 && index < m_conditions.size())
        m_conditions.removeAt(index);
}

void TFilterClientDataset::AddOrder(int field, bool descending)
{
    if (field < 0 || field >= OrderFields.size())
        RaiseError(QStringLiteral("Campul de ordonare %1 nu exista.").arg(field));
    m_orders << TOrderLine{field, descending};
}

void TFilterClientDataset::ToggleOrderDirection(int index)
{
    if (index >= 0 && index < m_orders.size())
        m_orders[index].Descending = !m_orders[index].Descending;
}

QString TFilterClientDataset::OrderLineText(int index) const
{
    // The index must be that of an existing line; ToggleOrderDirection ignores a wrong one, this
    // does not.
    const TOrderLine &l = m_orders.at(index);
    return OrderFields.at(l.Field).DisplayName + (l.Descending ? QStringLiteral(" (desc)") : QStringLiteral(" (asc)"));
}

// Gives the form used for comparing, not for showing: a date such as 5 March 2024 becomes
// "20240305", and "ion" with the like operand becomes "ION%". Lookup values keep their plain text,
// since they are keys and not typed words.
QString TFilterClientDataset::valueText(const TFilterFieldResult &c) const
{
    const TFilterField &f = FilterFields[c.Field];
    if (isDate(f.FilterType) && !f.LookupDataSet)
        return c.Value.toDate().toString(QStringLiteral("yyyyMMdd"));
    QString t = plainText(c.Value);
    if (isText(f.FilterType) && !f.LookupDataSet) {
        t = t.toUpper();
        if (c.Operand == Like)
            t += QLatin1Char('%');
    }
    return t;
}

// Pieces joined as the builder always joined them; the values go in as placeholders (bound) or,
// for UseParam, as quoted literals handed over in a parameter.
static QString buildCondition(const TFilterClientDataset &flt, bool noRecords,
                              const std::function<QString(const TFilterFieldResult &, int)> &valueSql)
{
    // A condition that is never true: the query still runs and brings its columns, but no rows.
    if (noRecords)
        return QStringLiteral(" 1 = 0");
    QString out;
    // Counts only the conditions that carry a value. With a like, an "is null" and a ">"
    // condition, the first gets number 1 and the third number 2, so the numbers have no gaps.
    int k = 0;
    for (int i = 0; i < flt.Conditions().size(); ++i) {
        const TFilterFieldResult &c = flt.Conditions()[i];
        const TFilterField &f = flt.FilterFields[c.Field];
        // Without an operand the field's expression is already the whole condition.
        const QString op = f.NoOperand ? QString() : c.Operand;
        const bool hasValue = !(c.Operand == IsNull || f.NoOperand);
        const QString v = hasValue ? valueSql(c, ++k) : QString();
        QString piece;
        // "##" shows where operand and value belong inside a longer expression, and each
        // occurrence gets the same pair: "L.Cod##" turns into "L.Cod = :Filtru_1". Otherwise they
        // follow the expression, which for like is first wrapped in UPPER() to match the
        // upper-case value.
        if (f.FilterExpression.contains(QLatin1String("##")))
            piece = QString(f.FilterExpression).replace(QLatin1String("##"), op + v);
        else if (op == Like)
            piece = QStringLiteral(" UPPER(") + f.FilterExpression + QStringLiteral(") ") + op + v;
        else
            piece = f.FilterExpression + op + v;
        out += (i > 0 ? QStringLiteral(" AND ") : QString()) + piece;
    }
    return out;
}

// The builder asks for each value once and in order, so the value bound to Filtru_1 is the first
// in the list, Filtru_2 the second. RebuildCommandText relies on this match.
QString TFilterClientDataset::ConditionText(QVariantList *values) const
{
    return buildCondition(*this, m_noRecords, [&](const TFilterFieldResult &c, int k) {
        const TFilterField &f = FilterFields[c.Field];
        QVariant bound;
        // The hook receives the text form of the value, and what it answers is bound in its place.
        if (OnFilterValue) {
            bound = OnFilterValue(f.FilterExpression, valueText(c));
        } else if (isText(f.FilterType) && !f.LookupDataSet) {
            bound = valueText(c);
        } else {
            // Numbers, dates and lookup keys are bound with their own type, not as text.
            bound = c.Value;
        }
        // The list is optional: a caller that wants only the text passes null.
        if (values)
            *values << bound;
        return QLatin1Char(':') + ParamPrefix + QString::number(k);
    });
}

QString TFilterClientDataset::LiteralConditionText() const
{
    return buildCondition(*this, m_noRecords, [&](const TFilterFieldResult &c, int) {
        const TFilterField &f = FilterFields[c.Field];
        QString t = OnFilterValue ? OnFilterValue(f.FilterExpression, valueText(c)) : valueText(c);
        // What the hook answers is quoted whatever the field's type. A lookup key is quoted when
        // it is itself a text, even if the field is declared as a number.
        const bool quoted = OnFilterValue || isText(f.FilterType) || isDate(f.FilterType)
                         || (f.LookupDataSet && c.Value.metaType() == QMetaType::fromType<QString>());
        if (!quoted) {
            // a number goes in as digits only
            auto d = Decimal::parse(QStringView(t));
            // Text that is not a number goes in as NULL, and a comparison with NULL is not true
            // for any row.
            t = d ? d->toString() : QStringLiteral("NULL");
            return t;
        }
        // A quote inside the value is doubled so that it does not end the literal: "L'Aquila" with
        // like gives 'L''AQUILA%'.
        return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    });
}

QString TFilterClientDataset::OrderText() const
{
    QString out;
    for (int i = 0; i < m_orders.size(); ++i) {
        if (i > 0)
            out += QStringLiteral(" , ");
        out += OrderFields[m_orders[i].Field].OrderExpression;
        if (m_orders[i].Descending)
            out += QStringLiteral(" desc ");
    }
    // Without sort lines the result stays empty and ComposeSQL adds nothing. A line on Data
    // descending followed by one on Nume gives "ORDER BY Data desc  , Nume".
    return out.isEmpty() ? out : QStringLiteral("ORDER BY ") + out;
}

// Puts the condition before the grouping or sorting part of the base text and the order at the
// very end. For "select * from T order by N" and "N = :Filtru_1" the cut falls before " order",
// which gives "select * from T WHERE N = :Filtru_1  order by N".
QString TFilterClientDataset::ComposeSQL(const QString &base, const QString &condition, const QString &order, bool noOrderBy)
{
    const QString upper = base.toUpper();
    qsizetype pos = -1;
    // The marks are tried in this order and the first one found wins, wherever it stands. So a
    // base text can choose the place itself with "--FILTRU--", and GROUP is preferred to ORDER
    // because a where clause must come before both.
    for (const QString &mark : {QStringLiteral("--FILTRU--"), QStringLiteral("\nGROUP"), QStringLiteral(" GROUP"),
                                QStringLiteral("\nORDER"), QStringLiteral(" ORDER")}) {
        pos = upper.indexOf(mark);
        if (pos >= 0)
            break;
    }
    QString out;
    if (condition.isEmpty()) {
        out = base;
    } else if (pos < 0 || noOrderBy) {
        out = upper.contains(QLatin1String("WHERE")) ? base + QStringLiteral(" AND ") + condition
                                                      : base + QStringLiteral(" WHERE ") + condition.trimmed();
    } else {
        out = base.left(pos);
        // Only the text before the cut decides between AND and WHERE, since the condition joins
        // that part.
        out += upper.left(pos).contains(QLatin1String("WHERE")) ? QStringLiteral(" AND ") + condition
                                                                 : QStringLiteral(" WHERE ") + condition;
        // The mark stays in the text. "--FILTRU--" is an SQL comment up to the end of its line, so
        // whatever follows it in the base must start on a new line.
        out += QLatin1Char(' ') + base.mid(pos, 10000);
    }
    if (!order.isEmpty())
        out += QLatin1Char(' ') + order;
    return out;
}

void TFilterClientDataset::RebuildCommandText()
{
    if (!m_ds)
        RaiseError(QStringLiteral("Filtrul \"%1\" nu are set de date.").arg(Name()));
    QVariantList values;
    const QString condition = UseParam ? LiteralConditionText() : ConditionText(&values);
    const QString order = OrderText();
    // The "no records" state yields a condition, so it does not bring up the question. Answering
    // anything but Yes leaves before the command or its parameters are changed.
    if (condition.isEmpty() && WarnIfNotFiltered
        && MessageDialog(tr_(QStringLiteral("Nu ati introdus nici o filtrare!\rDoriti sa continuati")),
                         MsgDlgType::Warning, MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        Abort();
    // Here the dataset's own command takes the finished texts through its parameters "Filter" and
    // "Order", so the command text stays untouched.
    if (UseParam) {
        TParams &params = m_ds->Params();
        params.SetValue(QStringLiteral("Filter"), condition);
        params.SetValue(QStringLiteral("Order"), order);
        m_lastCondition = condition;
        return;
    }
    m_ds->SetCommandText(ComposeSQL(BaseSQL(), condition, order, NoOrderBy));
    TParams &params = m_ds->Params();
    // Placeholders are numbered from 1 and the list from 0: values[0] belongs to Filtru_1.
    for (int k = 0; k < values.size(); ++k)
        params.SetValue(ParamPrefix + QString::number(k + 1), values[k]);
    m_lastCondition = condition;
}

// Writes one line per condition with its four parts in tags. The sort lines are not saved.
void TFilterClientDataset::SaveToFile(const QString &path) const
{
    QStringList lines;
    for (const TFilterFieldResult &c : m_conditions) {
        const TFilterField &f = FilterFields[c.Field];
        QString value;
        // A date is stored as a day number, which does not depend on how dates are displayed;
        // LoadFromFile turns it back into a day.
        if (isDate(f.FilterType) && !isNullValue(c.Value))
            value = QString::number(double(DisplayFormat::dateToSerial(c.Value.toDate())), 'f', 1);
        else
            value = plainText(c.Value);
        lines << tagged(QStringLiteral("Display"), c.Display) + tagged(QStringLiteral("FieldDisplayName"), f.DisplayName)
                     + tagged(QStringLiteral("Operand"), c.Operand) + tagged(QStringLiteral("Value"), value);
    }
    // QSaveFile writes to a temporary file and replaces the old one only at commit, so a failed
    // save leaves the earlier filter file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(lines.join(QStringLiteral("\r\n")).toUtf8()) < 0 || !file.commit())
        RaiseError(QStringLiteral("Filtrul nu a putut fi salvat in \"%1\": %2").arg(path, file.errorString()));
}

// Reads all lines into a separate list first, so one bad line rejects the file without changing
// the filter. A line whose field is no longer offered is skipped and the others still load.
void TFilterClientDataset::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        RaiseError(QStringLiteral("Fisierul de filtru \"%1\" nu poate fi citit: %2").arg(path, file.errorString()));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The code after each call relies on this not returning: it goes on to use the parts and the
    // operator that were just found missing.
    auto malformed = [&](int line) {
        RaiseError(QStringLiteral("Fisierul \"%1\" nu este un filtru valid (linia %2). Filtrul nu a fost schimbat.")
                       .arg(path).arg(line));
    };
    QList<TFilterFieldResult> loaded;
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Lines are saved with CR LF but split at LF, so the CR is removed here; a file with LF
        // alone reads the same.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const auto display = untag(line, QStringLiteral("Display"));
        const auto fieldName = untag(line, QStringLiteral("FieldDisplayName"));
        const auto operand = untag(line, QStringLiteral("Operand"));
        const auto valueText = untag(line, QStringLiteral("Value"));
        if (!display || !fieldName || !operand || !valueText)
            malformed(n + 1);
        const Operator *op = nullptr;
        for (const Operator &o : Operators())
            if (o.sql == *operand)
                op = &o;
        if (!op)
            malformed(n + 1);
        int field = -1;
        // Fields are recognised by their display name and the first match counts. Renaming a field
        // makes its saved conditions disappear on loading.
        for (int i = 0; i < FilterFields.size() && field < 0; ++i)
            if (FilterFields[i].DisplayName == *fieldName)
                field = i;
        if (field < 0)
            continue; // a field that no longer exists
        const TFilterField &f = FilterFields[field];
        QVariant value;
        if (*operand != IsNull && !f.NoOperand) {
            if (isDate(f.FilterType) && !f.LookupDataSet) {
                bool ok = false;
                const double serial = valueText->toDouble(&ok);
                const QDate day = ok ? DisplayFormat::serialToDate(serial) : QDate();
                if (!day.isValid())
                    malformed(n + 1);
                value = day;
            } else if (f.LookupDataSet) {
                value = *valueText;
            } else {
                auto t = typed(f.FilterType, *valueText);
                // The same rule as in AddCondition: like is accepted only for text fields.
                if (!t || (*operand == Like && !isText(f.FilterType)))
                    malformed(n + 1);
                value = *t;
            }
        }
        TFilterFieldResult c;
        c.Field = field;
        c.Operand = *operand;
        c.Value = value;
        // The saved text is shown again as it was; only an empty one is rebuilt from the field,
        // the operand and the value in the file.
        c.Display = !display->isEmpty() ? *display : f.DisplayName + *operand + *valueText;
        loaded << c;
    }
    // Loaded conditions are added to those already there. A caller that wants to replace them must
    // remove the old ones first.
    m_conditions << loaded;
    // A file that brought no usable condition leaves the "no records" state as it was, so it does
    // not open the full list by itself.
    if (!loaded.isEmpty())
        m_noRecords = false;
}

// Each filter gets its own folder under Filters, named after the owner's class and the filter: one
// called "Filter" in TFBOTranslate uses Filters/TFBOTranslate_Filter. Renaming either one leads to
// another folder, where the files saved before are not found.
QString TFilterClientDataset::FilterFolder() const
{
    QString base = Session::instance().exeDir;
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    QString relative = QStringLiteral("Filters");
    if (parent())
        relative += QLatin1Char('/') + QString::fromLatin1(parent()->metaObject()->className()) + QLatin1Char('_') + Name();
    // An installed program's folder is not writable: the user's data folder holds them then.
    return ProgramFiles::WritableFolder(base, relative);
}
