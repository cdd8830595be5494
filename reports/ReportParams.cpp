/*
 * Turns the declared arguments of a report's stored routine, together with their rows in
 * qir_rep_Param, into filters a user can fill in, and turns the filled-in values back into call
 * arguments and a log text. BuildParamPanel must run first: it fills Params, the one-row Values
 * dataset, and the Lookups, Multi and Dates maps that the other methods read. Values, Multi and
 * Dates share the index of Params, while Lookups is keyed by caption. A change in Values reopens
 * the lookup lists that depend on it. AssignArguments gives the values in declared order,
 * BuildFiltersText writes them as text, and RestoreRun puts such a text back into a panel already
 * built.
 */
#include "ReportParams.h"

#include "Connection.h"
#include "Decimal.h"
#include "QirException.h"
#include "Query.h"
#include "RapDataModule.h"
#include "SqlParams.h"

namespace {
const QString DateText = QStringLiteral("yyyyMMdd");

// Makes a quoted SQL identifier, doubling inner quotes: a"b becomes "a""b". Quoting keeps the
// letter case of the parameter name in the result column, which RefreshDependents needs because it
// compares field names exactly.
QString quoteIdent(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
}

// A flag is set only when the column exists, is not null and reads as the integer 1, so a null or
// absent flag counts as off.
bool isOne(const Query &q, const QString &field)
{
    const int i = q.fieldIndex(field);
    return i >= 0 && !q.isNull(i) && q.value(i).toInt() == 1;
}

// An absent column and a null both come back as an empty string, so callers test only isEmpty().
QString text(const Query &q, const QString &field)
{
    const int i = q.fieldIndex(field);
    return i < 0 || q.isNull(i) ? QString() : q.value(i).toString().trimmed();
}

// Accepts exactly eight characters after trimming: "20240131" gives a date, while "2024-01-31" has
// ten and gives a null QDate. An impossible day such as "20240230" gives an invalid one.
QDate readDate(const QString &s)
{
    const QString t = s.trimmed();
    return t.size() == 8 ? QDate::fromString(t, DateText) : QDate();
}
} // namespace

// --- TMultiSelect -------------------------------------------------------------------------------

TMultiSelect::TMultiSelect()
{
    // The fields have to be defined before CreateDataSet, which builds the in-memory dataset from
    // them. Only Filtru, the shown text, stays visible; IdKey identifies the choice.
    for (const QString &f : {QStringLiteral("Filtru"), QStringLiteral("Session"), QStringLiteral("IdKey")})
        Chosen.AddField(f, FieldType::Text, 200);
    Chosen.FieldByName(QStringLiteral("Session"))->SetVisible(false);
    Chosen.FieldByName(QStringLiteral("IdKey"))->SetVisible(false);
    Chosen.FieldByName(QStringLiteral("Filtru"))->SetDisplayWidth(40);
    Chosen.CreateDataSet();
}

// Adding a choice ends the "all" state, even when the key is already there. The lookup by IdKey
// keeps a key from being added twice; two different keys may still show the same Filtru text.
void TMultiSelect::Add(const QString &filtru, const QString &idKey)
{
    All = false;
    const TClientDataSet::TBookmark at = Chosen.GetBookmark();
    if (Chosen.Locate(QStringLiteral("IdKey"), {idKey})) {
        return;
    }
    if (Chosen.BookmarkValid(at))
        Chosen.GotoBookmark(at);
    Chosen.Append();
    Chosen.FieldByName(QStringLiteral("Filtru"))->SetValue(filtru);
    Chosen.FieldByName(QStringLiteral("Session"))->SetValue(QString::number(Session));
    Chosen.FieldByName(QStringLiteral("IdKey"))->SetValue(idKey);
    Chosen.Post();
}

void TMultiSelect::AddCurrent()
{
    if (!List || !List->Active() || List->IsEmpty())
        return;
    // Field 0 is the shown text because MultiSelectSQL selects Filtru first. The same column order
    // is relied on in AddAllListed and RestoreRun.
    Add(List->Fields(0)->AsString(), List->FieldByName(QStringLiteral("IdKey"))->AsString());
}

