#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

// The entry point of the framework's windows: registers the business objects and windows it
// brings and installs the "Filter & Order" dialog. registerWindow is the application's window
// registry (class name, factory of a window for an owner and a parent).
using TWindowFactory = std::function<QWidget *(QObject *owner, QWidget *parent)>;
void setupFrameworkForms(const std::function<void(const QString &className, TWindowFactory factory)> &registerWindow);
