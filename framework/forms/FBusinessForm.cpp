/*
 * Connects toolbar buttons and shortcut keys to one business object that the form creates and
 * owns. The constructor builds actions, toolbar and layout; FormCreate then makes the object from
 * BOControl.BOClass, so the name must be set before that. Signals from the object's datasets lead
 * to UpdateActions, which enables saving and cancelling according to HasChanges. With an empty
 * class name FBO stays null, and the handlers leave out the object's part.
 */
#include "FBusinessForm.h"

#include "Abort.h"
#include "BO.h"
#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "ErrorHandler.h"
#include "MessageDialog.h"
#include "Session.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFFBusinessForm::TFFBusinessForm(QObject *owner, QWidget *parent) : TFFBaseForm(owner, parent)
{
    // Only a default: Create reads it after the constructors have run, so a descendant may assign
    // another style in its own.
    DesignStyle = TFormStyle::MDIChild;   // opened from the menu into the main window
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->setIconSize(QSize(16, 16));
    QStyle *st = style();
    // The lambdas make their virtual calls when triggered, not now, so overrides in descendants
    // are reached.
    acFiltreaza = AddAction(QStringLiteral("acFiltreaza"), QStringLiteral("Filtreaza"), [this] { acFiltreazaExecute(); });
    acFiltreaza->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    acReciteste = AddAction(QStringLiteral("acReciteste"), QStringLiteral("Reciteste"), [this] { acRecitesteExecute(); });
    acReciteste->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    acSalveaza = AddAction(QStringLiteral("acSalveaza"), QStringLiteral("Salveaza"), [this] { acSalveazaExecute(); });
    acSalveaza->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
    acAnuleaza = AddAction(QStringLiteral("acAnuleaza"), QStringLiteral("Anuleaza"), [this] { acAnuleazaExecute(); });
    acAnuleaza->setIcon(st->standardIcon(QStyle::SP_DialogCancelButton));
    acInchide = AddAction(QStringLiteral("acInchide"), QStringLiteral("Inchide"), [this] { acInchideExecute(); });
    acInchide->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    acRecDic = AddAction(QStringLiteral("acRecDic"), QStringLiteral("Reciteste dic"), [this] { acRecDicExecute(); });
    acRecDic->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    const QList<QAction *> order = {acFiltreaza, acReciteste, acSalveaza, acAnuleaza, acInchide, acRecDic};
    for (int i = 0; i < order.size(); ++i) {
        if (i > 0)
            ToolBar1->addSeparator();
        AddButton(ToolBar1, order[i]);
    }
    // No object exists yet, so there is nothing to save or cancel.
    acSalveaza->setEnabled(false);
    acAnuleaza->setEnabled(false);
    // Descendants put their controls above the toolbar.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
}

TFFBusinessForm::~TFFBusinessForm()
{
    // The controls go before the object whose datasets they show.
    const auto children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Left to Qt, the children would go in the QWidget destructor, which runs after m_bo has
    // already destroyed the object. The list is a copy, so deleting children does not disturb the
    // loop.
    qDeleteAll(children);
}

void TFFBusinessForm::SetClientWidget(QWidget *content)
{
    // The cast relies on the layout installed by the constructor, which descendants must not
    // replace. Insertion is at index 0, so content from a second call lands above the first.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, content, 1);
}

void TFFBusinessForm::AddButton(QToolBar *bar, QAction *action)
{
    bar->addAction(action);
    // The toolbar creates the button itself, so it has to be looked up to be named: acSalveaza
    // gives btn_acSalveaza.
    if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(action)))
        b->setObjectName(QStringLiteral("btn_") + action->objectName());
}

void TFFBusinessForm::FormCreate()
{
    // Must come first: it fills FRang and FIsHeadOffice from the owner, and the object receives
    // those values below.
    TFFBaseForm::FormCreate();
    if (!BOControl.BOClass.isEmpty()) {
        m_bo = CreateBO(BOControl.BOClass);
        FBO = m_bo.get();
        FBO->FIsHeadOffice = FIsHeadOffice;
        FBO->FRang = FRang;
        FIsHeadOffice = BOControl.IsHeadOffice;
        // Needs the object with its datasets in place; a dataset added to it later is not watched.
        watchDataSets();
    }
    SetActionHints();
    UpdateActions();
}

