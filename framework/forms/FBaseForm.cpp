/*
 * Takes a window from creation to close. FormCreate puts a key filter on the application, takes
 * the rank from the owner and reads the stored layout; the first showEvent applies the stored
 * geometry; closeEvent asks CloseQuery, then writes position, grid columns and splitter sizes.
 * Loading and saving share one recursive walk and one set of key functions, so a layout is found
 * again only if each part of its key is the same both times. Triggered actions go through
 * RunHandled to ExecuteAction, which restores cursor and enabled state whether the handler returns
 * or throws.
 */
#include "FBaseForm.h"

#include "BO.h"
#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "ErrorHandler.h"
#include "FileChoice.h"
#include "ListSorted.h"
#include "ProgramFiles.h"
#include "Session.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <utility>

// Digits and capital letters have the same number in both systems and compare directly; the other
// keys need translating. Modifiers are not examined, so a caller that cares about Ctrl or Alt
// tests them itself.
bool KeyIs(const QKeyEvent *e, int vk)
{
    if (vk <= 0)
        return false;
    const int key = e->key();
    // The 24 function keys run consecutively in both numberings: 116 becomes Qt::Key_F1 + 4, which
    // is F5.
    if (vk >= 112 && vk <= 135)
        return key == Qt::Key_F1 + (vk - 112);
    if ((vk >= 48 && vk <= 57) || (vk >= 65 && vk <= 90))
        return key == vk;
    switch (vk) {
    case 8: return key == Qt::Key_Backspace;
    case 9: return key == Qt::Key_Tab;
    // Windows has one code for both Enter keys, while Qt reports the keypad one separately.
    case 13: return key == Qt::Key_Return || key == Qt::Key_Enter;
    case 27: return key == Qt::Key_Escape;
    case 32: return key == Qt::Key_Space;
    case 33: return key == Qt::Key_PageUp;
    case 34: return key == Qt::Key_PageDown;
    case 35: return key == Qt::Key_End;
    case 36: return key == Qt::Key_Home;
    case 37: return key == Qt::Key_Left;
    case 38: return key == Qt::Key_Up;
    case 39: return key == Qt::Key_Right;
    case 40: return key == Qt::Key_Down;
    case 45: return key == Qt::Key_Insert;
    case 46: return key == Qt::Key_Delete;
    default: return false;
    }
}

namespace {
// A static inside a function is built on first use, so callers do not depend on the order in which
// source files are initialised.
std::function<int(int)> &rightFunction()
{
    static std::function<int(int)> f = [](int) { return 2; };
    return f;
}
} // namespace

// An empty function may have been installed; calling it would throw, so the default rank 2 is
// answered instead.
int ActionRight(int tag) { return rightFunction() ? rightFunction()(tag) : 2; }

// Hands back the function that was in force, so that a caller can reinstall it later.
std::function<int(int)> SetActionRightFunction(std::function<int(int)> f)
{
    auto previous = rightFunction();
    rightFunction() = std::move(f);
    return previous;
}

TFFBaseForm::TFFBaseForm(QObject *owner, QWidget *parent) : QWidget(parent), m_owner(owner)
{
    FLayoutRoot = this;
}

TFFBaseForm::~TFFBaseForm()
{
    // qApp is null once the application object is gone.
    if (qApp)
        qApp->removeEventFilter(this);
}

// Runs after the whole constructor chain, so the virtual calls below reach the descendants'
// overrides. Grids and splitters must exist by now, because the walks visit only what is already
// under the form.
void TFFBaseForm::FormCreate()
{
    FShown = false;
    FGridsHooked = false;
    FSortOnTitleClick = true;
    // Replaces any value assigned in a constructor; LoadLayouts below starts from it.
    FLayoutRoot = this;
    // Keys reach the form before its controls.
    qApp->installEventFilter(this);
    // The "and" can switch sorting off for a grid but never on. The empty last argument means
    // splitters are not visited.
    walk(this, {}, [this](TDBGrid *g, const QString &) { g->SortOnTitleClick = g->SortOnTitleClick && FSortOnTitleClick; }, {});
    FGridsHooked = true;
    takeRankFromOwner();
    SortTabOrder(this);
    // Must precede the loading below, since the user is part of every layout key.
    FUserKey = QString::number(Session::instance().idPersoana);
    try {
        m_saveForm.DBInit();
        if (m_restorePosition)
            LoadFormPosition();
        LoadLayouts();
    } catch (...) { // a window opens even when the layout tables are out of reach
    }
}

