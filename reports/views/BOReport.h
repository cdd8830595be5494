#pragma once

#include "BOMaster.h"
#include "ViewReportBuilder.h"

// The reports users compose from the report views and links ("Configurare rapoarte"): the
// reports (Master), their fields, saved filters and the filter fields of the current filter; the
// tree of fields they may add; and the run of a report through TViewReportBuilder as the report
// role. Every value typed in a filter is a bound parameter.
class TFBOReport : public TFBOMaster
{
    Q_OBJECT
public:
    explicit TFBOReport(Connection *con = nullptr);

    TQirClientDataSet cdsReportFields;    // fields of the current report
    TQirClientDataSet cdsFilters;         // saved filters of the current report
    TQirClientDataSet cdsFilterFields;    // conditions of the current saved filter
    TClientDataSet cdsFilterRow;          // IdCategory and JustMine of the report list, in memory (untracked)
    TQirClientDataSet cdsCategories;      // Rep_Category, behind the report's Category (untracked)
    TQirClientDataSet cdsCategoryFilter;  // the same with " == Toate categoriile ==" (-1) first (untracked)
    TQirClientDataSet cdsAvailable;       // links (Tip 1) and their visible fields (Tip 0) (untracked)
    TQirClientDataSet cdsOperators;       // Rep_Operator (untracked)
    TQirClientDataSet cdsLinks;           // every link with its object, alias and condition (untracked)
    TClientDataSet cdsResult;             // the rows of the last run (untracked)

    void DataModuleCreate() override;
    void DoAfterCancelUpdates() override;

    // The report list after the filter row: the person's own reports and one category.
    void ApplyReportFilter();
    void SetCategory(const QVariant &idCategory);
    void SetJustMine(bool on);

    // Double click in the tree on a field: adds it to the report once.
    void AddReportField();
    // Adds the tree's current field as a condition of the current saved filter (made when none).
    void AddFilterField();
    // Writes the conditions of the current saved filter as its text.
    void ComputeFilter();
    // The statement for the current report; empty when it has no fields.
    TViewReportStatement BuildStatement(bool useSavedFilter);
    // Builds and runs the statement into cdsResult; false when the report has no fields.
    // beforeRun sees the statement first (the window shows it in debug mode).
    bool RunViewReport(bool useSavedFilter, const std::function<void(const TViewReportStatement &)> &beforeRun = {});
    TViewReportStatement LastStatement;

    // Rereads the available fields of the hierarchy in use (every hierarchy when none is).
    void ReadAvailable();
    std::function<void()> OnAvailableChanged;   // the window redraws its tree

private:
    void readDetails();
    void readFilterFields();
    TViewReportConfig config(bool useSavedFilter);
    bool detailsChanged() const;
    bool m_addingField = false;
};
