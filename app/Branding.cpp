#include "Branding.h"

#include "QirException.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

TBranding TBranding::read(const QString &configPath)
{
    QFile f(configPath);
    if (!f.exists())
        return {true, DefaultName, true, DefaultName};
    const QString shown = QDir::toNativeSeparators(configPath);
    if (!f.open(QIODevice::ReadOnly))
        RaiseError(QStringLiteral("Fisierul %1 nu poate fi citit.").arg(shown));
    QDomDocument doc;
    QString why;
    int line = 0, column = 0;
    if (!doc.setContent(&f, &why, &line, &column))
        RaiseError(QStringLiteral("Fisierul %1 nu este un XML valid (linia %2, coloana %3): %4")
                       .arg(shown).arg(line).arg(column).arg(why));
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("config"))
        RaiseError(QStringLiteral("Fisierul %1 nu are elementul radacina <config>.").arg(shown));
    TBranding b;
    const QDomElement title = root.firstChildElement(QStringLiteral("title"));
    b.hasTitle = !title.isNull();
    if (b.hasTitle)
        b.title = title.attribute(QStringLiteral("name"));
    const QDomElement caption = root.firstChildElement(QStringLiteral("caption"));
    b.hasCaption = !caption.isNull();
    if (b.hasCaption)
        b.captionPrefix = caption.attribute(QStringLiteral("name"));
    return b;
}
