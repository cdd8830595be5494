/*
 * Builds the window for D406 declarations on top of the master-detail form and wires it to a
 * TFBORaportD406, which holds the datasets and does the loading and checking. FormCreate fetches
 * that object, build() lays out the header, data and mapping tabs over its datasets, and
 * connectByCaption then gives the repeated per-tab buttons their handlers. A tab change asks the
 * object to sync that tab; a change of declaration comes back through OnMasterChanged to
 * ResetTabs, with m_resetting muting the tab signals meanwhile. The object keeps callbacks into
 * the window, so the destructor must clear them.
 */
#include "FRaportD406.h"

#include "BORaportD406.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "ErrorHandler.h"
#include "FProgressLog.h"
#include "ProgramFiles.h"
#include "Session.h"
#include "WindowRegistry.h"
#include "XMLGenerator.h"

#include <QAction>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {

const TBORegistration<TFBORaportD406> registration(QStringLiteral("TFBORaportD406"));

// Asks for the target with a modal save dialog. An empty answer means cancelled, and GenerateXml
// then stops without writing. The suffix is added when the typed name has none, so the proposed
// D406 is saved as D406.xml.
QString DefaultChooseExportFile(QWidget *parent, const QString &folder)
{
    QFileDialog dlg(parent, QString(), folder, QStringLiteral("XML (*.xml)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("xml"));
    dlg.selectFile(QStringLiteral("D406"));
    dlg.setSizeGripEnabled(true);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

// Read-only editors and grids keep their state whatever the document's editability.
void KeepReadOnly(QWidget *w) { w->setProperty("Tag", 1); }

} // namespace

std::function<QString(QWidget *, const QString &)> TFFRaportD406::ChooseExportFile = DefaultChooseExportFile;
std::function<void(const QString &)> TFFRaportD406::OpenFolder = [](const QString &folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
};

// Prepares only the frame. m_bo is still null and no tab exists until FormCreate has run. The
// window deletes itself on close, so a plain pointer to it is no longer valid after that.
TFFRaportD406::TFFRaportD406(QObject *owner, QWidget *parent) : TFFMasterDetail(owner, parent)
{
    setObjectName(QStringLiteral("FRaportD406"));
    setWindowTitle(QStringLiteral("D406 SAF-T"));
    setAttribute(Qt::WA_DeleteOnClose);
    BOControl.BOClass = QStringLiteral("TFBORaportD406");
    BOControl.MD_DetailEditable = true;
    // A declaration has no lines of its own: its data lives on the tabs.
    ToolBar3->hide();
    pnlDetailGrid->hide();
    static_cast<QBoxLayout *>(pnlDetail->layout())->setStretchFactor(pnlDetaliuMaster, 1);
    resize(1200, 800);
}

// m_bo is null when FormCreate never got as far as setting it, and there is nothing to undo.
// Otherwise the hooks installed in FormCreate are emptied here; a new one that captures the window
// needs its own line.
TFFRaportD406::~TFFRaportD406()
{
    // The object outlives this part of the window: it must not call back into it.
    if (!m_bo)
        return;
    m_bo->SetProgressView(nullptr);
    m_bo->OnMasterChanged = nullptr;
    m_bo->ActiveDataTab = nullptr;
    m_bo->ActiveMappingTab = nullptr;
    m_bo->OnShowAccountMapping = nullptr;
}

// The order matters: the base call comes first because FBO is read right after it, build() needs
// m_bo and its datasets, the hooks read the tab widgets build() makes, and connectByCaption
// searches the toolbars standing by then.
void TFFRaportD406::FormCreate()
{
    TFFMasterDetail::FormCreate();
    m_bo = qobject_cast<TFBORaportD406 *>(FBO);
    m_bo->SetProgressView(&TFFProgressLog::Instance());
    for (const char *hidden : {"Id406", "IdLocatie", "IdOperator", "State"})
        m_bo->Master.FieldByName(QLatin1String(hidden))->SetVisible(false);
    DBGrid1->refreshColumns();
    build();
    m_bo->OnMasterChanged = [this] { ResetTabs(); };
    m_bo->ActiveDataTab = [this] { return m_dataTabs->currentIndex(); };
    m_bo->ActiveMappingTab = [this] { return m_mappingTabs->currentIndex(); };
    // Brings the user to the account mapping from the list or from another tab: into the document
    // view, then to data tab 0 (Mappings) and its inner tab 2 (Country 0, Region 1, Account chart
    // 2). Reordering the tabs in build() means changing these numbers.
    m_bo->OnShowAccountMapping = [this] {
        if (!FInDocumentView)
            ExecuteAction(acMasterDetail);
        m_dataTabs->setCurrentIndex(0);
        m_mappingTabs->setCurrentIndex(2);
    };
    connectByCaption(m_mappingTabs, QStringLiteral("Aduce diferenta mapari"), [this](QToolBar *) { m_bo->RefreshMappings(); });
    connectByCaption(m_dataTabs, QStringLiteral("Reciteste"), [this](QToolBar *bar) { Reread(bar); });
    // The grids made here take their saved columns too.
    try {
        // Any exception is swallowed, so a failure to load saved columns can't keep the window
        // from opening.
        LoadLayouts();
    } catch (...) {
    }
    // The validation's findings come first in the header, unless the user arranged it otherwise.
    if (TDBGrid *g = GridOf(m_bo->Header); g && g->savedLayout().isEmpty())
        g->setSavedLayout({{QStringLiteral("Error"), 0, 0}});
}

// Beside the program in a build; an installed program's folder is not the user's to write.
QString TFFRaportD406::ExportFolder() const { return ProgramFiles::WritableFolder(Session::instance().exeDir, QStringLiteral("Export")); }

QAction *TFFRaportD406::action(const QString &name, const QString &caption, std::function<void()> handler)
{
    QAction *a = AddAction(name, caption, std::move(handler));
    a->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    return a;
}

QToolBar *TFFRaportD406::toolBar(QWidget *page)
{
    auto *bar = new QToolBar(page);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    // Its buttons stay in sight beside the totals.
    bar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return bar;
}

// Builds a grid named after its dataset. Its parent must be the page itself, because Reread looks
// for grids among the page's direct children. A read-only grid also gets Tag 1, the same mark
// KeepReadOnly puts on editors.
TDBGrid *TFFRaportD406::addGrid(QWidget *page, TClientDataSet &ds, bool readOnly)
{
    auto *grid = new TDBGrid(page, QStringLiteral("grd") + ds.Name());
    grid->setDataSet(&ds);
    // After every reset of the dataset the field names are spelled again and the header repainted.
    // The grid is the context object, so the connection ends with it while the dataset lives on in
    // the business object.
    connect(&ds, &TClientDataSet::modelReset, grid, [this, &ds, grid] {
        m_bo->SpellFieldNames(ds);
        grid->horizontalHeader()->viewport()->update();
    });
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    if (readOnly) {
        grid->setEditable(false);
        grid->Tag = 1;
    }
    return grid;
}

TDBGrid *TFFRaportD406::GridOf(const TClientDataSet &ds) const
{
    for (TDBGrid *g : findChildren<TDBGrid *>())
        if (g->dataSet() == &ds)
            return g;
    return nullptr;
}

// A tool button is matched by the text of its default action. Where several tabs repeat a caption,
// as with "Reciteste", pass the page as the root to get that page's button; null when none
// matches.
QAbstractButton *TFFRaportD406::Button(QWidget *under, const QString &caption) const
{
    for (QToolButton *b : under->findChildren<QToolButton *>())
        if (b->defaultAction() && b->defaultAction()->text() == caption)
            return b;
    return nullptr;
}

// Assembles one tab: buttons and optional widgets on top, a grid filling the rest. The caption
// becomes the page's object name, which addData later reads as the tab title. The bar must be a
// child of the page, since Reread goes from the bar to its parent to find the grid.
QWidget *TFFRaportD406::dataPage(const QString &caption, TClientDataSet *ds, bool readOnly,
                                 const QList<QAction *> &actions, QList<QWidget *> top)
{
    auto *page = new QWidget;
    page->setObjectName(caption);
    auto *lay = new QVBoxLayout(page);
    auto *barLay = new QHBoxLayout;
    QToolBar *bar = toolBar(page);
    for (QAction *a : actions)
        AddButton(bar, a);
    barLay->addWidget(bar);
    for (QWidget *w : top)
        barLay->addWidget(w);
    barLay->addStretch();
    lay->addLayout(barLay);
    if (ds) {
        lay->addWidget(addGrid(page, *ds, readOnly), 1);
    } else {
        // Without a dataset an empty grid holds the place, named from the caption without its
        // spaces: "Analysis type" gives grdAnalysistype.
        auto *empty = new TDBGrid(page, QStringLiteral("grd") + caption.simplified().remove(QLatin1Char(' ')));
        empty->Tag = 1;
        lay->addWidget(empty, 1);
    }
    return page;
}

QWidget *TFFRaportD406::fieldEdit(TClientDataSet &ds, const QString &field, bool readOnly)
{
    auto *e = new TDBEdit(nullptr, field);
    e->setField(&ds, field);
    if (readOnly) {
        e->setReadOnly(true);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));
        e->setPalette(p);
        KeepReadOnly(e);
    }
    return e;
}