void TMultiSelect::AddAllListed()
{
    if (!List || !List->Active())
        return;
    // Rows are read by number, so the list's own current row is not used. Controls stay disabled
    // while the rows are added, to avoid a repaint for each one.
    Chosen.DisableControls();
    const int n = List->RecordCount();
    for (int row = 0; row < n; ++row)
        Add(List->RecordValue(row, 0).toString(), List->RecordValue(row, List->FieldIndex(QStringLiteral("IdKey"))).toString());
    Chosen.EnableControls();
    All = false;
}

void TMultiSelect::RemoveCurrent()
{
    if (!Chosen.IsEmpty())
        Chosen.Delete();
}

// Deletes from the front until nothing is left. All is not touched, so the caller decides whether
// an empty choice means everything; RestoreRun sets it right after this call.
void TMultiSelect::Clear()
{
    Chosen.DisableControls();
    while (!Chosen.IsEmpty()) {
        Chosen.First();
        Chosen.Delete();
    }
    Chosen.EnableControls();
}

// Gives the keys as text in dataset order, read by row number so that the current row does not
// matter. The list is also empty when All is set and nothing was chosen, so All has to be checked
// separately.
QStringList TMultiSelect::Keys() const
{
    QStringList keys;
    const int idKey = Chosen.FieldIndex(QStringLiteral("IdKey"));
    for (int row = 0, n = Chosen.RecordCount(); row < n; ++row)
        keys << Chosen.RecordValue(row, idKey).toString();
    return keys;
}

void TMultiSelect::Search(const QString &text)
{
    if (!List)
        return;
    // An empty search turns the filter off instead of filtering on an empty pattern.
    if (text.isEmpty()) {
        List->SetFiltered(false);
        return;
    }
    QString pattern = text;
    // The text goes inside a quoted literal of the filter expression, so its apostrophes are
    // doubled: d'a gives Filtru like '%d''a%'.
    pattern.replace(u'\'', QLatin1String("''"));
    List->SetFilterCaseInsensitive(true);
    List->SetFilter(QStringLiteral("Filtru like '%1%'").arg(pattern));
    List->SetFiltered(true);
}

// --- TReportParams ------------------------------------------------------------------------------

TReportParams::TReportParams(TRapDataModule &rap, Connection &own, int reportId, const QString &procedureName,
                             QObject *parent)
    : QObject(parent), Values(this, QStringLiteral("cdsValues")), m_rap(rap), m_own(own), m_reportId(reportId),
      m_procedure(procedureName)
{
    Values.Tag = -1;
}

TReportParams::~TReportParams() = default;

// Builds the key shared by Lookups and the DependentParameters targets: "@Id Clasa" gives
// "TAQIdClasa". Captions that differ only in "@" or blanks get the same key, and the list inserted
// last would replace the earlier one.
QString TReportParams::LookupKey(const QString &caption)
{
    QString k = caption;
    k.remove(u'@');
    k.remove(u' ');
    return QStringLiteral("TAQ") + k;
}

// The pointer is null for a parameter without a lookup list. The list belongs to Lookups, which
// BuildParamPanel clears, so the pointer must not be kept across a rebuild.
TQirClientDataSet *TReportParams::LookupOf(int i) const
{
    const auto it = Lookups.constFind(LookupKey(Params[size_t(i)].Caption));
    return it == Lookups.constEnd() ? nullptr : it->get();
}

