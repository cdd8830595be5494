#pragma once

#include <QList>
#include <QString>

class TClientDataSet;

// What a chart of a result shows: one numeric column against a text or date column. Rows with
// the same label are added up, labels keep the order they first appear in.
class TChartData
{
public:
    static constexpr int MaxPoints = 200;    // more bars than this are unreadable

    struct Point
    {
        QString label;
        double value = 0;
    };
    // Shown fields only, by index in the dataset.
    static QList<int> LabelFields(const TClientDataSet &ds);
    static QList<int> ValueFields(const TClientDataSet &ds);
    // A report's total line ("TOTAL", "Total general"): not a point of the chart.
    static bool IsTotal(const QString &label);
    // At most MaxPoints labels, total lines left out; `truncated` tells when more were left out.
    static QList<Point> Points(const TClientDataSet &ds, int labelField, int valueField, bool *truncated = nullptr);
};
