/*
 * Builds a three-tab editor whose widgets are bound straight to the catalogue's datasets, so an
 * edit lives in a dataset row rather than in the form. Copying a server name takes two steps: a
 * re-read method asks the data module to open a list, whose modelReset refills the matching combo
 * box, and a copy button then writes the chosen entry into the bound field. Closing goes through
 * FormCloseQuery, which posts pending rows. ShowModal waits in a local event loop that the hidden
 * signal ends.
 */
#include "FConfigurareRaport.h"

#include "DBControls.h"
#include "DBGrid.h"
#include "DataSetHelpers.h"
#include "ErrorHandler.h"
#include "MessageDialog.h"
#include "RapDataModule.h"
#include "WindowRegistry.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

QString TFFConfigurareRaport::LastScript;

// Keeps a reference to the catalogue, not a copy, so the data module must outlive the form. m_rap
// is bound before build() runs, which needs it to attach the widgets.
TFFConfigurareRaport::TFFConfigurareRaport(TRapDataModule &catalogue, QObject *owner, QWidget *parent)
    : TFFBaseForm(owner, parent), m_rap(catalogue)
{
    setObjectName(QStringLiteral("FConfigurareRaport"));
    setWindowTitle(QStringLiteral("Configurare raport"));
    setWindowFlag(Qt::Window);
    build();
    resize(900, 640);
}

// Refills a picker while trying to keep the user's choice. Each item shows one column and carries
// another as its data, so the visible text and the value copied later may differ.
void TFFConfigurareRaport::fillPicker(QComboBox *picker, TClientDataSet &ds, const QString &shown, const QString &value)
{
    const QString current = picker->currentData().toString();
    picker->clear();
    // A closed list leaves the picker empty, so a stale choice cannot be copied.
    if (!ds.Active())
        return;
    const int s = ds.FieldIndex(shown), v = ds.FieldIndex(value);
    for (int row = 0; row < ds.RecordCount(); ++row)
        picker->addItem(ds.RecordValue(row, s).toString(), ds.RecordValue(row, v).toString());
    // The old value is looked up by data, not by position, since rows may have moved. With rows A,
    // B, C and B chosen before, index 1 is restored; if B is gone the first row is taken, and with
    // no rows the index is -1, which CopyInto treats as nothing to copy.
    const int at = picker->findData(current);
    picker->setCurrentIndex(at >= 0 ? at : (picker->count() ? 0 : -1));
}

// Routes the click through an action. The lambda holds the picker, not its value, and therefore
// copies whatever is selected at the moment of the click.
QPushButton *TFFConfigurareRaport::copyButton(QWidget *parent, TClientDataSet &ds, const QString &field, QComboBox *picker)
{
    auto *b = new QPushButton(QStringLiteral("<<< "), parent);
    b->setObjectName(QStringLiteral("btnCopy") + field);
    QAction *a = AddAction(QStringLiteral("acCopy") + field, QStringLiteral("<<< ") + field,
                           [this, &ds, field, picker] { CopyInto(ds, field, picker); });
    connect(b, &QPushButton::clicked, a, &QAction::trigger);
    // The key is upper-cased here and in CopyButton, so the lookup ignores case: "ParentId" and
    // "PARENTID" find the same button.
    m_copyButtons.insert(field.toUpper(), b);
    return b;
}

// The picker must already have its object name, because the action name is built from it:
// cmbTabele gives acRereadcmbTabele.
QPushButton *TFFConfigurareRaport::rereadButton(QWidget *parent, QComboBox *picker, void (TFFConfigurareRaport::*reread)())
{
    auto *b = new QPushButton(QStringLiteral("Reciteste"), parent);
    QAction *a = AddAction(QStringLiteral("acReread") + picker->objectName(), QStringLiteral("Reciteste"),
                           [this, reread] { (this->*reread)(); });
    connect(b, &QPushButton::clicked, a, &QAction::trigger);
    m_rereadButtons.insert(picker, b);
    return b;
}

QPushButton *TFFConfigurareRaport::CopyButton(const QString &fieldName) const { return m_copyButtons.value(fieldName.toUpper()); }
QPushButton *TFFConfigurareRaport::RereadButton(const QComboBox *picker) const { return m_rereadButtons.value(picker); }

