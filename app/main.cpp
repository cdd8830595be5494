#include "Application.h"
#include "FRaportD406.h"
#include "StartUp.h"

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    setupSaft();
    return RunDeclaratii(app);
}
