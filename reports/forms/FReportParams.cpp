/*
 * Shows a report's parameters as a column of editors and writes what the user enters back into the
 * TReportParams model. Build creates one editor per parameter according to its kind; lookups,
 * check boxes and plain fields store into Values, dates into Dates, and multi-selects into their
 * own TMultiSelect. The parameter's index ties everything together: it selects the field in
 * Values, the entry in Dates or Multi and the editor in the panel. Two modal dialogs help, one for
 * picking several records and one for picking a tree node. Build must follow each change of the
 * parameter list, while ShowValues is enough when only values changed.
 */
#include "FReportParams.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DBTreeView.h"
#include "MessageDialog.h"
#include "ReportParams.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// An empty date editor shows a blank: the minimum date stands for "no date".
const QDate NoDate(1900, 1, 1);
} // namespace

// --- TFFReportParamsCx --------------------------------------------------------------------------

TFFReportParamsCx::TFFReportParamsCx(TMultiSelect &choice, const QString &caption, QWidget *parent)
    : QDialog(parent), m_choice(choice)
{
    setObjectName(QStringLiteral("FReportParamsCx"));
    setWindowTitle(caption);
    resize(760, 480);
    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Cautare"), this));
    edCautare = new QLineEdit(this);
    top->addWidget(edCautare, 1);
    chkToate = new QCheckBox(QStringLiteral("Toate "), this);
    // Set before the toggled handler is connected, so opening the dialog does not write to the
    // choice.
    chkToate->setChecked(choice.All);
    top->addWidget(chkToate);
    root->addLayout(top);

    auto *mid = new QHBoxLayout;
    grdLista = new TDBGrid(this, QStringLiteral("grdLista"));
    grdLista->setDataSet(choice.List.get());
    grdLista->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdLista->CanSaveLayout = false;
    mid->addWidget(grdLista, 1);
    auto *buttons = new QVBoxLayout;
    auto *btnAdd = new QPushButton(QStringLiteral(">>>"), this);
    auto *btnRemove = new QPushButton(QStringLiteral("<<<"), this);
    buttons->addStretch();
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnRemove);
    buttons->addStretch();
    mid->addLayout(buttons);
    grdAlese = new TDBGrid(this, QStringLiteral("grdAlese"));
    grdAlese->setDataSet(&choice.Chosen);
    grdAlese->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdAlese->CanSaveLayout = false;
    mid->addWidget(grdAlese, 1);
    root->addLayout(mid, 1);

    auto *bottom = new QHBoxLayout;
    auto *btnAll = new QPushButton(QStringLiteral("Selecteaza toate"), this);
    auto *btnNone = new QPushButton(QStringLiteral("Deselecteaza toate"), this);
    auto *btnClose = new QPushButton(QStringLiteral("Inchide"), this);
    bottom->addWidget(btnAll);
    bottom->addWidget(btnNone);
    bottom->addStretch();
    bottom->addWidget(btnClose);
    root->addLayout(bottom);

    // Keys typed at 0, 300 and 700 ms lead to one search at 750 ms, with the text as it stands
    // then; a key at 800 ms starts a new wait. A long burst of typing therefore still refreshes
    // the list at intervals.
    tmrCautare = new QTimer(this);
    tmrCautare->setSingleShot(true);
    tmrCautare->setInterval(750);
    connect(tmrCautare, &QTimer::timeout, this, &TFFReportParamsCx::SearchNow);
    // Further keys while the timer runs do not restart it.
    connect(edCautare, &QLineEdit::textEdited, this, [this] {
        if (!tmrCautare->isActive())
            tmrCautare->start();
    });
    connect(btnAdd, &QPushButton::clicked, this, &TFFReportParamsCx::AddSelected);
    connect(btnRemove, &QPushButton::clicked, this, &TFFReportParamsCx::RemoveSelected);
    connect(btnAll, &QPushButton::clicked, this, &TFFReportParamsCx::SelectAll);
    connect(btnNone, &QPushButton::clicked, this, &TFFReportParamsCx::DeselectAll);
    // Accepting goes through done(), as rejecting does, so the check on the choice is made however
    // the dialog is closed.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(grdLista, &QAbstractItemView::doubleClicked, this, [this] {
        // Adding may change All inside the choice, so the check box is read back from it
        // afterwards.
        m_choice.AddCurrent();
        chkToate->setChecked(m_choice.All);
    });
    connect(grdAlese, &QAbstractItemView::doubleClicked, this, [this] { m_choice.RemoveCurrent(); });
    // Picking individual rows contradicts "Toate ": unticking the box also clears All, through the
    // toggled handler below.
    connect(grdLista, &QAbstractItemView::clicked, this, [this] {
        if (grdLista->selectionModel()->hasSelection())
            chkToate->setChecked(false);
    });
    connect(chkToate, &QCheckBox::toggled, this, [this](bool on) { m_choice.All = on; });
}

