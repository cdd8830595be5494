#pragma once

#include "Decimal.h"
#include "ValueConversion.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class Query;
class TClientDataSet;
class TDataSetProvider;
class TDataStore;

enum class TDataSetState { Inactive, Browse, Edit, Insert };
enum class TFieldKind { Data, Lookup, Calculated };
// The kinds of change, numbered as the update statement lists are indexed.
enum TUpdateKind { ukModify = 0, ukInsert = 1, ukDelete = 2 };
enum class TUpdateStatus { Unmodified, Modified, Inserted, Deleted };

// One record of a dataset seen without moving its cursor (calculated fields, grids).
class TRecordRef
{
public:
    TRecordRef(const TClientDataSet &ds, int row);   // row from 0 in the dataset's view
    QVariant value(const QString &fieldName) const;
    QVariant value(int fieldIndex) const;
    const TClientDataSet &dataSet() const { return m_ds; }

private:
    friend class TClientDataSet;
    TRecordRef(const TClientDataSet &ds, quint32 record, bool editing)
        : m_ds(ds), m_record(record), m_editing(editing) {}
    const TClientDataSet &m_ds;
    quint32 m_record = 0;
    bool m_valid = true;
    bool m_editing = false;        // the record being edited: its edit buffer
};

// A field of a client dataset. Its value is that of the dataset's current record (the edit
// buffer while editing). Fields live as long as their dataset and keep their settings across
// Close and Open, so editors and grids may hold them.
class TField
{
public:
    using TFieldNotifyEvent = std::function<void(TField &)>;
    using TCalcFunction = std::function<QVariant(const TRecordRef &)>;

    TClientDataSet &DataSet() const { return m_ds; }
    const QString &FieldName() const { return m_name; }
    FieldType DataType() const { return m_type; }
    TFieldKind FieldKind() const { return m_kind; }
    int Index() const;                            // position among the dataset's fields

    int Size() const { return m_size; }           // characters of a text field, 0 unbounded
    void SetSize(int size) { m_size = size; }
    int Precision() const { return m_precision; }
    int Scale() const { return m_scale; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; m_ownReadOnly = on; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool on);
    QString DisplayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void SetDisplayLabel(const QString &label);
    int DisplayWidth() const;                     // characters; from the size when not set
    void SetDisplayWidth(int chars) { m_displayWidth = chars; }
    const QString &DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &format);
    const QString &EditFormat() const { return m_editFormat; }
    void SetEditFormat(const QString &format) { m_editFormat = format; }
    const QString &EditMask() const { return m_editMask; }
    void SetEditMask(const QString &mask) { m_editMask = mask; }
    bool Required() const { return m_required; }
    void SetRequired(bool on) { m_required = on; }
    int Tag = 0;

    // Value of the current record. Setting needs the dataset in edit or insert state.
    QVariant Value() const;
    void SetValue(const QVariant &value);
    bool IsNull() const;
    void Clear() { SetValue(QVariant()); }
    QVariant OldValue() const;                    // as read from the server; null for a new record

    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    Decimal AsDecimal() const;
    QDateTime AsDateTime() const;
    QDate AsDate() const;
    bool AsBoolean() const;

    // The texts the user reads and types; OnGetText / OnSetText replace them when assigned
    // (a password shown masked, a flag typed as a word).
    using TFieldGetTextEvent = std::function<QString(const TField &, bool displayText)>;
    using TFieldSetTextEvent = std::function<void(TField &, const QString &)>;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;
    QString DisplayText() const { return OnGetText ? OnGetText(*this, true) : FormatDisplay(Value()); }
    QString EditText() const { return OnGetText ? OnGetText(*this, false) : FormatEdit(Value()); }
    // Parses a text typed by the user (empty text clears); a bad text raises EQirException.
    void SetText(const QString &text)
    {
        if (OnSetText)
            OnSetText(*this, text);
        else
            SetValue(ParseText(text));
    }

    QString FormatDisplay(const QVariant &value) const;
    QString FormatEdit(const QVariant &value) const;
    QVariant ParseText(const QString &text) const;
    QVariant Convert(const QVariant &value) const;  // into the field's own type (throws on mismatch)

    // Lookup fields: the value of LookupResultField in LookupDataSet on the row whose
    // LookupKeyFields equal this record's KeyFields (names separated by ";").
    TClientDataSet *LookupDataSet() const { return m_lookupDataSet; }
    const QString &KeyFields() const { return m_keyFields; }
    const QString &LookupKeyFields() const { return m_lookupKeyFields; }
    const QString &LookupResultField() const { return m_lookupResultField; }

    TFieldNotifyEvent OnChange;                   // after the value of the current record changed

