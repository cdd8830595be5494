#pragma once

#include "ExportTable.h"

#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;

// The "Print" export: the rows of a result as the grid shows them, on landscape pages with 1 mm
// margins, fitted to the page width, in Tahoma with the rows' colours; the first page starts with
// the given text lines, every page has the caption at the top left and the date and time of
// printing at the bottom right.
class TGridPrint
{
public:
    TGridPrint(const TExportTable &table, const QString &caption, const QStringList &lines);

    static QPageLayout PageLayout();
    void Print(QPrinter &printer) const;
    int PageCount(QPrinter &printer) const;

    // How the pages reach the user: a print preview; tests print into a file.
    using Output = std::function<void(const TGridPrint &print)>;
    static void Show(const TGridPrint &print);
    static Output SetOutput(Output output);

private:
    int paint(QPrinter &printer, bool draw) const;

    const TExportTable &m_table;
    QString m_caption;
    QStringList m_lines;
};
