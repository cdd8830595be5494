#pragma once

#include "FMaster.h"

class QLineEdit;
class TDBEdit;
class TDBGrid;
class TDBMemo;
class TDTClientTree;
class TFBOViewLink;

// "Machete rapoarte": the hierarchies of report views and the join condition of each link.
class TFFViewLink : public TFFMaster
{
    Q_OBJECT
public:
    explicit TFFViewLink(QObject *owner = nullptr, QWidget *parent = nullptr);

    TFBOViewLink *Links() const;
    void FormCreate() override;
    TFormStyle GetFormStyle() const override { return TFormStyle::MDIChild; }

    TDTClientTree *tvLegaturi;
    TDBEdit *edAlias;
    TDBMemo *memSQL;
    TDBGrid *grdViews, *grdCampMaster, *grdCampDetaliu;
    QAction *acStergeLink, *acAdaugaIerarhie, *acAdaugaCopil, *acRecitesteCampuri;
};
