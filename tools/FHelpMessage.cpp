/*
 * Explains a form's data sources to the user. DescribeForm is the entry point: on request it shows
 * a dialog listing the form's components with their SQL, and on the first call for a form it puts
 * small red markers on the data-bound controls and grids. collect() walks the widget tree and
 * fills one record per marker, kept in a store owned by the form. A click looks up its record by
 * index, and CreateHelpWindow opens the field or the grid variant of the information window. SQL
 * texts come from FormDescription through the Session's connection.
 */
#include "FHelpMessage.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataSetProvider.h"
#include "ErrorHandler.h"
#include "FBaseForm.h"
#include "ProviderUpdateSQL.h"
#include "Session.h"
#include "SqlEditor.h"
#include "StoredProc.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

// --- Form description

TFFHelpMessage::TFFHelpMessage(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FFHelpMessage"));
    setWindowTitle(QStringLiteral("Form description"));
    resize(1000, 700);
    auto *layout = new QVBoxLayout(this);
    auto *main = new QSplitter(Qt::Horizontal, this);
    auto *trees = new QSplitter(Qt::Vertical, main);
    TreeList = new QTreeWidget(trees);
    TreeList->setObjectName(QStringLiteral("TreeList"));
    TreeList->setHeaderLabels({QStringLiteral("Obiecte")});
    TreeListDB = new QTreeWidget(trees);
    TreeListDB->setObjectName(QStringLiteral("TreeListDB"));
    TreeListDB->setHeaderLabels({QStringLiteral("Obiecte DB")});
    auto *right = new QSplitter(Qt::Vertical, main);
    SynEditCommand = CreateSqlEditor(right, QStringLiteral("SynEditCommand"));
    DBGridEh1 = new TDBGrid(right, QStringLiteral("DBGridEh1"));
    DBGridEh1->setEditable(false);
    // The grid shows a different dataset with each chosen node, so there is no single column
    // layout worth saving for it.
    DBGridEh1->CanSaveLayout = false;
    // Index 1 is the right half with the SQL and the data, which takes the extra width when the
    // window grows.
    main->setStretchFactor(1, 3);
    layout->addWidget(main, 1);
    auto *buttons = new QHBoxLayout;
    btnScriptAll = new QPushButton(QStringLiteral("Script all"), this);
    btnScriptAll->setObjectName(QStringLiteral("btnScriptAll"));
    buttons->addWidget(btnScriptAll);
    buttons->addStretch();
    layout->addLayout(buttons);

    // This slot and the next one can fail in the database. They run inside RunHandled because an
    // exception must not travel through Qt's signal dispatch.
    connect(btnScriptAll, &QPushButton::clicked, this, [this] { RunHandled([this] { ScriptAll(); }); });
    connect(TreeListDB, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        RunHandled([this, item] { ShowNode(item); });
    });
}

void TFFHelpMessage::Fill(const FormDescription::Nodes &nodes)
{
    TreeList->clear();
    TreeListDB->clear();
    // The tree items below store indexes into this list, so the list and the tree have to be
    // replaced together.
    m_sources = nodes.components;
    new QTreeWidgetItem(TreeList, {nodes.form});
    // Without a business object the database tree stays empty, but m_sources is already set, so
    // "Script all" still covers the components.
    if (nodes.businessObject.isEmpty())
        return;
    new QTreeWidgetItem(TreeList, {nodes.businessObject});
    auto *root = new QTreeWidgetItem(TreeListDB, {nodes.businessObject});
    // The root needs an explicit -1: an unset role reads as 0 through toInt(), and ShowNode would
    // take it for the first source.
    root->setData(0, Qt::UserRole, -1);
    for (int i = 0; i < m_sources.size(); ++i) {
        auto *item = new QTreeWidgetItem(root, {m_sources[i].Caption()});
        item->setData(0, Qt::UserRole, i);
    }
    TreeListDB->expandAll();
}

// Fetches the help text whenever the window is shown. The owner's name is a parameter of the call,
// so SetHelpOwner has to run before exec(). On failure m_helpText keeps its earlier value.
void TFFHelpMessage::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    try {
        StoredProc help(Session::instance().con(), QStringLiteral("Help_GetText"));
        help.setParam(QStringLiteral("@Owner"), m_owner);
        help.execProc();
        m_helpText = help.param(QStringLiteral("RETURN_VALUE")).toString();
    } catch (...) { // the description opens without its help text
    }
}

