#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class QTextStream;

// The monthly export without a window: opens one declaration of a company database, writes its
// SAF-T file with the same business object and writer as the window, validates it and prints
// a one-line summary.
class D406Export
{
public:
    enum ExitCode { Valid = 0, Failed = 1, BadArguments = 2, Rejected = 3 };

    struct Options
    {
        QString connection;      // "Key=Value;" text or "FILE NAME=..." of a data-link file
        QString user;            // the person's role; empty: see OpenAsPerson
        int id406 = 0;
        QDate periodStart;       // used when id406 is 0
        QString output;
        // Every company of Databases.xml (--toate): the period's declaration of each, a file
        // each in `folder`, `parallel` companies at a time.
        bool all = false;
        QString companies;
        QString folder;
        int parallel = 2;
    };

    // Reads the arguments; answers an empty text when they are complete, else what is wrong.
    static QString Parse(const QStringList &arguments, Options &options);
    static QString Usage();
    // --help: what the tool does, its usage and its exit statuses.
    static QString Help();

    // Runs the export; messages and the summary go to the streams.
    static int Run(const Options &options, QTextStream &out, QTextStream &err);
};
