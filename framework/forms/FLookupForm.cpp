/*
 * Shows a dataset in a read-only grid that the user narrows by typing, then reports whether a row
 * was chosen. A text change runs ApplyFilter, which sets a filter on the dataset itself and
 * enables or disables choosing. The choose action records acceptance in m_accepted and may close
 * the window. Lookup wraps this in a modal call with its own event loop and deletes the form at
 * the end.
 */
#include "FLookupForm.h"

#include "BO.h"
#include "ClientDataSet.h"
#include "DBGrid.h"
#include "ErrorHandler.h"

#include <QAction>
#include <QEventLoop>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Filters past the third are dropped, as there are three boxes. All three boxes are created even
// when fewer are used, the spare ones hidden, so showEvent can clear them without a null test.
TFFLookupForm::TFFLookupForm(QObject *owner, bool closeOnAdd, const TLookupArray &filters, const QString &caption,
                             TClientDataSet *ds, QWidget *parent)
    : TFFBaseForm(owner, parent), m_filters(filters.mid(0, 3)), m_ds(ds), m_closeOnAdd(closeOnAdd)
{
    setObjectName(QStringLiteral("FFLookupForm"));
    setWindowFlag(Qt::Window);
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    auto *panel2 = new QGridLayout;
    QLineEdit **edits[3] = {&edFiltrare1, &edFiltrare2, &edFiltrare3};
    auto *title = new QLabel(QStringLiteral("Filtrare"), this);
    title->setVisible(!m_filters.isEmpty());
    panel2->addWidget(title, 0, 0);
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(this);
        *edits[i] = new QLineEdit(this);
        (*edits[i])->setObjectName(QStringLiteral("edFiltrare%1").arg(i + 1));
        const bool used = i < m_filters.size();
        label->setVisible(used);
        (*edits[i])->setVisible(used);
        if (used) {
            label->setText(m_filters[i].caption);
            // ApplyFilter reads the text through this pointer, in the form's own copy of the
            // filter array.
            m_filters[i].edit = *edits[i];
        }
        // Column 0 holds the title, then each filter takes two columns: for i = 2 the label is in
        // 5 and the box in 6.
        panel2->addWidget(label, 0, 1 + 2 * i);
        panel2->addWidget(*edits[i], 0, 2 + 2 * i);
        connect(*edits[i], &QLineEdit::textChanged, this, [this, i] { RunHandled([&] { ApplyFilter(i); }); });
    }
    layout->addLayout(panel2);
    cxGrid1 = new TDBGrid(this, QStringLiteral("cxGrid1"));
    cxGrid1->setEditable(false);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setDataSet(ds);
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < cxGrid1->model()->columnCount(); ++c)
        cxGrid1->setColumnWidth(c, qMin(cxGrid1->columnWidth(c), 500));
    layout->addWidget(cxGrid1, 1);
    // With m_closeOnAdd false the window stays open and just the acceptance is recorded.
    acAdauga = AddAction(QStringLiteral("acAdauga"), QStringLiteral("Adauga (F12)"), [this] {
        if (VisibleRows() == 0)
            return;   // nothing to choose
        m_accepted = true;
        if (m_closeOnAdd)
            close();
    });
    acCancel = AddAction(QStringLiteral("acCancel"), QStringLiteral("Inchide (esc)"), [this] { close(); });
    auto *panel3 = new QHBoxLayout;
    auto *bitBtn1 = new QPushButton(acCancel->text(), this);
    auto *bitBtn2 = new QPushButton(acAdauga->text(), this);
    bitBtn2->setDefault(true);
    connect(bitBtn1, &QPushButton::clicked, acCancel, &QAction::trigger);
    connect(bitBtn2, &QPushButton::clicked, acAdauga, &QAction::trigger);
    // The buttons are plain QPushButtons that do not follow an action, so the enabled state is
    // copied by hand.
    connect(acAdauga, &QAction::changed, bitBtn2, [this, bitBtn2] { bitBtn2->setEnabled(acAdauga->isEnabled()); });
    panel3->addStretch();
    panel3->addWidget(bitBtn1);
    panel3->addWidget(bitBtn2);
    layout->addLayout(panel3);
    connect(cxGrid1, &QAbstractItemView::doubleClicked, acAdauga, &QAction::trigger);
    acAdauga->setEnabled(VisibleRows() > 0);
}

