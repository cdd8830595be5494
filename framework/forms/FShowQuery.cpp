/*
 * Shows a dataset in a read-only grid and, when asked, narrows it as the user types. ShowDataSet
 * and ShowQueryCX go through showModal, which caps the column widths, creates the form and waits
 * in a local event loop until it is destroyed. The form works on the caller's own dataset, so the
 * constructor notes its filter, search() builds on that filter and closeEvent() puts it back. The
 * totals are built on the first show and then refreshed by the dataset's signals.
 */
#include "FShowQuery.h"

#include "ClientDataSet.h"
#include "DBGrid.h"
#include "ErrorHandler.h"
#include "FileChoice.h"
#include "QirException.h"

#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QCloseEvent>
#include <QVBoxLayout>

TFFShowQuery::TFFShowQuery(QObject *owner, TClientDataSet *ds, bool searchBox, QWidget *parent)
    : TFFBaseForm(owner, parent), m_ds(ds)
{
    setObjectName(searchBox ? QStringLiteral("FFShowQueryCX") : QStringLiteral("FFShowQuery"));
    setWindowFlag(Qt::Window);
    // Noted before any search can change them: search() combines with this filter and
    // giveBackFilter() restores it.
    if (ds) {
        m_callerFilter = ds->Filter();
        m_callerFiltered = ds->Filtered();
    }
    auto *layout = new QVBoxLayout(this);
    if (searchBox) {
        auto *panel3 = new QHBoxLayout;
        auto *cxLabelCauta = new QLabel(QStringLiteral("Filtreaza:"), this);
        cxLabelCauta->setObjectName(QStringLiteral("cxLabelCauta"));
        panel3->addWidget(cxLabelCauta);
        cxMaskEditCauta = new QLineEdit(this);
        cxMaskEditCauta->setObjectName(QStringLiteral("cxMaskEditCauta"));
        panel3->addWidget(cxMaskEditCauta, 1);
        layout->addLayout(panel3);
        Timer1 = new QTimer(this);
        Timer1->setObjectName(QStringLiteral("Timer1"));
        Timer1->setSingleShot(true);
        Timer1->setInterval(1000);
        // The rows are filtered once the user pauses, not at every key.
        connect(cxMaskEditCauta, &QLineEdit::textEdited, Timer1, qOverload<>(&QTimer::start));
        connect(Timer1, &QTimer::timeout, this, &TFFShowQuery::Timer1Timer);
    }
    DBGrid1 = new TDBGrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setEditable(false);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setDataSet(ds);
    layout->addWidget(DBGrid1, 1);
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(PanelHeight);
    auto *panel2 = new QHBoxLayout(Panel2);
    panel2->setContentsMargins(0, 0, 0, 0);
    m_totals = new QWidget(Panel2);
    m_totals->setVisible(false);
    panel2->addWidget(m_totals);
    BitBtn1 = new QPushButton(QStringLiteral("Export"), Panel2);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    btnOK = new QPushButton(QStringLiteral("OK"), Panel2);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), Panel2);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setVisible(false);
    panel2->addWidget(BitBtn1);
    panel2->addStretch();
    panel2->addWidget(btnOK);
    panel2->addWidget(btnCancel);
    layout->addWidget(Panel2);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        RunHandled([this] {
            if (!m_ds || !m_ds->Active())
                return;
            const QString path = ChooseFile(this, {true, QStringLiteral("Export"),
                                                   QStringLiteral("Tab delimited text file (*.csv)"), QStringLiteral("csv"), {}});
            if (path.isEmpty())
                return;
            ExportDataSet(*m_ds, path);
            OpenDocument(path);
        });
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { finish(true); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { finish(true); });
}

void TFFShowQuery::finish(bool ok)
{
    m_accepted = ok;
    close();
}

bool TFFShowQuery::FormKeyDown(QKeyEvent *e)
{
    // Both keys take the same way out as the buttons, so Escape still answers Cancel although
    // btnCancel is hidden.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        finish(true);
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        finish(false);
        return true;
    }
    return TFFBaseForm::FormKeyDown(e);
}

