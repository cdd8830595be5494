/*
 * Lets the user fill in a report's filters, run it, and browse, export, chart or print its rows.
 * Executa checks the filters and RunReport either prints synchronously or starts a background run
 * into m_result, whose end comes back through runFinished, which binds the grid and restores the
 * window. The filter keys, m_result and the window's own connection belong to the run while it
 * goes, so setRunning disables the controls that use them and the methods that touch them test
 * IsRunning. The last part hooks the window, the preview and the progress dialog into the report
 * modules, and setupReportWindows has to run before those are used.
 */
#include "FRapoarteProc.h"

#include "BOMasterDetail.h"
#include "Connection.h"
#include "DBGrid.h"
#include "DisplayFormat.h"
#include "ErrorHandler.h"
#include "FAlegereRaport.h"
#include "FGrafic.h"
#include "FPagePreview.h"
#include "FReportParams.h"
#include "FileChoice.h"
#include "GridPrint.h"
#include "JobProgress.h"
#include "FShowQuery.h"
#include "MessageDialog.h"
#include "QirException.h"
#include "Query.h"
#include "RapDataModule.h"
#include "ReportKeys.h"
#include "ReportParams.h"
#include "ReportPrinting.h"
#include "ReportRun.h"
#include "ReportRunner.h"
#include "Session.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QRadioButton>
#include <QStandardPaths>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// These columns are hidden from the grid by formatResult but stay in the data set, because the
// delegate reads Color and Font from it and BuildPopupMenu reads the ids. Names are compared
// without regard to case.
const QStringList HiddenColumns{QStringLiteral("Color"), QStringLiteral("Font"), QStringLiteral("IdDocument"),
                                QStringLiteral("IdDocumentFinanciar"), QStringLiteral("IdDocumentFinanciarMaster"),
                                QStringLiteral("IdDocumentMF"), QStringLiteral("IdAccountingNote")};

// Cells drawn with the row's Color (background) and Font ("Color=n;Style=Bold Italic;").
class TRowColorDelegate : public QStyledItemDelegate
{
public:
    // The grid is the parent too, because setItemDelegate does not take ownership of a delegate;
    // it is freed with the grid, so m_grid stays valid for its whole life.
    TRowColorDelegate(TDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    // The model row is used directly as the record index, so the styles match only while the grid
    // shows the records in data set order.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option from the model first; called later, it could overwrite
        // the colours and fonts set below.
        QStyledItemDelegate::initStyleOption(option, index);
        const TClientDataSet *ds = m_grid->dataSet();
        // There is no data set between RunReport detaching the old result and runFinished binding
        // the new one. Selected cells keep the normal highlight, which a row colour would hide.
        if (!ds || (option->state & QStyle::State_Selected))
            return;
        const TRowStyle s = TReportExport::RowStyle(*ds, index.row());
        if (s.fill.isValid())
            option->backgroundBrush = s.fill;
        if (s.font.isValid())
            option->palette.setColor(QPalette::Text, s.font);
        // The Font column is optional in a result; without it the cell keeps the base font.
        if (ds->FieldIndex(QStringLiteral("Font")) >= 0) {
            const QString font = ds->RecordValue(index.row(), ds->FieldIndex(QStringLiteral("Font"))).toString();
            // Captures what follows "Style=" up to the next semicolon or the end:
            // "Color=255;Style=Bold Italic;" gives "Bold Italic". Being static, the expression is
            // compiled once and not for each painted cell.
            static const QRegularExpression style(QStringLiteral("Style=([^;]*)"));
            // A text with no "Style=" leaves the font alone, while an empty "Style=;" still
            // matches and clears underline and strikeout. Bold and italic come from RowStyle; the
            // other two are read here from the captured text.
            if (const auto m = style.match(font); m.hasMatch()) {
                option->font.setBold(s.bold);
                option->font.setItalic(s.italic);
                option->font.setUnderline(m.captured(1).contains(QLatin1String("Underline")));
                option->font.setStrikeOut(m.captured(1).contains(QLatin1String("StrikeOut")));
            }
        }
    }

private:
    TDBGrid *m_grid;
};

QString fieldString(TClientDataSet &ds, const QString &name)
{
    // A column the data set lacks reads as an empty string, so the optional "1" flags compared in
    // the constructor come out as off.
    TField *f = ds.FindField(name);
    return f ? f->AsString() : QString();
}
} // namespace

