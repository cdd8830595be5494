/*
 * Registers four business objects under their class names, installs the filter dialog and the busy
 * cursor hook, and offers one window to the registry function passed in.
 */
#include "FrameworkForms.h"

#include "BODictionar.h"
#include "BOParameters.h"
#include "BOTranslate.h"
#include "BOUtilizator.h"
#include "DataSetHelpers.h"
#include "FElemDictionar.h"
#include "FFilter.h"

#include <QGuiApplication>

namespace {
template <class T>
void registerBO(const char *className)
{
    // A name that is already registered keeps its class, so repeating the setup adds no second
    // one.
    if (!IsBOClassRegistered(QLatin1String(className)))
        TBORegistration<T> r{QLatin1String(className)};
}
} // namespace

void setupFrameworkForms(const std::function<void(const QString &, TWindowFactory)> &registerWindow)
{
    registerBO<TFBODictionar>("TFBODictionar");
    registerBO<TFBOUtilizator>("TFBOUtilizator");
    registerBO<TFBOParameters>("TFBOParameters");
    registerBO<TFBOTranslate>("TFBOTranslate");
    TFFilterClientDataSetForm::Install();
    // Qt stacks override cursors, so each call with true needs its matching call with false.
    SetBusyCursorHook([](bool busy) {
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    });
    if (registerWindow)
        registerWindow(QStringLiteral("TFFElemDictionar"), [](QObject *owner, QWidget *parent) -> QWidget * {
            return TFFBaseForm::Create<TFFElemDictionar>(owner, parent);
        });
}
