#pragma once

#include "ClientDataSet.h"
#include "QirClientDataSet.h"

#include <QDate>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

class Connection;
class TRapDataModule;

// How a parameter is asked for, in the order the kinds are tried.
enum class TParamKind { Lookup, Multi, Date, Check, Plain };

// One argument of the report routine and how it is asked for.
struct TProcParams
{
    QString ParamName;            // as declared, with its "@"
    QString SqlType;              // the type the default value is cast to
    QString TypeName;             // the declared type name
    QString Caption;              // NAME of the configuration, or the parameter's name
    QString DependentParameters;
    QString DefaultValue;         // the query that yields the initial value
    int Width = 0;
    bool Invisible = false;
    bool Mandatory = false;
    bool Configured = false;
    QString ConfiguredName;
    TParamKind Kind = TParamKind::Plain;
    // Lookups and multi-select lists.
    QString LookupTable, LookupField, KeyField, WhereClause, OrderField, CheckActiveClause, ParentId;
    bool IsTree = false;
    QString CheckVal, UnCheckVal;

    QString Label() const { return QString(Caption).remove(u'@'); }
    bool IsString() const { return TypeName == QLatin1String("varchar"); }
};

// The choice of one multi-select parameter: a session number drawn from the server and the
// chosen keys, which travel to the routine through QIR_REP_KEYS.
class TMultiSelect
{
public:
    int Session = 0;
    bool All = true;                  // "Toate ": the routine receives null
    std::unique_ptr<TQirClientDataSet> List;   // Filtru, IdKey, Session
    TClientDataSet Chosen;                     // Filtru, Session, IdKey

    TMultiSelect();
    // Adds a row of the list; a key already chosen is left alone. Unticks "Toate ".
    void Add(const QString &filtru, const QString &idKey);
    void AddCurrent();                 // the list's current row
    void AddAllListed();               // every row the list shows (its filter applies)
    void RemoveCurrent();
    void Clear();
    QStringList Keys() const;
    // Filters the list to the rows whose text begins with the text, case ignored; empty: all.
    void Search(const QString &text);
};

// The parameter panel of a report without its editors: the routine's arguments as the server
// declares them, their configuration, the values row, lookup lists and multi-select choices,
// the mandatory check and the arguments of a run. The window builds one editor per parameter.
class TReportParams : public QObject
{
    Q_OBJECT
public:
    // rap: the catalogue (main connection, session numbers); own: the report window's connection,
    // on which the lookup lists are read.
    TReportParams(TRapDataModule &rap, Connection &own, int reportId, const QString &procedureName,
                  QObject *parent = nullptr);
    ~TReportParams() override;

    // (Re)builds everything from the server; entered values and choices are dropped.
    void BuildParamPanel();
    void SetActiveValues(bool on) { m_activeValues = on; }
    // While a run uses the lists' connection and the sessions' keys, nothing re-reads or
    // rebuilds them: a rebuild or a dependent refresh is refused.
    void SetLocked(bool on) { m_locked = on; }
    bool Locked() const { return m_locked; }
    bool ActiveValues() const { return m_activeValues; }

    int Count() const { return int(Params.size()); }
    std::vector<TProcParams> Params;
    TQirClientDataSet Values;                  // one row, one field per parameter ("@Name")
    QMap<int, QDate> Dates;                    // date parameters: the date shown (null: empty)
    QMap<int, std::shared_ptr<TMultiSelect>> Multi;
    // Lookup lists by key "TAQ" + caption without "@" and blanks.
    QMap<QString, std::shared_ptr<TQirClientDataSet>> Lookups;
    static QString LookupKey(const QString &caption);
    TQirClientDataSet *LookupOf(int i) const;
    // Problems of the configuration that do not stop the report (shown to the user).
    QStringList Warnings;

    // The SQL of a lookup list or a multi-select list as configured.
    QString LookupSQL(const TProcParams &p) const;
    QString MultiSelectSQL(const TProcParams &p) const;

    // The captions of mandatory parameters left empty; a non-empty answer refuses the run.
    QStringList MissingMandatory() const;
    // Raises "Trebuie sa se completeze filtrele :" with the captions when any is missing.
    void CheckMandatory() const;
    // The argument of each parameter, in order.
    QList<QVariant> AssignArguments() const;
    // "@IdCont = 5,@Cod = 'X'": the arguments as the run's history records them.
    static QString BuildFiltersText(const std::vector<TProcParams> &params, const QList<QVariant> &args);
    // The values of a filters text, in order: null for "NULL", quoted texts without their quotes.
    static QList<QVariant> SplitFiltersText(const QString &filters);
    // Puts back the values of a past run from its filters text (keys from LOG_QIR_REP_KEYS).
    void RestoreRun(const QString &filters, int idLog);
    // The session numbers of the multi-select parameters.
    QList<int> Sessions() const;
    // Re-reads the lookups named in the dependent text of the parameter of that field.
    void RefreshDependents(const QString &fieldName, const QVariant &value);

signals:
    void Rebuilt();
    void ValueChanged(int index);

private:
    QString whereAndOrder(const TProcParams &p) const;
    bool listHolds(int i, const QVariant &key) const;   // the lookup list of parameter i has the key
    void readConfiguration(TProcParams &p);

    TRapDataModule &m_rap;
    Connection &m_own;
    int m_reportId;
    QString m_procedure;
    bool m_activeValues = false;
    bool m_locked = false;
};