// Reads the current record of cdsReport, so the catalogue must already stand on the wanted report.
// The catalogue is kept by reference and has to outlive the window.
TFFRapoarteProc::TFFRapoarteProc(QObject *owner, QWidget *parent, TRapDataModule &catalogue)
    : TFFBaseForm(owner, parent), m_rap(catalogue)
{
    setObjectName(QStringLiteral("FRapoarteProc"));
    TClientDataSet &r = catalogue.cdsReport;
    ReportId = r.FieldByName(QStringLiteral("REPORTID"))->AsInteger();
    ReportName = fieldString(r, QStringLiteral("NAME"));
    // Besides being what is run, this name is the key under which the grid layout is stored, so
    // stray blanks would separate a report from its saved widths.
    ProcedureName = fieldString(r, QStringLiteral("PROCEDURENAME")).trimmed();
    CrystalFile = fieldString(r, QStringLiteral("CRYSTALFILE")).trimmed();
    IsNotSort = fieldString(r, QStringLiteral("IsNotSort")) == QLatin1String("1");
    m_normalCaption = ReportName;
    setWindowTitle(ReportName);

    // The window's own connection, so that a long report never blocks the main one.
    m_own = catalogue.con().duplicate();
    // Opened before the parameters and the runner are created, since both are handed this
    // connection.
    m_own->open();
    m_own->setCommandTimeout(3000);
    m_params = std::make_unique<TReportParams>(catalogue, *m_own, ReportId, ProcedureName);
    m_runner = std::make_unique<TReportRunner>(catalogue.con(), *m_own, *m_params, ReportName, ProcedureName);
    connect(m_runner.get(), &TReportRunner::Finished, this, &TFFRapoarteProc::runFinished);
    m_result.setObjectName(QStringLiteral("cdsRezultat"));
    m_result.ReadOnly = true;
    m_result.Tag = -1;
    // Needs m_params for the filter panel and IsNotSort for the grid's sorting, and creates the
    // check boxes and the description box set just below.
    build();
    const bool printable = fieldString(r, QStringLiteral("ISCRYSTAL")) == QLatin1String("1");
    // Hiding the box is also what turns the printable path off: RunReport tests isHidden as well
    // as the tick.
    chkPrintabil->setVisible(printable);
    chkPrintabil->setChecked(printable);
    const bool checkActive = fieldString(r, QStringLiteral("CheckActive")) == QLatin1String("1");
    chkActive->setVisible(checkActive);
    // Ticking the box emits toggled, so with "1" the handler connected in build() already runs
    // here and calls rebuildParams, which needs m_runner to exist. With "0" the state does not
    // change and no signal comes, so the SetActiveValues call below is what passes the value on.
    chkActive->setChecked(checkActive);
    m_params->SetActiveValues(checkActive);
    const QString description = fieldString(r, QStringLiteral("Description"));
    memDescriere->setPlainText(QStringLiteral("DESCRIERE: \n\r") + description);
    memDescriere->setToolTip(description);
}

TFFRapoarteProc::~TFFRapoarteProc()
{
    // The chart was given m_result, so it goes before the members it reads.
    delete m_chart;
    // A run still going is cancelled and waited for: the catalogue it logs into goes next.
    m_runner->Cancel();
    // The keys belong to the run, so they are deleted after it has ended. The runner goes last
    // because deleteKeys works through it, yet before the connection and the parameters it was
    // constructed with.
    m_runner->Wait();
    deleteKeys();
    m_runner.reset();
}

