/*
 * Turns query rows into indented, escaped XML lines and hands them to a device in large blocks.
 * WriteFields walks a FieldList, which maps its descriptors to column numbers, and writeColumn
 * picks the shortest way to print a value before WriteElement escapes it straight into m_buf.
 * Lines are built in one protocol: room() returns a pointer with enough space, the caller fills
 * it, and done() records the new end and flushes once the mark is reached. A pointer from room()
 * must not be kept past done() or another room(), since the buffer may be emptied or resized.
 */
#include "XmlLineWriter.h"

#include "Decimal.h"
#include "Query.h"
#include "QirException.h"

#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace {

// The buffer is 64 KiB larger than this mark, so a request of up to 64 KiB made below the mark
// still fits, and the flush comes after the line in done().
constexpr qsizetype FlushSize = 1 << 20;
// How much written data may wait in the page cache before its write-back is started.
constexpr qint64 WriteBackSize = qint64(32) << 20;

// "Name" reads column Name into element Name. "Name;;0" leaves the column empty, so it falls back
// to Name, with "0" as the default. A block token is tested first and fills nothing but block.
FieldDescriptor parseDescriptor(const QString &text)
{
    FieldDescriptor d;
    if (text.startsWith(u'<') && text.endsWith(u'>')) {
        d.block = text;
        return d;
    }
    const QStringList parts = text.split(u';');
    d.element = parts.value(0).toUtf8();
    d.column = parts.size() > 1 && !parts.at(1).isEmpty() ? parts.at(1) : parts.value(0);
    d.defaultText = parts.value(2).toUtf8();
    return d;
}

// Plain decimal text without trailing zeros, at most the given decimals. Mostly the server's
// own text shortened, so no copy is made; a value with more decimals is rounded into `scratch`.
std::pair<const char *, qsizetype> shortDecimal(const char *p, qsizetype n, int decimals, QByteArray &scratch)
{
    const char *dot = static_cast<const char *>(memchr(p, '.', size_t(n)));
    if (!dot)
        return {p, n};
    // Counts the digits after the point: "3.14159" has 7 - 1 - 1 = 5, more than 2, so it is
    // rounded to "3.14". The result then points into scratch, which must live as long as the
    // caller uses it. Text that does not parse keeps its digits and just loses trailing zeros.
    if (n - (dot - p) - 1 > decimals) {
        if (auto d = Decimal::parse(p, n))
            scratch = d->rounded(decimals).toString(decimals).toLatin1();
        else
            scratch = QByteArray(p, n);
        p = scratch.constData();
        n = scratch.size();
        dot = static_cast<const char *>(memchr(p, '.', size_t(n)));
        if (!dot)
            return {p, n};
    }
    qsizetype end = n;
    // "12.5000" shrinks to "12.5". "7.00" stops right after the point, and the next step drops the
    // point as well, leaving "7".
    while (end > (dot - p) + 1 && p[end - 1] == '0')
        --end;
    if (end == (dot - p) + 1)
        end = dot - p;
    // A tiny negative value can shrink to "-0", which is written as plain zero.
    if (end == 2 && p[0] == '-' && p[1] == '0')
        return {"0", 1};
    return {p, end};
}

} // namespace

FieldList::FieldList(std::initializer_list<const char *> descriptors)
{
    for (const char *d : descriptors)
        m_items.append(parseDescriptor(QString::fromLatin1(d)));
}

FieldList::FieldList(const QStringList &descriptors)
{
    for (const QString &d : descriptors)
        m_items.append(parseDescriptor(d));
}

// Applies to each descriptor with that element name; an unknown name changes nothing. Returns the
// list so that calls can be chained.
FieldList &FieldList::withDecimals(const QByteArray &element, int decimals)
{
    for (FieldDescriptor &d : m_items)
        if (d.element == element)
            d.decimals = decimals;
    return *this;
}

