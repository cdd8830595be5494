#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QTextStream;

// A catalogue report run without a window: looked up by name, its parameters given on the
// command line, its result written as a workbook, CSV or DBF with the same writers as the
// report window; a one-line summary on success.
class RaportCli
{
public:
    enum ExitCode { Success = 0, Failed = 1, BadArguments = 2, ReportNotFound = 3 };

    struct Options
    {
        QString connection;      // "Key=Value;" text or "FILE NAME=..." of a data-link file
        QString user;            // the person's role; empty: see OpenAsPerson
        QString report;          // the report's name in the catalogue
        QList<QPair<QString, QString>> params;
        QString format;          // xlsx, csv or dbf
        QString output;
        bool help = false;
    };

    // Reads the arguments; answers an empty text when they are complete, else what is wrong.
    static QString Parse(const QStringList &arguments, Options &options);
    static QString Help();
    static int Run(const Options &options, QTextStream &out, QTextStream &err);
};