// The handlers hold the dataset by reference, so it must live as long as the bar.
QWidget *TFFConfigurareRaport::navigator(QWidget *parent, TClientDataSet &ds)
{
    auto *bar = new QWidget(parent);
    auto *lay = new QHBoxLayout(bar);
    lay->setContentsMargins(0, 0, 0, 0);
    const QList<std::pair<QString, std::function<void()>>> buttons = {
        {QStringLiteral("+"), [&ds] { ds.Append(); }},
        {QStringLiteral("-"), [&ds] {
             // IsEmpty is tested first, so an empty dataset neither asks the question nor reaches
             // Delete.
             if (!ds.IsEmpty() && MessageDialog(QStringLiteral("Stergeti inregistrarea?"), MsgDlgType::Confirmation,
                                                MsgDlgBtn::Yes | MsgDlgBtn::No) == MrResult::Yes)
                 ds.Delete();
         }},
        {QStringLiteral("\u2713"), [&ds] { PostIfEditing(ds); }},
        {QStringLiteral("\u2717"), [&ds] { if (ds.State() != TDataSetState::Browse) ds.Cancel(); }},
    };
    for (const auto &[caption, handler] : buttons) {
        auto *b = new QToolButton(bar);
        b->setText(caption);
        // The handler is copied into the lambda, because the list it comes from is local and gone
        // by the time a button is clicked.
        connect(b, &QToolButton::clicked, this, [h = handler] { RunHandled(h); });
        lay->addWidget(b);
    }
    lay->addStretch(1);
    return bar;
}

QWidget *TFFConfigurareRaport::reportPage()
{
    TClientDataSet &r = m_rap.cdsReport;
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);

    auto *category = new TDBLookupComboBox(page, QStringLiteral("cmbCategorie"));
    category->setField(&r, QStringLiteral("Category"));
    form->addRow(QStringLiteral("Categorie"), category);
    auto *name = new TDBEdit(page, QStringLiteral("edtDenumire"));
    name->setField(&r, QStringLiteral("NAME"));
    form->addRow(QStringLiteral("Denumire"), name);

    auto *description = new QPlainTextEdit(page);
    description->setObjectName(QStringLiteral("memDescriere"));
    description->setMaximumHeight(90);
    // A memo of its own: the field link shows the text, typing writes it.
    auto holder = std::make_shared<TDBFieldLink *>(nullptr);
    // True while the link itself is filling the memo. setPlainText emits textChanged at once, and
    // without this flag merely moving to another row would be taken for typing and written back to
    // the field.
    auto showing = std::make_shared<bool>(false);
    // The callback needs the link that is still being constructed, so it reaches it through the
    // shared holder, which stays null until the constructor returns; until then the text counts as
    // empty.
    auto *link = new TDBFieldLink(description, [description, holder, showing] {
        const TField *f = *holder ? (*holder)->field() : nullptr;
        const QString text = f ? f->AsString() : QString();
        // Equal text is left alone, so a refresh without a change keeps the cursor and the undo
        // history.
        if (description->toPlainText() != text) {
            *showing = true;
            description->setPlainText(text);
            *showing = false;
        }
    });
    *holder = link;
    link->setField(&r, QStringLiteral("Description"));
    connect(description, &QPlainTextEdit::textChanged, this, [description, link, showing] {
        if (!*showing && link->canWrite())
            RunHandled([&] { link->write(description->toPlainText(), false); });
    });
    form->addRow(QStringLiteral("Descriere"), description);

    edtProcedura = new TDBEdit(page, QStringLiteral("edtProcedura"));
    edtProcedura->setField(&r, QStringLiteral("PROCEDURENAME"));
    edtProcedura->setToolTip(QStringLiteral("Dublu click: textul procedurii in consola SQL"));
    form->addRow(QStringLiteral("Procedura"), edtProcedura);

    auto *pick = new QWidget(page);
    auto *pl = new QHBoxLayout(pick);
    pl->setContentsMargins(0, 0, 0, 0);
    cmbProceduri = new QComboBox(pick);
    cmbProceduri->setObjectName(QStringLiteral("cmbProceduri"));
    pl->addWidget(copyButton(pick, r, QStringLiteral("PROCEDURENAME"), cmbProceduri));
    pl->addWidget(cmbProceduri, 1);
    pl->addWidget(rereadButton(pick, cmbProceduri, &TFFConfigurareRaport::ReReadProcedures));
    form->addRow(QStringLiteral("Alegere din baza de date"), pick);
    // Filling hangs on the dataset's reset, not on the re-read button, so the picker follows the
    // list whoever opens it. Nothing fills it during build, so it starts empty until the first
    // reset after this connection.
    connect(&m_rap.cdsProcedures, &TClientDataSet::modelReset, this,
            [this] { fillPicker(cmbProceduri, m_rap.cdsProcedures, QStringLiteral("name"), QStringLiteral("name")); });

    const QList<std::pair<QString, QString>> checks = {
        {QStringLiteral("Poate fi raport Crystal"), QStringLiteral("ISCRYSTAL")},
        {QStringLiteral("Filtrare valori active in cadrul filtrelor"), QStringLiteral("CheckActive")},
        {QStringLiteral("Activ"), QStringLiteral("IsActiv")},
        {QStringLiteral("Nu se sorteaza de catre utilizator"), QStringLiteral("IsNotSort")},
    };
    for (const auto &[caption, field] : checks) {
        auto *c = new TDBCheckBox(caption, page, QStringLiteral("chk") + field);
        c->setField(&r, field);
        form->addRow(QString(), c);
        // The file name editor is added inside the loop so that it lands directly under its check
        // box.
        if (field == QLatin1String("ISCRYSTAL")) {
            auto *file = new TDBEdit(page, QStringLiteral("edtFisierCrystal"));
            file->setField(&r, QStringLiteral("CRYSTALFILE"));
            form->addRow(QStringLiteral("Fisier Crystal"), file);
        }
    }
    return page;
}