void TFFHelpMessage::ShowNode(QTreeWidgetItem *item)
{
    // The tree reports a null item when it has no current one, for instance while Fill clears it.
    // That case and the root's -1 both empty the right side.
    const int i = item ? item->data(0, Qt::UserRole).toInt() : -1;
    if (!item || i < 0 || i >= m_sources.size()) {
        SynEditCommand->clear();
        DBGridEh1->setDataSet(nullptr);
        return;
    }
    const TSqlSource &s = m_sources[i];
    // The text is read before the grid changes, so if reading it throws, the grid still shows the
    // previous dataset.
    SynEditCommand->setText(FormDescription::SourceText(Session::instance().con(), s));
    // No query is run for the grid: it is attached to the dataset kept in the source.
    DBGridEh1->setDataSet(s.dataSet);
}

void TFFHelpMessage::ScriptAll()
{
    // Emptied first, so that a failure while the script is built does not leave an older text
    // looking like the result.
    SynEditCommand->clear();
    SynEditCommand->setText(FormDescription::ScriptAll(Session::instance().con(), m_sources));
}

// --- Field information

namespace {

// A flat button styled as a link, which gives the clicked signal and keyboard use that a plain
// label lacks.
QPushButton *linkButton(QWidget *parent, const QString &name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("text-align: left; color: blue; text-decoration: underline;"));
    return b;
}

QLabel *valueLabel(QWidget *parent, const QString &name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    // Field names are shown literally; with automatic format detection, text that looks like
    // markup would be rendered.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

TFFHelpField::TFFHelpField(const THelpButtons &info, QWidget *parent) : QDialog(parent), m_info(info)
{
    setObjectName(QStringLiteral("FFHelpField"));
    setWindowTitle(QStringLiteral("Informatii camp"));
    resize(560, 440);
    auto *layout = new QVBoxLayout(this);
    // Kept as a member because TFFHelpGrid later inserts its column list into this widget's
    // layout.
    m_top = new QWidget(this);
    auto *top = new QHBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    auto *fields = new QWidget(m_top);
    auto *form = new QFormLayout(fields);
    lbCamp = valueLabel(fields, QStringLiteral("lbCamp"));
    lbSursa = linkButton(fields, QStringLiteral("lbSursa"));
    form->addRow(QStringLiteral("Denumire"), lbCamp);
    form->addRow(QStringLiteral("Sursa"), lbSursa);
    // The four lookup rows share one panel, so ShowLookup can show or hide them together.
    pnlLookup = new QWidget(fields);
    pnlLookup->setObjectName(QStringLiteral("pnlLookup"));
    auto *lookup = new QFormLayout(pnlLookup);
    lookup->setContentsMargins(0, 0, 0, 0);
    lbLookup = linkButton(pnlLookup, QStringLiteral("lbLookup"));
    lbVizualizat = valueLabel(pnlLookup, QStringLiteral("lbVizualizat"));
    lbAsignator = linkButton(pnlLookup, QStringLiteral("lbAsignator"));
    lbAsignat = valueLabel(pnlLookup, QStringLiteral("lbAsignat"));
    lookup->addRow(QStringLiteral("Sursa lookup"), lbLookup);
    lookup->addRow(QStringLiteral("Camp vizualizat"), lbVizualizat);
    lookup->addRow(QStringLiteral("Camp asignator"), lbAsignator);
    lookup->addRow(QStringLiteral("Camp asignat"), lbAsignat);
    form->addRow(pnlLookup);
    top->addWidget(fields, 1);
    layout->addWidget(m_top);
    MemoSQL = new QPlainTextEdit(this);
    MemoSQL->setObjectName(QStringLiteral("MemoSQL"));
    MemoSQL->setReadOnly(true);
    MemoSQL->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(MemoSQL, 1);

    lbCamp->setText(info.dataField);
    lbSursa->setText(info.source.name);
    ShowLookup(info.lookupSource, info.listField, info.keyField, info.assignedField);
    connect(lbSursa, &QPushButton::clicked, this, [this] { RunHandled([this] { ShowSQL(m_info.source); }); });
    // Reads m_lookup at the moment of the click and not the record passed to the constructor,
    // because in the grid window the lookup changes with the chosen column.
    connect(lbLookup, &QPushButton::clicked, this, [this] { RunHandled([this] { ShowSQL(m_lookup); }); });
    connect(lbAsignator, &QPushButton::clicked, this, [this] { RunHandled([this] { ShowAssigningField(); }); });
}

// Shows the statement of the lookup source and selects the key field in it. If the name does not
// occur there, the statement is still shown, just without a selection.
void TFFHelpField::ShowAssigningField()
{
    ShowSQL(m_lookup);
    // The first of several key fields ("IdA;IdB") as a whole word, ignoring case.
    const QString field = m_keyField.section(QLatin1Char(';'), 0, 0).trimmed();
    // An empty name would turn the pattern into two bare word boundaries, which match without
    // marking anything.
    if (field.isEmpty())
        return;
    // The word boundaries keep IdA from matching inside IdAgent, and escaping makes special
    // characters in a field name literal.
    const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(field)),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = word.match(MemoSQL->toPlainText());
    if (!m.hasMatch())
        return;
    QTextCursor c = MemoSQL->textCursor();
    // Setting the start first and then the end with KeepAnchor selects the match; a second plain
    // setPosition would only move the caret.
    c.setPosition(int(m.capturedStart()));
    c.setPosition(int(m.capturedEnd()), QTextCursor::KeepAnchor);
    MemoSQL->setTextCursor(c);
    MemoSQL->ensureCursorVisible();
}

