#pragma once

#include <QDate>
#include <QList>
#include <QString>

class QTextStream;

// Every company of Databases.xml in one run: each company's declaration of the period is exported
// and validated by a program run of its own (its own connection and process, so one company's
// failure, even a crash, never stops the others), a few at a time. Prints one line per company
// as it ends and a summary.
class D406ExportAll
{
public:
    struct Options
    {
        QString companies;       // Databases.xml
        QDate periodStart;
        QString folder;          // where the files go, one per company
        int parallel = 2;        // companies exported at the same time
        QString program;         // the single-company export program
        QString user;            // the person every export runs as (empty: the system user)
    };

    struct Result
    {
        QString company;
        QString file;
        int exitCode = -1;       // D406Export::ExitCode, -1 when the run itself failed
        QString message;         // the company's summary line or its error
    };

    // Answers D406Export's exit code for the whole run: Valid when every company is valid,
    // Failed when one failed, else Rejected.
    static int Run(const Options &options, QTextStream &out, QTextStream &err, QList<Result> *results = nullptr);

    // A file name for the company: letters without diacritics, digits, '-' and '_'.
    static QString FileNameFor(const QString &company, const QDate &periodStart);
};