void TFFBusinessForm::watchDataSets()
{
    for (TClientDataSet *ds : FBO->findChildren<TClientDataSet *>()) {
        const auto again = [this] { UpdateActions(); };
        connect(ds, &TClientDataSet::stateChanged, this, again);
        connect(ds, &TClientDataSet::rowChanged, this, again);
        connect(ds, &TClientDataSet::rowInserted, this, again);
        connect(ds, &TClientDataSet::rowRemoved, this, again);
        // A reset replaces the rows as a whole without a signal per row, so it is watched
        // separately.
        connect(ds, &TClientDataSet::modelReset, this, again);
    }
}

QList<TFBO *> TFFBusinessForm::BusinessObjects() const
{
    QList<TFBO *> list = TFFBaseForm::BusinessObjects();
    // The form's own object is included even when no control shows its data, so number formats
    // reach it too.
    if (FBO && !list.contains(FBO))
        list.prepend(FBO);
    return list;
}

// A failing HasChanges counts as no changes. Nothing may escape here, because this runs from
// dataset signals and from ExecuteAction's clean-up, where a new exception would replace the
// handler's own.
void TFFBusinessForm::UpdateActions()
{
    bool changes = false;
    try {
        changes = FBO && FBO->HasChanges();
    } catch (...) {
    }
    acSalveaza->setEnabled(changes);
    acAnuleaza->setEnabled(changes);
}

void TFFBusinessForm::SetActionHints()
{
    // With an empty tooltip Qt would show the action's text; a single space prevents that.
    for (QAction *a : {acSalveaza, acAnuleaza, acInchide, acReciteste})
        a->setToolTip(QStringLiteral(" "));
    QString filter;
    if (FBO)
        filter = FBO->GetFilterText();
    acFiltreaza->setToolTip(filter.isEmpty() ? QStringLiteral(" [Ctrl] + ") : filter);
}

bool TFFBusinessForm::FormKeyDown(QKeyEvent *e)
{
    if (TFFBaseForm::FormKeyDown(e))
        return true;
    // isVisibleTo ignores whether the form itself is shown; hiding the toolbar therefore switches
    // its shortcut keys off.
    if (!ToolBar1->isVisibleTo(this))
        return false;
    const TShortCutKeys &k = Session::instance().shortCuts;
    const Qt::KeyboardModifiers mods = e->modifiers();
    QAction *run = nullptr;
    // One key serves two actions: with Ctrl it filters, without it rereads. The first match wins
    // if two actions share a code. Alt is excluded for cancelling, so with code 115 (F4) there,
    // Alt+F4 is not taken as a cancel.
    if (KeyIs(e, k.VK_btnFiltreaza))
        run = (mods & Qt::ControlModifier) ? acFiltreaza : acReciteste;
    else if (KeyIs(e, k.VK_btnSalveaza))
        run = acSalveaza;
    else if (KeyIs(e, k.VK_btnAnuleaza) && !(mods & Qt::AltModifier))
        run = acAnuleaza;
    else if (KeyIs(e, k.VK_btnInchide))
        run = acInchide;
    if (!run)
        return false;
    // ExecuteAction ignores a disabled action, so the enabled state is brought up to date first.
    // The key counts as used even if the action then turns out to be disabled.
    UpdateActions();
    RunHandled([&] { ExecuteAction(run); });
    return true;
}

void TFFBusinessForm::acFiltreazaExecute()
{
    // ExecuteAction has already tested this; the check covers direct calls to the handler.
    if (!acFiltreaza->isVisible())
        Abort();
    if (FBO)
        FBO->FilterData();
    // The tooltip shows the filter text, which may have just changed.
    SetActionHints();
}

