/*
 * Binds Qt editors to one field of a client data set. Each editor has a TDBFieldLink, which
 * listens to the data set and has the editor show the field again on a row, state or model change.
 * User input goes back through the link's write, or in the lookup combo straight to the key field.
 * An m_showing flag, or the modified flag in TDBEdit, keeps the two directions apart, so that
 * showing a value is not taken for input.
 */
#include "DBControls.h"

#include "ClientDataSet.h"
#include "DataSetHelpers.h"
#include "ErrorHandler.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>

TDBFieldLink::TDBFieldLink(QObject *editor, std::function<void()> show) : QObject(editor), m_show(std::move(show)) {}

void TDBFieldLink::setField(TClientDataSet *ds, const QString &fieldName)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_ds = ds;
    m_fieldName = fieldName;
    if (ds) {
        const auto again = [this] { refresh(); };
        m_connections << connect(ds, &TClientDataSet::currentRowChanged, this, again)
                      << connect(ds, &TClientDataSet::rowChanged, this, again)
                      << connect(ds, &TClientDataSet::modelReset, this, again)
                      << connect(ds, &TClientDataSet::stateChanged, this, again);
    }
    refresh();
}

TField *TDBFieldLink::field() const
{
    // Looked up at every use, so the link keeps no field pointer past a close or reopen of the
    // data set.
    return m_ds && m_ds->Active() ? m_ds->FindField(m_fieldName) : nullptr;
}

bool TDBFieldLink::canWrite() const
{
    const TField *f = field();
    return f && !m_ds->ReadOnly && !f->ReadOnly();
}

void TDBFieldLink::write(const QVariant &v, bool asText)
{
    TField *f = field();
    if (!f)
        return;
    try {
        // An unchanged value ends here, so it does not put the data set into edit state.
        if (asText ? f->EditText() == v.toString() : f->Value() == v)
            return;
        if (m_ds->IsEmpty() && m_ds->State() == TDataSetState::Browse)
            return;   // nothing to write into
        EditIfBrowse(*m_ds);
        if (asText)
            f->SetText(v.toString());
        else
            f->SetValue(v);
    } catch (...) {
        // The field's value is shown again before the error is reported. The exception stops here
        // because write runs inside Qt slots, which must not throw.
        refresh();
        ErrorHandler::instance().HandleCurrentException();
    }
}

namespace {
class FocusHighlighter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut)
            return false;
        auto *w = static_cast<QWidget *>(o);
        const bool in = e->type() == QEvent::FocusIn;
        if (qobject_cast<QCheckBox *>(w)) {
            QFont f = w->font();
            f.setBold(in);
            w->setFont(f);
        } else {
            w->setProperty("focused", in);
            // The filter replaces the editor's style sheet on focus in and empties it on focus
            // out, so a sheet set elsewhere does not last.
            w->setStyleSheet(in ? QStringLiteral("border: 2px solid palette(highlight);") : QString());
        }
        return false;
    }
};
} // namespace

void HighlightOnFocus(QWidget *editor) { editor->installEventFilter(new FocusHighlighter(editor)); }

// --- TDBEdit

TDBEdit::TDBEdit(QWidget *parent, const QString &name) : QLineEdit(parent)
{
    setObjectName(name);
    m_link = new TDBFieldLink(this, [this] {
        const TField *f = m_link->field();
        // Without focus the formatted text shows, with focus the text for editing. Typing in
        // progress is left alone: a row change signalled meanwhile does not overwrite it.
        if (!hasFocus() || !f)
            setText(f ? (hasFocus() ? f->EditText() : f->DisplayText()) : QString());
        else if (!isModified())
            setText(f->EditText());
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (isModified() && !isReadOnly())
            m_link->write(text(), true);
        // Has to come before refresh: after Return the focus stays, and a text still marked
        // modified would not be replaced by the field's value.
        setModified(false);
        m_link->refresh();
    });
    HighlightOnFocus(this);
}

// --- TDBMemo

TDBMemo::TDBMemo(QWidget *parent, const QString &name) : QPlainTextEdit(parent)
{
    setObjectName(name);
    m_link = new TDBFieldLink(this, [this] {
        const TField *f = m_link->field();
        const QString text = f ? f->AsString() : QString();
        // Typing is written at each change and may come back as a refresh; setting the same text
        // again would throw the cursor to the start.
        if (toPlainText() != text) {
            m_showing = true;
            setPlainText(text);
            m_showing = false;
        }
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing && !isReadOnly() && m_link->canWrite())
            m_link->write(toPlainText(), false);
    });
    HighlightOnFocus(this);
}

// --- TDBDateEdit

TDBDateEdit::TDBDateEdit(QWidget *parent, const QString &name) : QDateEdit(parent)
{
    setObjectName(name);
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setSpecialValueText(QStringLiteral(" "));   // a null date shows empty
    setMinimumDate(QDate(1899, 12, 30));
    m_link = new TDBFieldLink(this, [this] {
        m_showing = true;
        const TField *f = m_link->field();
        const QDate d = f && !f->IsNull() ? f->AsDate() : QDate();
        // The minimum date stands for null: a null field sets 30/12/1899, which shows blank, and
        // choosing that date writes null back.
        setDate(d.isValid() ? d : minimumDate());
        m_showing = false;
    });
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        if (!m_showing && !isReadOnly())
            m_link->write(d == minimumDate() ? QVariant() : QVariant(d), false);
    });
    HighlightOnFocus(this);
}

