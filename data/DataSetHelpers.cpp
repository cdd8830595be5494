/*
 * Moves values between datasets, queries and arrays, and keeps detail data in step with a master
 * record. The refresh and sync functions compare the parameters a detail was opened with against
 * the wanted values and run it again only when one differs, it is closed or the caller forces it.
 * sameValue() decides that comparison and nullIfEmpty() gives nulls one form before they are
 * stored. A shared depth counter lets nested BusyCursor objects act as one.
 */
#include "DataSetHelpers.h"

#include "DisplayFormat.h"
#include "QirException.h"
#include "Query.h"

#include <QDateTime>

namespace {

// The function-local static is created on first use, so a hook may be set during the start of the
// program, whatever the order in which other statics are built.
std::function<void(bool)> &busyHook()
{
    static std::function<void(bool)> hook;
    return hook;
}
// Counts the BusyCursor objects alive. It is a plain int without a lock, so they must all live on
// one thread.
int busyDepth = 0;

bool isNullValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Two nulls are equal and a null differs from every value, zero and empty text included. The
// branches below bring differing types to a common one, since the value stored in a parameter need
// not have the type the field delivers.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool na = isNullValue(a), nb = isNullValue(b);
    if (na || nb)
        return na == nb;
    const auto dec = QMetaType::fromType<Decimal>();
    if (a.metaType() == dec || b.metaType() == dec) {
        auto toDec = [&](const QVariant &v) {
            if (v.metaType() == dec)
                return v.value<Decimal>();
            // A value of another type is compared through its text, so the integer 5 equals the
            // Decimal 5.
            return Decimal::parse(QStringView(v.toString())).value_or(Decimal());
        };
        return toDec(a) == toDec(b);
    }
    // A plain date converts to midnight, so it equals a date-time of the same day only when that
    // has no time of day.
    if (a.metaType() == QMetaType::fromType<QDate>() || b.metaType() == QMetaType::fromType<QDate>()
        || a.metaType() == QMetaType::fromType<QDateTime>() || b.metaType() == QMetaType::fromType<QDateTime>())
        return a.toDateTime() == b.toDateTime();
    // An integer 5 and a double 5.0 count as equal. Texts are kept out of this and left to
    // QVariant's own comparison.
    if (a.metaType() != b.metaType() && a.canConvert<double>() && b.canConvert<double>()
        && a.metaType() != QMetaType::fromType<QString>() && b.metaType() != QMetaType::fromType<QString>())
        return a.toDouble() == b.toDouble();
    return a == b;
}

// A null that still carries a type becomes an invalid QVariant; a text that is empty but not null
// passes unchanged.
QVariant nullIfEmpty(const QVariant &v) { return isNullValue(v) ? QVariant() : v; }

} // namespace

void SetBusyCursorHook(std::function<void(bool busy)> hook) { busyHook() = std::move(hook); }

BusyCursor::BusyCursor()
{
    // Only the step from 0 to 1 calls the hook, and only the step back to 0 calls it again, so
    // inner cursors do not end the busy state early.
    if (busyDepth++ == 0 && busyHook())
        busyHook()(true);
}

BusyCursor::~BusyCursor()
{
    if (--busyDepth == 0 && busyHook())
        busyHook()(false);
}

// A record being inserted or already edited is left as it is.
void EditIfBrowse(TClientDataSet &ds)
{
    if (ds.State() == TDataSetState::Browse)
        ds.Edit();
}

void PostIfEditing(TClientDataSet &ds)
{
    if (ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert)
        ds.Post();
}

// A null goes through Clear(), so SetValue() receives only real values.
void CopyFieldValue(TField &target, const TField &source)
{
    if (source.IsNull())
        target.Clear();
    else
        target.SetValue(source.Value());
}

