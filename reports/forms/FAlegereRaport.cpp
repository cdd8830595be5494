/*
 * Builds the window for choosing reports, with a grid each for the categories, reports and run
 * history of one data module, and a text box showing the current report's description. Toolbar
 * actions work on the current rows of those datasets, so moving in a grid decides what the next
 * action touches. The constructor opens the datasets before it builds the widgets, and FormCreate
 * then hides what only an administrator may use. Running a report goes through a factory installed
 * from elsewhere. The windows it returns are tracked by weak pointers and destroyed ahead of the
 * data module they read from.
 */
#include "FAlegereRaport.h"
#include "FRapoarteProc.h"

#include "CheckColumnDelegate.h"
#include "ClientDataSetModel.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DataSetHelpers.h"
#include "ErrorHandler.h"
#include "FConfigurareRaport.h"
#include "FReport.h"
#include "FShowQuery.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "RapDataModule.h"
#include "WindowRegistry.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The function-local static is constructed on first use, so a factory can be installed at any
// point of start-up, whatever the order of initialisation. It starts empty, which ExecutaRaport
// tests for.
TFFAlegereRaport::TReportWindowFactory &reportWindowFactory()
{
    static TFFAlegereRaport::TReportWindowFactory factory;
    return factory;
}

// These keys must match the names the designer windows register under: a differing spelling leaves
// the matching button disabled.
const QString ReportClass = QStringLiteral("TFFReport");
const QString ViewsClass = QStringLiteral("TFFViews");
const QString ViewLinkClass = QStringLiteral("TFFViewLink");
} // namespace

// The factory is shared by all choosers and read at each run, so a new one also takes effect in
// windows already open; an empty one makes ExecutaRaport answer that running is unavailable.
void TFFAlegereRaport::SetReportWindowFactory(TReportWindowFactory factory) { reportWindowFactory() = std::move(factory); }

// With no catalogue given, the form creates one and owns it through m_ownRap; a catalogue passed
// in stays the caller's and must outlive the form. The datasets are opened before build(), which
// sets titles and visibility on the fields it finds there.
TFFAlegereRaport::TFFAlegereRaport(QObject *owner, QWidget *parent, TRapDataModule *catalogue)
    : TFFBaseForm(owner, parent)
{
    setObjectName(QStringLiteral("FAlegereRaport"));
    setWindowTitle(QStringLiteral("Rapoarte"));
    if (!catalogue) {
        m_ownRap = std::make_unique<TRapDataModule>();
        catalogue = m_ownRap.get();
    }
    m_rap = catalogue;
    m_rap->Open();
    tmrPost = new QTimer(this);
    tmrPost->setSingleShot(true);
    tmrPost->setInterval(100);
    connect(tmrPost, &QTimer::timeout, this, [this] { RunHandled([this] { PostTickedRow(); }); });
    build();
    // The configuration window holds a reference to the catalogue, so it is made after m_rap is
    // set. The window flag keeps it a separate window although this form is its parent.
    m_config = new TFFConfigurareRaport(*m_rap, this, this);
    m_config->setWindowFlag(Qt::Window);
}

// The order matters: report windows first, then the configuration window, and last, with the
// members, the catalogue if it is owned.
TFFAlegereRaport::~TFFAlegereRaport()
{
    // The report windows share the catalogue: they go before it does.
    for (const QPointer<QWidget> &w : std::as_const(m_reportWindows))
        if (w) {
            // Inside an MDI area the parent is the frame, and deleting the frame takes the window
            // with it; deleting the window alone would leave an empty frame behind.
            auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget());
            delete (frame ? static_cast<QWidget *>(frame) : w.data());
        }
    // Left to the parent, this child would be deleted by the base class destructor, which runs
    // after m_ownRap has already destroyed the catalogue the child refers to.
    delete m_config;
    m_config = nullptr;
}

// Windows closed in the meantime have turned into null pointers and are skipped; ExecutaRaport
// drops those entries at the next run.
QList<QWidget *> TFFAlegereRaport::ReportWindows() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &w : m_reportWindows)
        if (w)
            out << w.data();
    return out;
}