// Adds the highlighted rows in list order, whatever order they were selected in. The caption comes
// from the list's first column and the key from IdKey, so the list must have both.
void TFFReportParamsCx::AddSelected()
{
    TClientDataSet *list = m_choice.List.get();
    QList<int> rows;
    // A selection holds one index per cell: two rows of three columns give six indexes, which are
    // reduced here to two row numbers.
    for (const QModelIndex &i : grdLista->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    // With nothing highlighted, the row under the cursor counts as the selection; without one
    // either, nothing is added.
    if (rows.isEmpty() && grdLista->currentIndex().isValid())
        rows << grdLista->currentIndex().row();
    std::sort(rows.begin(), rows.end());
    const int idKey = list->FieldIndex(QStringLiteral("IdKey"));
    for (int r : rows)
        m_choice.Add(list->RecordValue(r, 0).toString(), list->RecordValue(r, idKey).toString());
    chkToate->setChecked(m_choice.All);
}

void TFFReportParamsCx::RemoveSelected()
{
    QList<int> rows;
    for (const QModelIndex &i : grdAlese->selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    if (rows.isEmpty() && grdAlese->currentIndex().isValid())
        rows << grdAlese->currentIndex().row();
    // Rows are removed from the bottom up. For rows 1 and 3, removing 1 first would shift the old
    // row 4 into position 3, and the wrong record would go.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int r : rows) {
        // Grid rows count from 0 and record numbers from 1, hence the added one; RemoveCurrent
        // then acts on the record made current here.
        m_choice.Chosen.SetRecNo(r + 1);
        m_choice.RemoveCurrent();
    }
}

void TFFReportParamsCx::SelectAll()
{
    // Selecting by code emits no clicked signal, so the handler that unticks "Toate " does not
    // run; the box takes its state from the choice once the rows are added.
    grdLista->selectAll();
    m_choice.AddAllListed();
    chkToate->setChecked(m_choice.All);
}

void TFFReportParamsCx::DeselectAll() { m_choice.Clear(); }

void TFFReportParamsCx::SearchNow()
{
    // Stopping the timer keeps a direct call from being followed by a second, pending search for
    // the same text.
    tmrCautare->stop();
    m_choice.Search(edCautare->text());
}

void TFFReportParamsCx::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The same dialog is opened again and again, and All can have changed in between, so the box
    // is read afresh at each showing.
    chkToate->setChecked(m_choice.All);
    edCautare->setFocus();
}

void TFFReportParamsCx::done(int r)
{
    // Explicitly chosen rows win over "Toate ": with two rows chosen and the box ticked, unticking
    // it sets All to false. With no rows and the box unticked the user is warned, but the dialog
    // still closes and the empty choice stands.
    if (!m_choice.Chosen.IsEmpty())
        chkToate->setChecked(false);
    else if (!chkToate->isChecked())
        MessageDialog(QStringLiteral("Atentie! Nu ati selectat nici o inregistrare!"), MsgDlgType::Warning, MsgDlgBtn::OK);
    QDialog::done(r);
}

// --- TFFTreeForm --------------------------------------------------------------------------------