void TFFShowQuery::showEvent(QShowEvent *e)
{
    TFFBaseForm::showEvent(e);
    // A window can be shown more than once; a second build would add duplicate edits and
    // connections.
    if (!m_panelBuilt) {
        m_panelBuilt = true;
        buildAggregatePanel();
    }
}

void TFFShowQuery::closeEvent(QCloseEvent *e)
{
    TFFBaseForm::closeEvent(e);
    // The base class may refuse the close; the window then stays open and its search stays in
    // force. The timer is stopped first, since a search firing after the filter was given back
    // would narrow the caller's dataset again.
    if (e->isAccepted()) {
        if (Timer1)
            Timer1->stop();
        RunHandled([this] { giveBackFilter(); });
    }
}

// Places a label above a read-only edit for each aggregate, left to right, at 5 pixels a character
// plus 10. Two aggregates of display width 10 are 60 pixels wide each and start at 10 and 80,
// which leaves left at 150.
void TFFShowQuery::buildAggregatePanel()
{
    if (!m_ds || m_ds->AggregateCount() == 0)
        return;
    Panel2->setFixedHeight(PanelHeightTotals);
    const int charWidth = 5;
    int left = 10;
    for (int i = 0; i < m_ds->AggregateCount(); ++i) {
        const TAggregateField *a = m_ds->Aggregates(i);
        const int width = charWidth * a->DisplayWidth() + 10;
        auto *label = new QLabel(a->DisplayLabel(), m_totals);
        label->setObjectName(QStringLiteral("lb") + a->FieldName());
        label->setGeometry(left, 5, width, 18);
        auto *edit = new QLineEdit(m_totals);
        edit->setObjectName(QStringLiteral("ed") + a->FieldName());
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignRight);
        edit->setGeometry(left, 25, width, 22);
        m_totalEdits << edit;
        left += width + 10;
    }
    // The children are positioned by hand, so m_totals has no layout to report a size and needs a
    // fixed one.
    m_totals->setFixedSize(left, PanelHeightTotals);
    m_totals->setVisible(true);
    for (auto signal : {&TClientDataSet::rowInserted, &TClientDataSet::rowRemoved, &TClientDataSet::rowChanged})
        connect(m_ds, signal, this, &TFFShowQuery::showAggregates);
    connect(m_ds, &TClientDataSet::modelReset, this, &TFFShowQuery::showAggregates);
    showAggregates();
}

void TFFShowQuery::showAggregates()
{
    for (int i = 0; i < m_totalEdits.size() && i < m_ds->AggregateCount(); ++i) {
        QString text;
        try {
            text = m_ds->Aggregates(i)->DisplayText();
        } catch (...) { // a total that cannot be worked out shows nothing
        }
        m_totalEdits[i]->setText(text);
    }
}

void TFFShowQuery::Timer1Timer()
{
    // A timeout has already stopped the single-shot timer; this covers a direct call, where a
    // pending timeout would repeat the search.
    if (Timer1)
        Timer1->stop();
    try {
        search(cxMaskEditCauta ? cxMaskEditCauta->text() : QString());
    } catch (...) { // the grid keeps its rows
    }
}

// Joins the caller's filter, in brackets so that an "or" inside it does not mix with the added
// "and", to a condition on the typed prefix. With the caller's filter A=1 active, the field NAME
// and the text O'B, the result is (A=1) and [NAME] ilike 'O''B%'. Empty text, or no field found,
// leaves only the caller's part.
void TFFShowQuery::search(const QString &text)
{
    if (!m_ds || !m_ds->Active())
        return;
    const TField *f = SearchField.isEmpty() ? DBGrid1->fieldAt(0) : m_ds->FindField(SearchField);
    // The search narrows what the caller's own filter lets through.
    QString filter = m_callerFiltered && !m_callerFilter.trimmed().isEmpty() ? QStringLiteral("(") + m_callerFilter + QStringLiteral(")") : QString();
    if (!text.isEmpty() && f) {
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        const QString like = QStringLiteral("[") + f->FieldName() + QStringLiteral("] ilike '") + quoted + QStringLiteral("%'");
        filter = filter.isEmpty() ? like : filter + QStringLiteral(" and ") + like;
    }
    m_ds->SetFilter(filter);
    m_ds->SetFiltered(!filter.isEmpty());
    m_searched = true;
}

