#pragma once

#include "ClientDataSet.h"

#include <QList>
#include <QStringList>
#include <QVariant>
#include <functional>

class Query;
class TQirClientDataSet;

using TVarArray = QVariantList;          // one record's values, in field order
using TStringArray = QStringList;
using TRows = QList<TVarArray>;

// Long dataset operations show the hourglass; the application installs the cursor switch here
// (no windows in this layer). BusyCursor switches it on for its lifetime, also when failing.
void SetBusyCursorHook(std::function<void(bool busy)> hook);
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

void EditIfBrowse(TClientDataSet &ds);                  // browse -> edit; other states stay
void PostIfEditing(TClientDataSet &ds);                 // posts an edit or insert
void CopyFieldValue(TField &target, const TField &source);   // null clears the target
// For each query field the dataset also has: EditIfBrowse, then the value.
void CopyMatchingFields(TClientDataSet &target, const Query &source);
TVarArray RecordToArray(const TClientDataSet &ds);
// Appends a record and sets every field not excluded (ignoring case), not calculated or lookup
// and not read-only from the value at the field's position.
void AppendFromArray(TClientDataSet &ds, const QStringList &excluded, const TVarArray &values);
TRows DataSetToRows(TClientDataSet &ds);
void AppendRows(TClientDataSet &ds, const QStringList &excluded, const TRows &rows);
// Sum of the non-null values over a clone (the dataset's cursor stays); resetFilter drops the
// dataset's filter in the clone. Decimal fields sum exactly; 0 when there is no value.
QVariant SumField(TClientDataSet &ds, const QString &fieldName, bool resetFilter);
// Moves to the first record whose fields' texts, joined, equal the text; else to the first.
void LocateByKeyText(const QString &text, const QList<TField *> &fields);

void SetParamValue(Query &query, const QString &name, const QVariant &value);
void SetParamValue(TClientDataSet &ds, const QString &name, const QVariant &value);
void OpenDataSets(const QList<Query *> &queries, bool reopen);
void OpenDataSets(const QList<TClientDataSet *> &dataSets, bool reopen);
void CloseDataSets(const QList<TClientDataSet *> &dataSets);
// Reopens unless open with every named parameter already holding its value (or force).
void RefreshQuery(Query &query, const QStringList &names, const QVariantList &values, bool force);
void RefreshQuery(TClientDataSet &ds, const QStringList &names, const QVariantList &values, bool force);
// Each parameter of ds with a field of the same name in record gets its value; no reopening.
void FieldsToParams(const TClientDataSet &record, TClientDataSet &ds);

// Keeps a detail in step with its master record: reopens it (always with force or when closed,
// else only when a parameter differs from the master field of the same name) with the master's
// values. With keepPosition the detail goes back to its record number (or its last record) and
// parameters without a master field keep their value; without it a parameter that has no master
// field is an error and the detail starts at its first record.
void SyncDetailParams(const TClientDataSet &master, TClientDataSet &detail, bool force, bool keepPosition);
void SyncDetailParams(const TClientDataSet &master, Query &detail, bool force);
void SyncDetailParams(const Query &master, Query &detail, bool force);
void SyncDetailParamsMapped(const Query &master, TClientDataSet &detail, const QStringList &masterFields,
                            const QStringList &detailParams, bool force);
void SyncDetailParamsMapped(const TClientDataSet &master, TClientDataSet &detail,
                            const QStringList &masterFields, const QStringList &detailParams, bool force);
// Filters the detail on the master's values (" 1 = 0 " when one of them is null).
void SetFilterFromMaster(const TClientDataSet &master, TClientDataSet &detail, const QStringList &masterFields,
                         const QStringList &detailFields);
// The filter text SetFilterFromMaster sets, for callers that combine it.
QString FilterFromMaster(const TClientDataSet &master, const QStringList &masterFields,
                         const QStringList &detailFields);
