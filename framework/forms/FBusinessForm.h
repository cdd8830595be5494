#pragma once

#include "FBaseForm.h"
#include "FormControl.h"

#include <memory>

class QToolBar;
class TFBO;

// The window half of a business object: BOControl names the object's class, the form creates it
// in FormCreate and offers six actions on the bottom toolbar, each one call on the object:
// Filtreaza, Reciteste, Salveaza, Anuleaza, Inchide, Reciteste dic. The keys come from table
// ShortCut (Session::shortCuts). Closing with changes asks whether to save.
//
//     class TFFMyWindow : public TFFMaster {
//     public:
//         TFFMyWindow(QObject *owner, QWidget *parent) : TFFMaster(owner, parent) {
//             BOControl.BOClass = "TFBOMine";     // a class registered with RegisterBOClass
//             ... grids and editors ...
//         }
//         void FormCreate() override { TFFMaster::FormCreate(); grid->setDataSet(&bo()->Master); }
//     };
class TFFBusinessForm : public TFFBaseForm
{
    Q_OBJECT
public:
    explicit TFFBusinessForm(QObject *owner = nullptr, QWidget *parent = nullptr);
    ~TFFBusinessForm() override;

    TBOControl BOControl;
    TFBO *FBO = nullptr;            // owned by the form

    QToolBar *ToolBar1;
    QAction *acFiltreaza, *acReciteste, *acSalveaza, *acAnuleaza, *acInchide, *acRecDic;

    void FormCreate() override;
    bool FormKeyDown(QKeyEvent *e) override;
    void UpdateActions() override;  // Salveaza and Anuleaza exactly while there are changes
    QList<TFBO *> BusinessObjects() const override;

    // Puts the window's content above the toolbar, taking the free height.
    void SetClientWidget(QWidget *content);

    virtual void SetActionHints();
    virtual void NotaContabila() {}
    Q_INVOKABLE virtual void ModelContare() {}
    // Adds a button for an action to a toolbar, the caption beside the image.
    static void AddButton(QToolBar *bar, QAction *action);

protected:
    bool FormCloseQuery() override;
    QString HelpTemplateName() const override { return QStringLiteral("TemplateMaster.docx"); }
    // The execute handlers; each aborts silently when its action is hidden.
    virtual void acFiltreazaExecute();
    virtual void acRecitesteExecute();
    virtual void acSalveazaExecute();
    virtual void acAnuleazaExecute();
    virtual void acInchideExecute();
    virtual void acRecDicExecute();
    void watchDataSets();

private:
    std::unique_ptr<TFBO> m_bo;
};