// Puts the parameter list on the left and the editors on the right, both on the same dataset. The
// lambdas edit, check and columnField append form rows as they are called, so the order of the
// calls is the layout.
QWidget *TFFConfigurareRaport::paramPage()
{
    TClientDataSet &p = m_rap.cdsParam;
    auto *page = new QWidget(this);
    auto *lay = new QHBoxLayout(page);

    auto *left = new QWidget(page);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(new QLabel(QStringLiteral("Parametrii"), left));
    ll->addWidget(navigator(left, p));
    grdParametri = new TDBGrid(left, QStringLiteral("grdParametri"));
    grdParametri->setDataSet(&p);
    grdParametri->setEditable(false);
    ll->addWidget(grdParametri, 1);
    left->setMaximumWidth(260);
    lay->addWidget(left);

    auto *right = new QWidget(page);
    auto *form = new QFormLayout(right);
    auto edit = [&](const QString &caption, const QString &field) {
        auto *e = new TDBEdit(right, QStringLiteral("edt") + field);
        e->setField(&p, field);
        form->addRow(caption, e);
        return e;
    };
    auto check = [&](const QString &caption, const QString &field) {
        auto *c = new TDBCheckBox(caption, right, QStringLiteral("chk") + field);
        c->setField(&p, field);
        form->addRow(QString(), c);
    };
    // Leaves it to the caller to add the row, and so returns the container for the form together
    // with the combo box for the member pointer.
    auto picker = [&](const QString &name, const QString &field, void (TFFConfigurareRaport::*reread)()) {
        auto *w = new QWidget(right);
        auto *hl = new QHBoxLayout(w);
        hl->setContentsMargins(0, 0, 0, 0);
        auto *cmb = new QComboBox(w);
        cmb->setObjectName(name);
        hl->addWidget(copyButton(w, p, field, cmb));
        hl->addWidget(cmb, 1);
        if (reread)
            hl->addWidget(rereadButton(w, cmb, reread));
        return std::make_pair(w, cmb);
    };

    edit(QStringLiteral("Denumire"), QStringLiteral("NAME"));
    edit(QStringLiteral("Nume parametru"), QStringLiteral("PARAMNAME"));
    auto [paramPick, paramCmb] = picker(QStringLiteral("cmbParametri"), QStringLiteral("PARAMNAME"),
                                        &TFFConfigurareRaport::ReReadProcParams);
    cmbParametri = paramCmb;
    form->addRow(QString(), paramPick);
    edit(QStringLiteral("Valoare implicita"), QStringLiteral("DefaultValue"));
    check(QStringLiteral("Multiplu"), QStringLiteral("ISMULTIPLE"));
    check(QStringLiteral("Este tip data"), QStringLiteral("ISDATETIME"));
    check(QStringLiteral("Este TREE"), QStringLiteral("ISTREE"));
    check(QStringLiteral("Este check box"), QStringLiteral("IsCheck"));
    edtTabelLookup = edit(QStringLiteral("Tabel Lookup"), QStringLiteral("LOOKUPTABLE"));
    auto [tablePick, tableCmb] = picker(QStringLiteral("cmbTabele"), QStringLiteral("LOOKUPTABLE"),
                                        &TFFConfigurareRaport::ReReadTables);
    cmbTabele = tableCmb;
    form->addRow(QString(), tablePick);

    // One column list serves the three column fields.
    auto *colPick = new QWidget(right);
    auto *cl = new QHBoxLayout(colPick);
    cl->setContentsMargins(0, 0, 0, 0);
    cmbColoane = new QComboBox(colPick);
    cmbColoane->setObjectName(QStringLiteral("cmbColoane"));
    cl->addWidget(cmbColoane, 1);
    cl->addWidget(rereadButton(colPick, cmbColoane, &TFFConfigurareRaport::ReReadColumns));
    // Each row pairs an editor with a copy button that reads the shared cmbColoane, so the user
    // picks a column once and chooses the target by the button pressed. The button beside KEYFIELD
    // changes KEYFIELD only.
    auto columnField = [&](const QString &caption, const QString &field) {
        auto *w = new QWidget(right);
        auto *hl = new QHBoxLayout(w);
        hl->setContentsMargins(0, 0, 0, 0);
        auto *e = new TDBEdit(w, QStringLiteral("edt") + field);
        e->setField(&p, field);
        hl->addWidget(e, 1);
        hl->addWidget(copyButton(w, p, field, cmbColoane));
        form->addRow(caption, w);
        return w;
    };
    columnField(QStringLiteral("Camp lookup"), QStringLiteral("LOOKUPFIELD"));
    columnField(QStringLiteral("Camp rezultat"), QStringLiteral("KEYFIELD"));
    form->addRow(QString(), colPick);
    QWidget *parentRow = columnField(QStringLiteral("Camp parinte tree "), QStringLiteral("PARENTID"));
    parentRow->setToolTip(QStringLiteral("Copii lui \"Camp rezultat\" sunt cele care au \"Camp parinte\" = \"Camp rezultat\""));
    edit(QStringLiteral("Clauza where"), QStringLiteral("WHERECLAUSE"))
        ->setToolTip(QStringLiteral("Text SQL pus in lista de valori; doar administratorul il poate scrie."));
    edit(QStringLiteral("Clauza order"), QStringLiteral("ORDERFIELD"));
    edit(QStringLiteral("Pamametrii dependenti"), QStringLiteral("DependentParameters"));
    edit(QStringLiteral("Check value"), QStringLiteral("CheckVal"));
    edit(QStringLiteral("Uncheck value"), QStringLiteral("UnCheckVal"));
    edit(QStringLiteral("Width"), QStringLiteral("Width"));
    edit(QStringLiteral("Clauza pt. filtrare active"), QStringLiteral("CheckActiveClause"));
    check(QStringLiteral("Invizibil"), QStringLiteral("IsInvisible"));
    check(QStringLiteral("Camp obligatoriu"), QStringLiteral("IsMandatory"));
    lay->addWidget(right, 1);

    connect(&m_rap.cdsProcParams, &TClientDataSet::modelReset, this, [this] {
        fillPicker(cmbParametri, m_rap.cdsProcParams, QStringLiteral("PARAMETER_NAME"), QStringLiteral("PARAMETER_NAME"));
    });
    // Shows the alias but carries the name, so the copy button writes the table's name into
    // LOOKUPTABLE and not the text the user sees.
    connect(&m_rap.cdsTables, &TClientDataSet::modelReset, this,
            [this] { fillPicker(cmbTabele, m_rap.cdsTables, QStringLiteral("alias"), QStringLiteral("name")); });
    connect(&m_rap.cdsColumns, &TClientDataSet::modelReset, this,
            [this] { fillPicker(cmbColoane, m_rap.cdsColumns, QStringLiteral("name"), QStringLiteral("name")); });
    return page;
}