// The returned reference is to the list's own cache, so a call with another query changes what it
// holds. A changed field count is noticed on any row, changed names on row 0 only.
const QList<int> &FieldList::columnsOf(const Query &q) const
{
    // The lookup is kept while the rows of one run are walked, and checked again on the first row
    // of every run (chunk queries are reopened with the same columns).
    bool same = m_query == &q && m_resolvedNames.size() == q.fieldCount();
    for (int i = 0; same && q.recNo() == 0 && i < q.fieldCount(); ++i)
        same = m_resolvedNames.at(i) == q.field(i).name;
    if (!same) {
        m_query = &q;
        m_resolvedNames.clear();
        for (const FieldInfo &f : q.fields())
            m_resolvedNames.append(f.name);
        m_columns.clear();
        for (const FieldDescriptor &d : m_items)
            m_columns.append(d.block.isEmpty() ? q.fieldIndex(d.column) : -1);
    }
    return m_columns;
}

TXmlLineWriter::TXmlLineWriter(QIODevice &device)
    : m_device(device)
{
    m_buf.resize(FlushSize + 64 * 1024);
}

// A destructor must not throw, so a disk error here is swallowed. A caller who needs to know of it
// calls flush() first, and the device must still exist at this point.
TXmlLineWriter::~TXmlLineWriter()
{
    try {
        flush();
    } catch (...) {
        // the caller already reported the failure that ended the export
    }
}

char *TXmlLineWriter::room(qsizetype n)
{
    if (m_used + n > m_buf.size()) {
        flush();
        // After the flush m_used is 0, so the whole buffer is free and n alone decides whether it
        // must grow.
        if (n > m_buf.size())
            m_buf.resize(n);   // one value longer than the whole buffer
    }
    return m_buf.data() + m_used;
}

void TXmlLineWriter::done(char *end)
{
    m_used = end - m_buf.constData();
    if (m_used >= FlushSize)
        flush();
}

void TXmlLineWriter::flush()
{
    if (m_used == 0)
        return;
    const qint64 n = m_device.write(m_buf.constData(), m_used);
    // Reset before the error check, so that after a failed write the destructor does not send the
    // same block again.
    m_used = 0;
    if (n < 0)
        RaiseError(QStringLiteral("Eroare la scrierea fisierului: %1").arg(m_device.errorString()));
    m_written += n;
    if (m_written - m_writtenBack >= WriteBackSize)
        startWriteBack();
}

// The file is synced when it is put in place; starting the disk writes as the file grows
// leaves that sync little to wait for.
void TXmlLineWriter::startWriteBack()
{
#ifdef __linux__
    auto *file = qobject_cast<QFileDevice *>(&m_device);
    // The device's own buffer is emptied first, since the kernel can only start writing what it
    // has been given. The call does not wait for the disk, and its result is ignored because it
    // only speeds up a later sync.
    if (file && file->handle() >= 0 && file->flush())
        ::sync_file_range(file->handle(), m_writtenBack, m_written - m_writtenBack, SYNC_FILE_RANGE_WRITE);
#endif
    // Moved forward even when nothing was started, so the next attempt waits for another
    // WriteBackSize of data.
    m_writtenBack = m_written;
}

// Nothing is escaped or indented here, so the line must already be valid XML.
void TXmlLineWriter::writeRaw(const QByteArray &line)
{
    char *out = room(line.size() + 2);
    memcpy(out, line.constData(), size_t(line.size()));
    out += line.size();
    *out++ = '\r';
    *out++ = '\n';
    done(out);
}