void TFFRaportD406::build()
{
    TFBORaportD406 &bo = *m_bo;
    auto *detailLay = new QHBoxLayout(pnlDetaliuMaster);
    detailLay->setContentsMargins(4, 4, 4, 4);

    // The declaration's own fields and its export.
    auto *left = new QWidget;
    left->setObjectName(QStringLiteral("pnlLeft"));
    left->setFixedWidth(230);
    auto *form = new QFormLayout(left);
    form->addRow(QStringLiteral("Data Start"), fieldEdit(bo.Master, QStringLiteral("DataStart"), false));
    form->addRow(QStringLiteral("Data End"), fieldEdit(bo.Master, QStringLiteral("DataEnd"), false));
    form->addRow(QStringLiteral("Data Generare"), fieldEdit(bo.Master, QStringLiteral("DataGenerare"), true));
    auto *state = new TDBLookupComboBox(left, QStringLiteral("State"));
    state->setField(&bo.Master, QStringLiteral("StateLk"));
    form->addRow(QStringLiteral("State"), state);
    QToolBar *leftBar = toolBar(left);
    leftBar->setOrientation(Qt::Vertical);
    QAction *xml = action(QStringLiteral("acGenereazaXml"), QStringLiteral("Genereaza XML"), [this] { GenerateXml(); });
    xml->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    QAction *validate = action(QStringLiteral("acValideazaDate"), QStringLiteral("Valideaza date"),
                               [this] { m_bo->ValidateData(true); });
    validate->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    AddButton(leftBar, xml);
    AddButton(leftBar, validate);
    form->addRow(leftBar);
    detailLay->addWidget(left);

    auto *split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("splitD406"));
    detailLay->addWidget(split, 1);

    // Header tabs
    m_headerTabs = new QTabWidget;
    m_headerTabs->setObjectName(QStringLiteral("HeaderTabs"));
    {
        QList<QWidget *> company;
        company << new QLabel(QStringLiteral("RegistrationNumber"))
                << fieldEdit(bo.Companie, QStringLiteral("RegistrationNumber"), false)
                << new QLabel(QStringLiteral("Name")) << fieldEdit(bo.Companie, QStringLiteral("Name"), false);
        company.last()->setMinimumWidth(240);
        QAction *refresh = action(QStringLiteral("acRefreshHeader"), QStringLiteral("Refresh"), [this] { m_bo->RefreshHeader(); });
        m_headerTabs->addTab(dataPage(QStringLiteral("Headers"), &bo.Header, false, {refresh}, company), QStringLiteral("Headers"));
    }
    m_headerTabs->addTab(dataPage(QStringLiteral("Tax registration"), &bo.TaxRegistration, false, {}),
                         QStringLiteral("Tax registration"));
    m_headerTabs->addTab(dataPage(QStringLiteral("Adrese"), &bo.Adrese, false, {}), QStringLiteral("Adrese"));
    {
        auto *cp = new QWidget;
        cp->setObjectName(QStringLiteral("Contacte"));
        auto *l = new QHBoxLayout(cp);
        l->addWidget(addGrid(cp, bo.Contacte, false), 1);
        l->addWidget(addGrid(cp, bo.Persoane, false), 1);
        m_headerTabs->addTab(cp, QStringLiteral("Contacte"));
    }
    m_headerTabs->addTab(dataPage(QStringLiteral("Conturi banci"), &bo.ConturiBanci, false, {}),
                         QStringLiteral("Conturi banci"));
    split->addWidget(m_headerTabs);

    // Data tabs with the mappings inside the first one. "Reciteste" and "Aduce diferenta mapari"
    // get their handlers by caption once the tabs stand.
    auto *lower = new QWidget;
    auto *lowerLay = new QVBoxLayout(lower);
    lowerLay->setContentsMargins(0, 0, 0, 0);
    m_dataTabs = new QTabWidget;
    m_dataTabs->setObjectName(QStringLiteral("DataTabs"));
    m_mappingTabs = new QTabWidget;
    m_mappingTabs->setObjectName(QStringLiteral("MappingTabs"));
    int captionOnly = 0;
    // Makes an action with no handler yet, numbered as created: acTab1 to acTab4 for the mappings,
    // acTab5 to acTab14 for the "Reciteste" buttons. connectByCaption recognises them by that
    // prefix. Each page gets its own because the handler is bound to the toolbar the action sits
    // in. The counter is captured by reference, so the lambda must not outlive build().
    const auto byCaption = [this, &captionOnly](const QString &caption) {
        auto *a = new QAction(style()->standardIcon(QStyle::SP_BrowserReload), caption, this);
        a->setObjectName(QStringLiteral("acTab%1").arg(++captionOnly));
        return a;
    };
    const QString aduce = QStringLiteral("Aduce diferenta mapari");
    // The order gives the tab indexes: Account chart must stay at 2 for OnShowAccountMapping, and
    // SyncMappingTab gets the bare index.
    const struct {
        const char *caption;
        TClientDataSet *ds;
    } mappings[] = {{"Country", &bo.MAPCountry}, {"Region", &bo.MAPRegion}, {"Account chart", &bo.MAPAccountChart}, {"UM", &bo.MAPUM}};
    for (const auto &m : mappings)
        m_mappingTabs->addTab(dataPage(QLatin1String(m.caption), m.ds, false, {byCaption(aduce)}), QLatin1String(m.caption));
    {
        auto *mp = new QWidget;
        mp->setObjectName(QStringLiteral("Mappings"));
        auto *l = new QVBoxLayout(mp);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(m_mappingTabs);
        // Added first, so that Mappings is data tab 0, the one ResetTabs and OnShowAccountMapping
        // select.
        m_dataTabs->addTab(mp, QStringLiteral("Mappings"));
    }
    const QString reciteste = QStringLiteral("Reciteste");
    QAction *readuceGL = action(QStringLiteral("acReaduceGL"), QStringLiteral("Readuce GL Accounts/Entries"),
                                [this] { m_bo->RefreshGLData(); });
    QAction *readuceFacturi = action(QStringLiteral("acReaduceFacturi"), QStringLiteral("Readuce date"),
                                     [this] { m_bo->RefreshInvoices(); });
    QAction *readucePlati = action(QStringLiteral("acReaducePlati"), QStringLiteral("Readuce date"),
                                   [this] { m_bo->RefreshPayments(); });
    QAction *readuceTaxe = action(QStringLiteral("acReaduceTaxe"), QStringLiteral("Readuce date"),
                                  [this] { m_bo->RefreshTaxTable(); });
    QAction *localitate = action(QStringLiteral("acLocalitateNecunoscuta"), QStringLiteral("Pune localitate necunoscut"),
                                 [this] { m_bo->FillEmptyCities(); });
    const auto totals = [this](TClientDataSet &ds, std::initializer_list<const char *> fields) {
        QList<QWidget *> w;
        for (const char *f : fields)
        {
            w << new QLabel(QLatin1String(f)) << fieldEdit(ds, QLatin1String(f), true);
            // room for totals of nine digits with their grouping
            w.last()->setMinimumWidth(w.last()->fontMetrics().horizontalAdvance(QStringLiteral("-000 000 000.00")) + 12);
        }
        return w;
    };
    const auto addData = [this](QWidget *page) { m_dataTabs->addTab(page, page->objectName()); };
    // Tabs are numbered in the order of these calls, after Mappings at 0: GL Accounts 1, GL
    // Entries Detail 2, up to Analysis type 10. SyncDataTab and ActiveDataTab deal in that bare
    // number, so inserting or moving a page shifts what the business object is told.
    addData(dataPage(QStringLiteral("GL Accounts"), &bo.GLAccounts, true, {readuceGL, byCaption(reciteste)}));
    addData(dataPage(QStringLiteral("GL Entries Detail"), &bo.GLEntries, true, {readuceGL, byCaption(reciteste)},
                     totals(bo.qGL, {"NumberOfEntries", "TotalDebit", "TotalCredit", "Error", "Description", "Type"})));
    addData(dataPage(QStringLiteral("Partner Account Balance"), &bo.PartnersBalance, true, {byCaption(reciteste)}));
    addData(dataPage(QStringLiteral("Partner Data"), &bo.PartnersData, false, {byCaption(reciteste), localitate}));
    // Held in a variable so the array behind the list lasts until build() ends; three totals()
    // calls read it.
    const auto entryTotals = {"NumberOfEntries", "TotalDebit", "TotalCredit"};
    addData(dataPage(QStringLiteral("Sales invoice detail"), &bo.SaleInvoice, true, {readuceFacturi, byCaption(reciteste)},
                     totals(bo.qTotalSales, entryTotals)));
    addData(dataPage(QStringLiteral("Purchase invoice detail"), &bo.PurchaseInvoice, true,
                     {readuceFacturi, byCaption(reciteste)}, totals(bo.qTotalPurchase, entryTotals)));
    addData(dataPage(QStringLiteral("Payment detail"), &bo.Payment, true, {readucePlati, byCaption(reciteste)},
                     totals(bo.qPaymentHeader, entryTotals)));
    addData(dataPage(QStringLiteral("Tax table"), &bo.TaxTable, true, {readuceTaxe, byCaption(reciteste)}));
    addData(dataPage(QStringLiteral("Products"), &bo.Products, true, {byCaption(reciteste)}));
    addData(dataPage(QStringLiteral("Analysis type"), nullptr, true, {byCaption(reciteste)}));
    // GridOf can't serve yet: until lower joins the splitter further down, nothing in m_dataTabs
    // descends from the window and a search from there would miss it. The results are used
    // unchecked, so the pages of PartnersData and MAPAccountChart must be added before these
    // calls.
    const auto findGrid = [this](const TClientDataSet &ds) {
        for (TDBGrid *g : m_dataTabs->findChildren<TDBGrid *>())
            if (g->dataSet() == &ds)
                return g;
        return static_cast<TDBGrid *>(nullptr);
    };
    // Choices from the dictionaries: localities for the city (typed freely in "City (editabil)"),
    // the account types and the tax types of the account mapping.
    findGrid(bo.PartnersData)->setDropDown(QStringLiteral("City"), &bo.DicLocalitati, QStringLiteral("Localitate"),
                                           {QStringLiteral("Localitate"), QStringLiteral("CodJudet")});
    findGrid(bo.MAPAccountChart)->setPickList(QStringLiteral("type"), {QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("B")});
    findGrid(bo.MAPAccountChart)->setDropDown(QStringLiteral("TaxType"), &bo.qDicTaxType, QStringLiteral("TaxType"),
                                              {QStringLiteral("TaxType"), QStringLiteral("TaxDescription")});
    lowerLay->addWidget(m_dataTabs, 1);
    QToolBar *allBar = toolBar(lower);
    AddButton(allBar, action(QStringLiteral("acReaduceToate"), QStringLiteral("Readuce toate datele GL/Sales/Purchase/Payment"),
                             [this] { m_bo->RefreshAllData(); }));
    lowerLay->addWidget(allBar);
    split->addWidget(lower);
    split->setStretchFactor(1, 3);

    // Connected only now because a QTabWidget moves its current index from -1 to 0 when its first
    // tab is added, which would start a sync in the middle of building. m_resetting mutes these
    // handlers while ResetTabs moves the tabs.
    connect(m_headerTabs, &QTabWidget::currentChanged, this, [this](int) {
        if (!m_resetting)
            RunHandled([&] { m_bo->SyncHeaderTabs(); });
    });
    connect(m_dataTabs, &QTabWidget::currentChanged, this, [this](int i) {
        if (!m_resetting)
            RunHandled([&] { m_bo->SyncDataTab(i, false); });
    });
    connect(m_mappingTabs, &QTabWidget::currentChanged, this, [this](int i) {
        if (!m_resetting)
            RunHandled([&] { m_bo->SyncMappingTab(i); });
    });
}

