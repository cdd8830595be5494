/*
 * Runs a window with two stacked pages, a list of documents and one document with its lines, and
 * keeps them in step with the business object FMD. FInDocumentView tells which page is shown,
 * while FMD->FInDetail tells where the object is. The Go methods move the object first and switch
 * the page after. FormCreate sets FMD and must run before the actions are of use; the Do methods
 * do nothing while it is null. Clicks and shortcut keys end in the same action handlers.
 */
#include "FMasterDetail.h"

#include "Abort.h"
#include "BOMasterDetail.h"
#include "DBGrid.h"
#include "ErrorHandler.h"
#include "Session.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Stops a handler whose action is hidden. Shortcut keys can ask for an action without its button,
// so hiding the button alone would not be enough. The handlers call this first and count on Abort
// to leave them.
void requireVisible(QAction *a)
{
    if (!a->isVisible())
        Abort();
}
} // namespace

TFFMasterDetail::TFFMasterDetail(QObject *owner, QWidget *parent) : TFFBusinessForm(owner, parent)
{
    QStyle *st = style();
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar2->setIconSize(QSize(16, 16));
    acNewMaster = AddAction(QStringLiteral("acNewMaster"), QStringLiteral("Adauga"), [this] { acNewMasterExecute(); });
    acNewMaster->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    acMasterDetail = AddAction(QStringLiteral("acMasterDetail"), QStringLiteral("Vezi Detalii "), [this] { acMasterDetailExecute(); });
    acAddMasterFromDetail = AddAction(QStringLiteral("acAddMasterFromDetail"), QStringLiteral("Adauga nou"),
                                      [this] { acAddMasterFromDetailExecute(); });
    acbackward = AddAction(QStringLiteral("acbackward"), QString(), [this] { moveDocument(-1); });
    acbackward->setIcon(st->standardIcon(QStyle::SP_ArrowBack));
    acbackward->setToolTip(QStringLiteral("Documentul anterior"));
    acForward = AddAction(QStringLiteral("acForward"), QString(), [this] { moveDocument(1); });
    acForward->setIcon(st->standardIcon(QStyle::SP_ArrowForward));
    acForward->setToolTip(QStringLiteral("Documentul urmator"));
    acNotaMaster = AddAction(QStringLiteral("acNotaMaster"), QStringLiteral("Nota contabila"), [this] {
        requireVisible(acNotaMaster);
        NotaContabila();
    });
    AddButton(ToolBar2, acNewMaster);
    ToolBar2->addSeparator();
    AddButton(ToolBar2, acMasterDetail);
    ToolBar2->addSeparator();
    AddButton(ToolBar2, acAddMasterFromDetail);
    ToolBar2->addSeparator();
    AddButton(ToolBar2, acbackward);
    AddButton(ToolBar2, acForward);
    ToolBar2->addSeparator();
    AddButton(ToolBar2, acNotaMaster);

    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    pnlMaster = new QWidget;
    pnlMaster->setObjectName(QStringLiteral("pnlMaster"));
    auto *ml = new QVBoxLayout(pnlMaster);
    ml->setContentsMargins(0, 0, 0, 0);
    DBGrid1 = new TDBGrid(pnlMaster, QStringLiteral("DBGrid1"));
    DBGrid1->setEditable(false);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ml->addWidget(DBGrid1);

    pnlDetail = new QWidget;
    pnlDetail->setObjectName(QStringLiteral("pnlDetail"));
    auto *dl = new QVBoxLayout(pnlDetail);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(2);
    pnlDetaliuMaster = new QWidget(pnlDetail);
    pnlDetaliuMaster->setObjectName(QStringLiteral("pnlDetaliuMaster"));
    dl->addWidget(pnlDetaliuMaster);
    ToolBar3 = new QToolBar(pnlDetail);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar3->setIconSize(QSize(16, 16));
    acAddDetail = AddAction(QStringLiteral("acAddDetail"), QStringLiteral("Adauga"), [this] {
        requireVisible(acAddDetail);
        DoAddDetail();
    });
    acAddDetail->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    acModifyDetail = AddAction(QStringLiteral("acModifyDetail"), QStringLiteral("Modifica "), [this] {
        requireVisible(acModifyDetail);
        DoModifyDetail();
    });
    acModifyDetail->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    acDeleteDetail = AddAction(QStringLiteral("acDeleteDetail"), QStringLiteral("Sterge"), [this] {
        requireVisible(acDeleteDetail);
        DoDeleteDetail();
    });
    acDeleteDetail->setIcon(st->standardIcon(QStyle::SP_TrashIcon));
    popupActiuni = new QMenu(this);
    acAtributeDocument = AddAction(QStringLiteral("acAtributeDocument"), QStringLiteral("Atribute document"), [this] {
        requireVisible(acAtributeDocument);
        AtributeDocument();
    });
    popupActiuni->addAction(acAtributeDocument);
    acActiuniDocument = AddAction(QStringLiteral("acActiuniDocument"), QStringLiteral("Actiuni"), [this] {
        requireVisible(acActiuniDocument);
        QWidget *b = ToolBar3->widgetForAction(tbActiuniDocument);
        // The menu opens at the button's top right corner, or at the mouse cursor when the toolbar
        // has no widget for the action.
        popupActiuni->popup(b ? b->mapToGlobal(QPoint(b->width(), 0)) : QCursor::pos());
    });
    AddButton(ToolBar3, acAddDetail);
    AddButton(ToolBar3, acModifyDetail);
    AddButton(ToolBar3, acDeleteDetail);
    ToolBar3->addSeparator()->setVisible(false);
    // Both names hold the same action. The handler above reads this one when triggered, so it may
    // be set after the lambda is made.
    tbActiuniDocument = acActiuniDocument;
    AddButton(ToolBar3, acActiuniDocument);
    // While it is hidden, requireVisible also stops the action if it is triggered in another way.
    acActiuniDocument->setVisible(false);
    dl->addWidget(ToolBar3);
    pnlDetailGrid = new QWidget(pnlDetail);
    pnlDetailGrid->setObjectName(QStringLiteral("pnlDetailGrid"));
    auto *gl = new QVBoxLayout(pnlDetailGrid);
    gl->setContentsMargins(0, 0, 0, 0);
    DBGrid2 = new TDBGrid(pnlDetailGrid, QStringLiteral("DBGrid2"));
    DBGrid2->setDragEnabled(false);
    gl->addWidget(DBGrid2);
    dl->addWidget(pnlDetailGrid, 1);
    // The lines grid offers its key presses to linesKey first; true means the key is used up.
    DBGrid2->OnKeyDown = [this](QKeyEvent *e) { return linesKey(e); };

    PageControl1->addWidget(pnlMaster);
    PageControl1->addWidget(pnlDetail);
    auto *content = new QWidget(this);
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    cl->addWidget(ToolBar2);
    cl->addWidget(PageControl1, 1);
    SetClientWidget(content);
    // Double click takes the same path as the toolbar button, so it also opens the document
    // through acMasterDetailExecute.
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] {
        if (acMasterDetail->isEnabled())
            RunHandled([this] { ExecuteAction(acMasterDetail); });
    });
    setWindowState(Qt::WindowMaximized);
}

