/*
 * Loads an XML file for the configuration readers, checking in turn that it opens, parses and has
 * the expected root, and raising an error that names the path.
 */
#include "ConfigXml.h"

#include "QirException.h"

#include <QDir>
#include <QFile>

QDomDocument ReadConfigXml(const QString &path, const QString &rootName)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        RaiseError(QStringLiteral("Fisierul %1 nu poate fi citit.").arg(shown));
    QDomDocument doc;
    QString why;
    int line = 0, column = 0;
    if (!doc.setContent(&f, &why, &line, &column))
        RaiseError(QStringLiteral("Fisierul %1 nu este un XML valid (linia %2, coloana %3): %4")
                       .arg(shown).arg(line).arg(column).arg(why));
    // The comparison is case-sensitive: Config is refused where config is expected.
    if (doc.documentElement().tagName() != rootName)
        RaiseError(QStringLiteral("Fisierul %1 nu are elementul radacina <%2>.").arg(shown, rootName));
    return doc;
}