// Copies the query's current row by field name. Edit state is entered only once a name matches, so
// a source with nothing in common leaves the target untouched. The changes are not posted here.
void CopyMatchingFields(TClientDataSet &target, const Query &source)
{
    for (int i = 0; i < source.fieldCount(); ++i) {
        TField *f = target.FindField(source.field(i).name);
        if (!f)
            continue;
        EditIfBrowse(target);
        if (source.isNull(i))
            f->Clear();
        else
            f->SetValue(source.value(i));
    }
}

// The position in the array is the field's index, the order AppendFromArray() expects.
TVarArray RecordToArray(const TClientDataSet &ds)
{
    TVarArray out;
    for (int i = 0; i < ds.FieldCount(); ++i)
        out << ds.Fields(i)->Value();
    return out;
}

// Position i of the array belongs to field i even when that field is skipped, so excluded fields
// must keep their place in it. Fields beyond the end of a shorter array are not set. The new
// record is left unposted.
void AppendFromArray(TClientDataSet &ds, const QStringList &excluded, const TVarArray &values)
{
    ds.Append();
    for (int i = 0; i < ds.FieldCount() && i < values.size(); ++i) {
        TField *f = ds.Fields(i);
        if (excluded.contains(f->FieldName(), Qt::CaseInsensitive) || f->FieldKind() != TFieldKind::Data || f->ReadOnly())
            continue;
        f->SetValue(values[i]);
    }
}

// Walks with the dataset's own cursor, which ends up past the last record; a caller that needs its
// position must save it.
TRows DataSetToRows(TClientDataSet &ds)
{
    TRows rows;
    ds.First();
    while (!ds.Eof()) {
        rows << RecordToArray(ds);
        ds.Next();
    }
    return rows;
}

// The last row is still unposted on return, because AppendFromArray() does not post.
void AppendRows(TClientDataSet &ds, const QStringList &excluded, const TRows &rows)
{
    for (const TVarArray &r : rows)
        AppendFromArray(ds, excluded, r);
}

// Works on a clone, so the cursor of ds does not move. The sum has the field's kind (Decimal,
// 64-bit integer or double); nulls add nothing, and no records give 0 rather than null.
QVariant SumField(TClientDataSet &ds, const QString &fieldName, bool resetFilter)
{
    TClientDataSet clone;
    clone.CloneCursor(&ds, resetFilter);
    const TField *f = clone.FieldByName(fieldName);
    const int fi = f->Index();
    const int n = clone.RecordCount();
    if (f->DataType() == FieldType::Decimal) {
        Decimal sum;
        for (int r = 0; r < n; ++r) {
            const QVariant v = clone.RecordValue(r, fi);
            if (!isNullValue(v))
                sum += v.value<Decimal>();
        }
        return QVariant::fromValue(sum);
    }
    if (f->DataType() == FieldType::Integer || f->DataType() == FieldType::LargeInt) {
        qlonglong sum = 0;
        // No null check is needed here, as a null converts to 0.
        for (int r = 0; r < n; ++r)
            sum += clone.RecordValue(r, fi).toLongLong();
        return QVariant(sum);
    }
    double sum = 0;
    for (int r = 0; r < n; ++r) {
        const QVariant v = clone.RecordValue(r, fi);
        if (!isNullValue(v))
            sum += v.toDouble();
    }
    return QVariant(sum);
}

// The text must be the fields' texts joined in the order of the list with nothing between them:
// "12" and "AB" are found as "12AB". The cursor stays on the first match, or returns to the first
// record when there is none. The fields must belong to one dataset, since only that of the first
// is moved.
void LocateByKeyText(const QString &text, const QList<TField *> &fields)
{
    if (fields.isEmpty())
        return;
    TClientDataSet &ds = fields.first()->DataSet();
    ds.First();
    while (!ds.Eof()) {
        QString key;
        for (const TField *f : fields)
            key += f->AsString();
        if (key == text)
            return;
        ds.Next();
    }
    ds.First();
}

void SetParamValue(Query &query, const QString &name, const QVariant &value) { query.setParamValue(name, value); }