// A null or closed dataset counts as zero rows, which keeps the choose action disabled.
int TFFLookupForm::VisibleRows() const
{
    return m_ds && m_ds->Active() ? m_ds->RecordCount() : 0;
}

void TFFLookupForm::ApplyFilter(int filterIndex)
{
    if (!m_ds || !m_ds->Active())
        return;
    // Only the box being typed in counts: it replaces whatever filter the list had.
    m_ds->SetFiltered(false);
    m_ds->SetFilterCaseInsensitive(true);
    const QLineEdit *edit = filterIndex < m_filters.size() ? m_filters[filterIndex].edit : nullptr;
    const QString text = edit ? edit->text() : QString();
    // A filter without a field name uses the column shown first. logicalIndex(0) maps the visual
    // position, so this follows columns the user has moved.
    QString fieldName = filterIndex < m_filters.size() ? m_filters[filterIndex].fieldName : QString();
    if (fieldName.isEmpty())
        if (const TField *first = cxGrid1->fieldAt(cxGrid1->horizontalHeader()->logicalIndex(0)))
            fieldName = first->FieldName();
    if (!text.isEmpty() && text != QLatin1String("%") && text != QLatin1String("_") && !fieldName.isEmpty()) {
        // Quotes are doubled so that one in the text does not end the literal: O'N on field Name
        // gives [Name] like 'O''N%'.
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        m_ds->SetFilter(QStringLiteral("[") + fieldName + QStringLiteral("] like '") + quoted + QStringLiteral("%'"));
        m_ds->SetFiltered(true);
    }
    acAdauga->setEnabled(!m_ds->IsEmpty());
}

void TFFLookupForm::moveBy(int by)
{
    if (!m_ds || !m_ds->Active())
        return;
    RunHandled([&] { by < 0 ? m_ds->Prior() : m_ds->Next(); });
}

bool TFFLookupForm::FormKeyDown(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_F12: case Qt::Key_Return: case Qt::Key_Enter:
        RunHandled([this] { ExecuteAction(acAdauga); });
        return true;
    case Qt::Key_Escape:
        RunHandled([this] { ExecuteAction(acCancel); });
        return true;
    // The arrows move the dataset row while the focus stays in a filter box, so the user can type
    // and move in turn. Elsewhere false is returned and the key is left to the focused widget.
    case Qt::Key_Up: case Qt::Key_Down:
        if (qobject_cast<QLineEdit *>(focusWidget())) {
            moveBy(e->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        return false;
    default:
        return TFFBaseForm::FormKeyDown(e);
    }
}

// Each showing starts without a choice. Clearing a box that held text fires textChanged, and so
// ApplyFilter lifts the filter left from before.
void TFFLookupForm::showEvent(QShowEvent *e)
{
    TFFBaseForm::showEvent(e);
    m_accepted = false;
    for (QLineEdit *edit : {edFiltrare1, edFiltrare2, edFiltrare3})
        edit->clear();
    if (!m_filters.isEmpty()) {
        edFiltrare1->setFocus();
        edFiltrare1->end(false);
    }
}

bool Lookup(QObject *owner, TClientDataSet *ds, const QString &caption, const QString &fieldName)
{
    auto *form = TFFBaseForm::Create<TFFLookupForm>(owner, true, TLookupArray{{fieldName, fieldName, nullptr}}, caption, ds);
    form->setWindowModality(Qt::ApplicationModal);
    form->resize(600, 420);
    QEventLoop loop;
    // Closing must merely hide the form, because accepted() is read after the loop and the form is
    // deleted here.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    // Waits for events instead of spinning, and ends once close() has hidden the window.
    while (form->isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    const bool chosen = form->accepted();
    delete form;
    return chosen;
}

bool ChooseFromQuery(TFBO *bo, TClientDataSet *query, const QString &caption, const QString &fieldName)
{
    return Lookup(bo, query, caption, fieldName);
}
