/*
 * Builds ZIP archives and a small PDF in memory. ZipWriter::add deflates an entry into m_body
 * behind its local header and records its sizes, checksum and offset in m_entries; finish replays
 * those records as the central directory after a copy of the body. The two members must therefore
 * list the same entries in the same order. simplePdf works alike: it writes objects, notes where
 * each starts and lists the offsets at the end.
 */
#include "ZipWriter.h"

#include <QStringList>
#include <QtEndian>

#include <zlib.h>

namespace {

quint32 crc32(const QByteArray &data)
{
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    quint32 c = 0xFFFFFFFFu;
    for (unsigned char b : data)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(QByteArray &out, quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); }
void put32(QByteArray &out, quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); }

// Raw deflate, as the service's archives are packed.
QByteArray deflateRaw(const QByteArray &data)
{
    z_stream z{};
    // Negative window bits leave out the zlib header and trailer, which a ZIP entry of method 8
    // must not contain.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH has room for the
    // whole stream.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

void ZipWriter::add(const QString &name, const QByteArray &data)
{
    const QByteArray packed = deflateRaw(data);
    // The offset is read before the header is appended. The first entry gets 0; if its name has 5
    // bytes and its packed data 40, the next gets 30 + 5 + 40 = 75.
    Entry e{name.toUtf8(), packed, crc32(data), quint32(m_body.size()), quint32(data.size())};
    put32(m_body, 0x04034b50);
    put16(m_body, 20); put16(m_body, 0x0800); put16(m_body, 8);   // version, UTF-8 names, deflated
    put16(m_body, 0); put16(m_body, 0x21);                         // time, date (1980-01-01)
    put32(m_body, e.crc); put32(m_body, quint32(packed.size())); put32(m_body, e.size);
    put16(m_body, quint16(e.name.size())); put16(m_body, 0);
    m_body.append(e.name).append(packed);
    m_entries.append(e);
}

QByteArray ZipWriter::finish() const
{
    QByteArray out = m_body;
    const quint32 start = quint32(out.size());
    for (const Entry &e : m_entries) {
        put32(out, 0x02014b50);
        put16(out, 20); put16(out, 20); put16(out, 0x0800); put16(out, 8);
        put16(out, 0); put16(out, 0x21);
        put32(out, e.crc); put32(out, quint32(e.data.size())); put32(out, e.size);
        put16(out, quint16(e.name.size())); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0);
        put32(out, 0); put32(out, e.offset);
        out.append(e.name);
    }
    // Measured before the end record, since it covers the directory alone; with no entries it is
    // 0.
    const quint32 size = quint32(out.size()) - start;
    put32(out, 0x06054b50);
    put16(out, 0); put16(out, 0);
    put16(out, quint16(m_entries.size())); put16(out, quint16(m_entries.size()));
    put32(out, size); put32(out, start); put16(out, 0);
    return out;
}

QByteArray simplePdf(const QStringList &lines)
{
    // Helvetica in WinAnsi: letters outside Latin-1 become "?"; parentheses and backslashes escaped.
    QByteArray text = "BT /F1 11 Tf 50 800 Td 14 TL\n";
    for (const QString &line : lines) {
        QByteArray l = line.toLatin1();
        // Backslashes go first; otherwise those added before parentheses would be doubled and stop
        // escaping them.
        l.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
        text += "(" + l + ") Tj T*\n";
    }
    text += "ET";
    // Objects are numbered from 1 by position, so references such as "4 0 R" depend on this order.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // An xref entry must take exactly 20 bytes: the first object, after the 9-byte header, gives
    // "0000000009 00000 n " and a newline.
    for (int o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