void SetParamValue(TClientDataSet &ds, const QString &name, const QVariant &value) { ds.Params().SetValue(name, value); }

// Without reopen, queries that are already open keep their rows. The busy state also ends when an
// open throws, through the destructor.
void OpenDataSets(const QList<Query *> &queries, bool reopen)
{
    BusyCursor busy;
    for (Query *q : queries) {
        if (reopen)
            q->close();
        if (!q->isOpen())
            q->open();
    }
}

void OpenDataSets(const QList<TClientDataSet *> &dataSets, bool reopen)
{
    BusyCursor busy;
    for (TClientDataSet *ds : dataSets) {
        if (reopen)
            ds->Close();
        ds->Open();
    }
}

void CloseDataSets(const QList<TClientDataSet *> &dataSets)
{
    BusyCursor busy;
    for (TClientDataSet *ds : dataSets)
        ds->Close();
}

// Names and values pair up by position, and a missing value counts as null. With the parameter at
// 5 and 5 wanted, an open query is left alone; with 6 it is closed, given the new value and
// opened.
void RefreshQuery(Query &query, const QStringList &names, const QVariantList &values, bool force)
{
    // Starting from false for a closed or forced query skips the comparison and goes straight to
    // the run.
    bool same = query.isOpen() && !force;
    for (int i = 0; i < names.size() && same; ++i)
        same = sameValue(query.paramValue(names[i]), values.value(i));
    if (same)
        return;
    query.close();
    for (int i = 0; i < names.size(); ++i)
        query.setParamValue(names[i], nullIfEmpty(values.value(i)));
    query.open();
}

void RefreshQuery(TClientDataSet &ds, const QStringList &names, const QVariantList &values, bool force)
{
    TParams &params = ds.Params();
    bool same = ds.Active() && !force;
    for (int i = 0; i < names.size() && same; ++i) {
        const TParam *p = params.FindParam(names[i]);
        // A parameter that is not found counts as changed, so the dataset is opened again.
        same = p && sameValue(p->Value, values.value(i));
    }
    if (same)
        return;
    ds.Close();
    for (int i = 0; i < names.size(); ++i)
        params.SetValue(names[i], nullIfEmpty(values.value(i)));
    ds.Open();
}

// Parameters without a field of the same name keep their value. The dataset is not reopened, so
// the new values count from its next opening.
void FieldsToParams(const TClientDataSet &record, TClientDataSet &ds)
{
    TParams &params = ds.Params();
    for (int i = 0; i < params.Count(); ++i) {
        const TField *f = record.FindField(params[i].Name);
        if (f)
            params.SetValue(params[i].Name, nullIfEmpty(f->Value()));
    }
}

// Matches the detail's parameters to master fields of the same name, first to compare and then to
// assign. With keepPosition a parameter that has no such field keeps its value; without it that is
// an error.
void SyncDetailParams(const TClientDataSet &master, TClientDataSet &detail, bool force, bool keepPosition)
{
    TParams &params = detail.Params();
    bool reopen = force || !detail.Active();
    // The loop stops at the first difference, so later parameters may not have been checked for a
    // field; the second loop therefore checks again.
    for (int i = 0; i < params.Count() && !reopen; ++i) {
        const TField *f = master.FindField(params[i].Name);
        if (!f) {
            if (!keepPosition)
                RaiseError(QStringLiteral("Campul \"%1\" nu exista in \"%2\".").arg(params[i].Name, master.Name()));
            continue;
        }
        reopen = !sameValue(params[i].Value, f->Value());
    }
    if (!reopen)
        return;
    // The position is read before Close(); 0 stands for nothing to restore.
    const int recNo = keepPosition ? detail.RecNo() : 0;
    detail.Close();
    for (int i = 0; i < params.Count(); ++i) {
        const TField *f = master.FindField(params[i].Name);
        if (!f) {
            if (!keepPosition)
                RaiseError(QStringLiteral("Campul \"%1\" nu exista in \"%2\".").arg(params[i].Name, master.Name()));
            continue;
        }
        params.SetValue(params[i].Name, nullIfEmpty(f->Value()));
    }
    detail.Open();
    if (keepPosition && recNo > 0 && !detail.IsEmpty()) {
        detail.DisableControls();
        try {
            // If the cursor was on record 8 and only 5 come back, it goes to the fifth.
            detail.SetRecNo(std::min(recNo, detail.RecordCount()));
        } catch (...) { // the position is a convenience only
        }
        // Reached after a failed move too, because the catch above swallows it; the controls would
        // otherwise stay disabled.
        detail.EnableControls();
    }
}