private:
    friend class TClientDataSet;
    friend class TUpdateRecord;
    TField(TClientDataSet &ds, const QString &name, FieldType type, TFieldKind kind);
    void checkWritable() const;

    TClientDataSet &m_ds;
    QString m_name;
    FieldType m_type;
    TFieldKind m_kind;
    int m_column = -1;           // column in the store (data fields)
    int m_size = 0;
    int m_precision = 0;
    int m_scale = 0;
    bool m_readOnly = false;     // effective
    bool m_ownReadOnly = false;  // set by the program, not by the data read
    bool m_visible = true;
    bool m_declared = false;     // declared by the program before opening
    bool m_required = false;
    int m_displayWidth = 0;
    QString m_label;
    QString m_displayFormat;
    QString m_editFormat;
    QString m_editMask;
    TClientDataSet *m_lookupDataSet = nullptr;
    QString m_keyFields;
    QString m_lookupKeyFields;
    QString m_lookupResultField;
    TCalcFunction m_calc;
};

// A total over the records a dataset shows (its filter applies): "SUM(Suma)", "COUNT(*)",
// "COUNT(Nume)" (values that are not null), "MIN(Data)", "MAX(Data)". It is worked out when read,
// so it follows every change, filter and reopening.
class TAggregateField
{
public:
    enum Kind { Sum, Count, Min, Max };

    const QString &FieldName() const { return m_name; }
    const QString &Expression() const { return m_expression; }
    Kind AggregateKind() const { return m_kind; }
    const QString &SourceField() const { return m_source; }   // empty for COUNT(*)
    QString DisplayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void SetDisplayLabel(const QString &label) { m_label = label; }
    int DisplayWidth() const { return m_displayWidth > 0 ? m_displayWidth : 10; }   // characters
    void SetDisplayWidth(int chars) { m_displayWidth = chars; }

    // Null when no record has a value (COUNT: 0); a closed dataset has none. A source field that
    // is missing, or a sum over texts, raises EQirException.
    QVariant Value() const;
    QString DisplayText() const;   // as the source field shows its values; a count as a number

private:
    friend class TClientDataSet;
    TAggregateField(TClientDataSet &ds, const QString &name, const QString &expression, Kind kind, const QString &source)
        : m_ds(ds), m_name(name), m_expression(expression), m_kind(kind), m_source(source) {}

    TClientDataSet &m_ds;
    QString m_name;
    QString m_expression;
    Kind m_kind;
    QString m_source;
    QString m_label;
    int m_displayWidth = 0;
};

struct TParam
{
    QString Name;
    QVariant Value;               // a null or invalid value is a null parameter
};

// Parameters of a dataset by name (compared ignoring case).
class TParams
{
public:
    int Count() const { return int(m_items.size()); }
    const TParam &operator[](int i) const { return m_items[i]; }
    TParam *FindParam(const QString &name);
    const TParam *FindParam(const QString &name) const;
    TParam &ParamByName(const QString &name);     // raises EQirException when absent
    bool SetValue(const QString &name, const QVariant &value);   // false when absent
    QStringList Names() const;
    // Keeps the values of the names that stay, drops the others, adds the new ones as null.
    void SyncNames(const QStringList &names);
    void Clear() { m_items.clear(); }

private:
    QList<TParam> m_items;
};

// An in-memory table with a change log, read through a provider (or created empty from declared
// fields), edited through a cursor and written back through the provider's resolver.
//
// Rows are stored by column, compactly, so a million rows cost about what their text costs; a
// grid reads any cell with RecordValue() without moving the cursor (see TClientDataSetModel).
// Cloned cursors share the rows and the change log; each has its own position and filter.
//
// Events are single handlers, as in the designs they come from; a handler refuses an operation by
// raising (EQirException with a message, or Abort() silently). The Qt signals are for models.
class TClientDataSet : public QObject
{
    Q_OBJECT
public:
    using TDataSetNotifyEvent = std::function<void(TClientDataSet &)>;

    explicit TClientDataSet(QObject *owner = nullptr, const QString &name = {});
    ~TClientDataSet() override;

    QString Name() const { return objectName(); }
    int Tag = 0;                      // -1 keeps a dataset out of a business object's save and cancel
    bool ReadOnly = false;

