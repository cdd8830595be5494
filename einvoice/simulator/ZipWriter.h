#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A ZIP archive of stored (uncompressed) entries, as the service's downloads are read.
class ZipWriter
{
public:
    void add(const QString &name, const QByteArray &data);
    QByteArray finish() const;

private:
    struct Entry { QByteArray name; QByteArray data; quint32 crc; quint32 offset; };
    QList<Entry> m_entries;
    QByteArray m_body;
};

// A one-page PDF holding the given lines of text.
QByteArray simplePdf(const QStringList &lines);
