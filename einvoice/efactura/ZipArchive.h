#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The entries of a ZIP archive held in memory (stored or deflated), read through its central
// directory. ok() is false for anything that is no readable archive.
class ZipArchive
{
public:
    explicit ZipArchive(const QByteArray &data);
    bool ok() const { return m_ok; }
    QStringList names() const;
    // The content of an entry; empty when it cannot be read.
    QByteArray read(const QString &name) const;

private:
    struct Entry { QString name; quint16 method; quint32 compressed; quint32 size; quint32 offset; };
    QByteArray m_data;
    QList<Entry> m_entries;
    bool m_ok = false;
};