TFFTreeForm::TFFTreeForm(TQirClientDataSet &list, const QString &keyField, const QString &parentField,
                         const QString &listField, QWidget *parent)
    : QDialog(parent), m_list(list), m_keyField(keyField), m_listField(listField)
{
    setObjectName(QStringLiteral("FTreeForm"));
    setWindowTitle(QStringLiteral("Alegere parametru"));
    resize(420, 520);
    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Filtrare"), this));
    edFiltrare = new QLineEdit(this);
    top->addWidget(edFiltrare, 1);
    root->addLayout(top);
    tvLista = new TDTClientTree(this, QStringLiteral("tvLista"));
    tvLista->SetDataSet(&list);
    tvLista->SetDBTreeFields({keyField, parentField, listField, QStringLiteral("'0'"), QString()});
    root->addWidget(tvLista, 1);
    auto *buttons = new QHBoxLayout;
    auto *btnAdauga = new QPushButton(QStringLiteral("Adauga"), this);
    auto *btnRenunta = new QPushButton(QStringLiteral("Renunta"), this);
    buttons->addStretch();
    buttons->addWidget(btnAdauga);
    buttons->addWidget(btnRenunta);
    root->addLayout(buttons);
    connect(btnAdauga, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnRenunta, &QPushButton::clicked, this, &QDialog::reject);
    // A double click on a node both chooses it and closes the dialog, as "Adauga" would.
    connect(tvLista, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(edFiltrare, &QLineEdit::textEdited, this, [this](const QString &text) {
        // An emptied filter leaves the current row where it was instead of searching for an empty
        // caption.
        if (!text.isEmpty())
            m_list.Locate(m_listField, {text}, true, true);
    });
    edFiltrare->installEventFilter(this);
}

QVariant TFFTreeForm::ChosenKey() const
{
    // The list's current row is the first one until a node is chosen: it is no choice.
    if (!tvLista->currentItem() || !tvLista->currentItem()->isSelected())
        return {};
    // The key is read from the list's current row, not from the tree item, so it relies on the
    // tree and the data set moving together. A closed or empty list gives an invalid value, which
    // the caller treats as no choice.
    return m_list.Active() && !m_list.IsEmpty() ? m_list.FieldByName(m_keyField)->Value() : QVariant();
}

void TFFTreeForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is reused, so the node from the previous opening is dropped; otherwise accepting
    // at once would return the old key. Clearing by code does not emit textEdited, so the list is
    // not searched.
    edFiltrare->clear();
    tvLista->clearSelection();
    tvLista->setCurrentItem(nullptr);
    edFiltrare->setFocus();
}

bool TFFTreeForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edFiltrare && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The arrows are handed to the tree while the focus stays in the edit, so the user can
        // type and navigate without changing controls. Returning true stops the edit from handling
        // them too, which means Left and Right do not move its text cursor.
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
            QApplication::sendEvent(tvLista, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

namespace {
// After a dialog closes, the report window it came from stays the active one, not whichever
// window the system brings forward.
void keepInFront(QWidget *from)
{
    // Climbs from the panel to the MDI frame around it and activates that frame. If no ancestor is
    // an MDI frame, the top-level window is raised instead.
    for (QWidget *w = from; w; w = w->parentWidget())
        if (auto *frame = qobject_cast<QMdiSubWindow *>(w)) {
            if (QMdiArea *area = frame->mdiArea())
                area->setActiveSubWindow(frame);
            return;
        }
    if (QWidget *w = from->window()) {
        w->raise();
        w->activateWindow();
    }
}

// A lookup whose drop-down is the tree picker.
class TTreeLookupComboBox : public TDBLookupComboBox
{
public:
    using TDBLookupComboBox::TDBLookupComboBox;
    // Left empty for an ordinary lookup; when set, it runs in place of the drop-down list.
    std::function<void()> OnDropDown;

protected:
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        else
            TDBLookupComboBox::showPopup();
    }
};
} // namespace

// --- TFVReportParams ----------------------------------------------------------------------------

TFVReportParams::TFVReportParams(TReportParams &params, QWidget *parent) : QWidget(parent), m_params(params)
{
    setObjectName(QStringLiteral("FVReportParams"));
    setMinimumWidth(200);
}

