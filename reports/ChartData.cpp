/*
 * Turns an open dataset into the points of a chart. LabelFields and ValueFields offer the column
 * indexes that suit each axis, and Points takes one of each, reads the rows in order and adds up
 * those with equal labels. Nothing is kept between calls, so indexes from one result must not be
 * assumed to fit another.
 */
#include "ChartData.h"

#include "ClientDataSet.h"
#include "Decimal.h"
#include "ExportTable.h"

#include <QHash>

QList<int> TChartData::LabelFields(const TClientDataSet &ds)
{
    QList<int> out;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        const TField *f = ds.Fields(i);
        const FieldType t = f->DataType();
        if (f->Visible() && (t == FieldType::Text || t == FieldType::Date || t == FieldType::DateTime))
            out << i;
    }
    return out;
}

QList<int> TChartData::ValueFields(const TClientDataSet &ds)
{
    QList<int> out;
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i)->Visible() && TExportTable::IsNumeric(ds.Fields(i)->DataType()))
            out << i;
    return out;
}

QList<TChartData::Point> TChartData::Points(const TClientDataSet &ds, int labelField, int valueField, bool *truncated)
{
    QList<Point> points;
    // Maps a label to its index in points; the indexes stay valid because points are only
    // appended.
    QHash<QString, int> at;
    bool more = false;
    if (!ds.Active() || labelField < 0 || valueField < 0 || labelField >= ds.FieldCount() || valueField >= ds.FieldCount()) {
        if (truncated)
            *truncated = false;
        return points;   // the columns chosen belong to another result
    }
    const FieldType labelType = ds.Fields(labelField)->DataType();
    const int rows = ds.Active() ? ds.RecordCount() : 0;
    for (int r = 0; r < rows; ++r) {
        const QVariant v = ds.RecordValue(r, valueField);
        // Skipped before the label is looked at, so a label whose values are all null gets no
        // point.
        if (v.isNull() || !v.isValid())
            continue;
        const double value = v.metaType() == QMetaType::fromType<Decimal>() ? v.value<Decimal>().toDouble() : v.toDouble();
        // Times are cut to the minute, so rows at 10:15:05 and 10:15:50 share one label and are
        // added up.
        const QString label = labelType == FieldType::DateTime
                                  ? ds.RecordValue(r, labelField).toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm"))
                                  : TExportTable::Text(labelType, ds.RecordValue(r, labelField));
        if (IsTotal(label))
            continue;   // drawn as one more bar it would dwarf the rows it adds up
        const auto it = at.constFind(label);
        if (it != at.constEnd()) {
            points[*it].value += value;
        } else if (points.size() < MaxPoints) {
            at.insert(label, int(points.size()));
            points.append({label, value});
        } else {
            // The loop goes on when the list is full, since later rows may still add to labels
            // already in it.
            more = true;
        }
    }
    if (truncated)
        *truncated = more;
    return points;
}

bool TChartData::IsTotal(const QString &label)
{
    return label.trimmed().startsWith(QLatin1String("total"), Qt::CaseInsensitive);
}