// Does no size check: the caller reserves level + strlen(open) + length + 2 bytes, the 2 being for
// CR LF.
char *TXmlLineWriter::tagLine(char *out, int level, const char *open, const char *tag, qsizetype length)
{
    memset(out, '\t', size_t(level));
    out += level;
    while (*open)
        *out++ = *open++;
    memcpy(out, tag, size_t(length));
    out += length;
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

void TXmlLineWriter::OpenTag(int level, const QByteArray &tag)
{
    done(tagLine(room(level + tag.size() + 2), level, "", tag.constData(), tag.size()));
}

void TXmlLineWriter::CloseTag(int level, const QByteArray &tag)
{
    // The start tag given, "<Header>", closes as "</Header>".
    const qsizetype n = std::max<qsizetype>(tag.size() - 1, 0);
    done(tagLine(room(level + n + 4), level, "</", tag.constData() + tag.size() - n, n));
}

void TXmlLineWriter::WriteElement(int level, const QByteArray &name, const QByteArray &utf8Value)
{
    WriteElement(level, name, utf8Value.constData(), utf8Value.size());
}

void TXmlLineWriter::WriteElement(int level, const QByteArray &name, const char *utf8, qsizetype length)
{
    const qsizetype n = name.size();
    // Worst case: the tabs, the name twice, 7 bytes for "<", ">", "</", ">" and CR LF, and the
    // value at its largest growth by escaping. done() then keeps just what was really used.
    char *out = room(level + 2 * n + 7 + length * TCharMapConverter::MaxGrowth);
    memset(out, '\t', size_t(level));
    out += level;
    *out++ = '<';
    memcpy(out, name.constData(), size_t(n));
    out += n;
    *out++ = '>';
    out = m_conv.writeEscaped(out, utf8, length);
    *out++ = '<';
    *out++ = '/';
    memcpy(out, name.constData(), size_t(n));
    out += n;
    *out++ = '>';
    *out++ = '\r';
    *out++ = '\n';
    done(out);
}

void TXmlLineWriter::WriteElement(int level, const QByteArray &name, const QString &value)
{
    WriteElement(level, name, value.toUtf8());
}

QByteArray TXmlLineWriter::columnText(const Query &q, int column, int decimals)
{
    if (q.isNull(column))
        return {};
    const FieldInfo &f = q.field(column);
    int n = 0;
    const char *p = q.rawData(column, &n);
    switch (f.type) {
    case FieldType::Date:
    case FieldType::DateTime: {
        // A stored "2024-01-31 10:00:00" already starts with the form wanted, so its first 10
        // characters are taken without parsing. The length is tested before p[4] and p[7] are
        // read.
        if (n >= 10 && p[4] == '-' && p[7] == '-')
            return QByteArray(p, 10);
        const QVariant v = q.value(column);
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
        return d.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    }
    case FieldType::Decimal: {
        QByteArray scratch;
        const auto [s, len] = shortDecimal(p, n, decimals, scratch);
        // Copied because scratch ends with this block.
        return QByteArray(s, len);
    }
    case FieldType::Float: {
        QByteArray scratch;
        // Prints a fixed number of decimals, then lets shortDecimal trim them: 2.5 becomes
        // "2.5000" and then "2.5".
        const QByteArray text = QByteArray::number(q.value(column).toDouble(), 'f', decimals);
        const auto [s, len] = shortDecimal(text.constData(), text.size(), decimals, scratch);
        return QByteArray(s, len);
    }
    case FieldType::Boolean:
        return q.value(column).toBool() ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
    default:
        return QByteArray(p, n);
    }
}

bool TXmlLineWriter::writeColumn(int level, const QByteArray &name, const Query &q, int column, int decimals)
{
    int n = 0;
    const char *p = q.rawData(column, &n);
    if (!p)
        return false;   // null
    const FieldType type = q.field(column).type;
    // The common types are written straight from the query's data without a temporary string; the
    // rest go through columnText() further down.
    if (type == FieldType::Decimal) {
        QByteArray scratch;
        const auto [s, len] = shortDecimal(p, n, decimals, scratch);
        WriteElement(level, name, s, len);
        return true;
    }
    if ((type == FieldType::Date || type == FieldType::DateTime) && n >= 10 && p[4] == '-' && p[7] == '-') {
        WriteElement(level, name, p, 10);
        return true;
    }
    if (type == FieldType::Text || type == FieldType::Integer || type == FieldType::LargeInt) {
        if (n == 0)
            return false;
        WriteElement(level, name, p, n);
        return true;
    }
    const QByteArray text = columnText(q, column, decimals);
    if (text.isEmpty())
        return false;
    WriteElement(level, name, text);
    return true;
}

void TXmlLineWriter::WriteFields(int level, const Query &q, const FieldList &fields, const BlockWriter &blockWriter)
{
    // cols refers to the cache inside fields, so blockWriter must not use the same list with
    // another query during this loop.
    const QList<int> &cols = fields.columnsOf(q);
    const QList<FieldDescriptor> &items = fields.items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FieldDescriptor &d = items.at(i);
        if (!d.block.isEmpty()) {
            if (blockWriter)
                blockWriter(d.block, level + 1);
            continue;
        }
        const int c = cols.at(i);
        // A column the query does not have is left out altogether; the default text is for null or
        // empty values only.
        if (c < 0)
            continue;
        if (!writeColumn(level + 1, d.element, q, c, d.decimals) && !d.defaultText.isEmpty())
            WriteElement(level + 1, d.element, d.defaultText);
    }
}