void TFFRapoarteProc::build()
{
    auto *root = new QVBoxLayout(this);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splParams"));
    auto *scroll = new QScrollArea(split);
    // The panel has no editors until rebuildParams calls its Build().
    pnlParams = new TFVReportParams(*m_params, scroll);
    scroll->setWidget(pnlParams);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(220);
    // Kept as a plain widget for enabling and disabling; rebuildParams casts it back to
    // QScrollArea, so it has to remain one.
    pnlFiltre = scroll;

    auto *right = new QWidget(split);
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Raport"), right));
    memDescriere = new QTextEdit(right);
    memDescriere->setReadOnly(true);
    memDescriere->setMaximumHeight(60);
    top->addWidget(memDescriere, 1);
    auto *checks = new QVBoxLayout;
    chkPrintabil = new QCheckBox(QStringLiteral("Ruleaza Printabil"), right);
    chkActive = new QCheckBox(QStringLiteral("Valori active in cadrul filtrelor"), right);
    checks->addWidget(chkPrintabil);
    checks->addWidget(chkActive);
    top->addLayout(checks);
    rl->addLayout(top);
    grdRezultat = new TDBGrid(right, QStringLiteral("grdRezultat"));
    grdRezultat->CanSaveLayout = false;   // kept per report below
    grdRezultat->setItemDelegate(new TRowColorDelegate(grdRezultat));
    grdRezultat->setContextMenuPolicy(Qt::CustomContextMenu);
    grdRezultat->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: #87CEEB; }"));
    rl->addWidget(grdRezultat, 1);
    split->addWidget(scroll);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    root->addWidget(split, 1);

    pnlBottom = new QWidget(this);
    auto *bl = new QHBoxLayout(pnlBottom);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(new QLabel(QStringLiteral("Nr inregistrari"), pnlBottom));
    lblNrInregistrari = new QLabel(QStringLiteral("0"), pnlBottom);
    bl->addWidget(lblNrInregistrari);
    bl->addWidget(new QLabel(QStringLiteral("Timp executie"), pnlBottom));
    lblTimp = new QLabel(pnlBottom);
    lblTimp->setMinimumWidth(70);
    bl->addWidget(lblTimp);
    prgRuleaza = new QProgressBar(pnlBottom);
    // A range of 0 to 0 makes Qt draw a moving busy bar, as a run gives no count of work done.
    prgRuleaza->setRange(0, 0);
    prgRuleaza->setMaximumWidth(120);
    prgRuleaza->hide();
    bl->addWidget(prgRuleaza);
    chkSelectareRand = new QCheckBox(QStringLiteral("Selectare rand"), pnlBottom);
    bl->addWidget(chkSelectareRand);
    edEroare = new QLineEdit(pnlBottom);
    edEroare->setObjectName(QStringLiteral("edEroare"));
    edEroare->setReadOnly(true);
    edEroare->setFrame(false);
    edEroare->setStyleSheet(QStringLiteral("color: #b00000;"));
    bl->addWidget(edEroare, 1);
    btnExecuta = new QPushButton(QStringLiteral("Executa"), pnlBottom);
    bl->addWidget(btnExecuta);
    rgExport = new QGroupBox(QStringLiteral("Export"), pnlBottom);
    auto *el = new QHBoxLayout(rgExport);
    el->setContentsMargins(4, 0, 4, 0);
    grpExport = new QButtonGroup(rgExport);
    const QStringList kinds = TReportExport::KindCaptions();
    for (int i = 0; i < kinds.size(); ++i) {
        auto *b = new QRadioButton(kinds[i], rgExport);
        // The button's id is its position in KindCaptions, and ExportKind casts that id straight
        // to the enum. The captions must therefore follow the order of the enum values, starting
        // from 0.
        grpExport->addButton(b, i);
        el->addWidget(b);
    }
    // One button is checked from the start and the group is exclusive, so checkedId() does not
    // return -1.
    grpExport->button(0)->setChecked(true);
    bl->addWidget(rgExport);
    btnExporta = new QPushButton(QStringLiteral("Exporta"), pnlBottom);
    bl->addWidget(btnExporta);
    btnGrafic = new QPushButton(QStringLiteral("Grafic"), pnlBottom);
    bl->addWidget(btnGrafic);
    bl->addStretch(0);
    root->addWidget(pnlBottom);
    // Outside the bottom bar: it stays enabled while a run goes.
    auto *stop = new QHBoxLayout;
    btnOpreste = new QPushButton(QStringLiteral("Opreste"), this);
    btnOpreste->hide();
    btnInchide = new QPushButton(QStringLiteral("Inchide"), this);
    stop->addStretch();
    stop->addWidget(btnOpreste);
    stop->addWidget(btnInchide);
    root->addLayout(stop);
    // Its first panel shows the run's time too.
    stbStatus = new QStatusBar(this);
    stbStatus->setSizeGripEnabled(false);
    lblStatusTimp = new QLabel(stbStatus);
    lblStatusTimp->setMinimumWidth(100);
    stbStatus->addWidget(lblStatusTimp);
    root->addWidget(stbStatus);

    tmrTimp = new QTimer(this);
    tmrTimp->setInterval(100);
    connect(tmrTimp, &QTimer::timeout, this, &TFFRapoarteProc::showElapsed);
    connect(btnExecuta, &QPushButton::clicked, this, [this] { RunHandled([this] { Executa(); }); });
    connect(btnOpreste, &QPushButton::clicked, this, &TFFRapoarteProc::Opreste);
    connect(btnExporta, &QPushButton::clicked, this, [this] { RunHandled([this] { Exporta(); }); });
    connect(btnGrafic, &QPushButton::clicked, this, [this] { RunHandled([this] { Grafic(); }); });
    connect(btnInchide, &QPushButton::clicked, this, &QWidget::close);
    connect(chkSelectareRand, &QCheckBox::toggled, this, [this](bool on) {
        grdRezultat->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    });
    // The new mode is set before the rebuild, so that the filters are built again under it.
    connect(chkActive, &QCheckBox::toggled, this, [this](bool on) {
        RunHandled([this, on] {
            m_params->SetActiveValues(on);
            rebuildParams();
        });
    });
    // BuildPopupMenu returns null during a run. The menu's parent is the form, so without
    // deleteLater each right click would leave one more menu alive until the window is destroyed.
    connect(grdRezultat, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QMenu *menu = BuildPopupMenu()) {
            menu->exec(grdRezultat->viewport()->mapToGlobal(pos));
            menu->deleteLater();
        }
    });
    // Qt emits these signals for changes made in code as well as by the mouse; saveGridLayout and
    // the blocker in formatResult keep those from being stored as the user's layout.
    connect(grdRezultat->horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { saveGridLayout(); });
    connect(grdRezultat->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { saveGridLayout(); });
    grdRezultat->SortOnTitleClick = !IsNotSort;
}

