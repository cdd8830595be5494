#include "FRaportD406.h"

#include "BORaportD406.h"
#include "ClientDataSetModel.h"
#include "DataSetHelpers.h"
#include "ErrorHandler.h"
#include "FProgressLog.h"
#include "Session.h"
#include "WindowRegistry.h"
#include "XMLGenerator.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// An editor of one field of the current record: shows the field's text, writes what the user
// typed when editing ends.
class TFieldEdit : public QLineEdit
{
public:
    TFieldEdit(TClientDataSet &ds, const QString &field, bool readOnly, QWidget *parent)
        : QLineEdit(parent), m_ds(ds), m_field(field)
    {
        setReadOnly(readOnly);
        if (readOnly)
            setStyleSheet(QStringLiteral("background: #ffffe1;"));
        for (auto sig : {&TClientDataSet::currentRowChanged, &TClientDataSet::rowChanged})
            connect(&ds, sig, this, [this](int) { reload(); });
        connect(&ds, &TClientDataSet::modelReset, this, [this] { reload(); });
        connect(&ds, &TClientDataSet::stateChanged, this, [this](TDataSetState) { reload(); });
        connect(this, &QLineEdit::editingFinished, this, [this] { write(); });
        reload();
    }

private:
    TField *field() const { return m_ds.Active() ? m_ds.FindField(m_field) : nullptr; }
    void reload()
    {
        const TField *f = field();
        if (!hasFocus() || isReadOnly())
            setText(f && !m_ds.IsEmpty() ? f->DisplayText() : QString());
    }
    void write()
    {
        TField *f = field();
        if (!f || isReadOnly() || !isModified())
            return;
        setModified(false);
        RunHandled([&] {
            EditIfBrowse(m_ds);
            f->SetText(text());
        });
        setText(f->DisplayText());
    }

    TClientDataSet &m_ds;
    QString m_field;
};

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

} // namespace

std::function<QString(QWidget *, const QString &)> TFFRaportD406::ChooseExportFile = DefaultChooseExportFile;
std::function<void(const QString &)> TFFRaportD406::OpenFolder = [](const QString &folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
};

