/*
 * Builds the e-invoice window and connects its controls to one TFBOeInvoice object, which holds
 * the data sets and does the work. FormCreate() gets that object, rearranges the inherited list
 * and detail panels into three tabs and then installs the callbacks through which the object marks
 * fields, writes messages and locks the list. Button clicks call the object's methods, and some
 * then re-read the stored XML with refreshXml(). Batches take their keys from the grid selection
 * and run under a progress dialog. The destructor removes the callbacks, since the object may live
 * longer than the window.
 */
#include "FeInvoice.h"

#include "Abort.h"
#include "BOeInvoice.h"
#include "BatchProgress.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "ErrorHandler.h"
#include "MessageDialog.h"
#include "WindowRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

namespace {

const TBORegistration<TFBOeInvoice> registration(QStringLiteral("TFBOeInvoice"));

// The memo of the current row's message text.
void FollowText(TClientDataSet &ds, QPlainTextEdit *memo, QObject *context)
{
    // The data set is captured by reference and the memo by pointer, so both must outlive the
    // connection, which ends with context. A closed or empty data set, or one without TheMessage,
    // clears the memo rather than leaving the text of an earlier row.
    QObject::connect(&ds, &TClientDataSet::currentRowChanged, context, [&ds, memo] {
        const TField *f = ds.Active() && !ds.IsEmpty() ? ds.FindField(QStringLiteral("TheMessage")) : nullptr;
        memo->setPlainText(f ? f->AsString() : QString());
    });
}

QPlainTextEdit *Memo(QWidget *parent)
{
    auto *m = new QPlainTextEdit(parent);
    m->setReadOnly(true);
    return m;
}

} // namespace

// Sets only names, flags and size. The widgets wait for FormCreate(), because they need the
// business object named here.
TFFeInvoice::TFFeInvoice(QObject *owner, QWidget *parent) : TFFMasterDetail(owner, parent)
{
    setObjectName(QStringLiteral("FeInvoice"));
    setWindowTitle(QStringLiteral("e-Invoices"));
    setAttribute(Qt::WA_DeleteOnClose);
    BOControl.BOClass = QStringLiteral("TFBOeInvoice");
    BOControl.MD_DetailEditable = true;
    BOControl.MD_MasterAfterSave = false;
    BOControl.MD_MasterAfterCancel = false;
    resize(1300, 860);
}

TFFeInvoice::~TFFeInvoice()
{
    // The object outlives this part of the window: it must not call back into it.
    if (!m_bo)
        return;
    m_bo->OnMarkField = nullptr;
    m_bo->OnClearMessages = nullptr;
    m_bo->OnMessage = nullptr;
    m_bo->OnListBinding = nullptr;
    // Qt would drop these connections by itself only in the QObject destructor, after the members
    // of this class are gone. A signal arriving in between would reach a half-destroyed window.
    disconnect(m_bo, nullptr, this, nullptr);
}

// The handler is kept in the connection and runs at each click, so what it captures by reference
// or pointer must live as long as the button. Members it uses may still be unset when the button
// is built.
QAbstractButton *TFFeInvoice::button(QWidget *parent, const QString &caption, std::function<void()> handler)
{
    auto *b = new QPushButton(caption, parent);
    connect(b, &QPushButton::clicked, this, [handler = std::move(handler)] { RunHandled(handler); });
    return b;
}