void TFFRapoarteProc::FormCreate()
{
    TFFBaseForm::FormCreate();
    rebuildParams();
}

// Order matters: the old keys go first, then m_params is prepared, and the panel builds its
// editors from it. Warnings are shown last, in the error line.
void TFFRapoarteProc::rebuildParams()
{
    if (IsRunning())   // the keys and the lists are the run's
        RaiseError(QStringLiteral("Raportul ruleaza: filtrele nu se pot schimba pana la sfarsitul rularii."));
    deleteKeys();
    m_params->BuildParamPanel();
    pnlParams->Build();
    // The panel is as wide as its widest editor, with room for its scroll bar.
    auto *scroll = static_cast<QScrollArea *>(pnlFiltre);
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    // The width has room for the editors, the scroll bar, both frame edges and 2 pixels, but is at
    // least 220. With editors of 300, a bar of 16 and a frame of 1 it is 300 + 16 + 2 + 2 = 320;
    // with editors of 150 the sum is 170 and 220 stands.
    scroll->setMinimumWidth(qMax(220, pnlParams->minimumWidth() + bar + 2 * scroll->frameWidth() + 2));
    edEroare->setText(m_params->Warnings.join(QLatin1Char(' ')));
}

bool TFFRapoarteProc::IsRunning() const { return m_runner->IsRunning(); }

void TFFRapoarteProc::deleteKeys()
{
    if (m_runner)
        m_runner->DeleteKeys();
}

