#pragma once

#include "FBusinessForm.h"

class QMenu;
class QStackedWidget;
class QToolBar;
class TDBGrid;
class TFBOMasterDetail;

// The window of documents with lines: the list of documents (DBGrid1 over Master) and one
// document (its header in pnlDetaliuMaster, its lines in DBGrid2 over Detail), one view at a
// time. Every move between them goes through the business object, so leaving a changed
// document asks to save.
//
// A document window subclasses it: sets BOControl (class and _MD_ options) in its constructor,
// puts header editors into pnlDetaliuMaster (layout of its own choosing), and binds them to the
// object's Master in FormCreate after calling the base.
class TFFMasterDetail : public TFFBusinessForm
{
    Q_OBJECT
public:
    explicit TFFMasterDetail(QObject *owner = nullptr, QWidget *parent = nullptr);

    QToolBar *ToolBar2;
    QToolBar *ToolBar3;
    QStackedWidget *PageControl1;
    QWidget *pnlMaster, *pnlDetail, *pnlDetaliuMaster, *pnlDetailGrid;
    TDBGrid *DBGrid1, *DBGrid2;
    QMenu *popupActiuni;
    QAction *acMasterDetail, *acNewMaster, *acAddDetail, *acModifyDetail, *acDeleteDetail, *acAddMasterFromDetail,
        *acActiuniDocument, *acNotaMaster, *acAtributeDocument, *acbackward, *acForward;
    QAction *tbActiuniDocument;     // the hidden button of acActiuniDocument on ToolBar3

    TFBOMasterDetail *FMD = nullptr;
    bool FShowNota = false;
    bool FInDocumentView = false;

    void FormCreate() override;
    TFormStyle GetFormStyle() const override { return TFormStyle::MDIChild; }
    void UpdateActions() override;
    void UpdateFormState() override;
    bool FormKeyDown(QKeyEvent *e) override;
    void NotaContabila() override;
    void ModelContare() override;

    virtual bool CanAddMaster() { return true; }
    virtual void SetNewDocumentEditable();
    virtual void SetDocumentEditable();
    virtual void DoGoToDetail();
    virtual void DoGoToMaster();
    virtual void ShowDetail();
    virtual void ShowMaster();
    virtual void DoAddDetail();
    virtual void DoBeforeDetailView();
    virtual void DoDeleteDetail();
    virtual void DoModifyDetail();
    virtual void DoPrepareDetailView();
    virtual bool CanDragFromDetail() { return false; }
    virtual void AtributeDocument() {}
    virtual void GoToDocumentView();
    virtual void GoToListView();

protected:
    QString HelpTemplateName() const override { return QStringLiteral("TemplateMasterDetail.docx"); }
    void acSalveazaExecute() override;
    void acAnuleazaExecute() override;
    void acMasterDetailExecute();
    void acNewMasterExecute();
    void acAddMasterFromDetailExecute();
    void moveDocument(int by);
    bool linesKey(QKeyEvent *e);
};