QWidget *TFFConfigurareRaport::actionPage()
{
    auto *page = new QWidget(this);
    auto *lay = new QVBoxLayout(page);
    lay->addWidget(navigator(page, m_rap.cdsAction));
    grdActiuni = new TDBGrid(page, QStringLiteral("grdActiuni"));
    grdActiuni->setDataSet(&m_rap.cdsAction);
    lay->addWidget(grdActiuni, 1);
    return page;
}

// The pages come before the column set-up, since the reset handlers at the end use the grids that
// paramPage() and actionPage() create.
void TFFConfigurareRaport::build()
{
    auto *lay = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    tabs->addTab(reportPage(), QStringLiteral("Raport"));
    tabs->addTab(paramPage(), QStringLiteral("Parametrii"));
    tabs->addTab(actionPage(), QStringLiteral("Actiuni"));
    lay->addWidget(tabs, 1);

    auto *bottom = new QHBoxLayout;
    auto *script = new QPushButton(QStringLiteral("Scripteaza"), this);
    connect(script, &QPushButton::clicked, AddAction(QStringLiteral("acScripteaza"), QStringLiteral("Scripteaza"),
                                                     [this] { Scripteaza(); }), &QAction::trigger);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    connect(ok, &QPushButton::clicked, this, &TFFConfigurareRaport::OK);
    bottom->addWidget(script);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    lay->addLayout(bottom);

    // Grids show what their titles say; the editors reach every other field.
    auto showOnly = [](TClientDataSet &ds, const QList<std::pair<QString, QString>> &shown) {
        if (!ds.Active())
            return;
        // Visibility and title are set on the dataset's fields, not on the grid. Names are
        // compared without regard to case, so "Name" matches a field called NAME; a field that
        // matches nothing is hidden.
        for (int i = 0; i < ds.FieldCount(); ++i) {
            TField *f = ds.Fields(i);
            bool visible = false;
            for (const auto &[name, title] : shown)
                if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) {
                    visible = true;
                    f->SetDisplayLabel(title);
                }
            f->SetVisible(visible);
        }
    };
    auto paramColumns = [this, showOnly] { showOnly(m_rap.cdsParam, {{QStringLiteral("NAME"), QStringLiteral("Denumire")}}); };
    auto actionColumns = [this, showOnly] {
        showOnly(m_rap.cdsAction, {{QStringLiteral("Name"), QStringLiteral("Actiune")},
                                   {QStringLiteral("ProcedureName"), QStringLiteral("Nume procedura")},
                                   {QStringLiteral("ParameterValues"), QStringLiteral("Asignare parametrii")}});
    };
    paramColumns();
    actionColumns();
    // The field flags are set first, so that refreshColumns() works from the new ones. The action
    // grid below keeps the same order.
    connect(&m_rap.cdsParam, &TClientDataSet::modelReset, this, [this, paramColumns] { paramColumns(); grdParametri->refreshColumns(); });
    connect(&m_rap.cdsAction, &TClientDataSet::modelReset, this, [this, actionColumns] { actionColumns(); grdActiuni->refreshColumns(); });
}