TFFReportParamsCx *TFVReportParams::Dialog(int i) const
{
    // The tree dialogs in m_owned carry a "param" property as well, so the cast has to succeed
    // before the index is compared. The result is null for a parameter that is not a multi-select.
    for (QWidget *w : m_owned)
        if (auto *d = qobject_cast<TFFReportParamsCx *>(w); d && d->property("param").toInt() == i)
            return d;
    return nullptr;
}

void TFVReportParams::Build()
{
    // The listed widgets are direct children of the panel and each is listed once, so deleting one
    // never deletes another in the list. Connections that use them as context end with them, which
    // allows Build to be repeated.
    qDeleteAll(m_owned);
    m_owned.clear();
    m_editors.clear();
    int invisible = 0;
    int maxBottom = 0;
    int maxRight = 200;
    for (int i = 0; i < m_params.Count(); ++i) {
        const TProcParams &p = m_params.Params[size_t(i)];
        // The row is taken before the counter grows, so a hidden parameter shares its slot with
        // the next one and leaves no gap. With the second of three parameters hidden, the rows are
        // 0, 1, 1 and the editor tops 25, 65, 65.
        const int row = i - invisible;
        if (p.Invisible)
            ++invisible;
        const int labelTop = 10 + 40 * row, editorTop = 25 + 40 * row;
        const int width = p.Width > 0 ? p.Width : 180;
        const QString field = p.ParamName;
        QWidget *editor = nullptr;
        QLabel *label = nullptr;
        // A multi-select gets no label because its button carries the caption.
        if (p.Kind != TParamKind::Multi) {
            label = new QLabel(p.Label(), this);
            label->setGeometry(10, labelTop, 180, 15);
            m_owned << label;
        }
        switch (p.Kind) {
        case TParamKind::Lookup: {
            auto *cb = new TTreeLookupComboBox(this, QStringLiteral("cb%1").arg(i));
            cb->setField(&m_params.Values, field);
            // The lookup list must have the key as its first field and the displayed text as its
            // second. When there is no list, the combo box stays without a source and no tree is
            // built for it.
            if (TQirClientDataSet *list = m_params.LookupOf(i)) {
                cb->setListSource(list, list->Fields(0)->FieldName(), list->Fields(1)->FieldName());
                // The items are reloaded when the list is reset, and using the combo box as
                // context ends this connection when Build deletes it.
                connect(list, &TClientDataSet::modelReset, cb, [cb] { cb->reloadList(); });
            }
            cb->view()->setMinimumWidth(300);
            if (p.IsTree && !p.ParentId.isEmpty() && m_params.LookupOf(i)) {
                auto *tree = new TFFTreeForm(*m_params.LookupOf(i), m_params.LookupOf(i)->Fields(0)->FieldName(), p.ParentId,
                                             m_params.LookupOf(i)->Fields(1)->FieldName(), this);
                tree->setProperty("param", i);
                m_owned << tree;
                cb->OnDropDown = [this, tree, cb, i] {
                    const int answer = tree->exec();
                    // Done before the answer is examined, so that cancelling also brings the
                    // report window back to the front.
                    keepInFront(this);
                    const QVariant key = tree->ChosenKey();
                    if (answer != QDialog::Accepted || !key.isValid())
                        return;   // "Adauga" with no node chosen changes nothing
                    TClientDataSet &v = m_params.Values;
                    // The key bypasses the combo box and goes straight into the Values record, so
                    // the bound control has to be refreshed after the post to show it.
                    v.Edit();
                    v.Fields(i)->SetValue(key);
                    v.Post();
                    cb->link()->refresh();
                };
            }
            cb->setGeometry(10, editorTop, width, 21);
            editor = cb;
            break;
        }
        case TParamKind::Multi: {
            // The dialog keeps a reference to this object, so each multi-select parameter needs an
            // entry in Multi that lives as long as the dialog.
            auto choice = m_params.Multi.value(i);
            auto *dlg = new TFFReportParamsCx(*choice, p.Caption, this);
            dlg->setProperty("param", i);
            m_owned << dlg;
            auto *btn = new QPushButton(p.Caption, this);
            btn->setGeometry(10, labelTop, 180, 25);
            connect(btn, &QPushButton::clicked, dlg, [this, dlg] {
                dlg->exec();
                keepInFront(this);
            });
            editor = btn;
            break;
        }
        case TParamKind::Date: {
            auto *de = new QDateEdit(this);
            de->setObjectName(QStringLiteral("de%1").arg(i));
            de->setCalendarPopup(true);
            de->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
            // Qt shows the special text when the value equals the minimum, so the minimum must be
            // NoDate for an unset date to look blank. The text is a space because an empty one
            // would turn the feature off.
            de->setMinimumDate(NoDate);
            de->setSpecialValueText(QStringLiteral(" "));
            const QDate d = m_params.Dates.value(i);
            de->setDate(d.isValid() ? d : NoDate);
            // Connected after the initial setDate, so building the editor stores nothing. Choosing
            // 1 January 1900 is stored as an invalid QDate, the model's form of "no date".
            connect(de, &QDateEdit::dateChanged, this, [this, i](const QDate &d) {
                m_params.Dates[i] = d == NoDate ? QDate() : d;
            });
            de->setGeometry(10, editorTop, width, 21);
            editor = de;
            break;
        }
        case TParamKind::Check: {
            auto *ck = new QCheckBox(this);
            ck->setObjectName(QStringLiteral("ck%1").arg(i));
            TField *f = m_params.Values.Fields(i);
            // A null, or a text other than CheckVal, shows as unticked. The handler is connected
            // afterwards, so a null stays null until the box is toggled.
            ck->setChecked(!f->IsNull() && f->AsString() == p.CheckVal);
            // The parameter is captured by value, so the handler has its own copy of both texts.
            connect(ck, &QCheckBox::toggled, this, [this, i, p](bool on) {
                TClientDataSet &v = m_params.Values;
                v.Edit();
                v.Fields(i)->SetText(on ? p.CheckVal : p.UnCheckVal);
                v.Post();
            });
            ck->setGeometry(10, editorTop, 180, 21);
            editor = ck;
            break;
        }
        case TParamKind::Plain: {
            auto *ed = new TDBEdit(this, QStringLiteral("ed%1").arg(i));
            ed->setField(&m_params.Values, field);
            ed->setGeometry(10, editorTop, width, 21);
            editor = ed;
            break;
        }
        }
        // Hidden parameters are added too, so that position i in m_editors remains the editor of
        // parameter i; Editor and ShowValues depend on it.
        m_owned << editor;
        m_editors << editor;
        if (p.Invisible) {
            editor->hide();
            if (label)
                label->hide();
        } else {
            // Children added to a panel that is already visible stay hidden until shown
            // explicitly, which matters when Build runs again.
            editor->show();
            if (label)
                label->show();
            // Only visible editors count towards the size. With three visible rows the last editor
            // starts at 105, giving a height of 135; a width of 400 ends at 409 and gives 419,
            // while the default 180 stays within the initial 200.
            maxBottom = std::max(maxBottom, editorTop + 30);
            maxRight = std::max(maxRight, editor->geometry().right() + 10);
        }
    }
    // Tab follows the parameter order; with fewer than two editors there is nothing to link.
    for (int i = 1; i < m_editors.size(); ++i)
        setTabOrder(m_editors[i - 1], m_editors[i]);
    setMinimumHeight(maxBottom);
    setMinimumWidth(maxRight);   // a configured width is shown whole
}

void TFVReportParams::ShowValues()
{
    // Dates and check boxes are not bound to the model and must be set by hand. Lookups and plain
    // edits are bound to Values, and a multi-select dialog reads its state when it is shown.
    for (int i = 0; i < m_editors.size(); ++i) {
        if (auto *de = qobject_cast<QDateEdit *>(m_editors[i])) {
            const QDate d = m_params.Dates.value(i);
            // If the date differs, this triggers the handler from Build, which stores the same
            // date again and so leaves the model unchanged.
            de->setDate(d.isValid() ? d : NoDate);
        } else if (auto *ck = qobject_cast<QCheckBox *>(m_editors[i])) {
            const TField *f = m_params.Values.Fields(i);
            ck->setChecked(!f->IsNull() && f->AsString() == m_params.Params[size_t(i)].CheckVal);
        }
    }
}