void TFFRapoarteProc::Executa()
{
    // Checked before the cursor changes, so an exception for a missing filter leaves nothing to
    // undo.
    m_params->CheckMandatory();
    QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    // Qt keeps override cursors on a stack, so the one set above needs exactly one restore on
    // either way out. For a background run the busy cursor ends once the run has started, not when
    // it finishes.
    try {
        RunReport();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// Two paths: the printable one works inside this call, between the runner's Begin and End; the
// other returns right after Start and is completed by runFinished. Both discard the previous
// result first.
void TFFRapoarteProc::RunReport()
{
    if (IsRunning())
        return;
    edEroare->clear();
    delete m_chart;   // it shows the result that goes now
    // The grid lets go of the data set before it is closed, so it does not paint from a result
    // that is gone.
    grdRezultat->setDataSet(nullptr);
    m_result.Close();
    lblNrInregistrari->setText(QStringLiteral("0"));

    // isHidden is true for a box hidden on purpose, whereas isVisible would also be false whenever
    // the window around it is not shown.
    if (!chkPrintabil->isHidden() && chkPrintabil->isChecked()) {
        // Once Begin has been called the run has to be closed with End, whether the printing
        // succeeds, fails or is cancelled. The arguments are matched to Params by position.
        const QList<QVariant> args = m_runner->Begin();
        LastIdLog = m_runner->IdLog();
        QStringList names, values;
        for (int i = 0; i < m_params->Count(); ++i) {
            names << m_params->Params[size_t(i)].ParamName;
            const QVariant v = args[i];
            // The values travel as text: a null becomes an empty string, a date takes the ISO
            // form, such as 2024-03-05, and other types use their plain text.
            values << (v.isNull() || !v.isValid() ? QString()
                       : v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString());
        }
        bool read = false;
        try {
            read = TReportPrint::PrintCrystalReport(CrystalFile, ProcedureName, names, values);
        } catch (const std::exception &e) {
            // The run is ended with the error text before the exception goes on to Executa, which
            // restores the cursor.
            const auto *q = dynamic_cast<const EQirException *>(&e);
            m_runner->End(q ? q->message() : QString::fromUtf8(e.what()));
            throw;
        }
        // End receives an empty text for success; a false result from the print call is recorded
        // as a cancelled run.
        m_runner->End(read ? QString() : TReportRun::CancelledText());
        return;
    }

    // The run fills m_result from here on, so nothing else may use it until runFinished. The
    // window is marked as running after Start has returned, so an exception from Start leaves the
    // controls enabled.
    m_runner->Start(&m_result);
    LastIdLog = m_runner->IdLog();
    setRunning(true);
    lblTimp->clear();
    lblStatusTimp->setText(QStringLiteral("0"));
    setWindowTitle(QStringLiteral("  **  ") + ReportName + QStringLiteral("  **  "));
    grdRezultat->viewport()->setStyleSheet(QStringLiteral("background-color: rgb(255, 245, 245);"));
    tmrTimp->start();
}

// Nothing the run uses can be touched while it goes: the filters (their lists read on the run's
// connection, their keys are the run's), the active-values switch that rebuilds them, the grid
// and its pop-up menu over the result being loaded, the bottom bar.
void TFFRapoarteProc::setRunning(bool on)
{
    // The disabled bottom bar also serves as a flag: saveGridLayout takes it to mean that the
    // columns are not the user's yet.
    pnlBottom->setEnabled(!on);
    pnlFiltre->setEnabled(!on);
    chkActive->setEnabled(!on);
    grdRezultat->setEnabled(!on);
    btnExecuta->setVisible(!on);
    btnOpreste->setVisible(on);
    prgRuleaza->setVisible(on);
}

// Asks the run to stop and returns at once; the window keeps its running state until runFinished
// is called.
void TFFRapoarteProc::Opreste() { m_runner->Cancel(); }

void TFFRapoarteProc::showElapsed()
{
    const QString t = DisplayFormat::formatNumber(QStringLiteral("#.##0"), m_runner->ElapsedSeconds()) + QStringLiteral(" s");
    lblTimp->setText(t);
    lblStatusTimp->setText(t);
}

// Ends a background run, whether it succeeded, failed or was stopped; an empty error means
// success. The caption and the background are restored first, as every outcome needs them.
void TFFRapoarteProc::runFinished(const QString &error)
{
    tmrTimp->stop();
    // One more update after the timer has stopped, so that the labels hold the final time and not
    // that of the last tick.
    showElapsed();
    grdRezultat->viewport()->setStyleSheet(QString());
    setWindowTitle(m_normalCaption);
    if (m_closing) {
        setRunning(false);
        // This goes through closeEvent again, which lets the window close only if IsRunning() is
        // false by now; otherwise it would just hide once more.
        close();   // the user closed the window during the run
        return;
    }
    if (error.isEmpty()) {
        // Still marked running: the columns that appear are not the user's layout to save.
        grdRezultat->setDataSet(&m_result);
        try {
            formatResult();
        } catch (...) {
            // Formatting is a courtesy; the rows are there.
        }
    } else {
        edEroare->setText(error);
    }
    setRunning(false);
    // A stopped run shows its text in the error line but opens no dialog, since the user asked for
    // it. The controls are already enabled again at this point.
    if (!error.isEmpty() && error != TReportRun::CancelledText())
        ErrorHandler::instance().HandleError(error, error.contains(QLatin1String("Eroare:")));
}

// Visibility and number formats are set on the fields first, then the grid rebuilds its columns
// from them, and the widths come last because they apply to the rebuilt columns.
void TFFRapoarteProc::formatResult()
{
    for (int i = 0; i < m_result.FieldCount(); ++i) {
        TField *f = m_result.Fields(i);
        if (HiddenColumns.contains(f->FieldName(), Qt::CaseInsensitive))
            f->SetVisible(false);
        if (f->DataType() == FieldType::Decimal || f->DataType() == FieldType::Float)
            f->SetDisplayFormat(DisplayFormat::Amount);
        else if (f->DataType() == FieldType::Integer || f->DataType() == FieldType::LargeInt)
            f->SetDisplayFormat(DisplayFormat::WholeNumber);
    }
    grdRezultat->refreshColumns();
    lblNrInregistrari->setText(QString::number(m_result.RecordCount()));
    // Without the blocker each width set below would emit sectionResized and ask saveGridLayout to
    // store it. It lasts until the method returns, so it covers loadGridLayout too.
    const QSignalBlocker block(grdRezultat->horizontalHeader());
    if (loadGridLayout())
        return;   // the widths the user saved stay as he left them
    AutoSizeGridColumns(grdRezultat, 25);
    // Caps the automatic widths: a column sized to 350 is cut to 200, one of 120 stays as it is.
    for (int c = 0; c < grdRezultat->model()->columnCount(); ++c)
        if (grdRezultat->columnWidth(c) > 200)
            grdRezultat->setColumnWidth(c, 200);
}

// Layouts are kept per person and screen size, so one person can have different widths on two
// monitors: person 7 on a 1920 by 1080 screen gives "Rapoarte;7;1920x1080". With no screen the
// empty QSize gives "-1x-1", still a usable key.
QString TFFRapoarteProc::layoutFormKey() const
{
    const QSize s = screen() ? screen()->size() : QSize();
    return QStringLiteral("Rapoarte;%1;%2x%3").arg(m_rap.IdPersoana()).arg(s.width()).arg(s.height());
}

// Returns false when nothing is stored for this report, which tells formatResult to size the
// columns itself.
bool TFFRapoarteProc::loadGridLayout()
{
    QList<TFBSaveForm::GridColumn> cols = SaveForm().LoadGrid(layoutFormKey(), ProcedureName);
    if (cols.isEmpty())
        return false;
    if (IsNotSort) {
        // Widths only: the order stays the routine's.
        for (const auto &c : cols)
            if (const int col = grdRezultat->columnOfField(c.columnName); col >= 0)
                grdRezultat->setColumnWidth(col, c.width);
        return true;
    }
    grdRezultat->setSavedLayout(cols);
    return true;
}

void TFFRapoarteProc::saveGridLayout()
{
    // IsRunning() alone is not enough: when runFinished binds the grid the run may no longer count
    // as running, but the bottom bar is still disabled. Without an active result there are no
    // columns worth storing.
    if (IsRunning() || !pnlBottom->isEnabled() || !m_result.Active())
        return;
    // A layout that cannot be stored is dropped silently, so moving or resizing a column does not
    // raise an error.
    try {
        for (const auto &c : grdRezultat->columnLayout())
            SaveForm().SaveGrid(layoutFormKey(), ProcedureName, c);
    } catch (...) {
    }
}

// Builds the menu for the current row and leaves the ids and kind found there in DocumentId,
// DocumentKind and AccountingNoteId. The caller has to delete the menu.
QMenu *TFFRapoarteProc::BuildPopupMenu()
{
    if (IsRunning())
        return nullptr;   // the result is being loaded
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("popRezultat"));
    QAction *document = menu->addAction(QStringLiteral("Vezi document"));
    QAction *nota = menu->addAction(QStringLiteral("Vezi nota"));
    QAction *navigheaza = menu->addAction(QStringLiteral("Navigheaza"));
    document->setVisible(false);
    nota->setVisible(false);
    navigheaza->setVisible(false);
    DocumentId = AccountingNoteId = 0;
    DocumentKind.clear();
    const QModelIndex current = grdRezultat->currentIndex();
    if (m_result.Active() && !m_result.IsEmpty() && current.isValid()) {
        // Record numbers start at 1 and grid rows at 0, so row 0 is record 1. This moves the data
        // set's current record, which the field reads below depend on.
        m_result.SetRecNo(current.row() + 1);
        // The keys are in lower case because the field name is lowered before the lookup.
        static const QMap<QString, QString> kinds{{QStringLiteral("iddocument"), QStringLiteral("D")},
                                                  {QStringLiteral("iddocumentfinanciar"), QStringLiteral("DF")},
                                                  {QStringLiteral("iddocumentfinanciarmaster"), QStringLiteral("DFM")},
                                                  {QStringLiteral("iddocumentmf"), QStringLiteral("DMF")}};
        // Null ids are passed over. If a row has several filled id columns, the later one in field
        // order overwrites the id and kind set by an earlier one.
        for (int i = 0; i < m_result.FieldCount(); ++i) {
            TField *f = m_result.Fields(i);
            const QString name = f->FieldName().toLower();
            if (f->IsNull())
                continue;
            if (kinds.contains(name)) {
                document->setVisible(true);
                navigheaza->setVisible(true);
                const QString v = f->AsString();
                // A value may carry its own kind after a semicolon: "123;DF" gives id 123 and kind
                // "DF", with the kind cut to ten characters. A plain "123" takes its kind from the
                // column, so in IdDocumentFinanciar it is also "DF".
                if (const qsizetype semi = v.indexOf(u';'); semi >= 0) {
                    DocumentId = v.left(semi).toLongLong();
                    DocumentKind = v.mid(semi + 1).left(10);
                    // This kind is an accounting note, so the note entry replaces the two document
                    // entries and the same id is used for it.
                    if (DocumentKind == QLatin1String("NC")) {
                        document->setVisible(false);
                        navigheaza->setVisible(false);
                        nota->setVisible(true);
                        AccountingNoteId = DocumentId;
                    }
                } else {
                    DocumentId = v.toLongLong();
                    DocumentKind = kinds.value(name);
                }
            } else if (name == QLatin1String("idaccountingnote")) {
                document->setVisible(false);
                nota->setVisible(true);
                AccountingNoteId = f->AsLargeInt();
            }
        }
    }
    // The report's actions are read on the main connection and not on the one kept for runs.
    Query actions(m_rap.con(), QStringLiteral("select ReportActionId, Name from QIR_REP_REPORT_ACTION where ReportId = :ReportId "
                                              "order by ReportActionId"));
    actions.setParamValue(QStringLiteral("ReportId"), ReportId);
    actions.open();
    if (!actions.eof())
        menu->addSeparator();
    for (; !actions.eof(); actions.next()) {
        const int id = actions.value(0).toInt();
        QAction *a = menu->addAction(actions.value(1).toString());
        // The id is copied into the handler below, because the query has moved on or is gone by
        // the time the user picks an entry.
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] {
            // Exceptions are turned into a message here, since they must not escape from a slot
            // into Qt's event loop.
            try {
                RunAction(id);
            } catch (const std::exception &e) {
                const auto *q = dynamic_cast<const EQirException *>(&e);
                const auto *d = dynamic_cast<const DbError *>(&e);
                MessageDialog(q ? q->message() : d ? d->message() : QString::fromUtf8(e.what()), MsgDlgType::Error,
                              MsgDlgBtn::OK);
            }
        });
    }
    m_actionsAdded = true;
    return menu;
}