QAbstractButton *TFFeInvoice::Button(const QString &caption) const
{
    // Compares the whole caption, including the trailing space of "Validare DUK ". Captions such
    // as "Refresh" and "Vezi fisiere" occur more than once, and then the first child found is
    // returned.
    for (QAbstractButton *b : findChildren<QAbstractButton *>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

// Chooses the control from the field's name, so a new field must follow the naming. DataFactura
// gets a date editor, CodFacturaLK and JudetVanzator a lookup list, and NumeVanzator a plain edit.
// CodJudetVanzator also gets a plain edit, since it begins with "cod" and not with "judet".
QWidget *TFFeInvoice::editor(const QString &field, QWidget *parent)
{
    QWidget *w;
    const QString lower = field.toLower();
    if (lower.startsWith(u"data")) {
        auto *e = new TDBDateEdit(parent, QStringLiteral("ed") + field);
        e->setField(&m_bo->Master, field);
        w = e;
    } else if (lower.endsWith(u"lk") || lower.startsWith(u"tara") || lower.startsWith(u"judet")) {
        auto *e = new TDBLookupComboBox(parent, QStringLiteral("cb") + field);
        e->setField(&m_bo->Master, field);
        w = e;
    } else {
        auto *e = new TDBEdit(parent, QStringLiteral("ed") + field);
        e->setField(&m_bo->Master, field);
        w = e;
    }
    // Codes stay short; names and addresses get room.
    w->setMinimumWidth(lower.startsWith(u"cod") && !lower.contains(u"fiscal") ? 40 : 150);
    // The key is in lower case, so lookups in this map must lower the field name too. The width
    // rule above gives CodTaraVanzator 40 pixels, but CodFiscalVanzator 150.
    m_editors.insert(lower, w);
    return w;
}

void TFFeInvoice::FormCreate()
{
    TFFMasterDetail::FormCreate();
    // Must follow the base call, which provides FBO, and precede the build methods, which bind
    // their editors to the object's data sets.
    m_bo = qobject_cast<TFBOeInvoice *>(FBO);

    // The list and the current invoice side by side: the master page is not used.
    auto *pl = static_cast<QBoxLayout *>(pnlDetail->layout());
    // Taking a widget out of a layout neither deletes nor reparents it. Both are placed again in
    // buildIssued(), under the editors of the invoice.
    pl->removeWidget(ToolBar3);
    pl->removeWidget(pnlDetailGrid);
    pl->setStretchFactor(pnlDetaliuMaster, 1);
    auto *hl = new QVBoxLayout(pnlDetaliuMaster);
    hl->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(pnlDetaliuMaster);
    m_tabs->setObjectName(QStringLiteral("PageControl2"));
    hl->addWidget(m_tabs);
    auto *issued = new QWidget;
    auto *received = new QWidget;
    auto *messages = new QWidget;
    m_tabs->addTab(issued, QStringLiteral("Facturi trimise"));
    m_tabs->addTab(received, QStringLiteral("Facturi primite"));
    m_tabs->addTab(messages, QStringLiteral("Mesaje"));
    // Creates Memo1 and the editors that the callbacks below use, so it has to run before these
    // are installed.
    buildIssued(issued);
    buildReceived(received);
    buildMessages(messages);
    m_tabs->setCurrentIndex(0);

    // The list shares its data set with the editors, so fields are hidden here, not removed: an
    // editor can still show a field that has no column. The columns are rebuilt afterwards to
    // follow the new visibility.
    for (int i = 0; i < m_bo->Master.FieldCount(); ++i) {
        const QString name = m_bo->Master.Fields(i)->FieldName();
        static const QStringList shown{QStringLiteral("NumarFactura"), QStringLiteral("DataFactura"),
                                       QStringLiteral("NumeCumparator"), QStringLiteral("IndexIncarcare"),
                                       QStringLiteral("ExecutionStatus"), QStringLiteral("IndexDescarcare"),
                                       QStringLiteral("HasResponse")};
        m_bo->Master.Fields(i)->SetVisible(shown.contains(name, Qt::CaseInsensitive));
    }
    DBGrid1->refreshColumns();
    // Lets several invoices be picked for the two batch buttons.
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // Green marks a field that passed the check, and salmon one that failed. A field without an
    // editor in this window is skipped.
    m_bo->OnMarkField = [this](const QString &field, bool ok) {
        if (QWidget *w = EditorOf(field))
            w->setStyleSheet(ok ? QStringLiteral("background-color: rgb(144, 238, 144);")
                                : QStringLiteral("background-color: rgb(255, 159, 122);"));
    };
    m_bo->OnClearMessages = [this] { Memo1->clear(); };
    m_bo->OnMessage = [this](const QString &line) { Memo1->appendPlainText(line); };
    // While an invoice has changes another one cannot be chosen from the list.
    m_bo->OnListBinding = [this] { DBGrid1->setEnabled(!m_bo->HasChanges()); };
    // Disables all three tabs while the object works, so no second operation can be started from
    // their buttons.
    connect(m_bo, &TFBOeInvoice::busyChanged, this, [this](bool busy) { m_tabs->setEnabled(!busy); });
    GoToDocumentView();
    acMasterDetail->setVisible(false);
}

void TFFeInvoice::ShowMaster()
{
    // Always the document view: the list is part of it.
    ShowDetail();
    acMasterDetail->setVisible(false);
    acFiltreaza->setVisible(true);
    acReciteste->setVisible(true);
    acNewMaster->setVisible(false);
}

// Lays out the first tab: the invoice list on the left and the current invoice on the right, with
// its buttons, editors, lines and lower tabs from top to bottom. It reuses DBGrid1, ToolBar3 and
// pnlDetailGrid, which exist before it runs, and fills members used later by the callbacks and
// refreshXml().
void TFFeInvoice::buildIssued(QWidget *page)
{
    auto *split = new QSplitter(Qt::Horizontal, page);
    auto *pl = new QVBoxLayout(page);
    pl->setContentsMargins(2, 2, 2, 2);
    pl->addWidget(split);

    // Left: the list and the buttons for several invoices.
    auto *left = new QWidget(split);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    // Moves the existing grid here, so its data binding and the column setup in FormCreate() still
    // apply to the same widget.
    DBGrid1->setParent(left);
    ll->addWidget(DBGrid1, 1);
    auto *many = new QHBoxLayout;
    many->addWidget(button(left, QStringLiteral("Get ANAF interface info"), [this] { m_bo->GetInterfaceInfo(); }));
    many->addWidget(button(left, QStringLiteral("Obtine token"), [this] { m_bo->ObtainToken(); }));
    many->addWidget(button(left, QStringLiteral("Transfer ANAF selectate"), [this] { runBatch(true); }));
    many->addWidget(button(left, QStringLiteral("Status selectate"), [this] { runBatch(false); }));
    ll->addLayout(many);

    // Right: the current invoice.
    auto *right = new QWidget(split);
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    auto *actions = new QHBoxLayout;
    // A failed check leaves the handler through Abort(). The details reach the user through
    // OnMarkField and OnMessage.
    actions->addWidget(button(right, QStringLiteral("Verificare date factura"), [this] {
        if (!m_bo->CheckInvoiceData())
            Abort();
    }));
    // The XML view does not follow the data by itself, so handlers that may change the stored XML
    // or state refresh it. The refresh is skipped when the call before it throws.
    actions->addWidget(button(right, QStringLiteral("Generare xml"), [this] { m_bo->GenerateInvoiceXML(true); refreshXml(); }));
    // Tells only of a validator that did not run; the handler itself shows nothing for the other
    // results.
    actions->addWidget(button(right, QStringLiteral("Validare DUK "), [this] {
        if (m_bo->ValidateInvoiceWithDUK() == TFBOeInvoice::ValidationResult::NotValidated)
            Memo1->appendPlainText(QStringLiteral("Fisierul nu a fost validat: validatorul nu este instalat."));
    }));
    actions->addWidget(button(right, QStringLiteral("Transfer ANAF"), [this] { m_bo->SendInvoice(true); refreshXml(); }));
    actions->addWidget(button(right, QStringLiteral("Verificare status ANAF"), [this] { m_bo->GetInvoiceStatus(true); refreshXml(); }));
    actions->addWidget(button(right, QStringLiteral("Vezi fisiere"), [this] { m_bo->OpenResponseFiles(); }));
    actions->addStretch();
    rl->addLayout(actions);

    auto *top = new QSplitter(Qt::Horizontal, right);
    m_issuedEditors = new QWidget(top);
    auto *grid = new QGridLayout(m_issuedEditors);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *head = new QFormLayout;
    head->addRow(QStringLiteral("Numar"), editor(QStringLiteral("NumarFactura"), m_issuedEditors));
    head->addRow(QStringLiteral("Data"), editor(QStringLiteral("DataFactura"), m_issuedEditors));
    head->addRow(QStringLiteral("Data scadenta"), editor(QStringLiteral("DataScadenta"), m_issuedEditors));
    head->addRow(QStringLiteral("Tip"), editor(QStringLiteral("CodFacturaLK"), m_issuedEditors));
    head->addRow(QStringLiteral("Valuta"), editor(QStringLiteral("ValutaLK"), m_issuedEditors));
    head->addRow(QStringLiteral("Data livrare"), editor(QStringLiteral("DataLivrare"), m_issuedEditors));
    head->addRow(QStringLiteral("Note"), editor(QStringLiteral("Note"), m_issuedEditors));
    // Built by hand because editor() makes no check boxes. They are entered in m_editors under the
    // same lower-case key, so they are found like the other editors.
    for (const auto &[field, caption] : {std::pair{QStringLiteral("Autofactura"), QStringLiteral("Autofactura (emisa de cumparator)")},
                                         std::pair{QStringLiteral("Executare"), QStringLiteral("Executare silita")}}) {
        auto *box = new TDBCheckBox(caption, m_issuedEditors, QStringLiteral("ck") + field);
        // The values written to the field are set before binding, so the first display already
        // compares with them.
        box->checkedValue = true;
        box->uncheckedValue = false;
        box->setField(&m_bo->Master, field);
        m_editors.insert(field.toLower(), box);
        head->addRow(QString(), box);
    }
    // Shows the total without letting it be typed over. It is not entered in m_editors, unlike the
    // fields around it.
    auto *value = new TDBEdit(m_issuedEditors, QStringLiteral("edValoare"));
    value->setField(&m_bo->Master, QStringLiteral("Valoare"));
    value->setReadOnly(true);
    value->setStyleSheet(QStringLiteral("color: blue;"));
    head->addRow(QStringLiteral("Valoare"), value);
    head->addRow(QString(), button(m_issuedEditors, QStringLiteral("Creaza factura similara"), [this] { m_bo->CreateSimilarInvoice(); }));
    grid->addLayout(head, 0, 0);
    int column = 1;
    // Seller and buyer have the same fields with a different suffix: "Nume" + "Vanzator" gives
    // NumeVanzator. A field added here must therefore exist in the master data for both sides.
    for (const QString &side : {QStringLiteral("Vanzator"), QStringLiteral("Cumparator")}) {
        auto *box = new QGroupBox(side, m_issuedEditors);
        auto *form = new QFormLayout(box);
        form->addRow(QStringLiteral("Nume"), editor(QStringLiteral("Nume") + side, box));
        form->addRow(QStringLiteral("Cod fiscal"), editor(QStringLiteral("CodFiscal") + side, box));
        form->addRow(QStringLiteral("Email"), editor(QStringLiteral("Email") + side, box));
        form->addRow(QStringLiteral("Adresa"), editor(QStringLiteral("Adresa") + side, box));
        form->addRow(QStringLiteral("Localitate"), editor(QStringLiteral("Localitate") + side, box));
        auto *county = new QHBoxLayout;
        // The short code takes one part of the row's spare width and the name three.
        county->addWidget(editor(QStringLiteral("CodJudet") + side, box), 1);
        county->addWidget(editor(QStringLiteral("Judet") + side, box), 3);
        form->addRow(QStringLiteral("Judet"), county);
        auto *country = new QHBoxLayout;
        country->addWidget(editor(QStringLiteral("CodTara") + side, box), 1);
        country->addWidget(editor(QStringLiteral("Tara") + side, box), 3);
        form->addRow(QStringLiteral("Tara"), country);
        form->addRow(QStringLiteral("Contact"), editor(QStringLiteral("Contact") + side, box));
        form->addRow(QStringLiteral("Telefon"), editor(QStringLiteral("Telefon") + side, box));
        // The head form is in column 0, so the seller goes to column 1 and the buyer to column 2.
        grid->addWidget(box, 0, column++);
    }
    Memo1 = Memo(top);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    rl->addWidget(top, 3);

    // Lines, then the payment accounts, the history and the stored XML.
    ToolBar3->setParent(right);
    pnlDetailGrid->setParent(right);
    rl->addWidget(ToolBar3);
    rl->addWidget(pnlDetailGrid, 2);
    // Keys and the exemption reason stay in the data but get no column. FindField lets a name be
    // absent, and the columns are rebuilt after the loop.
    for (const char *hidden : {"IdDocument", "IdDetail", "IdProdus", "MotivScutire"})
        if (TField *f = m_bo->Detail.FindField(QLatin1String(hidden)))
            f->SetVisible(false);
    DBGrid2->refreshColumns();

    auto *bottom = new QTabWidget(right);
    rl->addWidget(bottom, 2);
    auto *history = new QWidget;
    auto *hl = new QVBoxLayout(history);
    auto *hsplit = new QSplitter(Qt::Horizontal, history);
    m_history = new TDBGrid(hsplit, QStringLiteral("grdIstoric"));
    m_history->setDataSet(&m_bo->qRequestHistory);
    m_history->setEditable(false);
    m_historyText = Memo(hsplit);
    // Selecting a history row shows its full message beside the grid.
    FollowText(m_bo->qRequestHistory, m_historyText, this);
    hl->addWidget(hsplit, 1);
    // Closing and reopening reads the rows again, so results recorded in the database by another
    // program appear. Messages are reloaded too, since the same exchange writes both.
    hl->addWidget(button(history, QStringLiteral("Refresh"), [this] {
        m_bo->qMessages.Close();
        m_bo->qMessages.Open();
        m_bo->qRequestHistory.Close();
        m_bo->qRequestHistory.Open();
    }));
    bottom->addTab(history, QStringLiteral("Istoric transfer"));

    auto *xml = new QWidget;
    auto *xl = new QVBoxLayout(xml);
    auto *xrow = new QHBoxLayout;
    xrow->addWidget(button(xml, QStringLiteral("Refresh"), [this] { refreshXml(); }));
    xrow->addWidget(new QLabel(QStringLiteral("   (nu se actualizeaza automat pentru eficienta)"), xml));
    xrow->addStretch();
    xrow->addWidget(button(xml, QStringLiteral("Vezi xml"), [this] { m_bo->OpenInvoiceXml(); }));
    xl->addLayout(xrow);
    auto *xsplit = new QSplitter(Qt::Horizontal, xml);
    m_xml = Memo(xsplit);
    m_xml->setObjectName(QStringLiteral("memoInvoiceXml"));
    m_lastMessage = Memo(xsplit);
    xl->addWidget(xsplit, 1);
    bottom->addTab(xml, QStringLiteral("Invoice XML"));

    auto *accounts = new QWidget;
    auto *al = new QVBoxLayout(accounts);
    m_payments = new TDBGrid(accounts, QStringLiteral("grdPayment"));
    // Unlike the history grid, this one is not set read-only here.
    m_payments->setDataSet(&m_bo->Payment);
    al->addWidget(m_payments);
    bottom->addTab(accounts, QStringLiteral("Conturi"));

    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    // The sizes act as proportions when they do not match the real width: at about 1300 pixels the
    // list gets near 1300 x 420 / 1500 = 364. The stretch factors, 2 to 5, keep nearly the same
    // split on resizing.
    split->setSizes({420, 1080});
    top->setSizes({860, 220});
}

// Shows the stored XML and state of the current invoice. It runs on request because the XML may be
// large and is not needed at each change of row.
void TFFeInvoice::refreshXml()
{
    // The query must be closed and reopened for the new IdDocument to take effect.
    m_bo->qInvoiceData.close();
    m_bo->qInvoiceData.setParamValue(QStringLiteral("IdDocument"), m_bo->Master.FieldByName(QStringLiteral("IdDocument"))->Value());
    m_bo->qInvoiceData.open();
    // An invoice without a stored row gives an empty XML view and an empty last message, so
    // nothing from the previous invoice remains.
    const bool row = !m_bo->qInvoiceData.eof();
    m_xml->setPlainText(row ? m_bo->qInvoiceData.value(QStringLiteral("Invoice")).toString() : QString());
    // All four values go into one arg() call, which replaces them in a single pass. In chained
    // calls, a "%4" inside an earlier value would be taken for a placeholder.
    const QString state = QStringLiteral("ExecutionStatus: %1\nIndexIncarcare: %2\nDataResponse: %3\n\nLastMessage:\n%4")
                              .arg(m_bo->Master.FieldByName(QStringLiteral("ExecutionStatus"))->AsString(),
                                   m_bo->Master.FieldByName(QStringLiteral("IndexIncarcare"))->AsString(),
                                   m_bo->Master.FieldByName(QStringLiteral("DataResponse"))->DisplayText(),
                                   row ? m_bo->qInvoiceData.value(QStringLiteral("LastMessage")).toString() : QString());
    m_lastMessage->setPlainText(state);
}

// Lays out the second tab. Its two periods are independent: the dates are passed to
// FilterReceived(), while the number of days is passed to DownloadMessageList(). Both are read at
// the click, not when the tab is built.
void TFFeInvoice::buildReceived(QWidget *page)
{
    auto *l = new QVBoxLayout(page);
    auto *filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("Interval data:"), page));
    m_from = new QDateEdit(QDate::currentDate().addDays(-5), page);
    m_to = new QDateEdit(QDate::currentDate(), page);
    for (QDateEdit *d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        filter->addWidget(d);
    }
    filter->addWidget(button(page, QStringLiteral("Filtreaza"), [this] { m_bo->FilterReceived(m_from->date(), m_to->date()); }));
    filter->addSpacing(20);
    filter->addWidget(new QLabel(QStringLiteral("Nr. zile"), page));
    m_days = new QSpinBox(page);
    m_days->setRange(1, 60);
    m_days->setValue(5);
    filter->addWidget(m_days);
    filter->addWidget(button(page, QStringLiteral("Descarca lista facturi din perioada"), [this] { m_bo->DownloadMessageList(m_days->value()); }));
    filter->addStretch();
    l->addLayout(filter);
    m_received = new TDBGrid(page, QStringLiteral("grdFacturiPrimite"));
    m_received->setDataSet(&m_bo->qFacturiPrimite);
    m_received->setEditable(false);
    // selectedRows() counts a row only when all its columns are selected, so whole-row selection
    // is what lets selectedValues() see the user's choice.
    m_received->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_received->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->addWidget(m_received, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button(page, QStringLiteral("Descarca factura selectata"), [this] { m_bo->DownloadReceivedInvoice(false); }));
    buttons->addWidget(button(page, QStringLiteral("Descarca toate facturile din lista"), [this] {
        // The bar is created further down. This works because the handler reads m_progress through
        // this when clicked, after the tab is complete.
        m_bo->DownloadAllReceived([this](int p) { m_progress->setValue(p); });
    }));
    buttons->addWidget(button(page, QStringLiteral("Vezi fisiere"), [this] { m_bo->OpenReceivedFiles(); }));
    buttons->addWidget(button(page, QStringLiteral("Vezi PDF factura"), [this] { m_bo->ShowReceivedPDF(true); }));
    buttons->addWidget(button(page, QStringLiteral("Salveaza PDF-urile selectie"), [this] { savePdfs(); }));
    m_progress = new QProgressBar(page);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    buttons->addWidget(m_progress, 1);
    l->addLayout(buttons);
}

