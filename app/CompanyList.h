#pragma once

#include <QList>
#include <QString>

// The company databases of Databases.xml: every child element of the root "databases", in
// document order, with the name shown in the chooser and where its connection comes from.
class TCompanyList
{
public:
    struct Entry
    {
        QString name;
        QString con;
        int index = 0;   // position in the file: the chooser's tag
    };

    // Throws EQirException with a Romanian message when the file cannot be read, is not XML,
    // has no root "databases" or lists no company.
    static TCompanyList read(const QString &path);

    const QList<Entry> &entries() const { return m_entries; }
    QList<Entry> sortedByName() const;   // as the chooser shows them

    // A con naming a data-link file (".udl" anywhere, case-sensitive) is used through
    // "FILE NAME=.\"; any other con is a file holding the Base64 connection string.
    static QString connectionStringFor(const QString &con);

private:
    QList<Entry> m_entries;
};