// The base method runs first, before FBO is read here. With another kind of object FMD is null,
// and both grids stay without a dataset.
void TFFMasterDetail::FormCreate()
{
    TFFBusinessForm::FormCreate();
    FMD = qobject_cast<TFBOMasterDetail *>(FBO);
    FShowNota = false;
    if (FMD) {
        DBGrid1->setDataSet(&FMD->Master);
        DBGrid2->setDataSet(&FMD->Detail);
    }
    ShowMaster();
    UpdateActions();
}

void TFFMasterDetail::UpdateActions()
{
    TFFBusinessForm::UpdateActions();
    if (!FMD)
        return;
    // These checks may throw, and an error while refreshing buttons must not reach the user. The
    // states after the failing check keep their old value: if CanInsertDetail throws, Delete is up
    // to date and the other three are not.
    try {
        acDeleteDetail->setEnabled(FMD->CanDeleteDetail());
        acAddDetail->setEnabled(FMD->CanInsertDetail());
        acModifyDetail->setEnabled(FMD->CanModifyDetail());
        // In the document the action leads back to the list, so it stays enabled there whatever
        // CanViewDetail says.
        acMasterDetail->setEnabled(FInDocumentView || FMD->CanViewDetail());
    } catch (...) {
    }
    acNotaMaster->setVisible(FShowNota);
}

// With FRang at 0 or below the line actions disappear, which also blocks them through
// requireVisible.
void TFFMasterDetail::UpdateFormState()
{
    acDeleteDetail->setVisible(FRang > 0);
    acAddDetail->setVisible(FRang > 0);
    acModifyDetail->setVisible(FRang > 0);
    UpdateActions();
}

// Switches the page and the actions, but does not move the business object; callers do that
// before. It can be called again while the document is already shown.
void TFFMasterDetail::ShowDetail()
{
    PageControl1->setCurrentWidget(pnlDetail);
    acMasterDetail->setText(QStringLiteral("Vezi Lista "));
    acMasterDetail->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    acFiltreaza->setVisible(false);
    acReciteste->setVisible(false);
    acNewMaster->setVisible(false);
    // Must be set before UpdateActions, which reads it to keep the way back to the list enabled.
    FInDocumentView = true;
    acAddMasterFromDetail->setVisible(CanAddMaster() && FRang > 0);
    SortTabOrder(pnlDetail);
    UpdateActions();
}

