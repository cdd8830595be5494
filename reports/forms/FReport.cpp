/*
 * Builds the window where a user composes a report from a tree of fields, edits its filters and
 * runs it. The constructor creates the widgets and actions, and FormCreate later binds them to the
 * data sets of the business object, so nothing may read those sets before then. User gestures are
 * passed to that object through Report(), and the bound grids, memo and tree show what its data
 * sets hold afterwards. A successful run hands the result set to a separate query view.
 * setupViewReportWindows has to run before the window registry is asked for these forms by name.
 */
#include "FReport.h"

#include "BOReport.h"
#include "BOViewLink.h"
#include "BOViews.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DBTreeView.h"
#include "ErrorHandler.h"
#include "FShowQuery.h"
#include "FViewLink.h"
#include "FViews.h"
#include "MessageDialog.h"
#include "Session.h"
#include "WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString S(const char *text) { return QString::fromLatin1(text); }

QToolButton *button(QWidget *parent, QAction *action)
{
    // The default action gives the button its text and enabled state and is triggered by a click,
    // so no separate connection is needed.
    auto *b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}
} // namespace

TFFReport::TFFReport(QObject *owner, QWidget *parent) : TFFMaster(owner, parent)
{
    setObjectName(S("FFReport"));
    setWindowTitle(S("Configurare rapoarte"));
    // This name must stay equal to the one registered in setupViewReportWindows, and the class
    // behind it must be a TFBOReport, or Report() yields null.
    BOControl.BOClass = S("TFBOReport");

    acExecuta = AddAction(S("acExecuta"), S("Executa"), [this] { Executa(); });
    // Report() is evaluated when the action is triggered, not while the constructor runs, so the
    // lambda may be set up before the data is bound.
    acCalculeazaFiltru = AddAction(S("acCalculeazaFiltru"), S("Calculeaza filtru"), [this] { Report()->ComputeFilter(); });
    acAdaugaParanteze = AddAction(S("acAdaugaParanteze"), S("adauga ( )"), [this] { AdaugaParanteze(); });
    acAdaugaCampFiltru = AddAction(S("acAdaugaCampFiltru"), S("Adauga camp filtru "), [this] { Report()->AddFilterField(); });

    splMain = new QSplitter(Qt::Horizontal, this);
    splMain->setObjectName(S("splMain"));

    auto *left = new QWidget(splMain);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(new QLabel(S("Categorie rapoarte"), left));
    cmbCategorie = new QComboBox(left);
    cmbCategorie->setObjectName(S("cmbCategorie"));
    ll->addWidget(cmbCategorie);
    chkDoarMele = new QCheckBox(S("Doar rapoartele mele"), left);
    chkDoarMele->setObjectName(S("chkDoarMele"));
    ll->addWidget(chkDoarMele);
    // DBGrid1 is not created here: it comes from the base form, and adding it to this layout moves
    // it into the left column, where it takes the spare height.
    ll->addWidget(DBGrid1, 1);

    auto *center = new QSplitter(Qt::Vertical, splMain);
    center->setObjectName(S("splCentru"));
    grdCampuri = new TDBGrid(center, S("grdCampuri"));
    grdCampuri->setPickList(S("Aggregate"), {S("SUM"), S("AVG"), S("MIN"), S("MAX"), S("COUNT")});
    grdCampuri->setToolTip(S("Dublu click pe camp: il scoate din raport"));

    auto *middle = new QWidget(center);
    auto *ml = new QHBoxLayout(middle);
    ml->setContentsMargins(0, 0, 0, 0);
    grdFiltre = new TDBGrid(middle, S("grdFiltre"));
    ml->addWidget(grdFiltre, 1);
    grdCampuriFiltru = new TDBGrid(middle, S("grdCampuriFiltru"));
    ml->addWidget(grdCampuriFiltru, 2);
    auto *filterText = new QWidget(middle);
    auto *fl = new QVBoxLayout(filterText);
    fl->setContentsMargins(0, 0, 0, 0);
    memFiltru = new TDBMemo(filterText, S("memFiltru"));
    fl->addWidget(memFiltru, 1);
    auto *buttons = new QHBoxLayout();
    for (QAction *a : {acCalculeazaFiltru, acAdaugaParanteze, acAdaugaCampFiltru})
        buttons->addWidget(button(filterText, a));
    buttons->addStretch(1);
    fl->addLayout(buttons);
    chkFiltruCalculat = new QCheckBox(S("Foloseste filtrul calculat"), filterText);
    chkFiltruCalculat->setObjectName(S("chkFiltruCalculat"));
    fl->addWidget(chkFiltruCalculat);
    ml->addWidget(filterText, 2);

    auto *bottom = new QWidget(center);
    auto *bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(button(bottom, acExecuta));
    bl->addStretch(1);
    // The two upper panes share extra height equally; factor 0 keeps the button row at its own
    // height when the window grows.
    center->setStretchFactor(0, 2);
    center->setStretchFactor(1, 2);
    center->setStretchFactor(2, 0);

    tvCampuri = new TDTClientTree(splMain, S("tvCampuri"));
    tvCampuri->setHeaderHidden(true);
    tvCampuri->setToolTip(S("Dublu click pe camp: il adauga in raport"));
    splMain->setStretchFactor(0, 1);
    splMain->setStretchFactor(1, 3);
    splMain->setStretchFactor(2, 1);
    SetClientWidget(splMain);
    resize(1200, 700);
    setWindowState(Qt::WindowMaximized);
}