// Lays out the third tab, all messages with the text of the current one below. It shares qMessages
// with the history tab, whose Refresh button also reloads this list.
void TFFeInvoice::buildMessages(QWidget *page)
{
    auto *l = new QVBoxLayout(page);
    l->addWidget(button(page, QStringLiteral("Refresh"), [this] {
        m_bo->qMessages.Close();
        m_bo->qMessages.Open();
    }), 0, Qt::AlignLeft);
    auto *split = new QSplitter(Qt::Vertical, page);
    m_messages = new TDBGrid(split, QStringLiteral("grdMesaje"));
    m_messages->setDataSet(&m_bo->qMessages);
    m_messages->setEditable(false);
    m_messageText = Memo(split);
    FollowText(m_bo->qMessages, m_messageText, this);
    l->addWidget(split, 1);
}

// Returns the field's value for each selected row, top to bottom. Grid row numbers are used
// directly as record numbers, so the grid must show records in data set order. Values are read by
// record number, without moving the current row.
QStringList TFFeInvoice::selectedValues(TDBGrid *grid, const QString &field) const
{
    QStringList values;
    TClientDataSet *ds = grid->dataSet();
    const int col = ds->FieldIndex(field);
    QList<int> rows;
    for (const QModelIndex &i : grid->selectionModel()->selectedRows())
        rows << i.row();
    // With nothing selected, the current row stands in for the selection; with no current row
    // either, the result is empty.
    if (rows.isEmpty() && ds->CurrentRow() >= 0)
        rows << ds->CurrentRow();
    // The selection model promises no order. Rows picked as 7, 2, 5 are handled as 2, 5, 7, as the
    // user sees them.
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        values << ds->RecordValue(r, col).toString();
    return values;
}