// The counterpart of ShowDetail: the list's own actions return and adding from the document is
// hidden. The object should already be back at its master, as GoToListView arranges.
void TFFMasterDetail::ShowMaster()
{
    PageControl1->setCurrentWidget(pnlMaster);
    acMasterDetail->setText(QStringLiteral("Vezi Detalii "));
    acMasterDetail->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    acFiltreaza->setVisible(true);
    acReciteste->setVisible(true);
    acNewMaster->setVisible(CanAddMaster() && FRang > 0);
    FInDocumentView = false;
    acAddMasterFromDetail->setVisible(false);
    if (FMD)
        FMD->ListViewHook();
    UpdateActions();
}

void TFFMasterDetail::DoGoToDetail() { if (FMD) FMD->GoToDetail(); }
void TFFMasterDetail::DoGoToMaster() { if (FMD) FMD->GoToMaster(); }
void TFFMasterDetail::DoAddDetail() { if (FMD) FMD->AddDetail(); }
void TFFMasterDetail::DoBeforeDetailView() { if (FMD) FMD->BeforeDetailView(); }
void TFFMasterDetail::DoDeleteDetail() { if (FMD) FMD->DeleteDetail(); }
void TFFMasterDetail::DoModifyDetail() { if (FMD) FMD->ModifyDetail(); }
void TFFMasterDetail::DoPrepareDetailView() { if (FMD) FMD->PrepareDetailView(); }
void TFFMasterDetail::NotaContabila() { if (FMD) FMD->NotaContabila(); }
void TFFMasterDetail::ModelContare() { if (FMD) FMD->ModelContare(); }

// For an existing document both conditions must hold: with FRang 0 the page is locked even if
// MD_DetailEditable is true.
void TFFMasterDetail::SetDocumentEditable()
{
    SetControlsEditable(pnlDetail, FRang > 0 && BOControl.MD_DetailEditable);
}

// A new document does not depend on FRang here, since the actions that add one are shown only with
// FRang above 0.
void TFFMasterDetail::SetNewDocumentEditable()
{
    SetControlsEditable(pnlDetail, BOControl.MD_DetailEditable);
    // Must come second, because this panel lies inside pnlDetail. With MD_DetailEditable false,
    // the first call locks the whole page and this one opens the header again.
    SetControlsEditable(pnlDetaliuMaster, true);
}

// The object is prepared and moved before the page changes, so an exception in the first three
// calls leaves the list on screen. Editability is set after ShowDetail, once the document is the
// current page.
void TFFMasterDetail::GoToDocumentView()
{
    DoPrepareDetailView();
    DoBeforeDetailView();
    DoGoToDetail();
    ShowDetail();
    SetDocumentEditable();
    UpdateFormState();
}

// DoGoToMaster comes first because it can be interrupted, for example at the save question; the
// document then stays on screen.
void TFFMasterDetail::GoToListView()
{
    DoGoToMaster();
    ShowMaster();
    UpdateFormState();
}

void TFFMasterDetail::acMasterDetailExecute()
{
    requireVisible(acMasterDetail);
    // The object's own state decides the direction, not the page shown. Without FMD this takes the
    // document branch, where the Do calls have no effect and just the page changes.
    if (FMD && FMD->FInDetail)
        GoToListView();
    else
        GoToDocumentView();
}

// AddMaster runs before the page switch, so a failure there leaves the list in place. The controls
// are opened by the rules for a new document, not by those of SetDocumentEditable.
void TFFMasterDetail::acNewMasterExecute()
{
    requireVisible(acNewMaster);
    if (!FMD)
        return;
    FMD->AddMaster();
    ShowDetail();
    SetNewDocumentEditable();
    DoPrepareDetailView();
    UpdateActions();
}

// Leaves the open document first, as AddMaster is otherwise called from the list. If leaving it is
// interrupted, no new document is started and the old one stays shown.
void TFFMasterDetail::acAddMasterFromDetailExecute()
{
    requireVisible(acAddMasterFromDetail);
    if (!FMD)
        return;
    DoGoToMaster();
    UpdateFormState();
    FMD->AddMaster();
    ShowDetail();
    SetNewDocumentEditable();
    DoPrepareDetailView();
    FMD->SyncMasterDetail();
    UpdateActions();
}

// With MD_MasterAfterSave the window returns to the list. Otherwise an open document stays and
// ShowDetail just refreshes its actions; saving from the list changes no page.
void TFFMasterDetail::acSalveazaExecute()
{
    TFFBusinessForm::acSalveazaExecute();
    if (BOControl.MD_MasterAfterSave) {
        DoGoToMaster();
        ShowMaster();
    } else if (FInDocumentView) {
        ShowDetail();
    }
}

