#pragma once

#include <QDomDocument>
#include <QString>

// Reads a configuration file beside the program whose root element must be `rootName`; a file
// that cannot be read, is not XML or has another root raises a Romanian message naming it.
QDomDocument ReadConfigXml(const QString &path, const QString &rootName);
