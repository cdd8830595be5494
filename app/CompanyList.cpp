/*
 * Reads the company entries, sorts a copy for display and turns an entry's con into a connection
 * string. The file order stays untouched, so an entry's index remains valid after sorting.
 */
#include "CompanyList.h"

#include "ConfigXml.h"
#include "Base64Star.h"
#include "QirException.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <algorithm>

TCompanyList TCompanyList::read(const QString &path)
{
    const QDomDocument doc = ReadConfigXml(path, QStringLiteral("databases"));
    const QDomElement root = doc.documentElement();
    TCompanyList list;
    int i = 0;
    // Child elements count whatever their tag name, numbered from 0 in file order.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        list.m_entries << Entry{e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("con")), i++};
    if (list.m_entries.isEmpty())
        RaiseError(QStringLiteral("Fisierul %1 nu contine nicio societate.").arg(QDir::toNativeSeparators(path)));
    return list;
}

QList<TCompanyList::Entry> TCompanyList::sortedByName() const
{
    QList<Entry> sorted = m_entries;
    // The stable sort keeps companies with equal names in file order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return sorted;
}

QString TCompanyList::connectionStringFor(const QString &con)
{
    // Firma.udl gives FILE NAME=.\Firma.udl, without checking here that the file exists.
    if (con.contains(QLatin1String(".udl")))
        return QStringLiteral("FILE NAME=.\\") + con;
    // Relative paths resolve against the current folder, as the data-link files do.
    QFile f(con);
    if (!f.open(QIODevice::ReadOnly))
        RaiseError(QStringLiteral("Fisierul de conexiune %1 nu poate fi citit.").arg(QDir::toNativeSeparators(con)));
    try {
        return QString::fromUtf8(DecodeBase64Star(f.readAll()));
    } catch (const EQirException &) {
        // The decoder's error does not say which file was bad, so it is replaced by one naming the
        // path.
        RaiseError(QStringLiteral("Fisierul de conexiune %1 nu contine un sir de conectare codificat valid.")
                       .arg(QDir::toNativeSeparators(con)));
    }
}
