#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A ZIP archive of deflated entries, as the service packs its downloads.
class ZipWriter
{
public:
    void add(const QString &name, const QByteArray &data);
    QByteArray finish() const;

private:
    struct Entry { QByteArray name; QByteArray data; quint32 crc; quint32 offset; quint32 size; };
    QList<Entry> m_entries;
    QByteArray m_body;
};

// A one-page PDF holding the given lines of text.
QByteArray simplePdf(const QStringList &lines);