    // --- Source of the rows
    void SetProvider(TDataSetProvider *provider);
    TDataSetProvider *Provider() const { return m_provider; }
    // SQL the provider runs instead of its own on the next open (empty: the provider's own).
    const QString &CommandText() const { return m_commandText; }
    void SetCommandText(const QString &sql);
    // The parameters of the SQL that will be read (command text or the provider's query),
    // handed to the query by name on open.
    TParams &Params();
    void SetParamValue(const QString &name, const QVariant &value);  // raises when absent
    // Asks the provider for something (the base SQL, for the filter builder).
    QVariant DataRequest(const QVariant &input = {});

    // --- Fields. Declared fields keep their settings (read-only only when the program says so);
    // data fields not declared are made from the columns read (computed columns read-only).
    // Lookup and calculated fields come after the data fields.
    TField *AddField(const QString &name, FieldType type, int size = 0);
    TField *AddLookupField(const QString &name, FieldType type, int size, const QString &keyFields,
                           TClientDataSet *lookupDataSet, const QString &lookupKeyFields,
                           const QString &lookupResultField);
    TField *AddCalculatedField(const QString &name, FieldType type, int size, TField::TCalcFunction calc);
    int FieldCount() const { return int(m_fields.size()); }
    TField *Fields(int i) const { return m_fields[i].get(); }
    TField *FindField(const QString &name) const;     // ignoring case; nullptr when absent
    TField *FieldByName(const QString &name) const;   // raises EQirException when absent
    int FieldIndex(const QString &name) const;

    // --- Aggregates (not among the fields). A bad expression raises EQirException.
    TAggregateField *AddAggregate(const QString &name, const QString &expression);
    int AggregateCount() const { return int(m_aggregates.size()); }
    TAggregateField *Aggregates(int i) const { return m_aggregates[size_t(i)].get(); }
    TAggregateField *FindAggregate(const QString &name) const;   // ignoring case

    // --- Lifecycle
    void Open();
    void Close();
    bool Active() const { return m_state != TDataSetState::Inactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    void CreateDataSet();              // opens empty, with the declared fields only
    void Refresh();                    // reread from the provider, keeping the record number
    TDataSetState State() const { return m_state; }

    // --- Cursor. Record numbers count from 1 (0 when empty); rows, for grids, from 0.
    void First();
    void Last();
    void Next();
    void Prior();
    void MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    int RecNo() const;
    void SetRecNo(int recNo);
    int RecordCount() const;
    bool IsEmpty() const { return RecordCount() == 0; }
    int CurrentRow() const { return m_row; }   // -1 when empty
    // Moves to the first record whose fields (";"-separated) equal the values; false and no move
    // when none does. Texts compare ignoring case when asked; with partialKey a field matches when
    // its text as shown starts with the value's text.
    bool Locate(const QString &fields, const QVariantList &values, bool caseInsensitive = false, bool partialKey = false);
    using TBookmark = qint64;          // -1: none
    TBookmark GetBookmark() const;
    bool BookmarkValid(TBookmark bookmark) const;
    void GotoBookmark(TBookmark bookmark);

    // --- Editing
    void Edit();                       // on an empty dataset: Insert
    void Insert();                     // a new record before the current one
    void Append();                     // a new record at the end
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();            // posts an open edit or insert
    TUpdateStatus UpdateStatus() const;

    // --- Change log
    int ChangeCount() const;
    // Writes the change log through the provider (the caller's transaction, if any, stays the
    // caller's). A failing record stops the writing and its error passes on; with an update
    // error handler that swallows errors, more than maxErrors errors (-1: no limit) stop it.
    // Answers the number of errors. Failed records and those never sent stay in the change log
    // (MergeChangeLog keeps them); inside a transaction commit before merging.
    int ApplyDelta(int maxErrors = 0);
    // ApplyDelta in a transaction of its own (a savepoint inside the caller's), committed and
    // merged unless more than maxErrors records failed: then rolled back with the log kept whole.
    int ApplyUpdates(int maxErrors = 0);
    void MergeChangeLog();             // the current values become the original ones, but for
                                       // the records the last ApplyDelta did not write
    void CancelUpdates();              // back to the original values; drops an open edit

    // --- Filter: " 1 = 0 ", "Visible = 1", "IdContact = 12", "Name = 'O''Neil'", comparisons
    // (= <> < > <= >=, IS [NOT] NULL) joined with AND, OR, NOT and parentheses. A date field
    // compares with a whole-day serial number. "Name like 'ab%'" matches the field's text as
    // shown ("%" any run, "_" one character); "ilike" the same ignoring case. A bad filter raises
    // EQirException.
    const QString &Filter() const { return m_filter; }
    void SetFilter(const QString &filter);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool on);
    // Texts compare ignoring case (=, <, like ...).
    bool FilterCaseInsensitive() const { return m_filterCaseInsensitive; }
    void SetFilterCaseInsensitive(bool on);

