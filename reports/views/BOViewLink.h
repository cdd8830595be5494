#pragma once

#include "BOMaster.h"

// The hierarchies of report views ("Machete rapoarte"): each link joins a view to its parent's
// by a condition written with "[p]." (the parent's columns) and "[c]." (its own).
class TFBOViewLink : public TFBOMaster
{
    Q_OBJECT
public:
    explicit TFBOViewLink(Connection *con = nullptr);

    TQirClientDataSet cdsViews;          // Rep_View (untracked)
    TQirClientDataSet cdsParentLink;     // the parent of the current link (untracked)
    TQirClientDataSet cdsParentFields;   // fields of the parent link's view (untracked)
    TQirClientDataSet cdsChildFields;    // fields of the current link's view (untracked)

    void DataModuleCreate() override;
    void DoAfterCancelUpdates() override;

    // A new hierarchy whose root is the view chosen in cdsViews.
    void AddRootLink();
    // The chosen view as a child of the current link.
    void AddChildLink();
    // Appends "[p]." or "[c]." and the chosen field's column to the condition.
    void AddParentField();
    void AddChildField();
    // Asks, then deletes the current link (the server removes what hangs on it).
    void DeleteLink();
    // Rereads the parent link and both field lists for the current link.
    void ReadFields();

private:
    void appendLink(int parentId, const QString &parentHistory, const QVariant &masterLink);
    void appendToCondition(const char *marker, TClientDataSet &fields);
};