// Searches the object tree under root for toolbars and gives the handler to each action that has
// this caption and a name starting with acTab; actions made with a handler of their own are left
// alone. Root is entered although it is a tab widget, since only its descendants are tested.
void TFFRaportD406::connectByCaption(QTabWidget *root, const QString &caption,
                                     const std::function<void(QToolBar *)> &handler)
{
    // Panels and tab sheets are entered, a nested page control is not.
    std::function<void(QObject *)> walk = [&](QObject *o) {
        for (QObject *child : o->children()) {
            if (auto *bar = qobject_cast<QToolBar *>(child)) {
                for (QAction *a : bar->actions())
                    if (a->text() == caption && a->objectName().startsWith(QLatin1String("acTab")))
                        WrapAction(a, [handler, bar] { handler(bar); });
            }
            if (qobject_cast<QTabWidget *>(child))
                continue;
            walk(child);
        }
    };
    walk(root);
}

// Reloads the page the bar belongs to. Only direct children count, and a grid without a dataset,
// such as the one of "Analysis type", is skipped.
void TFFRaportD406::Reread(QToolBar *bar)
{
    for (TDBGrid *g : bar->parentWidget()->findChildren<TDBGrid *>(Qt::FindDirectChildrenOnly)) {
        TClientDataSet *ds = g->dataSet();
        if (!ds)
            continue;
        // GL entries are read again through their filter; a plain close and open would go round
        // it.
        if (ds == &m_bo->GLEntries) {
            m_bo->FilterGL.Execute(false);
        } else {
            ds->Close();
            ds->Open();
        }
    }
}

