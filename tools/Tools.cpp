#include "FHelpMessage.h"
#include "FSQLRun.h"
#include "QirException.h"
#include "Session.h"
#include "WindowRegistry.h"

void setupTools()
{
    // Running any SQL is the administrator's tool only, whoever asks for the window.
    TWindowRegistry::instance().Register(QStringLiteral("TFFSQLRun"), [](QObject *owner, QWidget *parent) -> QWidget * {
        if (Session::instance().idPersoana != 1)
            RaiseError(QStringLiteral("Consola SQL este disponibila doar administratorului."));
        return TFFBaseForm::Create<TFFSQLRun>(owner, parent);
    });
    SetDescribeFormFunction([](TFFBaseForm &form, bool show) { DescribeForm(form, show); });
}