// Sends the selected invoices or asks for their status, after a confirmation. It returns when the
// batch has ended and its summary has been closed. The callbacks point to local variables here, so
// the order of declarations matters.
void TFFeInvoice::runBatch(bool send)
{
    if (MessageDialog(send ? QStringLiteral("Doriti sa trimiteti pe ANAF toate facturile selectate?")
                           : QStringLiteral("Doriti sa luati statusul de pe ANAF pentru toate facturile selectate?"),
                      MsgDlgType::Confirmation, MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return;
    // The keys are copied before the work starts, so later changes of selection or current row do
    // not alter the batch.
    const QStringList ids = selectedValues(DBGrid1, QStringLiteral("IdDocument"));
    QProgressDialog progress(QStringLiteral("Se lucreaza..."), QStringLiteral("Opreste"), 0, 100, this);
    progress.setObjectName(QStringLiteral("batchProgress"));
    progress.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Without a minimum duration, the dialog appears at once instead of after Qt's estimate of a
    // long operation.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    // Between two invoices the bar still moves, one step every 200 ms, never to the end.
    QTimer tick;
    // By default a progress dialog resets and hides when it reaches its maximum, here 100. The
    // timer therefore goes from 41 to 42 but stays at 99, and the end is left to the batch itself.
    connect(&tick, &QTimer::timeout, &progress, [&progress] { progress.setValue(std::min(99, progress.value() + 1)); });
    tick.start(200);
    // Stopping waits for the invoice in hand; those done stay done and are counted.
    connect(&progress, &QProgressDialog::canceled, m_bo, [this] { m_bo->CancelBatch(); });
    const BatchProgress bar(int(ids.size()));
    // The text spells out how the bar's value is computed. The formula uses done - 1, so with done
    // at 3 it is worked out for 2 invoices. The final "%" has no digit after it and is printed as
    // it is.
    m_bo->OnBatchStep = [&progress, &bar](int done, int total, const TFBOeInvoice::BatchSummary &s) {
        progress.setLabelText(QStringLiteral("Facturi prelucrate: %1 din %2\n%3\nBara: k x S / D = %4 x %5 / %6 = %7 %")
                                  .arg(done).arg(total).arg(s.counts()).arg(done - 1).arg(bar.step())
                                  .arg(bar.divisor()).arg(bar.after(done - 1)));
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Undoes the callback and the wait cursor on each way out, exceptions included. OnBatchStep
    // holds references to progress and bar, so it must be cleared before they die; being declared
    // after them, this object is destroyed first.
    struct Restore
    {
        TFBOeInvoice *bo;
        ~Restore()
        {
            bo->OnBatchStep = nullptr;
            QApplication::restoreOverrideCursor();
        }
    } restore{m_bo};
    const auto summary = m_bo->RunBatch(send ? TFBOeInvoice::BatchKind::Send : TFBOeInvoice::BatchKind::Status, ids,
                                        [&progress](int p) { progress.setValue(p); });
    // Stopped before the dialog closes, so no late tick moves the bar again.
    tick.stop();
    progress.close();
    // One invoice that failed, was refused or rejected, or has an unknown outcome is enough to
    // turn the summary into a warning.
    MessageDialog(summary.text(), summary.failed || summary.unknown || summary.refused || summary.rejected ? MsgDlgType::Warning : MsgDlgType::Information, MsgDlgBtn::OK);
}

// Saves the PDFs of the selected received invoices and opens the folder that SaveReceivedPDFs()
// returns. Rows here are keyed by "Id", unlike the issued list with its "IdDocument". Progress
// goes to the same bar as the download of all invoices.
void TFFeInvoice::savePdfs()
{
    if (MessageDialog(QStringLiteral("Doriti sa salvati PDF-urile facturilor selectate?"), MsgDlgType::Confirmation,
                      MsgDlgBtn::Yes | MsgDlgBtn::No) != MrResult::Yes)
        return;
    const QString folder = m_bo->SaveReceivedPDFs(selectedValues(m_received, QStringLiteral("Id")),
                                                  [this](int p) { m_progress->setValue(p); });
    TFBOeInvoice::OpenWithDesktop(folder);
}

// Makes the window available by name and must run before anyone asks the registry for it. Nothing
// is built here: the factory runs at each request and goes through Create rather than plain new,
// since the constructor alone leaves the window without its widgets.
void setupEInvoice()
{
    TWindowRegistry::instance().Register(QStringLiteral("TFFeInvoice"), [](QObject *owner, QWidget *parent) -> QWidget * {
        return TFFBaseForm::Create<TFFeInvoice>(owner, parent);
    });
}