// Puts all three tab sets on their first tab and syncs those tabs once. The syncs are called
// outright because setCurrentIndex signals only a real change: with the data tabs on 5 and the
// others on 0, one signal would come instead of three. With no declaration loaded the tabs move
// but nothing is synced.
void TFFRaportD406::ResetTabs()
{
    if (!m_dataTabs)
        return;
    {
        m_resetting = true;
        m_dataTabs->setCurrentIndex(0);
        m_headerTabs->setCurrentIndex(0);
        m_mappingTabs->setCurrentIndex(0);
        m_resetting = false;
    }
    if (!m_bo->Master.Active() || m_bo->Master.IsEmpty())
        return;
    m_bo->SyncHeaderTabs();
    m_bo->SyncDataTab(0, false);
    m_bo->SyncMappingTab(0);
}

// Exports the current declaration. A cancelled dialog, or false from GenerateFile, ends it with
// nothing marked and no folder opened; a file that was generated but isn't valid still opens the
// folder and leaves the declaration unmarked.
void TFFRaportD406::GenerateXml()
{
    // Declared before the generator, which is built from a reference to it, so that it is
    // destroyed after it.
    std::unique_ptr<D406XmlSource> source = m_bo->XmlSource();
    TXMLGenerator generator(*source, *m_bo);
    const QString folder = ExportFolder();
    const QString file = ChooseExportFile(this, folder);
    if (file.isEmpty())
        return;
    bool valid = false;
    if (!generator.GenerateFile(file, valid))
        return;
    if (valid)
        m_bo->MarkValidated();
    OpenFolder(folder);
}

// Only hands the registry a factory under the window's name; no window is built until that factory
// is called.
void setupSaft()
{
    TWindowRegistry::instance().Register(QStringLiteral("TFFRaportD406"), [](QObject *owner, QWidget *parent) -> QWidget * {
        return TFFBaseForm::Create<TFFRaportD406>(owner, parent);
    });
}