// The first matching owner type decides. A form or business object passes on both rank and head
// office flag, an action or menu bar only a rank. With any other owner, or none, both fields keep
// their values. An action without a Tag property counts as Tag 0.
void TFFBaseForm::takeRankFromOwner()
{
    if (auto *a = qobject_cast<QAction *>(m_owner.data())) {
        FRang = ActionRight(a->property("Tag").toInt());
    } else if (auto *f = qobject_cast<TFFBaseForm *>(m_owner.data())) {
        FRang = f->FRang;
        FIsHeadOffice = f->FIsHeadOffice;
    } else if (auto *bo = qobject_cast<TFBO *>(m_owner.data())) {
        FRang = bo->FRang;
        FIsHeadOffice = bo->FIsHeadOffice;
    } else if (qobject_cast<QMenuBar *>(m_owner.data())) {
        FRang = ActionRight(0);   // opened from the main menu: the menu is the action
    }
}

// The leading :: selects the free function; without it the method would call itself endlessly.
void TFFBaseForm::SortTabOrder(QWidget *container) { ::SortTabOrder(container); }

void TFFBaseForm::SetFormStyle(TFormStyle style)
{
    m_formStyle = style;
    // A widget with a parent would be drawn inside it; the flag makes it a separate window that
    // still belongs to the parent. Changing the flag hides a visible widget, so it has to be shown
    // afterwards.
    if (style == TFormStyle::Normal && parentWidget() && !qobject_cast<QMdiSubWindow *>(parentWidget()))
        setWindowFlag(Qt::Window, true);
}

// --- Actions

QAction *TFFBaseForm::AddAction(const QString &name, const QString &caption, std::function<void()> handler)
{
    auto *a = new QAction(caption, this);
    a->setObjectName(name);
    WrapAction(a, std::move(handler));
    return a;
}

// Call it once per action: a second call replaces the stored handler but adds another connection,
// so one trigger would run the new handler twice.
void TFFBaseForm::WrapAction(QAction *a, std::function<void()> handler)
{
    FActionHandlers.insert(a, std::move(handler));
    connect(a, &QAction::triggered, this, [this, a] { RunHandled([&] { ExecuteAction(a); }); });
}