// Writes the item's data, not its visible text. With nothing selected it returns before touching
// the dataset, so a row is not put into edit mode for nothing.
void TFFConfigurareRaport::CopyInto(TClientDataSet &ds, const QString &fieldName, const QComboBox *picker)
{
    if (!picker || picker->currentIndex() < 0)
        return;
    EditIfBrowse(ds);
    ds.FieldByName(fieldName)->SetValue(picker->currentData().toString());
}

void TFFConfigurareRaport::ReReadProcedures() { m_rap.OpenProcedures(); }
// Takes the text now in the editor rather than the stored field, so the parameters follow a
// procedure name that is not posted yet.
void TFFConfigurareRaport::ReReadProcParams() { m_rap.OpenProcParams(edtProcedura->text()); }
void TFFConfigurareRaport::ReReadTables() { m_rap.OpenTables(); }
void TFFConfigurareRaport::ReReadColumns() { m_rap.OpenColumns(edtTabelLookup->text()); }

// If ScriptReport() throws, LastScript and the clipboard keep their former contents, because both
// are set only after it returns.
void TFFConfigurareRaport::Scripteaza()
{
    const QString script = m_rap.ScriptReport();
    LastScript = script;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(script);
    MessageDialog(script, MsgDlgType::Information, MsgDlgBtn::OK);
}

