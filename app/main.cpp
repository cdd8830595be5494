/*
 * Answers a command line that ProgramHelp recognises by printing the text and leaving with code 0;
 * otherwise builds the application, runs the setup calls and hands control to RunDeclaratii.
 */
#include "Application.h"
#include "FrameworkForms.h"
#include "FAlegereRaport.h"
#include "FeInvoice.h"
#include "FRaportD406.h"
#include "FSQLRun.h"
#include "ProgramHelp.h"
#include "StartUp.h"
#include "Util.h"
#include "WindowRegistry.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    // This comes before TApplication is built, so the answer needs none of the setup below.
    if (const std::optional<QString> info = ProgramHelp::InfoFor(argc, argv)) {
        std::fputs(info->toUtf8().append('\n').constData(), stdout);
        return 0;
    }
    CacheLocalTimeZone();
    TApplication app(argc, argv);
    setupFrameworkForms([](const QString &className, TWindowFactory factory) {
        TWindowRegistry::instance().Register(className, std::move(factory));
    });
    setupSaft();
    setupEInvoice();
    setupTools();
    setupReports();
    return RunDeclaratii(app);
}
