#pragma once

#include "ValueConversion.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <functional>

class TClientDataSet;

// A field the user may filter on.
struct TFilterField
{
    QString DisplayName;
    QString FilterExpression;        // SQL expression, e.g. "U.NumeUtilizator"; "##" marks where
                                     // the operator and value go in a complete expression
    FieldType FilterType = FieldType::Text;   // Text, Integer, Float/Decimal or Date/DateTime
    TClientDataSet *LookupDataSet = nullptr;  // the value is chosen from this list when set
    QString LookupName;              // list field shown
    QString LookupKey;               // key field whose value is used
    bool NoOperand = false;          // the expression is complete: no operator, no value
    bool NotVisible = false;
};

struct TOrderField
{
    QString DisplayName;
    QString OrderExpression;
};

// One chosen condition.
struct TFilterFieldResult
{
    int Field = -1;                  // index into FilterFields
    QString Operand;                 // SQL operator with its blanks: " = ", " like ", " is null ", ...
    QVariant Value;                  // typed; null for " is null " and NoOperand fields
    QString Display;                 // the line shown in the condition list
};

struct TOrderLine
{
    int Field = -1;                  // index into OrderFields
    bool Descending = false;
};

// The filter and order builder of a client dataset: conditions and order chosen by the user are
// written into the dataset's command text (or its "Filter" and "Order" parameters with UseParam),
// every value as a bound parameter ":Filtru_1", ":Filtru_2", ... The dialog that edits the
// conditions belongs to the windows; this class holds the state it edits and everything else.
class TFilterClientDataset : public QObject
{
    Q_OBJECT
public:
    // The operators offered, in the order of the dialog's choice.
    struct Operator { QString shown; QString listText; QString sql; };
    static const QList<Operator> &Operators();

    explicit TFilterClientDataset(QObject *owner = nullptr, const QString &name = {});

    QString Name() const { return objectName(); }
    bool Active = false;
    bool NoOrderBy = false;
    bool WarnIfNotFiltered = true;
    bool UseParam = false;
    QList<TFilterField> FilterFields;
    QList<TOrderField> OrderFields;
    void SetClientDataSet(TClientDataSet *ds) { m_ds = ds; }
    TClientDataSet *ClientDataSet() const { return m_ds; }
    std::function<QString(const QString &)> OnTranslate;
    // Replaces the value of a condition (expression, value text -> value text); the result is
    // still bound as a parameter, never pasted into the SQL.
    std::function<QString(const QString &expression, const QString &value)> OnFilterValue;

    bool NoRecords() const { return m_noRecords; }
    void SetNoRecords(bool on);      // rebuilds the command text

    // Shows the dialog (when active and asked; a cancelled dialog aborts silently), rebuilds the
    // command text, then reopens the dataset.
    void Execute(bool showDialog);
    QString GetFilterDescription() const;

    // --- The conditions and orders the dialog edits.
    const QList<TFilterFieldResult> &Conditions() const { return m_conditions; }
    // Adds a condition; the messages of a wrong operator raise EQirException, nothing added.
    // The display text is made from the field, operator and value when empty.
    void AddCondition(int field, const QString &sqlOperand, const QVariant &value, const QString &display = {});
    void RemoveCondition(int index);
    void ClearConditions() { m_conditions.clear(); }
    QList<TOrderLine> &OrderLines() { return m_orders; }
    void AddOrder(int field, bool descending = false);
    void RemoveOrder(int index) { m_orders.removeAt(index); }
    void ToggleOrderDirection(int index);
    QString OrderLineText(int index) const;   // DisplayName + " (asc)" or " (desc)"

    // --- The SQL.
    QString BaseSQL();                                   // fetched once from the dataset
    QString ConditionText(QVariantList *values = nullptr) const;  // with ":Filtru_n" placeholders
    QString LiteralConditionText() const;                // with quoted values, for UseParam
    QString OrderText() const;
    // Puts the condition into the base SQL (insertion point rule: "--FILTRU--", GROUP, ORDER).
    static QString ComposeSQL(const QString &base, const QString &condition, const QString &order, bool noOrderBy);
    // Builds condition and order, asks about an unfiltered read, writes the dataset.
    void RebuildCommandText();

    // --- Saved filters (".flt"): one line per condition. A malformed file raises EQirException
    // and changes nothing; lines of fields that no longer exist are left out.
    void SaveToFile(const QString &path) const;
    void LoadFromFile(const QString &path);
    QString FilterFolder() const;    // <exe folder>/Filters/<owner class>_<name>, created

    // The application installs the dialog here; answers true when the user pressed "Filter".
    // Without one, Execute uses the conditions as they are.
    using TFilterDialogHandler = std::function<bool(TFilterClientDataset &)>;
    static TFilterDialogHandler SetDialogHandler(TFilterDialogHandler handler);

private:
    QString tr_(const QString &text) const { return OnTranslate ? OnTranslate(text) : text; }
    QString valueText(const TFilterFieldResult &c) const;
    void prepare();

    QPointer<TClientDataSet> m_ds;
    bool m_noRecords = false;
    bool m_prepared = false;
    bool m_baseFetched = false;
    QString m_baseSQL;
    QString m_lastCondition;
    QList<TFilterFieldResult> m_conditions;
    QList<TOrderLine> m_orders;
};