void TFFHelpField::ShowLookup(const TSqlSource &lookup, const QString &list, const QString &key, const QString &assigned)
{
    // Remembered for the links: lbLookup shows this source, and lbAsignator also searches it for
    // the key.
    m_lookup = lookup;
    m_keyField = key;
    // The panel is hidden only if the source has neither a kind nor a name. A named source without
    // a known kind still shows its rows.
    pnlLookup->setVisible(lookup.kind != TSqlSource::None || !lookup.name.isEmpty());
    lbLookup->setText(lookup.name);
    lbVizualizat->setText(list);
    lbAsignator->setText(key);
    lbAsignat->setText(assigned);
}

void TFFHelpField::ShowSQL(const TSqlSource &source)
{
    MemoSQL->setPlainText(FormDescription::SourceLines(Session::instance().con(), source).join(QLatin1Char('\n')));
    // Puts the caret at the top, so a long statement opens at its first line. ShowAssigningField
    // sets its selection after this.
    MemoSQL->moveCursor(QTextCursor::Start);
    MemoSQL->ensureCursorVisible();
}

TFFHelpGrid::TFFHelpGrid(const THelpButtons &info, QWidget *parent) : TFFHelpField(info, parent)
{
    setObjectName(QStringLiteral("FFHelpGrid"));
    lbxFields = new QListWidget(m_top);
    lbxFields->setObjectName(QStringLiteral("lbxFields"));
    // The cast relies on the base constructor having given m_top a QHBoxLayout. Position 0 places
    // the list left of the field details.
    static_cast<QHBoxLayout *>(m_top->layout())->insertWidget(0, lbxFields);
    if (TDBGrid *g = info.grid) {
        QHeaderView *h = g->horizontalHeader();
        // Walks the columns in visual order, so the list matches the screen even after columns
        // were moved.
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (h->isSectionHidden(logical))
                continue;
            lbxFields->addItem(g->model()->headerData(logical, Qt::Horizontal).toString());
            // Row r of the list belongs to m_columns[r], which holds a logical index. Hidden
            // columns are left out of both: with the visual order 2, 0, 1 and column 0 hidden,
            // m_columns becomes 2, 1.
            m_columns << logical;
        }
    }
    connect(lbxFields, &QListWidget::currentRowChanged, this, &TFFHelpGrid::ChooseColumn);
}