    // --- Order: the records sorted ascending on the fields (";"-separated; texts ignoring case,
    // nulls first), as a grid's title click asks. Empty: the order read. New records stay where
    // they were inserted until the order is built again.
    const QString &IndexFieldNames() const { return m_indexFieldNames; }
    void SetIndexFieldNames(const QString &names);

    // --- Cloned cursors: this dataset shows the rows of source (shared, changes included).
    // With reset the clone has no filter; otherwise it takes the source's.
    void CloneCursor(TClientDataSet *source, bool reset);
    // A read-only copy of the rows this cursor shows, in its order, sharing nothing this dataset
    // may change: a worker thread reads it while this one goes on being edited or reloaded.
    // Lookup and calculated fields become data fields holding their values. An open edit is
    // posted first, as for a clone. The copy has no owner and belongs to no thread.
    std::unique_ptr<TClientDataSet> Snapshot();

    // --- Screens. While disabled no per-row signal is sent; enabling resets the models once.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    void RefreshControls() { sendReset(); }   // after display settings of fields changed

    // --- Cells without moving the cursor (row from 0 in this cursor's view)
    QVariant RecordValue(int row, int fieldIndex) const;

    // --- Loading, for providers: replaces the rows with those of the open query. Computed
    // columns give read-only fields unless computedColumnsWritable (all but the first field).
    void LoadRows(Query &query, bool computedColumnsWritable);

    // --- Events (single handlers)
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforePost, AfterPost;
    TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete;
    TDataSetNotifyEvent BeforeScroll, AfterScroll;

protected:
    bool m_computedColumnsWritable = false;   // TQirClientDataSet: joins stay editable

signals:
    void modelAboutToReset();
    void modelReset();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentRowChanged(int row);
    void stateChanged(TDataSetState state);

private:
    friend class TField;
    friend class TAggregateField;
    friend class TRecordRef;
    friend class TDataStore;
    friend class TUpdateRecord;
    friend class FilterParser;
    friend quint64 DataSetVersion(const TClientDataSet &ds);
    struct FilterNode;

    void checkActive() const;
    void setState(TDataSetState s);
    void openWith(const std::function<void()> &load);
    void ensureView() const;
    bool hasView() const { return (m_filtered && m_filterTree) || !m_indexFields.isEmpty(); }
    void sortView() const;
    void rebuildView() const;
    int viewCount() const;
    quint32 recordAt(int row) const;
    int rowOfRecord(quint32 rec) const;
    bool matchesFilter(quint32 rec) const;
    void moveTo(int row, bool fireScroll = true);
    void insertRecord(bool atEnd);
    void fieldChanged(TField &f);
    QVariant fieldValue(const TField &f) const;
    QVariant valueOf(quint32 rec, const TField &f, bool useBuffer) const;
    QVariant lookupValue(const TField &f, quint32 rec, bool useBuffer) const;
    void storeChangedElsewhere();
    void sendReset();
    void rebuildLookupCache(const TField &f) const;

    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<std::unique_ptr<TAggregateField>> m_aggregates;
    std::shared_ptr<TDataStore> m_store;
    TDataSetProvider *m_provider = nullptr;
    QString m_commandText;
    TParams m_params;
    QString m_filter;
    bool m_filtered = false;
    bool m_filterCaseInsensitive = false;
    std::shared_ptr<FilterNode> m_filterTree;
    QString m_indexFieldNames;
    QList<int> m_indexFields;
    TDataSetState m_state = TDataSetState::Inactive;
    int m_row = -1;
    bool m_eof = true;
    bool m_bof = true;
    // the view: record ids in order when filtered or sorted (otherwise the store's own order)
    mutable std::vector<quint32> m_view;
    mutable quint64 m_viewVersion = ~quint64(0);
    QList<QVariant> m_buffer;          // data columns of the record being edited or inserted
    bool m_bufferChanged = false;
    QSet<quint32> m_failed;            // records the last ApplyDelta did not write (failed or not sent)
    int m_disableCount = 0;
    bool m_resetPending = false;
    mutable QHash<const TField *, QHash<QString, QVariant>> m_lookupCache;
    mutable QHash<const TField *, quint64> m_lookupCacheVersion;
};

// The store version of a dataset, for lookup caches.
quint64 DataSetVersion(const TClientDataSet &ds);
