#pragma once

#include "FMaster.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSplitter;
class TDBGrid;
class TDBMemo;
class TDTClientTree;
class TFBOReport;

// "Configurare rapoarte": reports composed from the tree of linked views, with aggregates and
// saved filters, run as the report role and shown in the query view. Open to every user.
class TFFReport : public TFFMaster
{
    Q_OBJECT
public:
    explicit TFFReport(QObject *owner = nullptr, QWidget *parent = nullptr);

    TFBOReport *Report() const;
    void FormCreate() override;
    TFormStyle GetFormStyle() const override { return TFormStyle::MDIChild; }

    QComboBox *cmbCategorie;
    QCheckBox *chkDoarMele, *chkFiltruCalculat;
    TDBGrid *grdCampuri, *grdFiltre, *grdCampuriFiltru;
    TDBMemo *memFiltru;
    TDTClientTree *tvCampuri;
    QSplitter *splMain;
    QAction *acExecuta, *acCalculeazaFiltru, *acAdaugaParanteze, *acAdaugaCampFiltru;

    // "Executa": runs the report and shows its rows (the statement first, in debug mode).
    void Executa();
    // "adauga ( )": the memo's selected text between parentheses.
    void AdaugaParanteze();

private:
    void fillCategories();
};

// Registers the view-based report windows ("TFFReport", "TFFViews", "TFFViewLink") and their
// business objects.
void setupViewReportWindows();
