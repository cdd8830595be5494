/*
 * Starts the command-line report program: answers --version and --help itself, passes other
 * arguments through Parse to Run, and returns their outcome as the process exit code.
 */
#include "RaportCli.h"
#include "Util.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    CacheLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3").arg(DECLARATII_VERSION_MAJOR).arg(DECLARATII_VERSION_MINOR).arg(DECLARATII_VERSION_PATCH));
    QTextStream out(stdout), err(stderr);
    // Handled before Parse, which does not know this option and would reject it.
    if (app.arguments().contains(QStringLiteral("--version"))) {
        out << "raport " << QCoreApplication::applicationVersion() << Qt::endl;
        return RaportCli::Success;
    }
    RaportCli::Options options;
    const QString problem = RaportCli::Parse(app.arguments(), options);
    // Tested before the problem text, which is empty for --help although the options are
    // incomplete.
    if (options.help) {
        out << RaportCli::Help() << Qt::endl;
        return RaportCli::Success;
    }
    if (!problem.isEmpty()) {
        err << problem << Qt::endl << RaportCli::Help() << Qt::endl;
        return RaportCli::BadArguments;
    }
    return RaportCli::Run(options, out, err);
}
