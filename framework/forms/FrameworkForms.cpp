#include "FrameworkForms.h"

#include "BODictionar.h"
#include "DataSetHelpers.h"
#include "FElemDictionar.h"
#include "FFilter.h"

#include <QGuiApplication>

void setupFrameworkForms(const std::function<void(const QString &, TWindowFactory)> &registerWindow)
{
    if (!IsBOClassRegistered(QStringLiteral("TFBODictionar")))
        RegisterBOClass(QStringLiteral("TFBODictionar"), [](Connection *con) -> std::unique_ptr<TFBO> {
            auto bo = std::make_unique<TFBODictionar>(con);
            bo->DataModuleCreate();
            return bo;
        });
    TFFilterClientDataSetForm::Install();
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