// Fills p from the first matching configuration row, by PARAMID, ignoring letter case. Without a
// row, p keeps its defaults with the parameter name as caption, and Configured stays as it was,
// which makes BuildParamPanel add a warning.
void TReportParams::readConfiguration(TProcParams &p)
{
    Query q(m_rap.con(), QStringLiteral("select * from qir_rep_Param where ReportId = :ReportId "
                                        "and lower(ParamName) = lower(:ParamName) order by PARAMID limit 1"));
    q.setParamValue(QStringLiteral("ReportId"), m_reportId);
    q.setParamValue(QStringLiteral("ParamName"), p.ParamName);
    q.open();
    p.Caption = p.ParamName;
    if (q.eof())
        return;
    p.Configured = true;
    p.ConfiguredName = text(q, QStringLiteral("PARAMNAME"));
    if (const QString name = text(q, QStringLiteral("NAME")); !name.isEmpty())
        p.Caption = name;
    p.DependentParameters = text(q, QStringLiteral("DependentParameters"));
    p.DefaultValue = text(q, QStringLiteral("DefaultValue"));
    p.Width = q.value(QStringLiteral("Width")).toInt();
    p.Invisible = isOne(q, QStringLiteral("IsInvisible"));
    p.Mandatory = isOne(q, QStringLiteral("IsMandatory"));
    p.LookupTable = text(q, QStringLiteral("LOOKUPTABLE"));
    p.LookupField = text(q, QStringLiteral("LOOKUPFIELD"));
    p.KeyField = text(q, QStringLiteral("KEYFIELD"));
    p.WhereClause = text(q, QStringLiteral("WHERECLAUSE"));
    p.OrderField = text(q, QStringLiteral("ORDERFIELD"));
    p.CheckActiveClause = text(q, QStringLiteral("CheckActiveClause"));
    p.ParentId = text(q, QStringLiteral("PARENTID"));
    p.IsTree = isOne(q, QStringLiteral("ISTREE"));
    // Unlike the texts read above, the two check values are not trimmed: MissingMandatory compares
    // CheckVal with the field's text exactly.
    p.CheckVal = q.value(QStringLiteral("CheckVal")).toString();
    p.UnCheckVal = q.value(QStringLiteral("UnCheckVal")).toString();
    const bool multiple = isOne(q, QStringLiteral("ISMULTIPLE"));
    const bool dateTime = isOne(q, QStringLiteral("ISDATETIME"));
    // The flags are ranked, not exclusive. A date flag wins over a multiple flag, and a lookup
    // table wins over IsCheck; a row with both ISMULTIPLE and ISDATETIME set therefore becomes a
    // Date. When no branch applies, Kind keeps its initial value.
    if (!multiple && !dateTime && !p.LookupTable.isEmpty())
        p.Kind = TParamKind::Lookup;
    else if (multiple && !dateTime)
        p.Kind = TParamKind::Multi;
    else if (dateTime)
        p.Kind = TParamKind::Date;
    else if (isOne(q, QStringLiteral("IsCheck")))
        p.Kind = TParamKind::Check;
}

// Joins the optional clauses so that "where" appears once: with both conditions the result is "
// where W and A", with only the active one " where A". The active condition is used only while
// m_activeValues is set. The text starts with a blank because it is appended directly to a table
// name.
QString TReportParams::whereAndOrder(const TProcParams &p) const
{
    QString sql;
    const bool active = m_activeValues && !p.CheckActiveClause.isEmpty();
    if (!p.WhereClause.isEmpty()) {
        sql += QStringLiteral(" where ") + p.WhereClause;
        if (active)
            sql += QStringLiteral(" and ") + p.CheckActiveClause;
    } else if (active) {
        sql += QStringLiteral(" where ") + p.CheckActiveClause;
    }
    if (!p.OrderField.isEmpty())
        sql += QStringLiteral(" order by  ") + p.OrderField;
    return sql;
}