// Reaches the console by its registered name and calls its method by name, so this form needs no
// header of the console class. On success the call blocks until the console is closed.
void TFFConfigurareRaport::ShowProcedureText(QWidget *parent, const QString &procedureName)
{
    const QString console = QStringLiteral("TFFSQLRun");
    QWidget *w = TWindowRegistry::instance().Create(console, parent, parent);
    if (!w) {
        MessageDialog(QStringLiteral("Consola SQL nu este disponibila in aceasta versiune; textul procedurii \"%1\" "
                                     "nu poate fi afisat.").arg(procedureName),
                      MsgDlgType::Information, MsgDlgBtn::OK);
        return;
    }
    // invokeMethod returns false when the window has no invokable ShowObjectText taking a QString.
    // The window was not shown by then, so it is deleted here. The direct connection makes the
    // method run to its end before the window is shown below.
    if (!QMetaObject::invokeMethod(w, "ShowObjectText", Qt::DirectConnection, Q_ARG(QString, procedureName))) {
        delete w;
        MessageDialog(QStringLiteral("Consola SQL nu poate afisa textul procedurii \"%1\".").arg(procedureName),
                      MsgDlgType::Information, MsgDlgBtn::OK);
        return;
    }
    // A dialog has its own modal loop, and exec() does not delete it, so it is removed by hand.
    if (auto *dlg = qobject_cast<QDialog *>(w)) {
        dlg->exec();
        delete dlg;
        return;
    }
    // For a plain widget the end is noticed by its destruction: closing deletes it, and destroyed
    // ends the loop. Without WA_DeleteOnClose a closed window would merely be hidden and the loop
    // would go on.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowFlag(Qt::Window);
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->show();
    loop.exec();
}

// Waits for the window to be hidden, not destroyed, so the wait does not depend on the form being
// deleted. When closing is refused the window stays visible and the wait goes on.
void TFFConfigurareRaport::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(this, &TFFConfigurareRaport::hidden, &loop, &QEventLoop::quit);
    show();
    raise();
    loop.exec();
}

void TFFConfigurareRaport::hideEvent(QHideEvent *event)
{
    TFFBaseForm::hideEvent(event);
    emit hidden();
}

// Posts in a fixed order and stops at the first failure: if the parameter row is refused, the
// report row is already posted and the action row is still pending. The error is reported here and
// false returned, so the exception does not travel on into the caller.
bool TFFConfigurareRaport::FormCloseQuery()
{
    try {
        PostIfEditing(m_rap.cdsReport);
        PostIfEditing(m_rap.cdsParam);
        PostIfEditing(m_rap.cdsAction);
    } catch (...) {
        ErrorHandler::instance().HandleCurrentException();
        return false;
    }
    return true;
}

// Consumes the double click even when the name is blank, so the editor does not also select the
// word under the pointer.
bool TFFConfigurareRaport::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtProcedura && event->type() == QEvent::MouseButtonDblClick) {
        const QString name = edtProcedura->text().trimmed();
        if (!name.isEmpty())
            ShowProcedureText(this, name);
        return true;
    }
    return TFFBaseForm::eventFilter(watched, event);
}