// Collects the value of each of the query's parameters from the master field of the same name and
// leaves the comparison to RefreshQuery().
void SyncDetailParams(const TClientDataSet &master, Query &detail, bool force)
{
    QStringList names;
    QVariantList values;
    for (const QString &n : detail.paramNames()) {
        names << n;
        values << master.FieldByName(n)->Value();
    }
    RefreshQuery(detail, names, values, force || !detail.isOpen());
}

// The same with a query as master, whose values come from its current row.
void SyncDetailParams(const Query &master, Query &detail, bool force)
{
    QStringList names;
    QVariantList values;
    for (const QString &n : detail.paramNames()) {
        names << n;
        values << master.value(n);
    }
    RefreshQuery(detail, names, values, force || !detail.isOpen());
}

// For names that differ between the two sides: masterFields[i] feeds detailParams[i], so both
// lists must have the same order. A parameter beyond the end of masterFields is set to null.
void SyncDetailParamsMapped(const Query &master, TClientDataSet &detail, const QStringList &masterFields,
                            const QStringList &detailParams, bool force)
{
    QVariantList values;
    for (const QString &m : masterFields)
        values << master.value(m);
    for (const QString &p : detailParams)
        detail.Params().ParamByName(p);
    RefreshQuery(detail, detailParams, values, force);
}

void SyncDetailParamsMapped(const TClientDataSet &master, TClientDataSet &detail, const QStringList &masterFields,
                            const QStringList &detailParams, bool force)
{
    QVariantList values;
    for (const QString &m : masterFields)
        values << master.FieldByName(m)->Value();
    for (const QString &p : detailParams)
        detail.Params().ParamByName(p);
    RefreshQuery(detail, detailParams, values, force);
}

// Builds a condition such as ID = 5 and COD = 'A''B', pairing the two lists by position. No master
// fields give an empty filter.
QString FilterFromMaster(const TClientDataSet &master, const QStringList &masterFields, const QStringList &detailFields)
{
    QString filter;
    for (int i = 0; i < masterFields.size(); ++i) {
        const TField *f = master.FieldByName(masterFields[i]);
        // A null key can have no details, so the parts built so far are dropped for a condition
        // that no record meets.
        if (f->IsNull())
            return QStringLiteral(" 1 = 0 ");
        QString value;
        switch (f->DataType()) {
        case FieldType::Date:
        case FieldType::DateTime:
            // Dates are written as serial numbers, so the filter text does not depend on a date
            // format.
            value = QString::number(DisplayFormat::dateToSerial(f->AsDate()));
            break;
        case FieldType::Text:
            // Quotes inside the text are doubled so that they do not end the literal.
            value = QLatin1Char('\'') + f->AsString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
            break;
        default:
            value = f->AsString();
            break;
        }
        if (i > 0)
            filter += QLatin1String(" and ");
        filter += detailFields.value(i) + QLatin1String(" = ") + value;
    }
    return filter;
}

void SetFilterFromMaster(const TClientDataSet &master, TClientDataSet &detail, const QStringList &masterFields,
                         const QStringList &detailFields)
{
    // The text is set before filtering is switched on, so an earlier filter is not activated in
    // between.
    detail.SetFilter(FilterFromMaster(master, masterFields, detailFields));
    detail.SetFiltered(true);
}