void TFFHelpGrid::ChooseColumn(int row)
{
    // The row is -1 when the list has no current entry.
    if (row < 0 || row >= m_columns.size() || !m_info.grid)
        return;
    const TField *f = m_info.grid->fieldAt(m_columns[row]);
    if (!f)
        return;
    // Only the field name and the lookup change with the column. The source stays, as the columns
    // belong to the grid's one dataset.
    lbCamp->setText(f->FieldName());
    // For a lookup field, the key is searched in the lookup dataset, while the assigned fields are
    // the KeyFields of the grid's own dataset. For other fields the empty values clear what the
    // previous column showed.
    if (f->FieldKind() == TFieldKind::Lookup)
        ShowLookup(FormDescription::SourceOf(f->LookupDataSet()), f->LookupResultField(), f->LookupKeyFields(),
                   f->KeyFields());
    else
        ShowLookup({}, {}, {}, {});
}

// --- Markers

namespace {

// Side length of a marker in pixels, and also its offset from the control it belongs to.
constexpr int MarkerSize = 4;

// Holds a form's markers as a child of the form, so they go with it.
class THelpMarkerStore : public QObject
{
public:
    // storeOf finds the store by this object name, so the two literals have to stay the same. The
    // class has no Q_OBJECT and could not be found with qobject_cast.
    explicit THelpMarkerStore(QObject *form) : QObject(form) { setObjectName(QStringLiteral("FHelpButtons")); }
    // A marker's click handler refers to its record by position, so the order must not change once
    // the buttons are connected.
    QList<THelpButtons> items;
};

// Returns null until DescribeForm has created the store, which is also how it tells that a form
// has no markers yet.
THelpMarkerStore *storeOf(const TFFBaseForm &form)
{
    for (QObject *c : form.children())
        if (c->objectName() == QLatin1String("FHelpButtons"))
            return static_cast<THelpMarkerStore *>(c);
    return nullptr;
}

// The provider of the marker's dataset, and the statements its owner writes through it.
void keepWriters(THelpButtons &h)
{
    h.provider = h.dataSet ? h.dataSet->Provider() : nullptr;
    if (!h.provider || !h.provider->parent())
        return;
    // Only direct children of the provider's own parent are looked at. If several of them use this
    // provider, the last one is kept.
    for (TProviderUpdateSQL *u : h.provider->parent()->findChildren<TProviderUpdateSQL *>(Qt::FindDirectChildrenOnly))
        if (u->Provider() == h.provider)
            h.resolver = u;
}

// Goes through the widget tree depth first and adds a record for every grid with a dataset and
// every control bound to a field. Containers are searched further, while grids and bound controls
// end the descent.
void collect(QWidget *w, const TFFBaseForm &form, QList<THelpButtons> &out)
{
    for (QObject *child : w->children()) {
        auto *c = qobject_cast<QWidget *>(child);
        // Windows of their own are not part of this form's surface. Controls hidden within the
        // form, such as those on a tab page that is not current, are skipped too. isVisibleTo also
        // works while the form itself is not yet shown.
        if (!c || c->isWindow() || !c->isVisibleTo(const_cast<TFFBaseForm *>(&form)))
            continue;
        if (auto *grid = qobject_cast<TDBGrid *>(c)) {
            if (grid->dataSet()) {
                THelpButtons h;
                h.isGrid = true;
                h.grid = grid;
                h.parent = grid;
                h.dataSet = grid->dataSet();
                h.source = FormDescription::SourceOf(grid->dataSet());
                keepWriters(h);
                out << h;
            }
            // Applies to a grid without a dataset as well: it gets no marker, and its inner
            // widgets are not searched.
            continue;
        }
        // A field link as a direct child is what makes a control count as data-bound.
        auto *link = c->findChild<TDBFieldLink *>(QString(), Qt::FindDirectChildrenOnly);
        if (link && link->dataSet() && !link->fieldName().isEmpty()) {
            THelpButtons h;
            h.parent = c->parentWidget();
            h.dataField = link->fieldName();
            h.assignedField = link->fieldName();
            h.dataSet = link->dataSet();
            h.source = FormDescription::SourceOf(link->dataSet());
            keepWriters(h);
            if (auto *combo = qobject_cast<TDBLookupComboBox *>(c); combo && combo->listSource()) {
                h.lookupSource = FormDescription::SourceOf(combo->listSource());
                h.keyField = combo->keyField();
                h.listField = combo->listField();
            }
            // Runs after the combo box case and overrides it. A lookup field is only displayed, so
            // the assigned fields become its KeyFields in place of the field's own name.
            if (const TField *f = link->dataSet()->FindField(link->fieldName()); f && f->FieldKind() == TFieldKind::Lookup) {
                h.lookupSource = FormDescription::SourceOf(f->LookupDataSet());
                h.assignedField = f->KeyFields();
                h.listField = f->LookupResultField();
                h.keyField = f->LookupKeyFields();
            }
            h.button = new QToolButton(h.parent);   // placed below, once every control is known
            // DescribeForm reads this property back to place the marker beside its control.
            h.button->setProperty("control", QVariant::fromValue(static_cast<QObject *>(c)));
            out << h;
            continue;
        }
        collect(c, form, out);
    }
}

} // namespace

