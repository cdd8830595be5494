/*
 * Edits report views in a master-detail form: name and database object at the top, the view's
 * columns in DBGrid2. The constructor lays out the controls, and FormCreate binds them once the
 * business object exists. Picking a database object hands the choice to that object, which applies
 * it.
 */
#include "FViews.h"

#include "BOViews.h"
#include "CheckColumnDelegate.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "FLookupForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QToolButton>

namespace {
QString S(const char *text) { return QString::fromLatin1(text); }
} // namespace

TFFViews::TFFViews(QObject *owner, QWidget *parent) : TFFMasterDetail(owner, parent)
{
    setObjectName(S("FFViews"));
    setWindowTitle(S("View-uri rapoarte"));
    BOControl.BOClass = S("TFBOViews");
    BOControl.MD_DetailEditable = true;
    acAlege = AddAction(S("acAlege"), S("... Alege"), [this] { PickViewObject(); });
    auto *form = new QFormLayout(pnlDetaliuMaster);
    edView = new TDBEdit(pnlDetaliuMaster, S("edView"));
    edDBName = new TDBEdit(pnlDetaliuMaster, S("edDBName"));
    auto *row = new QHBoxLayout();
    row->addWidget(edDBName, 1);
    auto *pick = new QToolButton(pnlDetaliuMaster);
    pick->setObjectName(S("btnAlege"));
    pick->setDefaultAction(acAlege);
    pick->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->addWidget(pick);
    form->addRow(S("View"), edView);
    form->addRow(S("DBName"), row);
    m_visible = new TCheckColumnDelegate(DBGrid2, 1, 0);
    resize(900, 600);
}

TFBOViews *TFFViews::Views() const { return qobject_cast<TFBOViews *>(FBO); }

void TFFViews::FormCreate()
{
    TFFMasterDetail::FormCreate();
    TFBOViews *bo = Views();
    edView->setField(&bo->Master, S("Name"));
    edDBName->setField(&bo->Master, S("DBName"));
    DBGrid2->setPickList(S("Type"), {S("int"), S("varchar"), S("float"), S("money"), S("datetime")});
    // Delegates belong to column positions, not fields, and a model reset can move IsVisible. All
    // positions are therefore cleared before the delegate goes to the current one; otherwise an
    // old column would keep it.
    const auto placeDelegate = [this] {
        for (int c = 0; c < DBGrid2->model()->columnCount(); ++c)
            DBGrid2->setItemDelegateForColumn(c, nullptr);
        const int visible = DBGrid2->columnOfField(S("IsVisible"));
        if (visible >= 0)
            DBGrid2->setItemDelegateForColumn(visible, m_visible);
    };
    connect(&bo->Detail, &TClientDataSet::modelReset, this, placeDelegate);
    // Places the delegate for the columns present now; the connection above covers only later
    // resets.
    placeDelegate();
}

// The object list must be open before the dialog shows it. Cancelling returns before
// ApplyPickedObject, so the current view keeps its values.
void TFFViews::PickViewObject()
{
    TFBOViews *bo = Views();
    bo->OpenObjects();
    if (!ChooseFromQuery(bo, &bo->cdsObjects, S("Alegeti obiectul din baza de date"), S("Name")))
        return;
    bo->ApplyPickedObject();
}
