#include "Application.h"
#include "FrameworkForms.h"
#include "FAlegereRaport.h"
#include "FeInvoice.h"
#include "FRaportD406.h"
#include "FSQLRun.h"
#include "StartUp.h"
#include "Util.h"
#include "WindowRegistry.h"

int main(int argc, char *argv[])
{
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