// Without MD_MasterAfterCancel the whole route into the document runs again, so it is prepared
// anew after the cancelled changes. Saving needs no more than ShowDetail.
void TFFMasterDetail::acAnuleazaExecute()
{
    TFFBusinessForm::acAnuleazaExecute();
    if (BOControl.MD_MasterAfterCancel) {
        DoGoToMaster();
        ShowMaster();
    } else {
        GoToDocumentView();
    }
}

// Steps by one document, back for -1 and forward for 1. From the document it leaves, moves and
// enters again, so the lines are prepared for the new master row. If leaving is interrupted, the
// row does not move.
void TFFMasterDetail::moveDocument(int by)
{
    requireVisible(by < 0 ? acbackward : acForward);
    if (!FMD)
        return;
    if (FInDocumentView) {
        acMasterDetailExecute();   // to the list, through the save question
        FMD->Master.MoveBy(by);
        acMasterDetailExecute();   // and back to the document
    } else if (FMD->Master.Active()) {
        FMD->Master.MoveBy(by);
    }
}

// Maps the configured keys to actions by page and Ctrl. A key counts as handled only while the
// toolbar of its action is not hidden, and the rest go to the base form.
bool TFFMasterDetail::FormKeyDown(QKeyEvent *e)
{
    const TShortCutKeys &k = Session::instance().shortCuts;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    QAction *run = nullptr;
    bool handled = false;
    // One key has three uses: in the document it returns to the list, and in the list it rereads,
    // or filters with Ctrl.
    if (KeyIs(e, k.VK_btnFiltreaza)) {
        if (FInDocumentView) {
            handled = ToolBar2->isVisibleTo(this);
            run = acMasterDetail;
        } else {
            handled = ToolBar1->isVisibleTo(this);
            run = ctrl ? acFiltreaza : acReciteste;
        }
    } else if (KeyIs(e, k.VK_btnInsert)) {
        // In the document the plain key adds a line and Ctrl adds a new document. In the list both
        // add a document.
        if (FInDocumentView) {
            handled = ctrl ? ToolBar2->isVisibleTo(this) : ToolBar3->isVisibleTo(this);
            run = ctrl ? acAddMasterFromDetail : acAddDetail;
        } else {
            handled = ToolBar2->isVisibleTo(this);
            run = acNewMaster;
        }
    } else if (ToolBar3->isVisibleTo(this) && FInDocumentView && KeyIs(e, k.VK_btnStergeDetaliu)) {
        handled = true;
        run = acDeleteDetail;
    } else if (ToolBar3->isVisibleTo(this) && KeyIs(e, k.VK_btnVeziDetaliu)) {
        handled = true;
        run = FInDocumentView ? acModifyDetail : acMasterDetail;
    }
    if (handled) {
        // Brings the enabled states up to date with the current row before the action runs.
        UpdateActions();
        RunHandled([&] { ExecuteAction(run); });
        return true;
    }
    return TFFBusinessForm::FormKeyDown(e);
}

// Handles Enter and Delete in the lines grid while no cell editor is open; an open editor keeps
// both keys for itself.
bool TFFMasterDetail::linesKey(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !DBGrid2->isEditing()) {
        const QModelIndex i = DBGrid2->currentIndex();
        // With 5 columns, Enter in column 3 goes to 4; in column 4 the test 4 + 1 < 5 fails and
        // the cell stays current. The key is used up either way.
        if (i.isValid() && i.column() + 1 < DBGrid2->model()->columnCount())
            DBGrid2->setCurrentIndex(i.sibling(i.row(), i.column() + 1));
        return true;
    }
    // Plain Delete empties the current cell and leaves the line in place. Ctrl+Delete is passed
    // on, so it can serve as a shortcut elsewhere.
    if (e->key() == Qt::Key_Delete && !(e->modifiers() & Qt::ControlModifier)
        && !DBGrid2->isEditing() && DBGrid2->isEditable()) {
        try {
            const QModelIndex i = DBGrid2->currentIndex();
            TField *f = i.isValid() ? DBGrid2->fieldAt(i.column()) : nullptr;
            TClientDataSet *ds = DBGrid2->dataSet();
            if (f && ds && !ds->ReadOnly && !f->ReadOnly()) {
                // A lookup field shows a value found through its key, so the key field is cleared
                // in its place. If no field has that name, nothing is cleared.
                TField *target = f->FieldKind() == TFieldKind::Lookup ? ds->FindField(f->KeyFields()) : f;
                if (target) {
                    // A dataset that is just browsing must enter edit mode before a field changes.
                    // In other states, such as a line being inserted, Edit is not called.
                    if (ds->State() == TDataSetState::Browse)
                        ds->Edit();
                    target->Clear();
                }
            }
        } catch (...) { // a cell that cannot be cleared stays as it is
        }
        // Delete is used up even when the cell was read-only or could not be cleared, so it has no
        // other effect in an editable grid.
        return true;
    }
    return false;
}
