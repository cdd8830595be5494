#pragma once

#include "ValueConversion.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class TClientDataSet;
class TField;

// How one row is drawn: fill, font colour and style; invalid colours leave the default.
struct TRowStyle
{
    QColor fill;
    QColor font;
    bool bold = false;
    bool italic = false;
};

// The rows an export writes: columns of a client dataset (all fields, or those a grid shows in its
// order), read cell by cell without moving the dataset's cursor.
class TExportTable
{
public:
    struct Column
    {
        int field = -1;          // index in the dataset
        QString title;           // as shown; the workbook splits multi-level titles at "|"
    };

    explicit TExportTable(const TClientDataSet &ds);                  // every field, by name
    TExportTable(const TClientDataSet &ds, QList<Column> columns);

    int columnCount() const { return int(m_columns.size()); }
    const Column &column(int c) const { return m_columns[c]; }
    const TField &field(int c) const;
    FieldType type(int c) const;
    QString name(int c) const;             // the field's name
    int rowCount() const;
    QVariant value(int row, int c) const;  // null stays null

    // Asked once per row when set (the report's Color and Font columns).
    std::function<TRowStyle(int row)> RowStyle;
    // Told every few thousand rows while a writer goes through them, and once more when every row
    // is written, before the file takes its name: raising there leaves the old file as it was.
    std::function<void(int done, int total)> OnProgress;
    void Progress(int done, int total) const
    {
        if (OnProgress && ((done & 4095) == 0 || done == total))
            OnProgress(done, total);
    }

    // A value as text for text formats: dates dd/mm/yyyy, times hh:mm:ss, numbers plain with
    // "." as separator, booleans 1 / 0; null is empty.
    static QString Text(FieldType type, const QVariant &value);
    static bool IsNumeric(FieldType type);

private:
    const TClientDataSet &m_ds;
    QList<Column> m_columns;
};
