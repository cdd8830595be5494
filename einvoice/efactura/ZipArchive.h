#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The entries of a ZIP archive held in memory (stored or deflated), read through its central
// directory. ok() is false for anything that is no readable archive. An archive from outside is
// read within fixed sizes, so a zip bomb or an entry that unpacks beyond what it claims is
// refused with the reason in error(), never unpacked.
class ZipArchive
{
public:
    static constexpr int MaxEntries = 10;
    static constexpr quint32 MaxEntrySize = 20 * 1024 * 1024;
    static constexpr quint64 MaxTotalSize = 40 * 1024 * 1024;

    explicit ZipArchive(const QByteArray &data);
    bool ok() const { return m_ok; }
    QStringList names() const;
    // The content of an entry; empty when it cannot be read (error() says why).
    QByteArray read(const QString &name) const;
    QString error() const { return m_error; }

private:
    struct Entry { QString name; quint16 method; quint32 compressed; quint32 size; quint32 offset; };
    QByteArray m_data;
    QList<Entry> m_entries;
    bool m_ok = false;
    mutable QString m_error;
};