// The caller owns the returned dialog, even when a parent is given.
QDialog *CreateHelpWindow(const THelpButtons &info, QWidget *parent)
{
    if (info.isGrid)
        return new TFFHelpGrid(info, parent);
    return new TFFHelpField(info, parent);
}

// Returns a copy of the records, or an empty list for a form that has no markers yet.
QList<THelpButtons> HelpButtonsOf(const TFFBaseForm &form)
{
    const THelpMarkerStore *store = storeOf(form);
    return store ? store->items : QList<THelpButtons>();
}

void DescribeForm(TFFBaseForm &form, bool show)
{
    std::unique_ptr<TFFHelpMessage> description;
    if (show) {
        // On the first call the form is described before any store or marker button is added to
        // it, so these helpers cannot turn up in the description.
        description = std::make_unique<TFFHelpMessage>(&form);
        description->Fill(FormDescription::Describe(form));
    }
    // The markers are made once per form. Later calls leave them alone and at most show the
    // description.
    if (!storeOf(form)) {
        auto *store = new THelpMarkerStore(&form);
        collect(&form, form, store->items);
        for (int i = 0; i < store->items.size(); ++i) {
            // Taken by reference, because the grid's button created below has to end up in the
            // stored record.
            THelpButtons &h = store->items[i];
            if (h.isGrid)
                h.button = new QToolButton(h.grid);
            auto *b = h.button.data();
            b->setObjectName(QStringLiteral("HelpButton%1").arg(i));
            b->setFixedSize(MarkerSize, MarkerSize);
            b->setCursor(Qt::PointingHandCursor);
            b->setProperty("Tag", i);
            b->setStyleSheet(QStringLiteral("background: red; border: none;"));
            if (h.isGrid) {
                b->move(1, 1);
            } else if (auto *control = qobject_cast<QWidget *>(b->property("control").value<QObject *>())) {
                // pos() is relative to the control's parent, which is the button's parent too. A
                // control at (50, 30) gets its marker at (46, 26), so the marker touches the
                // corner from outside and covers nothing of the control.
                b->move(control->pos() - QPoint(MarkerSize, MarkerSize));
            }
            // The form is the context object, so the connection ends with it and the captured
            // reference is not used afterwards. Only the index is captured, and the record is read
            // at the time of the click.
            QObject::connect(b, &QToolButton::clicked, &form, [&form, i] {
                RunHandled([&form, i] {
                    const QList<THelpButtons> items = HelpButtonsOf(form);
                    if (i >= items.size())
                        return;
                    // The window has the form as its parent, but the unique_ptr deletes it as soon
                    // as it closes. Otherwise one dialog per click would pile up until the form
                    // goes.
                    std::unique_ptr<QDialog> w(CreateHelpWindow(items[i], &form));
                    w->exec();
                });
            });
            // A child created after its parent was shown stays hidden until shown explicitly;
            // raising it keeps neighbouring controls from covering it.
            b->show();
            b->raise();
        }
    }
    if (description) {
        // Has to come before exec(), whose show event sends this name as the owner of the help
        // text. The markers are already in place by the time the dialog opens.
        description->SetHelpOwner(form.objectName());
        description->exec();
    }
}