void TFFBusinessForm::acRecitesteExecute()
{
    if (!acReciteste->isVisible())
        Abort();
    if (FBO)
        FBO->RefreshData();
}

// The buttons are not updated here, since ExecuteAction calls UpdateActions when the handler ends.
void TFFBusinessForm::acSalveazaExecute()
{
    if (!acSalveaza->isVisible())
        Abort();
    if (FBO)
        FBO->ApplyUpdates();
}

void TFFBusinessForm::acAnuleazaExecute()
{
    if (!acAnuleaza->isVisible())
        Abort();
    if (FBO)
        FBO->CancelUpdates();
}

void TFFBusinessForm::acInchideExecute()
{
    if (!acInchide->isVisible())
        Abort();
    // Inside the main window the MDI frame is closed, as closing the form alone would leave the
    // frame behind. The frame passes the close on to the form, so closeEvent still asks its
    // question.
    if (auto *frame = frameWindow(); frame != this)
        frame->close();
    else
        close();
}

void TFFBusinessForm::acRecDicExecute()
{
    if (!acRecDic->isVisible())
        Abort();
    // Every list a lookup reads from, once: the boxes' lists and the grids' lookup columns.
    QList<TClientDataSet *> lists;
    // Lists without a Provider are left out and so are not closed. A list shared by several boxes
    // or columns is reloaded once.
    const auto add = [&lists](TClientDataSet *list) {
        if (list && list->Provider() && !lists.contains(list))
            lists << list;
    };
    const QList<TDBLookupComboBox *> boxes = findChildren<TDBLookupComboBox *>();
    const QList<TDBGrid *> grids = findChildren<TDBGrid *>();
    for (TDBLookupComboBox *c : boxes)
        add(c->listSource());
    for (TDBGrid *g : grids)
        for (int c = 0; c < g->model()->columnCount(); ++c)
            if (const TField *f = g->fieldAt(c); f && f->FieldKind() == TFieldKind::Lookup)
                add(f->LookupDataSet());
    for (TClientDataSet *list : std::as_const(lists)) {
        list->Close();
        list->Open();
    }
    // Boxes and grids are refreshed only after all lists are open again, so none of them reads a
    // closed list.
    for (TDBLookupComboBox *c : boxes)
        c->reloadList();
    for (TDBGrid *g : grids)
        if (TClientDataSet *ds = g->dataSet(); ds && ds->Active())
            ds->RefreshControls();
    if (!FBO)
        return;
    // Stays set exactly while InitializeDictionary runs; the catch clears it too, or a failure
    // would leave the object marked as reloading.
    FBO->FReloadingDictionary = true;
    try {
        FBO->InitializeDictionary();
    } catch (...) {
        FBO->FReloadingDictionary = false;
        throw;
    }
    FBO->FReloadingDictionary = false;
}

// Returning true lets the window close. No changes, or no object, means no question.
bool TFFBusinessForm::FormCloseQuery()
{
    if (!FBO || !FBO->HasChanges())
        return true;
    const int answer = MessageDialog(QStringLiteral("Doriti sa salvati modificarile?"), MsgDlgType::Confirmation,
                                     MsgDlgBtn::Yes | MsgDlgBtn::No | MsgDlgBtn::Cancel);
    if (answer == MrResult::Yes) {
        try {
            FBO->ApplyUpdates();
        } catch (...) {
            // The error is reported here and the close refused, so the unsaved changes stay in the
            // window.
            ErrorHandler::instance().HandleCurrentException();
            return false;
        }
        return true;
    }
    if (answer == MrResult::No) {
        // The user has already decided in the dialog above. The flag covers this one CancelUpdates
        // call and is cleared on both ways out.
        FBO->FNoCancelConfirm = true;
        try {
            FBO->CancelUpdates();
        } catch (...) {
            FBO->FNoCancelConfirm = false;
            // Unlike a failed save, this error passes on to RunHandled in CloseQuery, whose answer
            // is still false, so the window does not close.
            throw;
        }
        FBO->FNoCancelConfirm = false;
        return true;
    }
    return false;   // Cancel: the window and its changes stay
}