// The configuration window is made with plain new, so its FormCreate is called from here. Rights
// come last because they act on the actions and grids the constructor built.
void TFFAlegereRaport::FormCreate()
{
    TFFBaseForm::FormCreate();
    m_config->FormCreate();
    applyRights();
}

// The button takes its text and enabled state from the action, so one action can serve several
// buttons, as acExecuta does at the top and at the bottom.
QToolButton *TFFAlegereRaport::button(QWidget *parent, QAction *action)
{
    auto *b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// The match is exact and case-sensitive, and the search covers nested children too. Where two
// buttons share a caption, as with "Executa raport", the first found is returned; null when there
// is none.
QToolButton *TFFAlegereRaport::Button(const QString &caption) const
{
    for (QToolButton *b : findChildren<QToolButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

// Runs once, from the constructor. Actions come first because the buttons and grid handlers refer
// to them; field titles come last, once the grids have their datasets.
void TFFAlegereRaport::build()
{
    QAction *acExecuta = AddAction(QStringLiteral("acExecutaRaport"), QStringLiteral("Executa raport"), [this] { ExecutaRaport(); });
    QAction *acAdauga = AddAction(QStringLiteral("acAdauga"), QStringLiteral("Adauga"), [this] { Adauga(); });
    QAction *acEditeaza = AddAction(QStringLiteral("acEditeaza"), QStringLiteral("Editeaza"), [this] { Editeaza(); });
    QAction *acSterge = AddAction(QStringLiteral("acSterge"), QStringLiteral("Sterge"), [this] { Sterge(); });
    QAction *acIstoric = AddAction(QStringLiteral("acIstoric"), QStringLiteral("Istoric"), [this] { Istoric(); });
    QAction *acConfigurabile = AddAction(QStringLiteral("acRapoarteConfigurabile"), QStringLiteral("Rapoarte configurabile"),
                                         [this] { OpenProgramWindow(this, ReportClass); });
    QAction *acView = AddAction(QStringLiteral("acEditareView"), QStringLiteral("Editare view"),
                                [this] { OpenProgramWindow(this, ViewsClass); });
    QAction *acLegaturi = AddAction(QStringLiteral("acEditareLegaturi"), QStringLiteral("Editare legaturi"),
                                    [this] { OpenProgramWindow(this, ViewLinkClass); });
    QAction *acReciteste = AddAction(QStringLiteral("acReciteste"), QStringLiteral("Reciteste"), [this] { m_rap->OpenHistory(); });
    // The result is ignored because this only moves to the report; acExecutaIstoric below has to
    // test it before running.
    QAction *acCauta = AddAction(QStringLiteral("acCauta"), QStringLiteral("Cauta"), [this] { m_rap->LocateFromHistory(); });
    QAction *acExecutaIstoric = AddAction(QStringLiteral("acExecutaIstoric"), QStringLiteral("Executa"), [this] {
        // Another report with the run's values would give a wrong result: refuse instead.
        if (!m_rap->LocateFromHistory()) {
            MessageDialog(QStringLiteral("Raportul acestei rulari nu mai este in lista (a fost redenumit, dezactivat "
                                         "sau nu va mai este permis)."),
                          MsgDlgType::Information, MsgDlgBtn::OK);
            return;
        }
        // LocateFromHistory has just put cdsReport on the run's report, and ExecutaRaport runs the
        // current row; true tells the factory to restore the values of that run.
        ExecutaRaport(true);
    });
    QAction *acInchide = AddAction(QStringLiteral("acInchide"), QStringLiteral("Inchide"), [this] { close(); });

    // The designer windows come from other parts of the program; a missing one stays disabled.
    auto updateDesigners = [acConfigurabile, acView, acLegaturi] {
        const TWindowRegistry &r = TWindowRegistry::instance();
        acConfigurabile->setEnabled(r.IsRegistered(ReportClass));
        acView->setEnabled(r.IsRegistered(ViewsClass));
        acLegaturi->setEnabled(r.IsRegistered(ViewLinkClass));
    };
    updateDesigners();
    // Windows registered after this form was built enable their buttons through this signal; the
    // direct call above covers those registered earlier.
    connect(&TWindowRegistry::instance(), &TWindowRegistry::registered, this, updateDesigners);

    auto *lay = new QVBoxLayout(this);
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlTop"));
    auto *tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(button(top, acExecuta));
    pnlEditare = new QWidget(top);
    pnlEditare->setObjectName(QStringLiteral("pnlEditare"));
    auto *el = new QHBoxLayout(pnlEditare);
    el->setContentsMargins(0, 0, 0, 0);
    el->addWidget(new QLabel(QStringLiteral("Configurare:"), pnlEditare));
    for (QAction *a : {acAdauga, acEditeaza, acSterge, acIstoric})
        el->addWidget(button(pnlEditare, a));
    tl->addWidget(pnlEditare);
    for (QAction *a : {acConfigurabile, acView, acLegaturi})
        tl->addWidget(button(top, a));
    tl->addStretch(1);
    chkToate = new QCheckBox(QStringLiteral("Vezi toate rapoartele"), top);
    chkToate->setObjectName(QStringLiteral("chkToate"));
    // The signal comes only when the state changes, so the reset in showEvent reaches SetShowAll
    // only if the box was ticked.
    connect(chkToate, &QCheckBox::toggled, this, [this](bool on) { RunHandled([&] { m_rap->SetShowAll(on); }); });
    tl->addWidget(chkToate);
    lay->addWidget(top);

    splMain = new QSplitter(Qt::Horizontal, this);
    splMain->setObjectName(QStringLiteral("splMain"));

    auto *left = new QWidget(splMain);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    navCategorii = new QWidget(left);
    navCategorii->setObjectName(QStringLiteral("navCategorii"));
    auto *nl = new QHBoxLayout(navCategorii);
    nl->setContentsMargins(0, 0, 0, 0);
    // The handlers below capture cat by reference and run long after build() returns; this works
    // because cat names the catalogue's own dataset, not a local copy.
    TClientDataSet &cat = m_rap->cdsCategory;
    const QList<std::tuple<QString, QString, std::function<void()>>> nav = {
        {QStringLiteral("+"), QStringLiteral("Adauga categorie"), [&cat] { cat.Append(); }},
        {QStringLiteral("-"), QStringLiteral("Sterge categoria"), [&cat] {
             // The empty test comes first, so no question is asked when there is nothing to
             // delete.
             if (!cat.IsEmpty() && MessageDialog(QStringLiteral("Stergeti categoria?"), MsgDlgType::Confirmation,
                                                 MsgDlgBtn::Yes | MsgDlgBtn::No) == MrResult::Yes)
                 cat.Delete();
         }},
        {QStringLiteral("\u2713"), QStringLiteral("Salveaza categoria"), [&cat] { PostIfEditing(cat); }},
        {QStringLiteral("\u2717"), QStringLiteral("Renunta"), [&cat] { if (cat.State() != TDataSetState::Browse) cat.Cancel(); }},
    };
    for (const auto &[caption, hint, handler] : nav) {
        auto *b = new QToolButton(navCategorii);
        b->setText(caption);
        b->setToolTip(hint);
        // Each handler is copied into its connection, because the list it comes from is gone when
        // build() returns.
        connect(b, &QToolButton::clicked, this, [h = handler] { RunHandled(h); });
        nl->addWidget(b);
    }
    nl->addStretch(1);
    ll->addWidget(navCategorii);
    grdCategorii = new TDBGrid(left, QStringLiteral("grdCategorii"));
    grdCategorii->setDataSet(&cat);
    // Enter posts the category being edited and reports the key as handled; other keys return
    // false.
    grdCategorii->OnKeyDown = [&cat](QKeyEvent *e) {
        if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
            return false;
        PostIfEditing(cat);
        return true;
    };
    ll->addWidget(grdCategorii, 2);
    memDescriere = new QTextEdit(left);
    memDescriere->setObjectName(QStringLiteral("memDescriere"));
    memDescriere->setReadOnly(true);
    // The text is read afresh at each call. A closed or empty dataset, or a missing field, gives
    // an empty string, so the description of an earlier report does not linger.
    auto *descLink = new TDBFieldLink(memDescriere, [this] {
        const TField *f = m_rap->cdsReport.Active() ? m_rap->cdsReport.FindField(QStringLiteral("Description")) : nullptr;
        memDescriere->setPlainText(f && !m_rap->cdsReport.IsEmpty() ? f->AsString() : QString());
    });
    descLink->setField(&m_rap->cdsReport, QStringLiteral("Description"));
    ll->addWidget(memDescriere, 1);

    grdRapoarte = new TDBGrid(splMain, QStringLiteral("grdRapoarte"));
    grdRapoarte->setDataSet(&m_rap->cdsReport);
    grdRapoarte->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only the name column starts a report, so a quick double click on a check box does not run
    // one.
    connect(grdRapoarte, &QAbstractItemView::doubleClicked, this, [this, acExecuta](const QModelIndex &index) {
        const TField *f = grdRapoarte->fieldAt(index.column());
        if (f && f->FieldName().compare(QStringLiteral("NAME"), Qt::CaseInsensitive) == 0)
            acExecuta->trigger();
    });
    dlgVisible = new TCheckColumnDelegate(grdRapoarte);
    dlgActiv = new TCheckColumnDelegate(grdRapoarte);
    // Each tick restarts the single-shot timer, so a burst ends in one post: ticks at 0 and 60 ms
    // post once, at about 160 ms. qOverload picks the start() without arguments, which keeps the
    // 100 ms interval.
    for (TCheckColumnDelegate *d : {dlgVisible, dlgActiv})
        connect(d, &TCheckColumnDelegate::toggled, tmrPost, qOverload<>(&QTimer::start));

    pnlIstoric = new QWidget(splMain);
    pnlIstoric->setObjectName(QStringLiteral("pnlIstoric"));
    auto *hl = new QVBoxLayout(pnlIstoric);
    hl->setContentsMargins(0, 0, 0, 0);
    auto *hb = new QHBoxLayout;
    for (QAction *a : {acReciteste, acCauta, acExecutaIstoric})
        hb->addWidget(button(pnlIstoric, a));
    hb->addStretch(1);
    hl->addLayout(hb);
    grdIstoric = new TDBGrid(pnlIstoric, QStringLiteral("grdIstoric"));
    grdIstoric->setDataSet(&m_rap->cdsHistory);
    grdIstoric->setEditable(false);
    // With this policy a right click lists the actions added to the grid, so the run action needs
    // no menu code of its own.
    grdIstoric->setContextMenuPolicy(Qt::ActionsContextMenu);
    grdIstoric->addAction(acExecutaIstoric);
    // A double click on a past run only looks up its report; running it again takes the button or
    // the context menu.
    connect(grdIstoric, &QAbstractItemView::doubleClicked, acCauta, &QAction::trigger);
    hl->addWidget(grdIstoric, 1);

    splMain->addWidget(left);
    splMain->addWidget(grdRapoarte);
    splMain->addWidget(pnlIstoric);
    // Index 1 is the reports grid, which takes the extra width when the window grows; the order of
    // the addWidget calls above decides the indexes.
    splMain->setStretchFactor(1, 1);
    splMain->setSizes({260, 600, 0});   // the history starts collapsed
    lay->addWidget(splMain, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(button(this, acExecuta));
    bottom->addWidget(button(this, acInchide));
    lay->addLayout(bottom);

    // Titles and the columns each grid shows.
    auto show = [](TClientDataSet &ds, const QList<std::pair<QString, QString>> &columns) {
        // Hiding everything first means a field added to the dataset later stays out of the grid
        // until it is listed here. A listed name without a field is skipped.
        for (int i = 0; i < ds.FieldCount(); ++i)
            ds.Fields(i)->SetVisible(false);
        for (const auto &[name, title] : columns)
            if (TField *f = ds.FindField(name)) {
                f->SetVisible(true);
                f->SetDisplayLabel(title);
            }
    };
    show(cat, {{QStringLiteral("NAME"), QStringLiteral("Categorii rapoarte")}});
    show(m_rap->cdsReport, {{QStringLiteral("NAME"), QStringLiteral("Rapoarte")}, {QStringLiteral("Visible"), QStringLiteral("Visible")},
                            {QStringLiteral("IsActiv"), QStringLiteral("Activ")}});
    show(m_rap->cdsHistory, {{QStringLiteral("Data"), QStringLiteral("Data")}, {QStringLiteral("ReportName"), QStringLiteral("Raport")},
                             {QStringLiteral("Filters"), QStringLiteral("Filters")}, {QStringLiteral("Persoana"), QStringLiteral("Persoana")},
                             {QStringLiteral("HostName"), QStringLiteral("HostName")}, {QStringLiteral("Versiune"), QStringLiteral("Versiune")},
                             {QStringLiteral("ProcedureName"), QStringLiteral("ProcedureName")}});
    // The grids were bound before the fields got their visibility and titles, so their columns are
    // brought up to date here.
    for (TDBGrid *g : {grdCategorii, grdRapoarte, grdIstoric})
        g->refreshColumns();
    grdRapoarte->setSavedLayout({{QStringLiteral("NAME"), 0, 320}, {QStringLiteral("Visible"), 1, 60}, {QStringLiteral("IsActiv"), 2, 60}});
}

// Delegates are set by column position, and positions shift when a field is hidden or shown. All
// columns are therefore cleared first, or a check box delegate could stay on a column that now
// shows something else. A field without a column gives a negative index and is passed over, as
// IsActiv may be for a user who is not an administrator.
void TFFAlegereRaport::bindCheckColumns()
{
    for (int c = 0; c < grdRapoarte->model()->columnCount(); ++c)
        grdRapoarte->setItemDelegateForColumn(c, nullptr);
    const int visible = grdRapoarte->columnOfField(QStringLiteral("Visible"));
    const int activ = grdRapoarte->columnOfField(QStringLiteral("IsActiv"));
    if (visible >= 0)
        grdRapoarte->setItemDelegateForColumn(visible, dlgVisible);
    if (activ >= 0)
        grdRapoarte->setItemDelegateForColumn(activ, dlgActiv);
}

// Visibility of the field comes first, then the refresh of the columns, then the delegates, since
// each step depends on the result of the one before.
void TFFAlegereRaport::applyRights()
{
    const bool admin = m_rap->IsAdministrator();
    // The names must equal those given to AddAction in build(); one that is not found is skipped
    // silently.
    for (const char *name : {"acAdauga", "acEditeaza", "acSterge", "acIstoric", "acEditareView", "acEditareLegaturi"})
        if (QAction *a = Action(QString::fromLatin1(name)))
            a->setVisible(admin);
    pnlEditare->setVisible(admin);
    navCategorii->setVisible(admin);
    grdCategorii->setEditable(admin);
    if (TField *f = m_rap->cdsReport.FindField(QStringLiteral("IsActiv")))
        f->SetVisible(admin);
    grdRapoarte->refreshColumns();
    bindCheckColumns();
}

void TFFAlegereRaport::showEvent(QShowEvent *event)
{
    // Read before the base class handles the event, so that a change it makes to FShown cannot
    // hide that this is the first show.
    const bool first = !FShown;
    TFFBaseForm::showEvent(event);
    // Each show starts again from the restricted list of reports, whatever was ticked before.
    chkToate->setChecked(false);
    // Only the first show maximises, so a size chosen later by the user is kept. Outside an MDI
    // area the parent is no sub-window and nothing happens.
    if (first)
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->showMaximized();
}

void TFFAlegereRaport::PostTickedRow()
{
    PostIfEditing(m_rap->cdsReport);
}

// Runs the report on the current row of cdsReport, so callers position the dataset first. Does
// nothing when the dataset is closed or empty.
void TFFAlegereRaport::ExecutaRaport(bool fromHistory)
{
    TClientDataSet &r = m_rap->cdsReport;
    if (!r.Active() || r.IsEmpty())
        return;
    // A tick may still be waiting for the 100 ms timer; posting now lets the report window start
    // from the saved row.
    PostIfEditing(r);
    if (!reportWindowFactory()) {
        MessageDialog(QStringLiteral("Rularea rapoartelor nu este disponibila in aceasta versiune a programului."),
                      MsgDlgType::Information, MsgDlgBtn::OK);
        return;
    }
    // The factory may return null, in which case nothing is recorded or shown. Entries of closed
    // windows are removed before adding, so the list does not grow with each run.
    if (QWidget *w = reportWindowFactory()(*this, *m_rap, fromHistory)) {
        m_reportWindows.removeAll(nullptr);
        m_reportWindows << w;
        TWindowRegistry::instance().Show(w);
    }
}

// The caller has already put cdsReport into insert or edit state. The dialog's result is not used,
// so the row stays as the dialog leaves it.
void TFFAlegereRaport::showConfiguration()
{
    m_config->ShowModal();
}

// The new report starts in the category that is current in the left grid; with no categories the
// field is set to an invalid QVariant. The value is read before Append and written to the new row
// after it.
void TFFAlegereRaport::Adauga()
{
    m_rap->OpenProcedures();
    const QVariant category = m_rap->cdsCategory.IsEmpty()
                                  ? QVariant() : m_rap->cdsCategory.FieldByName(QStringLiteral("REPORTCATEGORYID"))->Value();
    m_rap->cdsReport.Append();
    m_rap->cdsReport.FieldByName(QStringLiteral("REPORTCATEGORYID"))->SetValue(category);
    showConfiguration();
}

// Returns on an empty list, as there is no current row to edit. The row enters edit state before
// the dialog opens.
void TFFAlegereRaport::Editeaza()
{
    if (m_rap->cdsReport.IsEmpty())
        return;
    m_rap->OpenProcedures();
    m_rap->cdsReport.Edit();
    showConfiguration();
}

// The question names the report, and any answer other than Yes leaves it in place.
void TFFAlegereRaport::Sterge()
{
    TClientDataSet &r = m_rap->cdsReport;
    if (!r.Active() || r.IsEmpty())
        return;
    if (MessageDialog(QStringLiteral("Stergeti raportul \"%1\"?").arg(r.FieldByName(QStringLiteral("NAME"))->AsString()),
                      MsgDlgType::Confirmation, MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return;
    r.Delete();
}

void TFFAlegereRaport::Istoric()
{
    m_rap->OpenHistory();
    // Long filter texts would make the window wider than the screen.
    for (int i = 0; i < m_rap->cdsHistory.FieldCount(); ++i) {
        TField *f = m_rap->cdsHistory.Fields(i);
        // Wider fields are cut to 30 and narrower ones keep their width: 200 becomes 30, 12 stays
        // 12. The cap is set on the fields of the shared dataset, so it remains after the query
        // window closes.
        f->SetDisplayWidth(qMin(f->DisplayWidth(), 30));
    }
    ShowQueryCX(&m_rap->cdsHistory, this);
}

void TFFAlegereRaport::OpenProgramWindow(QWidget *from, const QString &className)
{
    TWindowRegistry::instance().Open(className, from);
}

// The chooser is registered as a creator function, so no window exists until one is opened by this
// name. No catalogue is handed over, so each window made this way opens its own.
void setupReports()
{
    setupReportWindows();
    setupViewReportWindows();
    TWindowRegistry::instance().Register(QStringLiteral("TFFAlegereRaport"), [](QObject *owner, QWidget *parent) -> QWidget * {
        return TFFBaseForm::Create<TFFAlegereRaport>(owner, parent);
    });
}
