/*
 * Fills the business form with one grid and binds it to Master in FormCreate, or leaves it unbound
 * when FBO is not a TFBOMaster.
 */
#include "FMaster.h"

#include "BOMaster.h"
#include "DBGrid.h"

TFFMaster::TFFMaster(QObject *owner, QWidget *parent) : TFFBusinessForm(owner, parent)
{
    DBGrid1 = new TDBGrid(this, QStringLiteral("DBGrid1"));
    SetClientWidget(DBGrid1);
}

TFBOMaster *TFFMaster::bo() const { return qobject_cast<TFBOMaster *>(FBO); }

void TFFMaster::FormCreate()
{
    TFFBusinessForm::FormCreate();
    if (TFBOMaster *m = bo())
        DBGrid1->setDataSet(&m->Master);
}
