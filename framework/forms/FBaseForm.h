#pragma once

#include "BSaveForm.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QKeyEvent;
class QSplitter;
class TDBGrid;
class TFBO;

// A frame: a reusable panel inside a window; its name is part of the layout keys of what it holds.
class TFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TFrame(QWidget *parent = nullptr, const QString &name = {}) : QFrame(parent) { setObjectName(name); }
};

// Whether the key pressed is the Windows virtual-key code vk (the codes of table ShortCut);
// 0 matches nothing.
bool KeyIs(const QKeyEvent *e, int vk);

// The rank of the user's right for an action's Tag; every user has rank 2 for every action
// unless the application installs its own lookup.
int ActionRight(int tag);
std::function<int(int)> SetActionRightFunction(std::function<int(int)> f);

// A window of its own, or a child window inside the main window's work area.
enum class TFormStyle { Normal, MDIChild };

// The developer help of a window, installed by the tools: "Vezi obiecte SQL" (show true) describes
// it, "Ajutor controale" (show false) marks its data controls.
class TFFBaseForm;
using TDescribeFormFunction = std::function<void(TFFBaseForm &form, bool show)>;
void SetDescribeFormFunction(TDescribeFormFunction f);

// The ancestor of every window: remembers its position, grid columns and splitters per user and
// screen size, runs every action through one wrapper (hourglass, one run at a time, a log line),
// opens its help document on F1, switches numbers between 2 and 4 decimals on Ctrl+Alt+2 / 4,
// orders the tab stops by reading position and takes its right from its owner.
//
// Build the controls in the constructor, then create the window with Create<T>(owner, parent)
// (which runs FormCreate, where the virtual steps run). The owner is who asked for the window:
// a menu action, another window or a business object; it gives the rank and the layout key.
class TFFBaseForm : public QWidget
{
    Q_OBJECT
public:
    explicit TFFBaseForm(QObject *owner = nullptr, QWidget *parent = nullptr);
    ~TFFBaseForm() override;

    // Builds the window with its position restored, its layout saved on close, and the style of
    // its design (GetFormStyle).
    template <class T, class... Args>
    static T *Create(Args &&...args)
    {
        T *form = new T(std::forward<Args>(args)...);
        try {
            form->FormCreate();
        } catch (...) {
            delete form;
            throw;
        }
        form->FSaveLayout = true;
        form->SetFormStyle(form->GetFormStyle());
        return form;
    }
    // Builds the window restoring (and later saving) its position only when saveLayout is set,
    // in the style given; a window that is not a child window stays hidden until the caller
    // shows it.
    template <class T, class... Args>
    static T *CreateLayout(bool saveLayout, TFormStyle style, Args &&...args)
    {
        T *form = new T(std::forward<Args>(args)...);
        form->m_restorePosition = saveLayout;
        try {
            form->FormCreate();
        } catch (...) {
            delete form;
            throw;
        }
        form->FSaveLayout = saveLayout;
        form->SetFormStyle(style);
        if (style != TFormStyle::MDIChild)
            form->hide();
        return form;
    }

    QObject *Owner() const { return m_owner; }

    // --- State
    bool FShown = false;
    bool FGridsHooked = false;
    QString FUserKey;
    QWidget *FLayoutRoot = nullptr;
    int FSearchColumn = -1;
    bool FSaveLayout = true;
    bool FSortOnTitleClick = true;
    int FRang = 0;
    bool FIsHeadOffice = false;

    // --- Actions. Every action runs through ExecuteAction: nothing happens when it is hidden or
    // disabled; while it runs it is disabled and the cursor is the hourglass; its errors pass on.
    QAction *AddAction(const QString &name, const QString &caption, std::function<void()> handler);
    void WrapAction(QAction *action, std::function<void()> handler);
    void ExecuteAction(QAction *action);
    QAction *Action(const QString &name) const;
    // Re-evaluates which actions are enabled (business forms: Salveaza and Anuleaza by changes).
    virtual void UpdateActions() {}

    // --- Layout
    QString FormKey() const;
    QString GridKey(const QString &frameName) const;
    QString SplitterKey(const QSplitter *splitter, const QString &frameName) const;
    virtual void LoadFormPosition();
    virtual void LoadLayouts();
    virtual void SaveFormPosition();
    virtual void SaveLayouts();
    virtual bool CanSaveGrid(TDBGrid *) { return true; }
    TFBSaveForm &SaveForm() { return m_saveForm; }

    // The style of the design: descendants set DesignStyle in their constructor or answer
    // otherwise (master-detail windows are always child windows).
    virtual TFormStyle GetFormStyle() const { return DesignStyle; }
    TFormStyle FormStyle() const { return m_formStyle; }
    // A normal window becomes a window of its own; a child window waits for the main window's
    // work area to take it.
    void SetFormStyle(TFormStyle style);
    TFormStyle DesignStyle = TFormStyle::Normal;

    virtual void UpdateFormState() {}
    // Switches the editors under the container between editable and read-only (Tag 0 only).
    virtual void SetControlsEditable(QWidget *container, bool editable);
    // The keys every window knows; true when the key was used.
    virtual bool FormKeyDown(QKeyEvent *e);
    // The business objects behind the window's grids and editors (and its own).
    virtual QList<TFBO *> BusinessObjects() const;
    void SetNumberFormats(int decimals);
    // help\<form name>.docx beside the program, made from a template when missing, then opened.
    QString HelpDocumentPath() const;
    void OpenHelp();
    // Rebuilds the tab order of a container by reading position.
    void SortTabOrder(QWidget *container);
    // Runs the steps of creation; descendants extend it, calling the base first.
    virtual void FormCreate();

    // The close question, asked ahead of the close (the main window asks every child before it
    // closes any); a yes is remembered so the close that follows does not ask again.
    bool CloseQuery();
    void ForgetCloseAnswer() { m_closeAgreed = false; }

    // The main window's developer buttons; failures are ignored.
    Q_INVOKABLE void VeziObiecteSQL();
    Q_INVOKABLE void AjutorControale();

protected:
    virtual QString HelpTemplateName() const { return QStringLiteral("Template.docx"); }
    // The close question of business forms; false keeps the window open.
    virtual bool FormCloseQuery() { return true; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    QWidget *frameWindow() const;   // the MDI frame when there is one

private:
    using GridVisitor = std::function<void(TDBGrid *, const QString &frame)>;
    using SplitterVisitor = std::function<void(QSplitter *, const QString &frame)>;
    void walk(QWidget *w, const QString &frame, const GridVisitor &grid, const SplitterVisitor &splitter) const;
    void takeRankFromOwner();
    bool m_closeAgreed = false;
    static QString screenSuffix();

    QPointer<QObject> m_owner;
    bool m_restorePosition = true;
    TFormStyle m_formStyle = TFormStyle::Normal;
    TFBSaveForm m_saveForm;
    QHash<QAction *, std::function<void()>> FActionHandlers;
    std::optional<QRect> m_savedPosition;
};
