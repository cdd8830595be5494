#pragma once

#include "FMasterDetail.h"

class QPushButton;
class TCheckColumnDelegate;
class TDBEdit;
class TFBOViews;

// "View-uri rapoarte": the report views and the columns each offers to reports.
class TFFViews : public TFFMasterDetail
{
    Q_OBJECT
public:
    explicit TFFViews(QObject *owner = nullptr, QWidget *parent = nullptr);

    TFBOViews *Views() const;
    void FormCreate() override;

    TDBEdit *edView, *edDBName;
    QAction *acAlege;
    // "... Alege": chooses a table or view and lists its columns as fields.
    void PickViewObject();

private:
    TCheckColumnDelegate *m_visible;
};
