#include "ZipArchive.h"

#include <QStringList>
#include <QtEndian>

#include <zlib.h>

namespace {
constexpr quint32 MaxEntry = 64 * 1024 * 1024;
quint16 u16(const QByteArray &d, qsizetype at) { return qFromLittleEndian<quint16>(d.constData() + at); }
quint32 u32(const QByteArray &d, qsizetype at) { return qFromLittleEndian<quint32>(d.constData() + at); }
}

ZipArchive::ZipArchive(const QByteArray &data) : m_data(data)
{
    // The end record sits in the last 64 KiB + 22 bytes.
    qsizetype end = -1;
    for (qsizetype i = m_data.size() - 22; i >= 0 && i >= m_data.size() - 65557; --i)
        if (u32(m_data, i) == 0x06054b50) {
            end = i;
            break;
        }
    if (end < 0)
        return;
    const quint16 count = u16(m_data, end + 10);
    qsizetype at = u32(m_data, end + 16);
    for (int i = 0; i < count; ++i) {
        if (at < 0 || at + 46 > m_data.size() || u32(m_data, at) != 0x02014b50)
            return;
        Entry e{};
        e.method = u16(m_data, at + 10);
        e.compressed = u32(m_data, at + 20);
        e.size = u32(m_data, at + 24);
        const quint16 nameLength = u16(m_data, at + 28);
        const quint16 extra = u16(m_data, at + 30);
        const quint16 comment = u16(m_data, at + 32);
        e.offset = u32(m_data, at + 42);
        if (at + 46 + nameLength > m_data.size())
            return;
        e.name = QString::fromUtf8(m_data.mid(at + 46, nameLength));
        m_entries.append(e);
        at += 46 + nameLength + extra + comment;
    }
    m_ok = true;
}

QStringList ZipArchive::names() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        out << e.name;
    return out;
}

QByteArray ZipArchive::read(const QString &name) const
{
    for (const Entry &e : m_entries) {
        if (e.name != name)
            continue;
        const qsizetype local = e.offset;
        if (local + 30 > m_data.size() || u32(m_data, local) != 0x04034b50 || e.size > MaxEntry)
            return {};
        const qsizetype start = local + 30 + u16(m_data, local + 26) + u16(m_data, local + 28);
        if (start + qsizetype(e.compressed) > m_data.size())
            return {};
        const QByteArray raw = m_data.mid(start, e.compressed);
        if (e.method == 0)
            return raw;
        if (e.method != 8)
            return {};
        QByteArray out(qsizetype(e.size), Qt::Uninitialized);
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return {};
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        const int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        return rc == Z_STREAM_END && z.total_out == e.size ? out : QByteArray();
    }
    return {};
}