void TFFShowQuery::giveBackFilter()
{
    if (!m_searched || !m_ds || !m_ds->Active())
        return;
    m_searched = false;
    // Taken before the filter changes, so the row the user stopped on stays current for the
    // caller, provided the bookmark is still valid once the caller's filter is back.
    const TClientDataSet::TBookmark current = m_ds->GetBookmark();
    m_ds->SetFilter(m_callerFilter);
    m_ds->SetFiltered(m_callerFiltered);
    if (m_ds->BookmarkValid(current))
        m_ds->GotoBookmark(current);
}

void TFFShowQuery::ExportDataSet(TClientDataSet &ds, const QString &path)
{
    if (!ds.Active())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseError(QStringLiteral("Nu se poate scrie fisierul ") + path + QStringLiteral(": ") + file.errorString());
    // Declared after file, so it is destroyed first and flushes its buffer while the file is still
    // open.
    QTextStream out(&file);
    for (int c = 0; c < ds.FieldCount(); ++c)
        out << '\t' << ds.Fields(c)->FieldName();
    out << "\r\n";
    for (int r = 0; r < ds.RecordCount(); ++r) {
        for (int c = 0; c < ds.FieldCount(); ++c)
            out << '\t' << ds.Fields(c)->FormatDisplay(ds.RecordValue(r, c));
        out << "\r\n";
    }
}

namespace {

// With byType, dates and numbers get fixed widths, even if they were narrower, and the cap is
// applied afterwards to every field. At a cap of 20 a Date of width 18 becomes 10, an Integer 8,
// and a text of width 50 becomes 20.
void capWidths(TClientDataSet &ds, int cap, bool byType)
{
    for (int c = 0; c < ds.FieldCount(); ++c) {
        TField *f = ds.Fields(c);
        if (byType) {
            switch (f->DataType()) {
            case FieldType::Date: case FieldType::DateTime: f->SetDisplayWidth(10); break;
            case FieldType::Integer: case FieldType::LargeInt: f->SetDisplayWidth(8); break;
            case FieldType::Float: case FieldType::Decimal: f->SetDisplayWidth(10); break;
            default: break;
            }
        }
        if (f->DisplayWidth() > cap)
            f->SetDisplayWidth(cap);
    }
}

void showModal(TClientDataSet *ds, QWidget *parent, bool searchBox)
{
    if (!ds)
        return;
    capWidths(*ds, searchBox ? 30 : 20, !searchBox);
    // The plain view keeps its own position per caller; the searchable one is made plainly.
    auto *form = searchBox ? TFFBaseForm::Create<TFFShowQuery>(ds->parent(), ds, searchBox, parent)
                           : TFFBaseForm::CreateLayout<TFFShowQuery>(true, TFormStyle::Normal, ds->parent(), ds, searchBox, parent);
    form->setWindowTitle(QString());
    int chars = 0;
    for (int c = 0; c < ds->FieldCount(); ++c)
        if (ds->Fields(c)->Visible())
            chars += ds->Fields(c)->DisplayWidth();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->size().width() : 1024;
    // Allows 7 pixels a character plus 50, but stays 10 short of the screen width. Visible widths
    // of 8, 20 and 20 make 48 characters, so 7 * 48 + 50 = 386 pixels.
    form->resize(qMin(7 * chars + 10 + 40, screenWidth - 10), 400);
    if (screen)
        form->move(screen->geometry().center() - form->rect().center());
    form->setWindowModality(Qt::ApplicationModal);
    // An accepted close deletes the form, and its destroyed signal then ends the loop below. A
    // refused close leaves the loop running, and form must not be used once exec() has returned.
    form->setAttribute(Qt::WA_DeleteOnClose);
    QEventLoop loop;
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    form->show();
    loop.exec();
}

} // namespace

void ShowDataSet(TClientDataSet *ds, QWidget *parent) { showModal(ds, parent, false); }
void ShowQueryCX(TClientDataSet *ds, QWidget *parent) { showModal(ds, parent, true); }
