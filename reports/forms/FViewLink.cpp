/*
 * Builds the window that edits hierarchies of report views: a tree of links with an alias edit on
 * the left, the join SQL and three grids on the right. The constructor creates actions and widgets
 * without touching data, and FormCreate later binds them to the datasets of the business object.
 * The buttons and double-clicks only forward to methods of that object, fetched through Links()
 * when they fire, so the form keeps no link data of its own.
 */
#include "FViewLink.h"

#include "BOViewLink.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DBTreeView.h"
#include "ErrorHandler.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString S(const char *text) { return QString::fromLatin1(text); }

QToolButton *button(QWidget *parent, QAction *action)
{
    auto *b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

// The group box becomes the parent of content and below, so callers may create both without a
// parent and still leave their deletion to Qt. Stretch 1 lets content take the spare height while
// below keeps its own.
QWidget *titled(QWidget *parent, const QString &title, QWidget *content, QWidget *below = nullptr)
{
    auto *box = new QGroupBox(title, parent);
    auto *l = new QVBoxLayout(box);
    content->setParent(box);
    l->addWidget(content, 1);
    if (below) {
        below->setParent(box);
        l->addWidget(below);
    }
    return box;
}
} // namespace

TFFViewLink::TFFViewLink(QObject *owner, QWidget *parent) : TFFMaster(owner, parent)
{
    setObjectName(S("FFViewLink"));
    setWindowTitle(S("Machete rapoarte"));
    BOControl.BOClass = S("TFBOViewLink");
    acStergeLink = AddAction(S("acStergeLink"), S("Sterge din ierarhie"), [this] { Links()->DeleteLink(); });
    acAdaugaIerarhie = AddAction(S("acAdaugaIerarhie"), S(" Adauga ierarhie noua"), [this] { Links()->AddRootLink(); });
    acAdaugaCopil = AddAction(S("acAdaugaCopil"), S("Adauga copil"), [this] { Links()->AddChildLink(); });
    acRecitesteCampuri = AddAction(S("acRecitesteCampuri"), S("Reciteste campuri"), [this] { Links()->ReadFields(); });
    acRecitesteCampuri->setVisible(false);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(S("splMain"));
    auto *left = new QWidget(split);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(0, 0, 0, 0);
    auto *aliasRow = new QHBoxLayout();
    aliasRow->addWidget(new QLabel(S("Alias"), left));
    edAlias = new TDBEdit(left, S("edAlias"));
    aliasRow->addWidget(edAlias, 1);
    ll->addLayout(aliasRow);
    tvLegaturi = new TDTClientTree(left, S("tvLegaturi"));
    tvLegaturi->setHeaderHidden(true);
    ll->addWidget(tvLegaturi, 1);
    ll->addWidget(button(left, acStergeLink));
    DBGrid1->hide();   // the tree is the list

    auto *right = new QWidget(split);
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    memSQL = new TDBMemo(nullptr, S("memSQL"));
    rl->addWidget(titled(right, S("SQL link"), memSQL), 1);
    auto *grids = new QHBoxLayout();
    grdViews = new TDBGrid(nullptr, S("grdViews"));
    auto *viewButtons = new QWidget();
    auto *vb = new QHBoxLayout(viewButtons);
    vb->setContentsMargins(0, 0, 0, 0);
    vb->addWidget(button(viewButtons, acAdaugaIerarhie));
    vb->addWidget(button(viewButtons, acAdaugaCopil));
    vb->addWidget(button(viewButtons, acRecitesteCampuri));
    vb->addStretch(1);
    grids->addWidget(titled(right, S("View"), grdViews, viewButtons), 1);
    grdCampMaster = new TDBGrid(nullptr, S("grdCampMaster"));
    grids->addWidget(titled(right, S("Camp master"), grdCampMaster), 1);
    grdCampDetaliu = new TDBGrid(nullptr, S("grdCampDetaliu"));
    grids->addWidget(titled(right, S("Camp detaliu"), grdCampDetaliu), 1);
    rl->addLayout(grids, 2);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    SetClientWidget(split);
    // A double-click in the two field grids adds a join field, so it must not also open a cell
    // editor. The views grid is closed to typing in the same way.
    for (TDBGrid *g : {grdViews, grdCampMaster, grdCampDetaliu})
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resize(1100, 650);
    setWindowState(Qt::WindowMaximized);
}

// Null when FBO is unset or of another class; callers here use the result without a test.
TFBOViewLink *TFFViewLink::Links() const { return qobject_cast<TFBOViewLink *>(FBO); }

void TFFViewLink::FormCreate()
{
    TFFMaster::FormCreate();
    // Fetched after the base FormCreate, because FBO must be a TFBOViewLink from here on: the
    // bindings below take the addresses of its datasets.
    TFBOViewLink *bo = Links();
    tvLegaturi->SetDataSet(&bo->Master);
    tvLegaturi->SetDBTreeFields({S("IdViewLink"), S("IdViewLinkParent"), S("Name"), S("0"), {}});
    edAlias->setField(&bo->Master, S("Alias"));
    memSQL->setField(&bo->Master, S("LinkSQL"));
    grdViews->setDataSet(&bo->cdsViews);
    grdCampMaster->setDataSet(&bo->cdsParentFields);
    grdCampDetaliu->setDataSet(&bo->cdsChildFields);
    // The slot runs from Qt's event loop, which an exception must not reach, so the call goes
    // through RunHandled.
    connect(grdCampMaster, &QAbstractItemView::doubleClicked, this, [this] { RunHandled([&] { Links()->AddParentField(); }); });
    connect(grdCampDetaliu, &QAbstractItemView::doubleClicked, this, [this] { RunHandled([&] { Links()->AddChildField(); }); });
}
