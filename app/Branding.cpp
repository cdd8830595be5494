/*
 * Reads the title and caption prefix from the configuration file, treating each element as
 * optional; only a missing file brings in the default name.
 */
#include "Branding.h"

#include "ConfigXml.h"
#include "QirException.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

TBranding TBranding::read(const QString &configPath)
{
    QFile f(configPath);
    if (!f.exists())
        return {true, DefaultName, true, DefaultName};
    const QDomDocument doc = ReadConfigXml(configPath, QStringLiteral("config"));
    const QDomElement root = doc.documentElement();
    TBranding b;
    const QDomElement title = root.firstChildElement(QStringLiteral("title"));
    // Presence of the element sets the flag, so a title without a name attribute counts as present
    // but empty.
    b.hasTitle = !title.isNull();
    if (b.hasTitle)
        b.title = title.attribute(QStringLiteral("name"));
    const QDomElement caption = root.firstChildElement(QStringLiteral("caption"));
    b.hasCaption = !caption.isNull();
    if (b.hasCaption)
        b.captionPrefix = caption.attribute(QStringLiteral("name"));
    return b;
}