// Runs one action on the current result and shows the rows it returns in a window of their own.
// The callback warns about a column the action needs and the result lacks; a null data set means
// there is nothing to show.
void TFFRapoarteProc::RunAction(int reportActionId)
{
    if (IsRunning())
        return;
    QString caption;
    std::unique_ptr<TClientDataSet> ds = m_runner->RunAction(reportActionId, m_result, [](const QString &column) {
        MessageDialog(QStringLiteral("Nu s-a gasit campul ") + column, MsgDlgType::Warning, MsgDlgBtn::OK);
    }, &caption);
    if (!ds)
        return;
    auto *show = TFFBaseForm::CreateLayout<TFFShowQuery>(false, TFormStyle::Normal, this, ds.get(), false);
    show->setWindowTitle(caption);
    show->setAttribute(Qt::WA_DeleteOnClose);
    // The data set stays in the unique_ptr until the window exists, so it is freed if creating the
    // window throws. From here the window is its parent, and closing the window deletes both.
    ds.release()->setParent(show);
    // show() returns at once, unlike exec(); the modality is what keeps the user out of the other
    // windows until this one is closed.
    show->setWindowModality(Qt::ApplicationModal);
    show->show();
}

TReportExport::Kind TFFRapoarteProc::ExportKind() const { return TReportExport::Kind(grpExport->checkedId()); }

