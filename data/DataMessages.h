#pragma once

#include <QString>
#include <functional>

// How the data layer tells the user something without knowing about dialogs: the framework
// installs MessageDialog here; without it the text goes to the log.
using DataMessageHandler = std::function<void(const QString &message)>;

void ShowDataMessage(const QString &message);
DataMessageHandler SetDataMessageHandler(DataMessageHandler handler);
