/*
 * Turns spreadsheet files into rows of text by running soffice once over all of them and parsing
 * the CSV files it leaves in a temporary folder. Read is ReadAll with a single file, and ReadAll
 * hands each converted text to ParseCsv. The result holds one entry per input file at the same
 * index, empty where the conversion gave no file.
 */
#include "SpreadsheetReader.h"

#include "Util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {
QString program() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }
QTemporaryDir &profile()
{
    // Made on first use and kept until the process ends, so later conversions reuse the same
    // profile.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/lo-profile-XXXXXX"));
    return dir;
}
} // namespace

bool SpreadsheetReader::Available() { return !program().isEmpty(); }

QList<QStringList> SpreadsheetReader::Read(const QString &file, const QString &inputFilter, QString *error)
{
    return ReadAll({file}, inputFilter, error).value(0);
}

QList<QList<QStringList>> SpreadsheetReader::ReadAll(const QStringList &files, const QString &inputFilter, QString *error)
{
    QTemporaryDir out;
    QStringList args{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile().path()).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--norestore")};
    if (!inputFilter.isEmpty())
        args << QStringLiteral("--infilter=") + inputFilter;
    // 44 comma, 34 quote, 76 UTF-8; cells as shown.
    args << QStringLiteral("--convert-to") << QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1")
         << QStringLiteral("--outdir") << out.path() << files;
    const RunResult r = RunAndWait(program(), args, {});
    QList<QList<QStringList>> sheets;
    for (const QString &file : files) {
        // Only the last suffix is replaced: a.b.dbf is looked for as a.b.csv.
        QFile f(QDir(out.path()).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".csv")));
        if (!r.started || !f.open(QIODevice::ReadOnly)) {
            // A later failure overwrites the text of an earlier one, and success leaves *error as
            // it was.
            if (error)
                *error = QStringLiteral("LibreOffice did not convert %1 (exit %2) %3").arg(file).arg(r.exitCode).arg(r.error);
            sheets.append(QList<QStringList>());
            continue;
        }
        sheets.append(ParseCsv(QString::fromUtf8(f.readAll())));
    }
    return sheets;
}

QList<QStringList> SpreadsheetReader::ParseCsv(const QString &text, QChar separator)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one: "a""b" gives a"b. The index skips the
            // second, or it would end the quoted part.
            if (ch == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                cell += ch;
            }
        } else if (ch == u'"') {
            quoted = true;
        } else if (ch == separator) {
            row << cell;
            cell.clear();
        } else if (ch == u'\n' || ch == u'\r') {
            // CR LF counts as one line end; otherwise the LF would add a row with one empty cell.
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else {
            cell += ch;
        }
    }
    // Keeps a last line that has no line break; a text that ends in one gets no extra row.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row << cell;
        rows << row;
    }
    return rows;
}
