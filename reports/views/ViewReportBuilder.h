#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

// A column of a table or view as the catalogue names it, with its type name without modifiers
// (values are cast to it, so a long text is never cut to a varchar's length before comparing).
struct TViewColumn
{
    QString name;
    QString type;
};

// A table or view the report role may read: its quoted, schema-qualified name and its columns.
struct TViewObject
{
    QString sqlName;
    QList<TViewColumn> columns;
    // The catalogue's column: same spelling first, then ignoring case; nullptr when absent.
    const TViewColumn *column(const QString &name) const;
};

// Answers the object a configured name stands for, or nothing when there is none the report
// role may read.
using TViewCatalog = std::function<std::optional<TViewObject>(const QString &dbName)>;

// One link of a hierarchy: its view's object, its alias and its join condition to the parent,
// written with "[p]." and "[c]." before the parent's and its own columns.
struct TViewLinkDef
{
    int id = 0;
    int parentId = 0;      // 0 for a root
    QString alias;
    QString dbName;
    QString linkSql;
};

// A column of the report, reached through the last link of parentHistory.
struct TReportFieldDef
{
    QString parentHistory;
    QString column;
    QString caption;
    QString aggregate;     // empty or one of Aggregates()
};

// A condition on a column: operand (one of Operands()) and the value the user typed.
struct TFilterFieldDef
{
    QString parentHistory;
    QString column;
    QString caption;
    QString operand;
    QString value;
};

struct TViewReportConfig
{
    QHash<int, TViewLinkDef> links;     // by id
    QList<TReportFieldDef> fields;
    QList<TFilterFieldDef> filters;
    bool useSavedFilter = false;        // the saved text replaces the conditions of the filter fields
    QString savedFilter;
};

// The statement and its parameters, bound by name (":P1", ...), each value a text the statement
// casts to its column's type.
struct TViewReportStatement
{
    QString sql;
    QStringList paramNames;
    QVariantList paramValues;
    bool isEmpty() const { return sql.isEmpty(); }
};

// Turns a report configuration into one SELECT with joins along the link hierarchy, a WHERE and
// a GROUP BY. Nothing the users typed is pasted into the statement: names must be columns of the
// configured objects (the catalogue's spelling, quoted), aggregates and operators come from fixed
// lists, values are bound parameters, and the join conditions and the saved filter text are read
// by a small grammar (columns, comparisons, LIKE, IS NULL, AND, OR, NOT, parentheses, literals)
// and written again from what was read. Anything else is refused with an EQirException.
class TViewReportBuilder
{
public:
    explicit TViewReportBuilder(TViewCatalog catalog);

    // An empty statement when the report has no fields.
    TViewReportStatement Build(const TViewReportConfig &config);

    // The readable text of the filter fields ("where" ... " and" ...), as the saved filter keeps
    // it; every value a quoted literal. Build reads it back with the same meaning.
    static QString FilterText(const TViewReportConfig &config);

    static const QStringList &Aggregates();      // SUM, AVG, MIN, MAX, COUNT
    static const QStringList &Operands();        // =, <>, <, <=, >, >=, like, not like
    static QString QuoteIdent(const QString &name);
    static QString QuoteLiteral(const QString &text);
    // The link ids of a ParentHistory (";1;4;9"), root first; the last is the link's own.
    static QList<int> HistoryIds(const QString &parentHistory);

private:
    struct Context;
    const TViewObject &objectOf(const TViewLinkDef &link);
    const TViewLinkDef &linkOf(const TViewReportConfig &config, int id) const;
    QString columnRef(const TViewLinkDef &link, const QString &column, QString *type);
    QString bind(Context &ctx, const QString &value, const QString &type);

    TViewCatalog m_catalog;
    QHash<QString, TViewObject> m_objects;    // by configured name, for one Build
    friend class TConditionParser;
};