// Names should be unique within a form, because the hash has no fixed order and either of two
// equal names could be returned.
QAction *TFFBaseForm::Action(const QString &name) const
{
    for (QAction *a : FActionHandlers.keys())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void TFFBaseForm::ExecuteAction(QAction *a)
{
    if (!a || !a->isVisible() || !a->isEnabled())
        return;
    // A copy, so the function stays alive even if the handler destroys the form and its hash.
    const auto handler = FActionHandlers.value(a);
    if (!handler)
        return;
    // The handler may close and delete the form or the action; these pointers then turn null and
    // restore skips them.
    QPointer<QAction> guard(a);
    QPointer<TFFBaseForm> self(this);
    // Override cursors form a stack, so each set needs exactly one restore. The action is enabled
    // first and UpdateActions comes last, so it can disable the action again, for example saving
    // when no changes remain.
    const auto restore = [&] {
        QGuiApplication::restoreOverrideCursor();
        if (guard)
            guard->setEnabled(true);
        if (self)
            self->UpdateActions();
    };
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Blocks a second run while the handler shows a dialog and events are still being processed.
    a->setEnabled(false);
    LogEvent(QStringLiteral("Exec action ") + a->text() + QStringLiteral(" of Form: ") + objectName());
    try {
        handler();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// --- Keys

bool TFFBaseForm::eventFilter(QObject *watched, QEvent *event)
{
    // Seen once per widget on the way up; FormKeyDown has no effect unless it uses the key.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // The filter also sees keys meant for other windows. isAncestorOf is false across a window
        // boundary, so a dialog opened over this form keeps its keys.
        auto *w = static_cast<QWidget *>(watched);
        if ((w == this || isAncestorOf(w)) && FormKeyDown(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TFFBaseForm::FormKeyDown(QKeyEvent *e)
{
    // Without the keypad bit, Ctrl+Alt+4 on the number pad equals the same keys on the main row.
    // The comparison is exact, so adding Shift no longer matches.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == (Qt::ControlModifier | Qt::AltModifier) && (e->key() == Qt::Key_2 || e->key() == Qt::Key_4)) {
        SetNumberFormats(e->key() == Qt::Key_4 ? 4 : 2);
        return true;
    }
    if (e->key() == Qt::Key_F1 && mods == Qt::NoModifier) {
        OpenHelp();
        return true;
    }
    return false;
}

// Finds the objects through the parent of each dataset shown by a grid or field link. A dataset
// whose parent is not a TFBO adds nothing, and an object behind several controls is listed once.
QList<TFBO *> TFFBaseForm::BusinessObjects() const
{
    QList<TFBO *> list;
    const auto add = [&list](TClientDataSet *ds) {
        if (!ds)
            return;
        if (auto *bo = qobject_cast<TFBO *>(ds->parent()); bo && !list.contains(bo))
            list << bo;
    };
    for (TDBGrid *g : findChildren<TDBGrid *>())
        add(g->dataSet());
    for (TDBFieldLink *l : findChildren<TDBFieldLink *>())
        add(l->dataSet());
    return list;
}

void TFFBaseForm::SetNumberFormats(int decimals)
{
    for (TFBO *bo : BusinessObjects())
        bo->SetNumberFormats(decimals);
    for (TDBGrid *g : findChildren<TDBGrid *>())
        if (TClientDataSet *ds = g->dataSet())
            ds->RefreshControls();
}

QString TFFBaseForm::HelpDocumentPath() const
{
    return ProgramFiles::Shipped(QStringLiteral("help"), Session::instance().exeDir) + u'/' + objectName() + QStringLiteral(".docx");
}

void TFFBaseForm::OpenHelp()
{
    try {
        const QString path = HelpDocumentPath();
        if (!QFile::exists(path)) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            const QString tpl = ProgramFiles::Shipped(QStringLiteral("help"), Session::instance().exeDir) + u'/' + HelpTemplateName();
            if (!QFile::exists(tpl) || !QFile::copy(tpl, path)) {
                QFile empty(path);
                // Opening for writing creates a zero-length file, so there is something to open
                // even without a template. The file is closed at the end of this block, before
                // OpenDocument.
                empty.open(QIODevice::WriteOnly);
            }
        }
        OpenDocument(path);
    } catch (...) { // help never stands in the way
    }
}

// --- Layout

QString TFFBaseForm::screenSuffix()
{
    // A 1920 by 1080 screen gives "19201080"; with no screen the invalid size gives "-1-1".
    const QScreen *s = QGuiApplication::primaryScreen();
    const QSize size = s ? s->size() : QSize();
    return QString::number(size.width()) + QString::number(size.height());
}

// The parts are joined without separators: owner acStoc, user 12, form FStoc, title Stoc on a 1920
// by 1080 screen give "acStoc12FStocStoc19201080". A title changed after loading, or an owner
// deleted before the close, leads to a different key.
QString TFFBaseForm::FormKey() const
{
    const QString owner = m_owner ? m_owner->objectName() : QString();
    return owner + FUserKey + objectName() + windowTitle() + screenSuffix();
}

// Equals FormKey for a grid outside any frame; grids sharing a key are told apart by the object
// name passed beside it.
QString TFFBaseForm::GridKey(const QString &frameName) const
{
    const QString owner = m_owner ? m_owner->objectName() : QString();
    return owner + FUserKey + objectName() + windowTitle() + frameName + screenSuffix();
}

// Splitters are stored through the same calls as window positions, so their own name leads the
// key. The owner is left out: a window opened from two places shares its splitter sizes.
QString TFFBaseForm::SplitterKey(const QSplitter *splitter, const QString &frameName) const
{
    return splitter->objectName() + FUserKey + objectName() + windowTitle() + frameName + screenSuffix();
}

// Depth first. Child windows are skipped, grids are not searched inside, and splitters are both
// visited and searched. The innermost frame's name replaces the outer one: a grid in frame B
// within frame A is reported with "B".
void TFFBaseForm::walk(QWidget *w, const QString &frame, const GridVisitor &grid, const SplitterVisitor &splitter) const
{
    for (QObject *child : w->children()) {
        auto *cw = qobject_cast<QWidget *>(child);
        if (!cw || cw->isWindow())
            continue;
        if (auto *g = qobject_cast<TDBGrid *>(cw)) {
            if (grid)
                grid(g, frame);
            continue;
        }
        if (auto *s = qobject_cast<QSplitter *>(cw); s && splitter)
            splitter(s, frame);
        walk(cw, qobject_cast<TFrame *>(cw) ? cw->objectName() : frame, grid, splitter);
    }
}

QWidget *TFFBaseForm::frameWindow() const
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return const_cast<TFFBaseForm *>(this);
}

void TFFBaseForm::LoadFormPosition()
{
    m_savedPosition = m_saveForm.LoadForm(FormKey());
    // Before the first show the rectangle is only remembered, and showEvent applies it once the
    // MDI frame can be there.
    if (m_savedPosition && isVisible())
        frameWindow()->setGeometry(*m_savedPosition);
}

void TFFBaseForm::LoadLayouts()
{
    walk(FLayoutRoot, {}, [this](TDBGrid *g, const QString &frame) {
        if (!g->CanSaveLayout || !CanSaveGrid(g))
            return;
        g->setSavedLayout(m_saveForm.LoadGrid(GridKey(frame), g->objectName()));
    }, [this](QSplitter *s, const QString &frame) {
        const auto r = m_saveForm.LoadForm(SplitterKey(s, frame));
        if (!r)
            return;
        // The rectangle is a container for up to four pane sizes, not a place on screen. Panes of
        // 200 and 600 are saved as (200, 600, 0, 0) and come back as 200 and 600, the loop
        // stopping at the pane count.
        const int saved[4] = {r->left(), r->top(), r->width(), r->height()};
        QList<int> sizes;
        for (int i = 0; i < s->count() && i < 4; ++i)
            sizes << saved[i];
        s->setSizes(sizes);
    });
}

void TFFBaseForm::SaveFormPosition()
{
    // FSaveLayout governs the position alone; SaveLayouts does not consult it.
    if (FSaveLayout)
        m_saveForm.SaveForm(FormKey(), frameWindow()->geometry());
}

void TFFBaseForm::SaveLayouts()
{
    walk(FLayoutRoot, {}, [this](TDBGrid *g, const QString &frame) {
        // A grid without a dataset is passed over, which leaves its stored columns as they were.
        if (!g->CanSaveLayout || !CanSaveGrid(g) || !g->dataSet())
            return;
        const QString key = GridKey(frame);
        for (const TFBSaveForm::GridColumn &c : g->columnLayout())
            m_saveForm.SaveGrid(key, g->objectName(), c);
    }, [this](QSplitter *s, const QString &frame) {
        const QList<int> sizes = s->sizes();
        // More than four sizes do not fit the rectangle, so such a splitter is not stored.
        if (sizes.size() > 4)
            return;
        const auto at = [&sizes](int i) { return i < sizes.size() ? sizes[i] : 0; };
        m_saveForm.SaveForm(SplitterKey(s, frame), QRect(at(0), at(1), at(2), at(3)));
    });
}

void TFFBaseForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again after each hide; repeating the rest would throw away the user's later
    // moves.
    if (FShown)
        return;
    FShown = true;
    if (m_savedPosition)
        frameWindow()->setGeometry(*m_savedPosition);
    UpdateFormState();
}

bool TFFBaseForm::CloseQuery()
{
    // Starts as false, so a question that ends in an exception counts as a no.
    bool close = false;
    RunHandled([&] { close = FormCloseQuery(); });
    m_closeAgreed = close;
    return close;
}

void TFFBaseForm::closeEvent(QCloseEvent *event)
{
    // Takes the remembered yes and clears it in one step, so it serves one close only; without it
    // the question is asked now.
    const bool close = std::exchange(m_closeAgreed, false) || CloseQuery();
    // CloseQuery has just stored its own yes; left standing, it would let a later close of the
    // same window pass unasked.
    m_closeAgreed = false;
    if (!close) {
        event->ignore();
        return;
    }
    try {
        SaveFormPosition();
        SaveLayouts();
    } catch (...) { // a window always closes, even when its layout cannot be written
    }
    event->accept();
}

// --- Editable state

void TFFBaseForm::SetControlsEditable(QWidget *container, bool editable)
{
    static const QColor InfoBk(0xFF, 0xFF, 0xE1);
    const auto colour = [&](QWidget *w) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, editable ? QColor(Qt::white) : InfoBk);
        w->setPalette(p);
    };
    // ClickFocus takes a read-only editor out of the tab order but still lets the user click into
    // it.
    const auto tabStop = [&](QWidget *w) { w->setFocusPolicy(editable ? Qt::StrongFocus : Qt::ClickFocus); };
    for (QObject *child : container->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // A nonzero Tag on a container exempts everything inside it as well.
        if (!w || w->isWindow() || w->property("Tag").toInt() != 0)
            continue;
        if (auto *g = qobject_cast<TDBGrid *>(w)) {
            if (g->Tag != 0)
                continue;
            g->setEditable(editable);
            colour(g);
            // Only datasets with Tag 1 follow the switch; the others keep their ReadOnly setting.
            if (TClientDataSet *ds = g->dataSet(); ds && ds->Tag == 1)
                ds->ReadOnly = !editable;
            continue;
        }
        if (auto *e = qobject_cast<TDBEdit *>(w)) {
            e->setReadOnly(!editable);
            colour(e);
            tabStop(e);
        } else if (auto *d = qobject_cast<TDBDateEdit *>(w)) {
            d->setReadOnly(!editable);
            colour(d);
            tabStop(d);
        } else if (auto *c = qobject_cast<TDBLookupComboBox *>(w)) {
            c->setReadOnly(!editable);
            colour(c);
            tabStop(c);
        } else if (auto *cb = qobject_cast<TDBCheckBox *>(w)) {
            cb->setReadOnly(!editable);
            tabStop(cb);
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            // A button named btn_RO_Add is enabled only while editing; one named btnAdd is left
            // alone.
            if (b->objectName().contains(QLatin1String("_RO_")))
                b->setEnabled(editable);
        } else {
            SetControlsEditable(w, editable);   // panels, frames, group boxes, pages
        }
    }
}

// --- Developer help

namespace {
TDescribeFormFunction &describeForm()
{
    static TDescribeFormFunction f;
    return f;
}
void runDescribeForm(TFFBaseForm &form, bool show)
{
    // Empty until a tool installs its function, which makes both developer calls do nothing.
    if (!describeForm())
        return;
    try {
        describeForm()(form, show);
    } catch (...) { // the developer tools never disturb the user
    }
}
} // namespace

void SetDescribeFormFunction(TDescribeFormFunction f) { describeForm() = std::move(f); }

void TFFBaseForm::VeziObiecteSQL() { runDescribeForm(*this, true); }

void TFFBaseForm::AjutorControale() { runDescribeForm(*this, false); }
