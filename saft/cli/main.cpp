/*
 * Command-line entry of the D406 export: it answers help and version, parses the arguments into
 * options, then hands them to the single-company run or to the run over every company. What that
 * run answers becomes the process exit code.
 */
#include "D406Export.h"
#include "D406ExportAll.h"
#include "Util.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    CacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    const QStringList args = app.arguments();
    // Help and version come before Parse, so they work even beside arguments Parse would refuse;
    // help wins when both are given.
    if (args.contains(QStringLiteral("--help"))) {
        out << D406Export::Help() << Qt::endl;
        return D406Export::Valid;
    }
    if (args.contains(QStringLiteral("--version"))) {
        out << QStringLiteral("d406export (Declaratii) %1.%2.%3.%4")
                   .arg(DECLARATII_VERSION_MAJOR).arg(DECLARATII_VERSION_MINOR).arg(DECLARATII_VERSION_PATCH).arg(DECLARATII_VERSION_TWEAK)
            << Qt::endl;
        return D406Export::Valid;
    }
    D406Export::Options options;
    const QString problem = D406Export::Parse(app.arguments(), options);
    if (!problem.isEmpty()) {
        err << problem << Qt::endl << D406Export::Usage() << Qt::endl;
        return D406Export::BadArguments;
    }
    if (options.all) {
        // Passes this very executable as the program for the companies' own runs.
        const D406ExportAll::Options all{options.companies, options.periodStart, options.folder, options.parallel,
                                         QCoreApplication::applicationFilePath(), options.user};
        return D406ExportAll::Run(all, out, err);
    }
    return D406Export::Run(options, out, err);
}
