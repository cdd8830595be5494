#pragma once

#include "BOMasterDetail.h"

// The report views ("View-uri rapoarte"): a named entry for a table or view the reports may
// read, with the columns offered to reports, each with a caption, a visibility flag and a type.
class TFBOViews : public TFBOMasterDetail
{
    Q_OBJECT
public:
    explicit TFBOViews(Connection *con = nullptr);

    TQirClientDataSet cdsObjects;   // tables and views the report role may read (untracked)
    TQirClientDataSet cdsColumns;   // columns of the chosen object (untracked)

    void DataModuleCreate() override;
    // "... Alege": the window lets the user choose a row of cdsObjects after OpenObjects, then
    // ApplyPickedObject names it on the view and appends a field per column (kept: existing fields).
    void OpenObjects();
    void ApplyPickedObject();
};
