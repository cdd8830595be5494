/*
 * Builds a two-page dialog that edits the conditions and the sort order of a filter builder. Each
 * user action goes straight to m_filter, and reloadLists then redraws the lists from it, so a row
 * of lbFilter or lbOrder is also an index into the builder. Since edits take effect at once, the
 * closing button decides just the result that the caller gets. Install registers a handler that
 * keeps one dialog for each builder and runs it modally.
 */
#include "FFilter.h"

#include "ClientDataSet.h"
#include "ErrorHandler.h"
#include "FileChoice.h"
#include "FilterClientDataset.h"

#include <QAction>
#include <QButtonGroup>
#include <QStyle>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QHash>
#include <QPointer>

// Without a translation callback in the builder the text comes back unchanged. The constructor
// already calls this, so m_filter must be bound before the body runs.
QString TFFilterClientDataSetForm::tr_(const QString &t) const { return m_filter.OnTranslate ? m_filter.OnTranslate(t) : t; }

TFFilterClientDataSetForm::TFFilterClientDataSetForm(TFilterClientDataset &filter, QWidget *parent)
    : QDialog(parent), m_filter(filter)
{
    setObjectName(QStringLiteral("FFilterClientDataSetForm"));
    setWindowTitle(tr_(QStringLiteral("Filter & Order")));
    auto *main = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    main->addWidget(pages, 1);

    // --- Filter page
    auto *filterPage = new QWidget;
    auto *fl = new QHBoxLayout(filterPage);
    auto *left = new QVBoxLayout;
    lbFields = new QListWidget;
    left->addWidget(lbFields, 1);
    auto *ops = new QGroupBox(tr_(QStringLiteral("Operator")));
    auto *opsLayout = new QGridLayout(ops);
    rgOperand = new QButtonGroup(this);
    // The button ids are positions in Operators(), which AddCondition uses to look up the SQL
    // text. Both must read the same list in the same order.
    const auto &operators = TFilterClientDataset::Operators();
    for (int i = 0; i < operators.size(); ++i) {
        auto *rb = new QRadioButton(operators[i].shown);
        rgOperand->addButton(rb, i);
        // Four buttons to a row: operator 5 lands in row 5 / 4 = 1, column 5 % 4 = 1.
        opsLayout->addWidget(rb, i / 4, i % 4);
    }
    // Needs at least one operator, because button(0) is used without a null test.
    rgOperand->button(0)->setChecked(true);
    left->addWidget(ops);
    editors = new QStackedWidget;
    edValue = new QLineEdit;
    edDate = new QDateEdit;
    edDate->setCalendarPopup(true);
    edDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edDate->setDate(QDate::currentDate());
    cbLookup = new QComboBox;
    editors->addWidget(edValue);
    editors->addWidget(edDate);
    editors->addWidget(cbLookup);
    // This page must stay fourth, since fieldChosen selects it by index 3 and the other pages by
    // pointer.
    editors->addWidget(new QWidget);   // no editor for other types
    left->addWidget(editors);
    fl->addLayout(left, 1);
    auto *mid = new QVBoxLayout;
    auto *add = new QPushButton(QStringLiteral(">>>"));
    auto *remove = new QPushButton(QStringLiteral("<<<"));
    mid->addStretch();
    mid->addWidget(add);
    mid->addWidget(remove);
    mid->addStretch();
    fl->addLayout(mid);
    auto *right = new QVBoxLayout;
    lbFilter = new QListWidget;
    right->addWidget(lbFilter, 1);
    cbNoRecords = new QCheckBox(tr_(QStringLiteral("No records")));
    right->addWidget(cbNoRecords);
    auto *files = new QHBoxLayout;
    btnLoad = new QPushButton(tr_(QStringLiteral("Load filter")));
    btnSave = new QPushButton(tr_(QStringLiteral("Save filter")));
    files->addWidget(btnLoad);
    files->addWidget(btnSave);
    right->addLayout(files);
    fl->addLayout(right, 1);
    pages->addTab(filterPage, tr_(QStringLiteral("Filter")));

    // --- Order page
    auto *orderPage = new QWidget;
    auto *ol = new QHBoxLayout(orderPage);
    lbOrderFields = new QListWidget;
    lbOrderFields->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbOrder = new QListWidget;
    lbOrder->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *omid = new QVBoxLayout;
    auto *oadd = new QPushButton(QStringLiteral(">>>"));
    auto *oremove = new QPushButton(QStringLiteral("<<<"));
    auto *direction = new QPushButton(tr_(QStringLiteral("Change order direction")));
    omid->addStretch();
    omid->addWidget(oadd);
    omid->addWidget(oremove);
    omid->addWidget(direction);
    omid->addStretch();
    ol->addWidget(lbOrderFields, 1);
    ol->addLayout(omid);
    ol->addWidget(lbOrder, 1);
    pages->addTab(orderPage, tr_(QStringLiteral("Order")));

    auto *buttons = new QDialogButtonBox;
    buttons->addButton(tr_(QStringLiteral("Filter")), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr_(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    main->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Wraps a slot so that it runs through RunHandled. The inner lambda copies f, because it
    // outlives this constructor, and takes no arguments, so Qt drops the checked flag of clicked
    // and toggled.
    const auto handled = [](auto f) { return [f] { RunHandled(f); }; };
    // Connected before the list is filled, so that choosing the first row further down already
    // picks the matching editor.
    connect(lbFields, &QListWidget::currentRowChanged, this, [this] { fieldChosen(); });
    connect(add, &QPushButton::clicked, this, handled([this] { AddCondition(); }));
    connect(remove, &QPushButton::clicked, this, [this] { RemoveCondition(); });
    connect(lbFilter, &QListWidget::itemDoubleClicked, this, [this] { RemoveCondition(); });
    connect(cbNoRecords, &QCheckBox::toggled, this, handled([this] { m_filter.SetNoRecords(cbNoRecords->isChecked()); }));
    connect(btnLoad, &QPushButton::clicked, this, handled([this] { LoadFilter(); }));
    connect(btnSave, &QPushButton::clicked, this, handled([this] { SaveFilter(); }));
    connect(oadd, &QPushButton::clicked, this, [this] { AddOrders(); });
    connect(lbOrderFields, &QListWidget::itemDoubleClicked, this, [this] { AddOrders(); });
    connect(oremove, &QPushButton::clicked, this, [this] { RemoveOrders(); });
    connect(lbOrder, &QListWidget::itemDoubleClicked, this, [this] { RemoveOrders(); });
    connect(direction, &QPushButton::clicked, this, [this] { ToggleDirections(); });
    acChangeDirection = new QAction(tr_(QStringLiteral("Change order direction")), lbOrder);
    acChangeDirection->setObjectName(QStringLiteral("ChangeOrderDirection1"));
    lbOrder->addAction(acChangeDirection);
    lbOrder->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(acChangeDirection, &QAction::triggered, this, [this] { ToggleDirections(); });
    // Delete removes from either list, as "<<<" does.
    lbFilter->installEventFilter(this);
    // A key press goes to the list that has the focus, not to the dialog, so the filter has to sit
    // on the lists themselves.
    lbOrder->installEventFilter(this);

    // Saved filters belong to a builder with an owner.
    btnLoad->setVisible(filter.parent() != nullptr);
    btnSave->setVisible(filter.parent() != nullptr);
    // Hidden fields get no row, so rows and field indexes can differ. With fields 0, 1, 2 and
    // field 1 hidden, m_fieldOfRow becomes {0, 2} and row 1 stands for field 2.
    for (int i = 0; i < filter.FilterFields.size(); ++i) {
        if (filter.FilterFields[i].NotVisible)
            continue;
        lbFields->addItem(tr_(filter.FilterFields[i].DisplayName));
        m_fieldOfRow << i;
    }
    // No order field is skipped here, so a row of lbOrderFields is the field's index and AddOrders
    // needs no map.
    for (const TOrderField &o : std::as_const(filter.OrderFields))
        lbOrderFields->addItem(tr_(o.DisplayName));
    // Setting the row fires currentRowChanged and so fieldChosen, which reads m_fieldOfRow; the
    // map must be complete by now.
    if (lbFields->count() > 0)
        lbFields->setCurrentRow(0);
    reloadLists();
    resize(640, 420);
}

// Returning true swallows the key, so the list does not handle Delete a second time. Other keys
// and other widgets go on to QDialog.
bool TFFilterClientDataSetForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        if (watched == lbFilter) {
            RemoveCondition();
            return true;
        }
        if (watched == lbOrder) {
            RemoveOrders();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Rebuilds both lists from the builder after each change. Clearing destroys the items and with
// them the selection, so callers must collect row numbers before calling this.
void TFFilterClientDataSetForm::reloadLists()
{
    lbFilter->clear();
    for (const TFilterFieldResult &c : m_filter.Conditions())
        lbFilter->addItem(c.Display);
    lbOrder->clear();
    for (int i = 0; i < m_filter.OrderLines().size(); ++i) {
        // an arrow in front shows the direction
        auto *item = new QListWidgetItem(m_filter.OrderLineText(i), lbOrder);
        item->setIcon(style()->standardIcon(m_filter.OrderLines()[i].Descending ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
    }
    // Without the blocker, setChecked could emit toggled and send the value just read from the
    // builder back through SetNoRecords.
    const QSignalBlocker block(cbNoRecords);
    cbNoRecords->setChecked(m_filter.NoRecords());
    btnSave->setEnabled(!m_filter.Conditions().isEmpty());
}

// Shows the value editor that suits the chosen field. A lookup dataset takes precedence over the
// field's type, so a lookup on an integer key still gets the combo box.
void TFFilterClientDataSetForm::fieldChosen()
{
    const int row = lbFields->currentRow();
    if (row < 0)
        return;
    const TFilterField &f = m_filter.FilterFields[m_fieldOfRow[row]];
    if (f.LookupDataSet) {
        cbLookup->clear();
        TClientDataSet *ds = f.LookupDataSet;
        if (ds->Active()) {
            // The combo shows the name and carries the key as item data, which AddCondition passes
            // on. If either field is not found, or the dataset is closed, the combo stays empty.
            const int k = ds->FieldIndex(f.LookupKey), n = ds->FieldIndex(f.LookupName);
            if (k >= 0 && n >= 0)
                for (int r = 0; r < ds->RecordCount(); ++r)
                    cbLookup->addItem(ds->Fields(n)->FormatDisplay(ds->RecordValue(r, n)), ds->RecordValue(r, k));
        }
        // A combo box selects its first item by itself when filled. Resetting to -1 makes the user
        // choose, as AddCondition refuses a lookup without a choice.
        cbLookup->setCurrentIndex(-1);
        editors->setCurrentWidget(cbLookup);
        return;
    }
    switch (f.FilterType) {
    case FieldType::Date: case FieldType::DateTime: editors->setCurrentWidget(edDate); break;
    case FieldType::Text: case FieldType::Integer: case FieldType::LargeInt: case FieldType::Float: case FieldType::Decimal:
        editors->setCurrentWidget(edValue);
        break;
    default: editors->setCurrentIndex(3); break;
    }
}

void TFFilterClientDataSetForm::AddCondition()
{
    const int row = lbFields->currentRow();
    if (row < 0)
        return;
    const int field = m_fieldOfRow[row];
    const TFilterField &f = m_filter.FilterFields[field];
    // checkedId is -1 when no button is checked; qMax turns that into the first operator.
    const QString op = TFilterClientDataset::Operators().at(qMax(0, rgOperand->checkedId())).sql;
    QVariant value;
    if (f.LookupDataSet) {
        // "is null" compares with no value, so it is accepted without a choice. The operator text
        // is trimmed because it may carry spaces around it.
        if (cbLookup->currentIndex() < 0 && op.trimmed() != QLatin1String("is null"))
            return;
        value = cbLookup->currentData();
    } else if (editors->currentWidget() == edDate) {
        value = edDate->date();
    } else {
        value = edValue->text();
    }
    // Whatever the editor held is dropped, so the builder receives an invalid QVariant for this
    // operator.
    if (op.trimmed() == QLatin1String("is null")) {
        edValue->clear();
        value = QVariant();
    }
    m_filter.AddCondition(field, op, value);
    reloadLists();
}

// The current row serves directly as the condition index, because reloadLists adds one item for
// each condition in order. With no current row nothing happens.
void TFFilterClientDataSetForm::RemoveCondition()
{
    const int row = lbFilter->currentRow();
    if (row < 0)
        return;
    m_filter.RemoveCondition(row);
    reloadLists();
}

// Adds each selected field as an order line. reloadLists does not touch lbOrderFields, so the
// selection there survives.
void TFFilterClientDataSetForm::AddOrders()
{
    for (const QListWidgetItem *item : lbOrderFields->selectedItems())
        m_filter.AddOrder(lbOrderFields->row(item));
    reloadLists();
}

void TFFilterClientDataSetForm::RemoveOrders()
{
    QList<int> rows;
    for (const QListWidgetItem *item : lbOrder->selectedItems())
        rows << lbOrder->row(item);
    // Rows are removed from the highest down, so earlier removals do not shift later ones. For
    // rows 1 and 3, removing 1 first would move the old row 3 to 2, and RemoveOrder(3) would hit
    // the wrong line.
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows)
        m_filter.RemoveOrder(r);
    reloadLists();
}

// Row numbers are collected first, because reloadLists deletes the items. The same rows are
// selected again afterwards, so another click turns the same lines back. This relies on a toggle
// leaving the count and positions of the lines unchanged.
void TFFilterClientDataSetForm::ToggleDirections()
{
    QList<int> rows;
    for (const QListWidgetItem *item : lbOrder->selectedItems())
        rows << lbOrder->row(item);
    for (int r : rows)
        m_filter.ToggleOrderDirection(r);
    reloadLists();
    for (int r : rows)
        lbOrder->item(r)->setSelected(true);
}

void TFFilterClientDataSetForm::LoadFilter()
{
    const QString path = ChooseFile(this, {false, tr_(QStringLiteral("Load filter")), QStringLiteral("Filtru (*.flt)"),
                                           QStringLiteral("flt"), m_filter.FilterFolder()});
    // An empty path means no file was chosen, and the current conditions stay as they are.
    if (path.isEmpty())
        return;
    m_filter.LoadFromFile(path);
    reloadLists();
}

void TFFilterClientDataSetForm::SaveFilter()
{
    // The button is disabled in this state, but the method is public and can be called directly.
    if (m_filter.Conditions().isEmpty())
        return;
    const QString path = ChooseFile(this, {true, tr_(QStringLiteral("Save filter")), QStringLiteral("Filtru (*.flt)"),
                                           QStringLiteral("flt"), m_filter.FilterFolder()});
    if (!path.isEmpty())
        m_filter.SaveToFile(path);
}

void TFFilterClientDataSetForm::Install()
{
    TFilterClientDataset::SetDialogHandler([](TFilterClientDataset &filter) {
        // The dialog lives with its builder, keeping the conditions between runs.
        static QHash<const QObject *, QPointer<TFFilterClientDataSetForm>> dialogs;
        // Indexing inserts a null pointer for a builder seen for the first time, and the test
        // below then creates its dialog. QPointer also turns null if the dialog is destroyed, so
        // it would be created again.
        QPointer<TFFilterClientDataSetForm> &dlg = dialogs[&filter];
        if (!dlg) {
            dlg = new TFFilterClientDataSetForm(filter, nullptr);
            // The dialog holds a reference to the builder and must not outlive its use. The entry
            // goes too, or a new builder at the same address would find the old dialog. The
            // captured key serves for the lookup and is not dereferenced.
            QObject::connect(&filter, &QObject::destroyed, dlg, [d = dlg.data(), key = &filter] {
                dialogs.remove(key);
                d->deleteLater();
            });
        }
        // The builder may have changed since the last run, for example by code that adds
        // conditions directly.
        dlg->reloadLists();
        return dlg->exec() == QDialog::Accepted;
    });
}