// Gives null when the bound object is of another class or not there yet; the callers here use the
// result unchecked, so they must run after the base FormCreate.
TFBOReport *TFFReport::Report() const { return qobject_cast<TFBOReport *>(FBO); }

void TFFReport::FormCreate()
{
    // The base call comes first because the bindings below dereference the business object
    // straight away.
    TFFMaster::FormCreate();
    TFBOReport *bo = Report();
    grdCampuri->setDataSet(&bo->cdsReportFields);
    grdFiltre->setDataSet(&bo->cdsFilters);
    grdCampuriFiltru->setDataSet(&bo->cdsFilterFields);
    grdCampuriFiltru->setDropDown(S("Operator"), &bo->cdsOperators, S("Name"), {S("Name")});
    memFiltru->setField(&bo->cdsFilters, S("Value"));
    tvCampuri->SetDataSet(&bo->cdsAvailable);
    tvCampuri->SetDBTreeFields({S("IdKey"), S("IdViewLinkParent"), S("Caption"), S("'0'"), {}});
    // The tree does not rebuild its roots by itself when the object reloads the available fields,
    // so the object calls back here.
    bo->OnAvailableChanged = [this] { tvCampuri->RefreshRoots(); };
    fillCategories();

    connect(cmbCategorie, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index -1, an empty combo box, becomes an invalid QVariant, so the object is told that no
        // category is chosen.
        RunHandled([&] { Report()->SetCategory(i < 0 ? QVariant() : cmbCategorie->itemData(i)); });
    });
    connect(chkDoarMele, &QCheckBox::toggled, this, [this](bool on) { RunHandled([&] { Report()->SetJustMine(on); }); });
    connect(tvCampuri, &QTreeWidget::itemDoubleClicked, this, [this] { RunHandled([&] { Report()->AddReportField(); }); });
    connect(grdCampuri, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // Only a double click in the Caption column removes a field; in the other columns, such as
        // Aggregate with its pick list, it leaves the row alone.
        const TField *f = grdCampuri->fieldAt(index.column());
        if (!f || f->FieldName().compare(S("Caption"), Qt::CaseInsensitive) != 0)
            return;
        RunHandled([&] {
            TFBOReport *bo = Report();
            if (bo->cdsReportFields.IsEmpty())
                return;
            bo->cdsReportFields.Delete();
            if (bo->cdsReportFields.IsEmpty())
                bo->ReadAvailable();   // any hierarchy may be chosen again
        });
    });
}

void TFFReport::fillCategories()
{
    TClientDataSet &list = Report()->cdsCategoryFilter;
    // Clearing and filling would otherwise emit currentIndexChanged, since the first item added to
    // an empty combo box becomes current. The blocker keeps a refill from being taken for a choice
    // by the user.
    const QSignalBlocker block(cmbCategorie);
    cmbCategorie->clear();
    const int id = list.FieldIndex(S("IdCategory"));
    const int name = list.FieldIndex(S("Name"));
    for (int row = 0; row < list.RecordCount(); ++row)
        cmbCategorie->addItem(list.RecordValue(row, name).toString(), list.RecordValue(row, id));
}

void TFFReport::AdaugaParanteze()
{
    // Inserting through a cursor with a selection replaces that selection, so "a or b" becomes "(a
    // or b)". Qt returns line breaks in selected text as paragraph separators, which are turned
    // back into newlines before the text goes in. Without a selection nothing changes.
    QTextCursor c = memFiltru->textCursor();
    if (!c.hasSelection())
        return;
    // The memo writes its whole text into the saved filter as it changes.
    c.insertText(S("(") + c.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')) + S(")"));
}

void TFFReport::Executa()
{
    TFBOReport *bo = Report();
    // The callback receives the statement with its parameters and shows it only in debug mode. A
    // false answer from RunViewReport means there are no rows to present, and no result window
    // opens.
    const bool ran = bo->RunViewReport(chkFiltruCalculat->isChecked(), [](const TViewReportStatement &st) {
        if (!Session::instance().debugMode)
            return;
        QString text = st.sql;
        // Each parameter adds one line: name P1 with value 5 gives ":P1 = 5". Passing both strings
        // to one arg call keeps a "%2" inside a name from being replaced by the value.
        for (int i = 0; i < st.paramNames.size(); ++i)
            text += S("\n:%1 = %2").arg(st.paramNames[i], st.paramValues[i].toString());
        MessageDialog(text, MsgDlgType::Information, MsgDlgBtn::OK);
    });
    if (ran)
        ShowDataSet(&bo->cdsResult, this);
}

namespace {
template <class B, class F>
void registerWindow(const char *boClass, const char *formClass)
{
    // A business class already registered under this name is left as it is; the window factory
    // below is registered in either case.
    if (!IsBOClassRegistered(QLatin1String(boClass)))
        TBORegistration<B> r{QLatin1String(boClass)};
    TWindowRegistry::instance().Register(QLatin1String(formClass), [](QObject *owner, QWidget *parent) -> QWidget * {
        return TFFBaseForm::Create<F>(owner, parent);
    });
}
} // namespace

void setupViewReportWindows()
{
    // The first name has to match the BOClass the form sets in its constructor, and the second is
    // the key under which the registry creates the window.
    registerWindow<TFBOReport, TFFReport>("TFBOReport", "TFFReport");
    registerWindow<TFBOViews, TFFViews>("TFBOViews", "TFFViews");
    registerWindow<TFBOViewLink, TFFViewLink>("TFBOViewLink", "TFFViewLink");
}
