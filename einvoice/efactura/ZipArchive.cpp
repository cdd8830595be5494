/*
 * Reads a small ZIP archive from memory without writing to disk. The constructor finds the end
 * record, walks the central directory and fills the entry list, checking counts and declared sizes
 * before anything is unpacked. read() then goes from an entry to its local header and copies or
 * inflates its data. Callers check ok() first, because entries listed before a bad one remain in
 * the list.
 */
#include "ZipArchive.h"

#include <QStringList>
#include <QtEndian>

#include <zlib.h>

namespace {
quint16 u16(const QByteArray &d, qsizetype at) { return qFromLittleEndian<quint16>(d.constData() + at); }
quint32 u32(const QByteArray &d, qsizetype at) { return qFromLittleEndian<quint32>(d.constData() + at); }
}

ZipArchive::ZipArchive(const QByteArray &data) : m_data(data)
{
    // The end record sits in the last 64 KiB + 22 bytes.
    qsizetype end = -1;
    // The search runs backwards because a comment of up to 65535 bytes may follow the 22-byte
    // record: 65535 + 22 = 65557. Data shorter than 22 bytes never enters the loop and is refused.
    for (qsizetype i = m_data.size() - 22; i >= 0 && i >= m_data.size() - 65557; --i)
        if (u32(m_data, i) == 0x06054b50) {
            end = i;
            break;
        }
    if (end < 0) {
        m_error = QStringLiteral("serviciul a trimis o arhiva ZIP invalida");
        return;
    }
    const quint16 count = u16(m_data, end + 10);
    if (count > MaxEntries) {
        m_error = QStringLiteral("arhiva primita are %1 fisiere, peste limita de %2; nu a fost deschisa").arg(count).arg(MaxEntries);
        return;
    }
    // 64 bits hold the sum of ten 32-bit sizes without wrapping. Two entries of 20 MB just reach
    // the limit of 40 MB and pass; one byte more is refused.
    quint64 total = 0;
    qsizetype at = u32(m_data, end + 16);
    // Set ahead of the loop so that each early return carries this reason; it is cleared once the
    // last entry is read.
    m_error = QStringLiteral("serviciul a trimis o arhiva ZIP invalida");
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
        total += e.size;
        if (total > MaxTotalSize) {
            m_error = QStringLiteral("arhiva primita depaseste %1 MB dezarhivata; nu a fost deschisa").arg(MaxTotalSize / 1048576);
            return;
        }
        m_entries.append(e);
        // A directory record is 46 fixed bytes plus three variable parts: a 5-letter name with no
        // extra field or comment moves on by 51.
        at += 46 + nameLength + extra + comment;
    }
    m_error.clear();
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
    const QString invalid = QStringLiteral("serviciul a trimis o arhiva ZIP invalida");
    for (const Entry &e : m_entries) {
        if (e.name != name)
            continue;
        // Assumes failure until the content is complete. With duplicate names the first entry
        // decides.
        m_error = invalid;
        if (e.size > MaxEntrySize) {
            m_error = QStringLiteral("fisierul %1 din arhiva primita depaseste %2 MB dezarhivat; arhiva nu a fost deschisa")
                          .arg(name.left(100)).arg(MaxEntrySize / 1048576);
            return {};
        }
        const qsizetype local = e.offset;
        if (local + 30 > m_data.size() || u32(m_data, local) != 0x04034b50)
            return {};
        // The local header has its own name and extra lengths, which may differ from those in the
        // central directory.
        const qsizetype start = local + 30 + u16(m_data, local + 26) + u16(m_data, local + 28);
        if (start + qsizetype(e.compressed) > m_data.size())
            return {};
        const QByteArray raw = m_data.mid(start, e.compressed);
        if (e.method == 0) {
            m_error.clear();
            return raw;
        }
        if (e.method != 8)
            return {};
        QByteArray out(qsizetype(e.size), Qt::Uninitialized);
        z_stream z{};
        // Negative window bits select raw deflate, because ZIP data has no zlib header or checksum
        // trailer.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return {};
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        // The output buffer holds exactly the size the entry claims: more data than that stops
        // the inflation (Z_BUF_ERROR) instead of growing anything.
        const int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        // Both tests are needed: a stream may end properly yet give fewer bytes than declared,
        // leaving part of the buffer unset.
        if (rc == Z_STREAM_END && z.total_out == e.size) {
            m_error.clear();
            return out;
        }
        if (rc == Z_BUF_ERROR || rc == Z_OK)
            m_error = QStringLiteral("fisierul %1 din arhiva primita are mai mult decat declara; arhiva nu a fost deschisa").arg(name.left(100));
        return {};
    }
    m_error = QStringLiteral("arhiva primita nu contine fisierul %1").arg(name.left(100));
    return {};
}