// Builds the query of a single-choice list. The key must stay the first column, since listHolds
// looks for the current value in column 0.
QString TReportParams::LookupSQL(const TProcParams &p) const
{
    QString sql = QStringLiteral("select ") + p.KeyField + QStringLiteral(" , ") + p.LookupField;
    // The tree's roots have the parent "0"; the parent column is read as text whatever its type.
    if (!p.ParentId.isEmpty())
        sql += QStringLiteral(" , coalesce(cast(%1 as varchar) , '0') as %1").arg(p.ParentId);
    sql += QStringLiteral(" from ") + p.LookupTable + whereAndOrder(p);
    // A parameter the list takes from another one has that one's type, so that a condition such
    // as ":IdClasa is null" alone is understood by the server.
    QHash<QString, QString> types;
    const QString target = LookupKey(p.Caption);
    for (const TProcParams &source : Params)
        for (const QString &item : source.DependentParameters.split(u';', Qt::SkipEmptyParts)) {
            // An entry reads "target,param=...". For "Elev,IdClasa=x" the comma is at 4 and the
            // "=" at 12, so the seven characters from 5 give the parameter IdClasa, and the entry
            // counts when this list's key is "TAQElev". Only blanks are removed from the target,
            // so it has to be written without "@". Entries lacking either separator are skipped.
            const qsizetype comma = item.indexOf(u',');
            const qsizetype eq = item.indexOf(u'=', comma + 1);
            if (comma >= 0 && eq >= 0 && QStringLiteral("TAQ") + QString(item.left(comma)).remove(u' ') == target)
                types.insert(item.mid(comma + 1, eq - comma - 1).trimmed(), source.SqlType);
        }
    return types.isEmpty() ? sql : SqlParams::typed(sql, types);
}

// The fixed aliases let TMultiSelect and RestoreRun read any such list in the same way, whatever
// its table. :Session must be bound before the list is opened; BuildParamPanel does so.
QString TReportParams::MultiSelectSQL(const TProcParams &p) const
{
    return QStringLiteral("select distinct ") + p.LookupField + QStringLiteral(" as Filtru , ") + p.KeyField +
           QStringLiteral(" as IdKey , cast(:Session as integer) as Session  from ") + p.LookupTable + whereAndOrder(p);
}

