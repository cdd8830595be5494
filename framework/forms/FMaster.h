#pragma once

#include "FBusinessForm.h"

class TDBGrid;
class TFBOMaster;

// The window of a master business object: one list, DBGrid1 over the object's Master, and the
// business form's actions. Descendants add columns' settings or editors and handle events.
class TFFMaster : public TFFBusinessForm
{
    Q_OBJECT
public:
    explicit TFFMaster(QObject *owner = nullptr, QWidget *parent = nullptr);

    TDBGrid *DBGrid1;
    TFBOMaster *bo() const;

    void FormCreate() override;
};