void TFFRapoarteProc::SetExportKind(TReportExport::Kind kind) { grpExport->button(int(kind))->setChecked(true); }

// Proposes the cleaned report name in the Documents folder, for example "Name.xlsx" for the suffix
// "xlsx". The result is empty when no file was chosen, which Exporta takes as giving up. The
// const_cast is there because the dialog needs a non-const parent.
QString TFFRapoarteProc::chooseExportFile(const QString &filter, const QString &suffix) const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(folder).filePath(TReportExport::FileName(m_normalCaption) + u'.' + suffix);
    return ChooseFile(const_cast<TFFRapoarteProc *>(this), {true, QStringLiteral("Export"), filter, suffix, proposed});
}

// Everything that needs the user or the window is settled first: the kind, the columns, the path
// and the overwriting. Only then does the worker write the files, and messages and opening follow
// back here.
void TFFRapoarteProc::Exporta()
{
    if (!m_result.Active() || IsRunning())
        RaiseError(QStringLiteral("Pentru export, trebuie sa aveti date in lista!"));
    const TReportExport::Kind kind = ExportKind();
    const QList<TExportTable::Column> shown = grdRezultat->ShownColumns();
    // Printing writes no file, so it leaves before the path is asked for. The heading and the
    // filters, one per line without blank ones, go above the table.
    if (kind == TReportExport::Kind::Print) {
        const TExportTable table = TReportExport::Table(m_result, shown);
        QStringList lines{TReportExport::Antet(m_rap.con()), QString(), QStringLiteral("Filtre:")};
        lines << TReportExport::ParametersText(*m_params).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        TGridPrint::Show(TGridPrint(table, m_normalCaption, lines));
        return;
    }
    QString path;
    switch (kind) {
    case TReportExport::Kind::ExcelRapid:
    case TReportExport::Kind::ExcelFormatted:
        path = chooseExportFile(QStringLiteral("EXCEL files (*.xlsx)"), QStringLiteral("xlsx"));
        break;
    case TReportExport::Kind::Csv:
        path = chooseExportFile(QStringLiteral("Tab delimited text file (*.csv)"), QStringLiteral("csv"));
        break;
    // Both DBF kinds come here.
    default:
        path = chooseExportFile(QStringLiteral("DBF (*.dbf)"), QStringLiteral("dbf"));
    }
    if (path.isEmpty())
        return;
    // Fetched before the job starts, so the worker is given a ready text and does not use the main
    // connection.
    const QString antet = kind == TReportExport::Kind::ExcelFormatted ? TReportExport::Antet(m_rap.con()) : QString();
    // A DBF export may consist of several files, so each part that already exists is asked about,
    // and one answer other than Yes abandons the whole export.
    const bool isDbf = kind == TReportExport::Kind::Dbf || kind == TReportExport::Kind::DbfWhole;
    // Every question before the worker starts: it never waits on the user.
    if (isDbf)
        for (const QString &file : TDbfWriter::PartPaths(path, m_result.RecordCount(), kind == TReportExport::Kind::Dbf))
            if (QFileInfo::exists(file)
                && MessageDialog(QStringLiteral("Fisierul ") + QDir::toNativeSeparators(file)
                                     + QStringLiteral(" exista deja. Doriti sa-l stergeti?"),
                                 MsgDlgType::Warning, MsgDlgBtn::Yes | MsgDlgBtn::No)
                       != MrResult::Yes)
                return;
    // The worker fills these two through references, so RunWithProgress must not return before the
    // work has ended.
    QStringList files;
    TDbfWriter::Result dbf;
    // The rows are passed as a snapshot taken here, so the worker does not read m_result while the
    // grid uses it.
    if (!RunWithProgress(this, QStringLiteral("Export ") + TReportExport::KindCaptions().value(int(kind)) + QStringLiteral("..."),
                         [snapshot = std::shared_ptr<TClientDataSet>(m_result.Snapshot()), kind, shown, path, antet, &files,
                          &dbf](TWorkerJob::TControl &control) mutable {
                             // The worker's own copy of the rows, freed on the worker.
                             const std::shared_ptr<TClientDataSet> rows = std::move(snapshot);
                             files = TReportExport::Write(kind, *rows, shown, path, antet, {}, &dbf,
                                                          [&control](int done, int total) { control.Progress(done, total); });
                         }))
        return;   // stopped: the old files stay as they were
    // The DBF writer reports its errors in a list; all are shown, and any error, or no file at
    // all, ends the export before the success message and the opening.
    if (isDbf) {
        for (const QString &e : std::as_const(dbf.errors))
            MessageDialog(e, MsgDlgType::Error, MsgDlgBtn::OK);
        if (files.isEmpty() || !dbf.errors.isEmpty())
            return;
        MessageDialog(QStringLiteral("Fisierul ") + QDir::toNativeSeparators(files.last()) + QStringLiteral(" generat cu succes!"),
                      MsgDlgType::Information, MsgDlgBtn::OK);
    }
    if (!files.isEmpty())
        OpenDocument(files.last());
}