void TDBDateEdit::keyPressEvent(QKeyEvent *e)
{
    // Delete sets the whole date to null instead of erasing a digit; refresh then brings the blank
    // into the editor.
    if (e->key() == Qt::Key_Delete && !isReadOnly() && m_link->canWrite()) {
        m_link->write(QVariant(), false);
        m_link->refresh();
        return;
    }
    QDateEdit::keyPressEvent(e);
}

// --- TDBCheckBox

TDBCheckBox::TDBCheckBox(const QString &caption, QWidget *parent, const QString &name) : QCheckBox(caption, parent)
{
    setObjectName(name);
    m_link = new TDBFieldLink(this, [this] {
        m_showing = true;
        const TField *f = m_link->field();
        // Null, no field or a value other than checkedValue shows unchecked; showing it so does
        // not change the field.
        setChecked(f && !f->IsNull() && f->Value() == checkedValue);
        m_showing = false;
    });
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing)
            m_link->write(on ? checkedValue : uncheckedValue, false);
    });
    HighlightOnFocus(this);
}

void TDBCheckBox::setReadOnly(bool on)
{
    m_readOnly = on;
    setAttribute(Qt::WA_TransparentForMouseEvents, on);
}

// --- TDBLookupComboBox

TDBLookupComboBox::TDBLookupComboBox(QWidget *parent, const QString &name) : QComboBox(parent)
{
    setObjectName(name);
    setEditable(false);
    m_link = new TDBFieldLink(this, [this] { showValue(); });
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (m_showing || m_readOnly)
            return;
        TField *target = keyTarget();
        if (!target)
            return;
        TClientDataSet *ds = m_link->dataSet();
        RunHandled([&] {
            EditIfBrowse(*ds);
            target->SetValue(itemData(index));
        });
        // Shows what the field really holds, so a refused change puts the old choice back.
        showValue();
    });
    HighlightOnFocus(this);
}

void TDBLookupComboBox::setField(TClientDataSet *ds, const QString &fieldName)
{
    m_link->setField(ds, fieldName);
    reloadList();
}

void TDBLookupComboBox::setListSource(TClientDataSet *list, const QString &keyField, const QString &listField)
{
    m_list = list;
    m_keyField = keyField;
    m_listField = listField;
    reloadList();
}

TClientDataSet *TDBLookupComboBox::listSource() const
{
    if (m_list)
        return m_list;
    const TField *f = m_link->field();
    return f && f->FieldKind() == TFieldKind::Lookup ? f->LookupDataSet() : nullptr;
}

TField *TDBLookupComboBox::keyTarget() const
{
    TField *f = m_link->field();
    // The choice made on a lookup field is stored in the key field it depends on: with key 5 shown
    // as a name, 5 is written.
    if (f && f->FieldKind() == TFieldKind::Lookup)
        return m_link->dataSet()->FindField(f->KeyFields());
    return f;
}

void TDBLookupComboBox::reloadList()
{
    m_showing = true;
    clear();
    TClientDataSet *list = listSource();
    const TField *f = m_link->field();
    QString key = m_keyField, shown = m_listField;
    if (!m_list && f && f->FieldKind() == TFieldKind::Lookup) {
        key = f->LookupKeyFields();
        shown = f->LookupResultField();
    }
    // The items are a copy of the rows at this moment, shown text with the key as item data. A
    // closed list or unknown field name leaves the combo empty.
    if (list && list->Active()) {
        const int k = list->FieldIndex(key), s = list->FieldIndex(shown);
        if (k >= 0 && s >= 0) {
            const TField *sf = list->Fields(s);
            for (int r = 0; r < list->RecordCount(); ++r)
                addItem(sf->FormatDisplay(list->RecordValue(r, s)), list->RecordValue(r, k));
        }
    }
    m_showing = false;
    showValue();
}

void TDBLookupComboBox::showValue()
{
    m_showing = true;
    const TField *target = keyTarget();
    // Index -1 selects nothing: for null, and for a key that is not in the list.
    setCurrentIndex(target && !target->IsNull() ? findData(target->Value()) : -1);
    m_showing = false;
}

void TDBLookupComboBox::showPopup()
{
    if (!m_readOnly)
        QComboBox::showPopup();
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent *e)
{
    const int k = e->key();
    const bool opens = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Up || k == Qt::Key_Down
                       || k == Qt::Key_Left || k == Qt::Key_Right || (k >= Qt::Key_0 && k <= Qt::Key_9)
                       || (k >= Qt::Key_A && k <= Qt::Key_Z);
    // These keys open the list rather than step through the values, so an arrow key alone cannot
    // change the record. They are swallowed when read-only too, as showPopup then does nothing.
    if (opens && e->modifiers() == Qt::NoModifier) {
        if (!view()->isVisible())
            showPopup();
        return;
    }
    if (k == Qt::Key_Delete && !m_readOnly && m_link->dataSet() && m_link->dataSet()->Active()) {
        if (TField *target = keyTarget()) {
            RunHandled([&] {
                EditIfBrowse(*m_link->dataSet());
                target->Clear();
            });
            showValue();
        }
        return;
    }
    QComboBox::keyPressEvent(e);
}