TFFRaportD406::TFFRaportD406(QWidget *parent, Connection *con)
    : QWidget(parent), m_bo(TFBO::Create<TFBORaportD406>(con))
{
    setObjectName(QStringLiteral("FRaportD406"));
    setWindowTitle(QStringLiteral("D406 SAF-T"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_bo->SetProgressView(&TFFProgressLog::Instance());
    build();
    m_bo->OnMasterChanged = [this] { ResetTabs(); };
    m_bo->ActiveDataTab = [this] { return m_dataTabs->currentIndex(); };
    m_bo->ActiveMappingTab = [this] { return m_mappingTabs->currentIndex(); };
    m_bo->OnShowAccountMapping = [this] {
        m_pages->setCurrentIndex(1);
        m_dataTabs->setCurrentIndex(0);
        m_mappingTabs->setCurrentIndex(2);
    };
    connectByCaption(m_mappingTabs, QStringLiteral("Aduce diferenta mapari"),
                     [this](QPushButton *) { m_bo->RefreshMappings(); });
    connectByCaption(m_dataTabs, QStringLiteral("Reciteste"), [this](QPushButton *b) { Reread(b); });
}

TFFRaportD406::~TFFRaportD406()
{
    // The grids go before the datasets they show.
    for (QTableView *g : m_grids)
        g->setModel(nullptr);
    m_bo->SetProgressView(nullptr);
}

QString TFFRaportD406::ExportFolder() const { return Session::instance().exeDir + QStringLiteral("/Export"); }

QPushButton *TFFRaportD406::button(const QString &caption, std::function<void()> action)
{
    auto *b = new QPushButton(caption);
    if (action)
        connect(b, &QPushButton::clicked, this, [action] { RunHandled(action); });
    return b;
}

QTableView *TFFRaportD406::addGrid(QWidget *page, TClientDataSet &ds, bool readOnly)
{
    auto *grid = new QTableView(page);
    auto *model = new TClientDataSetModel(&ds, grid);
    grid->setModel(model);
    grid->setProperty("dataSetName", ds.Name());
    connect(&ds, &TClientDataSet::modelReset, grid, [this, &ds, grid] {
        m_bo->SpellFieldNames(ds);
        grid->horizontalHeader()->viewport()->update();
    });
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    if (readOnly)
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, model,
            [model](const QModelIndex &cur, const QModelIndex &) {
                if (cur.isValid())
                    RunHandled([&] { model->setCurrentRow(cur.row()); });
            });
    m_grids << grid;
    return grid;
}

QTableView *TFFRaportD406::GridOf(const TClientDataSet &ds) const
{
    for (QTableView *g : m_grids)
        if (auto *m = qobject_cast<TClientDataSetModel *>(g->model()); m && m->dataSet() == &ds)
            return g;
    return nullptr;
}

QPushButton *TFFRaportD406::Button(QWidget *page, const QString &caption) const
{
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

QWidget *TFFRaportD406::dataPage(const QString &caption, QList<QWidget *> top, TClientDataSet *ds, bool readOnly,
                                 const QStringList &buttons)
{
    auto *page = new QWidget;
    page->setObjectName(caption);
    auto *lay = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    for (const QString &c : buttons)
        bar->addWidget(button(c, {}));
    for (QWidget *w : top)
        bar->addWidget(w);
    bar->addStretch();
    lay->addLayout(bar);
    if (ds)
        lay->addWidget(addGrid(page, *ds, readOnly), 1);
    else
        lay->addWidget(new QTableView(page), 1);
    return page;
}

QLineEdit *TFFRaportD406::fieldEdit(TClientDataSet &ds, const QString &field, bool readOnly)
{
    return new TFieldEdit(ds, field, readOnly, this);
}

void TFFRaportD406::build()
{
    TFBORaportD406 &bo = *m_bo;
    auto *root = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    tools->addWidget(button(QStringLiteral("Adauga"), [this] { AddDeclaration(); }));
    tools->addWidget(button(QStringLiteral("Salveaza"), [this] { Save(); }));
    tools->addWidget(button(QStringLiteral("Renunta"), [this] { CancelChanges(); }));
    tools->addStretch();
    root->addLayout(tools);

    m_pages = new QTabWidget(this);
    root->addWidget(m_pages, 1);

    // --- The list
    auto *listPage = new QWidget;
    auto *listLay = new QVBoxLayout(listPage);
    m_masterGrid = addGrid(listPage, bo.Master, true);
    for (const char *hidden : {"Id406", "IdLocatie", "IdOperator", "State"})
        bo.Master.FieldByName(QLatin1String(hidden))->SetVisible(false);
    listLay->addWidget(m_masterGrid);
    connect(m_masterGrid, &QTableView::doubleClicked, this, [this] { m_pages->setCurrentIndex(1); });
    m_pages->addTab(listPage, QStringLiteral("Lista"));

    // --- One declaration
    auto *detail = new QWidget;
    auto *detailLay = new QHBoxLayout(detail);
    auto *left = new QWidget;
    left->setMaximumWidth(260);
    auto *form = new QFormLayout(left);
    form->addRow(QStringLiteral("Data Start"), fieldEdit(bo.Master, QStringLiteral("DataStart"), false));
    form->addRow(QStringLiteral("Data End"), fieldEdit(bo.Master, QStringLiteral("DataEnd"), false));
    form->addRow(QStringLiteral("Data Generare"), fieldEdit(bo.Master, QStringLiteral("DataGenerare"), true));
    auto *state = new QComboBox;
    state->setObjectName(QStringLiteral("State"));
    auto fillStates = [&bo, state] {
        state->clear();
        if (!bo.qD406State.Active())
            return;
        for (bo.qD406State.First(); !bo.qD406State.Eof(); bo.qD406State.Next())
            state->addItem(bo.qD406State.FieldByName(QStringLiteral("StateName"))->AsString(),
                           bo.qD406State.FieldByName(QStringLiteral("State"))->AsInteger());
    };
    fillStates();
    auto showState = [&bo, state] {
        const TField *f = bo.Master.Active() && !bo.Master.IsEmpty() ? bo.Master.FieldByName(QStringLiteral("State")) : nullptr;
        const QSignalBlocker block(state);
        state->setCurrentIndex(f && !f->IsNull() ? state->findData(f->AsInteger()) : -1);
    };
    connect(&bo.Master, &TClientDataSet::currentRowChanged, state, [showState](int) { showState(); });
    connect(&bo.Master, &TClientDataSet::rowChanged, state, [showState](int) { showState(); });
    connect(&bo.Master, &TClientDataSet::modelReset, state, showState);
    connect(state, &QComboBox::activated, this, [&bo, state](int i) {
        RunHandled([&] {
            EditIfBrowse(bo.Master);
            bo.Master.FieldByName(QStringLiteral("State"))->SetValue(state->itemData(i));
        });
    });
    form->addRow(QStringLiteral("State"), state);
    form->addRow(button(QStringLiteral("Genereaza XML"), [this] { GenerateXml(); }));
    form->addRow(button(QStringLiteral("Valideaza date"), [this] { m_bo->ValidateData(true); }));
    detailLay->addWidget(left);

    auto *split = new QSplitter(Qt::Vertical);
    detailLay->addWidget(split, 1);

    // Header tabs
    m_headerTabs = new QTabWidget;
    {
        auto *hp = new QWidget;
        auto *l = new QVBoxLayout(hp);
        auto *bar = new QHBoxLayout;
        bar->addWidget(button(QStringLiteral("Refresh"), [this] { m_bo->RefreshHeader(); }));
        bar->addWidget(new QLabel(QStringLiteral("RegistrationNumber")));
        bar->addWidget(fieldEdit(bo.Companie, QStringLiteral("RegistrationNumber"), false));
        bar->addWidget(new QLabel(QStringLiteral("Name")));
        bar->addWidget(fieldEdit(bo.Companie, QStringLiteral("Name"), false), 1);
        l->addLayout(bar);
        l->addWidget(addGrid(hp, bo.Header, false), 1);
        m_headerTabs->addTab(hp, QStringLiteral("Headers"));
    }
    m_headerTabs->addTab(dataPage(QStringLiteral("Tax registration"), {}, &bo.TaxRegistration, false, {}),
                         QStringLiteral("Tax registration"));
    m_headerTabs->addTab(dataPage(QStringLiteral("Adrese"), {}, &bo.Adrese, false, {}), QStringLiteral("Adrese"));
    {
        auto *cp = new QWidget;
        auto *l = new QHBoxLayout(cp);
        l->addWidget(addGrid(cp, bo.Contacte, false), 1);
        l->addWidget(addGrid(cp, bo.Persoane, false), 1);
        m_headerTabs->addTab(cp, QStringLiteral("Contacte"));
    }
    m_headerTabs->addTab(dataPage(QStringLiteral("Conturi banci"), {}, &bo.ConturiBanci, false, {}),
                         QStringLiteral("Conturi banci"));
    split->addWidget(m_headerTabs);

    // Data tabs with the mappings inside the first one
    auto *lower = new QWidget;
    auto *lowerLay = new QVBoxLayout(lower);
    lowerLay->setContentsMargins(0, 0, 0, 0);
    m_dataTabs = new QTabWidget;
    m_mappingTabs = new QTabWidget;
    const QString aduce = QStringLiteral("Aduce diferenta mapari");
    m_mappingTabs->addTab(dataPage(QStringLiteral("Country"), {}, &bo.MAPCountry, false, {aduce}), QStringLiteral("Country"));
    m_mappingTabs->addTab(dataPage(QStringLiteral("Region"), {}, &bo.MAPRegion, false, {aduce}), QStringLiteral("Region"));
    m_mappingTabs->addTab(dataPage(QStringLiteral("Account chart"), {}, &bo.MAPAccountChart, false, {aduce}),
                          QStringLiteral("Account chart"));
    m_mappingTabs->addTab(dataPage(QStringLiteral("UM"), {}, &bo.MAPUM, false, {aduce}), QStringLiteral("UM"));
    {
        auto *mp = new QWidget;
        auto *l = new QVBoxLayout(mp);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(m_mappingTabs);
        m_dataTabs->addTab(mp, QStringLiteral("Mappings"));
    }
    const QString reciteste = QStringLiteral("Reciteste");
    const QString readuceGL = QStringLiteral("Readuce GL Accounts/Entries");
    const QString readuce = QStringLiteral("Readuce date");
    auto *glAcc = dataPage(QStringLiteral("GL Accounts"), {}, &bo.GLAccounts, true, {readuceGL, reciteste});
    m_dataTabs->addTab(glAcc, QStringLiteral("GL Accounts"));
    QList<QWidget *> glTop;
    for (const char *f : {"NumberOfEntries", "TotalDebit", "TotalCredit", "Error", "Description", "Type"}) {
        glTop << new QLabel(QLatin1String(f));
        glTop << fieldEdit(bo.qGL, QLatin1String(f), true);
    }
    auto *glEnt = dataPage(QStringLiteral("GL Entries Detail"), glTop, &bo.GLEntries, true, {readuceGL, reciteste});
    m_dataTabs->addTab(glEnt, QStringLiteral("GL Entries Detail"));
    m_dataTabs->addTab(dataPage(QStringLiteral("Partner Account Balance"), {}, &bo.PartnersBalance, true, {reciteste}),
                       QStringLiteral("Partner Account Balance"));
    auto *pd = dataPage(QStringLiteral("Partner Data"), {}, &bo.PartnersData, false,
                        {reciteste, QStringLiteral("Pune localitate necunoscut")});
    m_dataTabs->addTab(pd, QStringLiteral("Partner Data"));
    auto totals = [this](TClientDataSet &ds) {
        QList<QWidget *> w;
        for (const char *f : {"NumberOfEntries", "TotalDebit", "TotalCredit"}) {
            w << new QLabel(QLatin1String(f));
            w << fieldEdit(ds, QLatin1String(f), true);
        }
        return w;
    };
    auto *sales = dataPage(QStringLiteral("Sales invoice detail"), totals(bo.qTotalSales), &bo.SaleInvoice, true,
                           {readuce, reciteste});
    m_dataTabs->addTab(sales, QStringLiteral("Sales invoice detail"));
    auto *purch = dataPage(QStringLiteral("Purchase invoice detail"), totals(bo.qTotalPurchase), &bo.PurchaseInvoice,
                           true, {readuce, reciteste});
    m_dataTabs->addTab(purch, QStringLiteral("Purchase invoice detail"));
    auto *pay = dataPage(QStringLiteral("Payment detail"), totals(bo.qPaymentHeader), &bo.Payment, true,
                         {readuce, reciteste});
    m_dataTabs->addTab(pay, QStringLiteral("Payment detail"));
    auto *tax = dataPage(QStringLiteral("Tax table"), {}, &bo.TaxTable, true, {readuce, reciteste});
    m_dataTabs->addTab(tax, QStringLiteral("Tax table"));
    m_dataTabs->addTab(dataPage(QStringLiteral("Products"), {}, nullptr, true, {reciteste}), QStringLiteral("Products"));
    m_dataTabs->addTab(dataPage(QStringLiteral("Analysis type"), {}, nullptr, true, {reciteste}),
                       QStringLiteral("Analysis type"));
    lowerLay->addWidget(m_dataTabs, 1);
    lowerLay->addWidget(button(QStringLiteral("Readuce toate datele GL/Sales/Purchase/Payment"),
                               [this] { m_bo->RefreshAllData(); }));
    split->addWidget(lower);
    split->setStretchFactor(1, 3);

    // The page-specific buttons.
    auto wire = [this](QWidget *page, const QString &caption, std::function<void()> action) {
        if (QPushButton *b = Button(page, caption))
            connect(b, &QPushButton::clicked, this, [action] { RunHandled(action); });
    };
    wire(glAcc, readuceGL, [this] { m_bo->RefreshGLData(); });
    wire(glEnt, readuceGL, [this] { m_bo->RefreshGLData(); });
    wire(sales, readuce, [this] { m_bo->RefreshInvoices(); });
    wire(purch, readuce, [this] { m_bo->RefreshInvoices(); });
    wire(pay, readuce, [this] { m_bo->RefreshPayments(); });
    wire(tax, readuce, [this] { m_bo->RefreshTaxTable(); });
    wire(pd, QStringLiteral("Pune localitate necunoscut"), [this] { m_bo->FillEmptyCities(); });

    m_pages->addTab(detail, QStringLiteral("Declaratie"));

    connect(m_pages, &QTabWidget::currentChanged, this, [this](int i) {
        RunHandled([&] {
            if (i == 1)
                GoToDeclaration();
            else
                GoToList();
        });
    });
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
    resize(1200, 800);
}

void TFFRaportD406::connectByCaption(QTabWidget *root, const QString &caption,
                                     const std::function<void(QPushButton *)> &handler)
{
    // Panels and tab sheets are entered, a nested page control is not.
    std::function<void(QObject *)> walk = [&](QObject *o) {
        for (QObject *child : o->children()) {
            if (auto *b = qobject_cast<QPushButton *>(child); b && b->text() == caption)
                connect(b, &QPushButton::clicked, this, [handler, b] { RunHandled([&] { handler(b); }); });
            if (qobject_cast<QTabWidget *>(child))
                continue;
            walk(child);
        }
    };
    walk(root);
}

void TFFRaportD406::Reread(QPushButton *b)
{
    QWidget *page = b->parentWidget();
    for (QTableView *g : page->findChildren<QTableView *>(Qt::FindDirectChildrenOnly)) {
        auto *m = qobject_cast<TClientDataSetModel *>(g->model());
        TClientDataSet *ds = m ? m->dataSet() : nullptr;
        if (!ds)
            continue;
        if (ds == &m_bo->GLEntries) {
            m_bo->FilterGL.Execute(false);
        } else {
            ds->Close();
            ds->Open();
        }
    }
}

void TFFRaportD406::ResetTabs()
{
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

void TFFRaportD406::GoToDeclaration()
{
    if (m_bo->FInDetail)
        return;
    m_bo->GoToDetail();
}

void TFFRaportD406::GoToList()
{
    if (!m_bo->FInDetail)
        return;
    try {
        m_bo->GoToMaster();
    } catch (...) {
        const QSignalBlocker block(m_pages);
        m_pages->setCurrentIndex(1);
        throw;
    }
}

void TFFRaportD406::AddDeclaration()
{
    {
        const QSignalBlocker block(m_pages);
        m_pages->setCurrentIndex(1);
    }
    m_bo->AddMaster();
}

void TFFRaportD406::Save() { m_bo->ApplyUpdates(); }

void TFFRaportD406::CancelChanges() { m_bo->CancelUpdates(); }

void TFFRaportD406::GenerateXml()
{
    std::unique_ptr<D406XmlSource> source = m_bo->XmlSource();
    TXMLGenerator generator(*source, *m_bo);
    const QString folder = ExportFolder();
    QDir().mkpath(folder);
    const QString file = ChooseExportFile(this, folder);
    if (file.isEmpty())
        return;
    if (QFile::exists(file))
        QFile::remove(file);
    bool valid = false;
    if (!generator.GenerateFile(file, valid))
        return;
    if (valid)
        m_bo->MarkValidated();
    OpenFolder(folder);
}

void setupSaft()
{
    TWindowRegistry::instance().Register(QStringLiteral("TFFRaportD406"),
                                         [](QObject *, QWidget *parent) -> QWidget * { return new TFFRaportD406(parent); });
}