void TFFRapoarteProc::Grafic()
{
    if (!m_result.Active() || IsRunning())
        RaiseError(QStringLiteral("Pentru grafic, trebuie sa aveti date in lista!"));
    // The chart also deletes itself when closed, so this works only because m_chart is expected to
    // become null by itself at that point.
    delete m_chart;
    auto *chart = new TFFGrafic(m_result, m_normalCaption, this);
    chart->setAttribute(Qt::WA_DeleteOnClose);
    m_chart = chart;
    chart->show();
}

// Puts the filters of an earlier run into m_params and then has the panel show them, so the panel
// must have been built already.
void TFFRapoarteProc::RestoreRun(const QString &filters, int idLog)
{
    m_params->RestoreRun(filters, idLog);
    pnlParams->ShowValues();
}

void TFFRapoarteProc::closeEvent(QCloseEvent *e)
{
    if (IsRunning()) {
        // The window goes away at once; it closes for good when the stopped run has ended, so
        // that the interface never waits for the server.
        m_closing = true;
        // Only asks the run to stop. Ignoring the event keeps the window alive for runFinished,
        // which calls close() again.
        m_runner->Cancel();
        e->ignore();
        // Inside an MDI area the frame is what the user sees; hiding just the form would leave an
        // empty frame behind.
        if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
            frame->hide();
        else
            hide();
        return;
    }
    // With no run going, the chart and the keys go before the base class handles the close. The
    // destructor does the same for a window destroyed without being closed.
    delete m_chart;
    deleteKeys();
    TFFBaseForm::closeEvent(e);
}

// --- set-up -------------------------------------------------------------------------------------

namespace {
void previewOrPrint(TReportPrint &print, const QString &printerName, bool toPrinter)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    // The page layout comes from the report itself and is set before printing starts, as the size
    // and orientation cannot follow once pages are being painted.
    printer.setPageLayout(print.Renderer->PageLayout());
    printer.setDocName(print.Title);
    if (toPrinter) {
        // With no name the QPrinter stays on the system's default printer.
        if (!printerName.isEmpty())
            printer.setPrinterName(printerName);
        print.Renderer->Print(printer);
        return;
    }
    // Declared before the preview, which holds a reference to it, so it is destroyed after the
    // preview and its layout worker. exec() keeps both alive until the dialog closes.
    std::unique_ptr<TPageSource> pages = print.Pages();
    TFPagePreview preview(*pages, print.Title);
    preview.exec();
}
} // namespace

// Registers the callbacks through which the report modules open windows, show output and run long
// work, so that they need not know these classes.
void setupReportWindows()
{
    TFFAlegereRaport::SetReportWindowFactory([](TFFAlegereRaport &chooser, TRapDataModule &catalogue, bool fromHistory) -> QWidget * {
        auto *w = TFFBaseForm::Create<TFFRapoarteProc>(&chooser, nullptr, catalogue);
        // A run opened from the history takes its filters and log id from the current record of
        // cdsHistory, so the history must stand on that run.
        if (fromHistory) {
            TClientDataSet &h = catalogue.cdsHistory;
            w->RestoreRun(h.FieldByName(QStringLiteral("Filters"))->AsString(), h.FieldByName(QStringLiteral("IdLog"))->AsInteger());
        }
        return w;
    });
    TReportPrint::SetOutput(previewOrPrint);
    TReportPrint::SetRunner([](const QString &label, TWorkerJob::TWork work) {
        // The active window is looked up at each call, so the progress dialog belongs to whichever
        // window started the work; it can be null when none is active.
        return RunWithProgress(QApplication::activeWindow(), label, std::move(work));
    });
    TFBOMasterDetail::SetPrintHandler([](const QString &layout, const QStringList &names, const QStringList &values) {
        TReportPrint::PrintDocumentReport(layout, names, values);
    });
}