// Rebuilds the whole panel from the database. The declaration, configuration and default values
// are gathered in local variables first, so an error in those steps leaves the previous panel as
// it was. An error after the old state is cleared, such as a list that cannot be opened, leaves a
// partly built one and Rebuilt is not emitted.
void TReportParams::BuildParamPanel()
{
    if (m_locked)
        RaiseError(QStringLiteral("Raportul ruleaza: filtrele nu se pot schimba pana la sfarsitul rularii."));
    Query declared(m_rap.con(), QStringLiteral("select PARAMETER_NAME, TYPE_NAME from dbo.sp_procedure_params_rowset(:procedure_name)"));
    declared.setParamValue(QStringLiteral("procedure_name"), m_procedure);
    declared.open();
    // Even a routine without parameters gives one row, the return value, so no row at all means
    // the routine was not found.
    if (declared.eof())
        RaiseError(QStringLiteral("Procedura raportului \"%1\" nu exista in baza de date.").arg(m_procedure));

    std::vector<TProcParams> params;
    QStringList warnings;
    for (declared.next(); !declared.eof(); declared.next()) {   // the first row is the return value
        TProcParams p;
        p.ParamName = declared.value(0).toString();
        p.TypeName = declared.value(1).toString();
        p.SqlType = p.TypeName == QLatin1String("varchar") ? QStringLiteral("varchar(1000)") : p.TypeName;
        readConfiguration(p);
        if (p.Configured)
            p.ParamName = p.ConfiguredName;   // the server folds declared names to lower case
        if (!p.Configured)
            warnings << QStringLiteral("Parametrul %1 al procedurii nu este configurat; se cere ca text.").arg(p.ParamName);
        params.push_back(std::move(p));
    }
    declared.close();

    // Configured parameters the routine does not declare are not asked for.
    Query configured(m_rap.con(), QStringLiteral("select PARAMNAME from qir_rep_Param where ReportId = :ReportId order by PARAMID"));
    configured.setParamValue(QStringLiteral("ReportId"), m_reportId);
    // This compares in the other direction, from configuration to declaration, and only adds
    // warnings: Params keeps the routine's declared order and count.
    for (configured.open(); !configured.eof(); configured.next()) {
        const QString name = configured.value(0).toString().trimmed();
        const bool known = std::any_of(params.begin(), params.end(), [&](const TProcParams &p) {
            return p.ParamName.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            warnings << QStringLiteral("Parametrul configurat \"%1\" nu exista in procedura %2; nu se foloseste.").arg(name, m_procedure);
    }

    // The values row: each default value read by its query, then cast on the server, bound.
    QStringList items;
    QList<QVariant> defaults;
    for (size_t i = 0; i < params.size(); ++i) {
        QVariant v;
        // A default is itself a query whose first row must have a column named A. Its value is
        // passed on as text, and the cast below gives it the parameter's type. No row or a null
        // leaves the default null.
        if (!params[i].DefaultValue.isEmpty()) {
            Query d(m_rap.con(), params[i].DefaultValue);
            d.open();
            if (!d.eof())
                v = d.value(QStringLiteral("A"));
            if (v.isValid() && !v.isNull())
                v = v.toString();
        }
        defaults << v;
        // For parameter 0 named @Clasa of type integer this gives cast(:v0 as integer) as
        // "@Clasa". One column per parameter, in the same order, is what makes Values.Fields(i)
        // belong to Params[i].
        items << QStringLiteral("cast(:v%1 as %2) as %3").arg(i).arg(params[i].SqlType, quoteIdent(params[i].ParamName));
    }

    // Nothing of the previous build survives.
    Values.Close();
    Lookups.clear();
    Multi.clear();
    Dates.clear();
    Params = std::move(params);
    Warnings = warnings;

    // With no parameters there is nothing to select, so Values stays closed; the loop below then
    // has no rounds and Rebuilt is still emitted.
    if (!items.isEmpty()) {
        Values.SetConnection(&m_rap.con());
        Values.SetSQL(QStringLiteral("select ") + items.join(QStringLiteral(" , ")));
        for (int i = 0; i < defaults.size(); ++i)
            Values.Params().SetValue(QStringLiteral("v%1").arg(i), defaults[i]);
        Values.Open();
        for (int i = 0; i < Values.FieldCount(); ++i) {
            TField *f = Values.Fields(i);
            // The handler is attached after the row is open, so loading the defaults does not
            // refresh lists that are not built yet.
            f->SetReadOnly(false);
            f->OnChange = [this](TField &field) {
                RefreshDependents(field.FieldName(), field.Value());
                emit ValueChanged(field.Index());
            };
        }
    }

    for (int i = 0; i < Count(); ++i) {
        TProcParams &p = Params[size_t(i)];
        TField *field = Values.Fields(i);
        // The server's column type can still turn a plain or check parameter into a date, so a
        // date argument gets a date filter even when it is not configured as one. Lookup and Multi
        // keep their kind.
        if (p.Kind == TParamKind::Plain || p.Kind == TParamKind::Check) {
            if (field->DataType() == FieldType::Date || field->DataType() == FieldType::DateTime)
                p.Kind = TParamKind::Date;
        }
        switch (p.Kind) {
        case TParamKind::Lookup: {
            auto list = std::make_shared<TQirClientDataSet>(nullptr, LookupKey(p.Caption), &m_own);
            list->SetSQL(LookupSQL(p));
            list->ReadOnly = true;
            list->Tag = -1;
            list->Open();
            Lookups.insert(LookupKey(p.Caption), list);
            break;
        }
        case TParamKind::Multi: {
            auto m = std::make_shared<TMultiSelect>();
            // Every build takes a new session number for each multiple choice. It marks the chosen
            // rows, fills the parameter's field in Values, and is what AssignArguments passes to
            // the routine in place of the keys.
            m->Session = m_rap.GetNextId(QStringLiteral("Session"));
            Values.Edit();
            field->SetValue(m->Session);
            Values.Post();
            m->List = std::make_unique<TQirClientDataSet>(nullptr, QStringLiteral("qMulti%1").arg(i), &m_rap.con());
            m->List->SetSQL(MultiSelectSQL(p));
            m->List->ReadOnly = true;
            m->List->Tag = -1;
            m->List->Params().SetValue(QStringLiteral("Session"), m->Session);
            m->List->Open();
            m->List->FieldByName(QStringLiteral("Filtru"))->SetDisplayLabel(p.Label());
            m->List->FieldByName(QStringLiteral("IdKey"))->SetVisible(false);
            m->List->FieldByName(QStringLiteral("Session"))->SetVisible(false);
            m->Chosen.FieldByName(QStringLiteral("Filtru"))->SetDisplayLabel(p.Label());
            Multi.insert(i, m);
            break;
        }
        case TParamKind::Date: {
            // The filter starts empty without a default; a default that is present must have the
            // form read by readDate, or the build stops. From here on the date lives in Dates, and
            // the column in Values is not read for it.
            QDate d;
            if (!p.DefaultValue.isEmpty() && !defaults[i].isNull()) {
                d = readDate(defaults[i].toString());
                if (!d.isValid())
                    RaiseError(QStringLiteral("Valoarea implicita \"%1\" a parametrului %2 nu este o data de forma aaaallzz.")
                                   .arg(defaults[i].toString(), p.Label()));
            }
            Dates.insert(i, d);
            break;
        }
        case TParamKind::Check:
        case TParamKind::Plain:
            break;
        }
    }
    emit Rebuilt();
}

// Keys are compared as text, so an integer 5 matches "5" whatever the column type. This catches a
// value left over after its list was reread for another parent and no longer contains it.
bool TReportParams::listHolds(int i, const QVariant &key) const
{
    const TQirClientDataSet *list = LookupOf(i);
    if (!list || !list->Active())
        return true;   // nothing to check against
    const QString text = key.toString();
    for (int row = 0, n = list->RecordCount(); row < n; ++row)
        if (list->RecordValue(row, 0).toString() == text)
            return true;
    return false;
}

// What counts as empty depends on the kind. A mandatory check must hold CheckVal, so an unchecked
// box is reported even though it has a value. A lookup value must also still be in its list. Plain
// and Multi parameters are not reported.
QStringList TReportParams::MissingMandatory() const
{
    QStringList missing;
    for (int i = 0; i < Count(); ++i) {
        const TProcParams &p = Params[size_t(i)];
        if (!p.Mandatory)
            continue;
        const TField *f = Values.Fields(i);
        bool empty = false;
        switch (p.Kind) {
        case TParamKind::Date: empty = Dates.value(i).isNull(); break;
        case TParamKind::Lookup: empty = f->IsNull() || !listHolds(i, f->Value()); break;
        case TParamKind::Check: empty = f->IsNull() || f->AsString() != p.CheckVal; break;
        default: break;
        }
        if (empty)
            missing << p.Label();
    }
    return missing;
}

void TReportParams::CheckMandatory() const
{
    const QStringList missing = MissingMandatory();
    if (missing.isEmpty())
        return;
    QString msg = QStringLiteral("Trebuie sa se completeze filtrele :\r\n");
    for (const QString &c : missing)
        msg += QStringLiteral("        '") + c + QStringLiteral("'\r\n");
    RaiseError(msg);
}

// Gives one value per parameter, in the order of Params, with an invalid QVariant standing for
// null. The position is the only link to the parameter, so empty values must not be left out.
QList<QVariant> TReportParams::AssignArguments() const
{
    QList<QVariant> args;
    for (int i = 0; i < Count(); ++i) {
        const TProcParams &p = Params[size_t(i)];
        QVariant v;
        if (p.Kind == TParamKind::Date) {
            const QDate d = Dates.value(i);
            // A routine that takes the date as text gets 20240131, one with another type gets the
            // QDate itself.
            if (d.isValid())
                v = p.IsString() ? QVariant(d.toString(DateText)) : QVariant(d);
        } else if (!Values.Fields(i)->IsNull()) {
            v = Values.Fields(i)->Value();
        }
        // For a multiple choice this replaces the value taken from Values: null when everything is
        // selected, otherwise the session number, even if no key was chosen.
        if (p.Kind == TParamKind::Multi) {
            const auto m = Multi.value(i);
            v = m && !m->All ? QVariant(m->Session) : QVariant();
        }
        args << v;
    }
    return args;
}

// Writes "@Id = 5,@Nume = 'a,b''c',@Data = NULL" for the values 5, a,b'c and null. Parameters
// beyond the end of args are written as NULL. SplitFiltersText reads this form, so the two have to
// change together.
QString TReportParams::BuildFiltersText(const std::vector<TProcParams> &params, const QList<QVariant> &args)
{
    QStringList items;
    for (size_t i = 0; i < params.size(); ++i) {
        const QVariant v = int(i) < args.size() ? args[int(i)] : QVariant();
        QString value;
        if (!v.isValid() || v.isNull()) {
            value = QStringLiteral("NULL");
        } else {
            // Every value that is not a number is quoted, quotes inside doubled, so that a "," or
            // "=" in it never splits it when the run is restored.
            const int t = v.typeId();
            const bool number = t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Double ||
                                t == QMetaType::Bool || t == QMetaType::Short || v.metaType() == QMetaType::fromType<Decimal>();
            value = t == QMetaType::QDate ? v.toDate().toString(DateText) : v.toString();
            // A number is quoted too when its parameter is a string. A text value NULL is written
            // as 'NULL', which keeps it apart from a real null when read back.
            if (!number || params[i].IsString())
                value = u'\'' + value.replace(u'\'', QLatin1String("''")) + u'\'';
        }
        items << params[i].ParamName + QStringLiteral(" = ") + value;
    }
    return items.join(u',');
}

// Gives only the values; names are skipped, and RestoreRun matches by position. Unquoted values
// come back as text, so "@Id = 5,@Nume = 'a,b',@X = NULL" gives "5", "a,b" and an invalid value.
QList<QVariant> TReportParams::SplitFiltersText(const QString &filters)
{
    QList<QVariant> values;
    const qsizetype n = filters.size();
    qsizetype i = 0;
    while (i < n) {
        // "@Name = " up to the first "=", then the value up to the next "," outside quotes.
        const qsizetype eq = filters.indexOf(u'=', i);
        const qsizetype comma = filters.indexOf(u',', i);
        // A part without "=" before its comma still yields an empty value, so that the values
        // after it keep their positions.
        if (eq < 0 || (comma >= 0 && comma < eq)) {
            values << QVariant();
            if (comma < 0)
                break;
            i = comma + 1;
            continue;
        }
        i = eq + 1;
        while (i < n && filters[i] == u' ')
            ++i;
        QString raw;
        bool quoted = false;
        if (i < n && filters[i] == u'\'') {
            quoted = true;
            for (++i; i < n; ++i) {
                // Two apostrophes in a row stand for one and reading goes on; a single one closes
                // the value and i moves past it. Without a closing one, the value runs to the end
                // of the text.
                if (filters[i] == u'\'') {
                    if (i + 1 < n && filters[i + 1] == u'\'') {
                        raw += u'\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                raw += filters[i];
            }
        }
        const qsizetype end = filters.indexOf(u',', i);
        const QString rest = filters.mid(i, end < 0 ? -1 : end - i);
        if (quoted)
            values << QVariant(raw + rest.trimmed());   // an older text with a lone quote keeps the rest
        else
            values << (rest.trimmed() == QLatin1String("NULL") ? QVariant() : QVariant(rest.trimmed()));
        if (end < 0)
            break;
        i = end + 1;
    }
    return values;
}

// Includes the sessions of parameters set to All, not only those with chosen keys.
QList<int> TReportParams::Sessions() const
{
    QList<int> s;
    for (const auto &m : Multi)
        s << m->Session;
    return s;
}

// Passes a changed value to the lists named in the parameter's DependentParameters, using the same
// "target,param=..." entries as LookupSQL, and reopens them. A malformed entry, an unknown list or
// a parameter the list's query does not have is skipped without an error.
void TReportParams::RefreshDependents(const QString &fieldName, const QVariant &value)
{
    // The lists are read on the connection a running report uses.
    if (m_locked)
        RaiseError(QStringLiteral("Raportul ruleaza: filtrele nu se pot schimba pana la sfarsitul rularii."));
    const auto it = std::find_if(Params.begin(), Params.end(), [&](const TProcParams &p) { return p.ParamName == fieldName; });
    if (it == Params.end() || it->DependentParameters.isEmpty())
        return;
    for (const QString &item : it->DependentParameters.split(u';')) {
        const qsizetype comma = item.indexOf(u',');
        const qsizetype eq = item.indexOf(u'=', comma + 1);
        if (comma < 0 || eq < 0)
            continue;
        QString target = item.left(comma);
        target.remove(u' ');
        const QString param = item.mid(comma + 1, eq - comma - 1).trimmed();
        const auto lookup = Lookups.constFind(QStringLiteral("TAQ") + target);
        if (lookup == Lookups.constEnd())
            continue;
        TQirClientDataSet &ds = **lookup;
        // The name must match in letter case as well, not just be found by FindParam.
        if (!ds.Params().FindParam(param) || ds.Params().FindParam(param)->Name != param)
            continue;
        // The value is set before the list is reopened, so the new rows are read with it. The
        // dependent parameter's own value is not changed here; listHolds finds out later whether
        // it still fits.
        ds.Params().SetValue(param, value);
        ds.Close();
        ds.Open();
    }
}

// Fills the current panel from the filter text of a logged run. Values are matched by position,
// and whatever one side has beyond the other is ignored. Rebuilt is emitted once at the end.
void TReportParams::RestoreRun(const QString &filters, int idLog)
{
    const QList<QVariant> values = SplitFiltersText(filters);
    for (int i = 0; i < Count() && i < values.size(); ++i) {
        const bool null = values[i].isNull();
        const QString v = values[i].toString();
        const TProcParams &p = Params[size_t(i)];
        // Each parameter has its own try, so one value that cannot be restored does not stop the
        // ones after it.
        try {
            if (p.Kind == TParamKind::Multi) {
                TMultiSelect &m = *Multi.value(i);
                m.Clear();
                // A null logged value means everything was selected, so there are no keys to read.
                m.All = null;
                if (m.All)
                    continue;
                // The logged value is the old run's session number, used together with idLog to
                // find its keys. Add then stores them under the panel's current session number, so
                // the restored choice is separate from the old run.
                Query keys(m_rap.con(), m_rap.qHistoryKeys.sql());
                keys.setParamValue(QStringLiteral("session"), v.toInt());
                keys.setParamValue(QStringLiteral("IdLog"), idLog);
                for (keys.open(); !keys.eof(); keys.next()) {
                    const QString key = keys.value(0).toString();
                    // A key that is no longer in the list is kept and shown as the key itself.
                    QString shown = key;
                    const int idx = m.List->FieldIndex(QStringLiteral("IdKey"));
                    for (int row = 0, n = m.List->RecordCount(); row < n; ++row)
                        if (m.List->RecordValue(row, idx).toString() == key) {
                            shown = m.List->RecordValue(row, 0).toString();
                            break;
                        }
                    m.Add(shown, key);
                }
                m.All = false;
            } else if (p.Kind == TParamKind::Date) {
                Dates[i] = null ? QDate() : readDate(v);
            } else if (!null) {
                TField *f = Values.Fields(i);
                Values.Edit();
                if (f->DataType() == FieldType::Integer || f->DataType() == FieldType::LargeInt)
                    f->SetValue(v.toLongLong());
                else if (f->DataType() == FieldType::Decimal || f->DataType() == FieldType::Float)
                    f->SetText(v);
                else
                    f->SetValue(v);
                Values.Post();
            }
        } catch (...) {
            // A value that no longer fits is left as it is.
        }
    }
    emit Rebuilt();
}
