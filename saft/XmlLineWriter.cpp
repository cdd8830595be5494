#include "XmlLineWriter.h"

#include "Decimal.h"
#include "Query.h"
#include "QirException.h"

#include <QDateTime>
#include <QIODevice>

namespace {

constexpr qsizetype FlushSize = 1 << 20;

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

// Plain decimal text without trailing zeros, at most the given decimals.
QByteArray shortDecimal(const QByteArray &raw, int decimals)
{
    QByteArray s = raw;
    qsizetype dot = s.indexOf('.');
    if (dot < 0)
        return s;
    if (s.size() - dot - 1 > decimals) {
        if (auto d = Decimal::parse(s.constData(), s.size()))
            s = d->rounded(decimals).toString(decimals).toLatin1();
        dot = s.indexOf('.');
        if (dot < 0)
            return s;
    }
    qsizetype end = s.size();
    while (end > dot + 1 && s.at(end - 1) == '0')
        --end;
    if (end == dot + 1)
        end = dot;
    s.truncate(end);
    if (s == "-0")
        s = "0";
    return s;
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

FieldList &FieldList::withDecimals(const QByteArray &element, int decimals)
{
    for (FieldDescriptor &d : m_items)
        if (d.element == element)
            d.decimals = decimals;
    return *this;
}

const QList<int> &FieldList::columnsOf(const Query &q) const
{
    // Chunk queries are reopened with the same columns, so the lookup is kept while they match.
    bool same = m_query == &q && m_resolvedNames.size() == q.fieldCount();
    for (int i = 0; same && i < q.fieldCount(); ++i)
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
    m_buf.reserve(FlushSize + 64 * 1024);
}

TXmlLineWriter::~TXmlLineWriter()
{
    try {
        flush();
    } catch (...) {
        // the caller already reported the failure that ended the export
    }
}

void TXmlLineWriter::tabs(int level)
{
    m_buf.append(qsizetype(level), '\t');
}

void TXmlLineWriter::maybeFlush()
{
    if (m_buf.size() >= FlushSize)
        flush();
}

void TXmlLineWriter::flush()
{
    if (m_buf.isEmpty())
        return;
    const qint64 n = m_device.write(m_buf);
    m_buf.clear();
    if (n < 0)
        RaiseError(QStringLiteral("Eroare la scrierea fisierului: %1").arg(m_device.errorString()));
}

void TXmlLineWriter::writeRaw(const QByteArray &line)
{
    m_buf.append(line);
    m_buf.append("\r\n");
    maybeFlush();
}

void TXmlLineWriter::OpenTag(int level, const QByteArray &tag)
{
    tabs(level);
    m_buf.append(tag);
    m_buf.append("\r\n");
    maybeFlush();
}

void TXmlLineWriter::CloseTag(int level, const QByteArray &tag)
{
    tabs(level);
    m_buf.append("</");
    m_buf.append(tag.mid(1));
    m_buf.append("\r\n");
    maybeFlush();
}

void TXmlLineWriter::WriteElement(int level, const QByteArray &name, const QByteArray &utf8Value)
{
    tabs(level);
    m_buf.append('<');
    m_buf.append(name);
    m_buf.append('>');
    m_conv.appendEscaped(m_buf, utf8Value.constData(), utf8Value.size());
    m_buf.append("</");
    m_buf.append(name);
    m_buf.append(">\r\n");
    maybeFlush();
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
    switch (f.type) {
    case FieldType::Date:
    case FieldType::DateTime: {
        const QByteArray raw = q.rawValue(column);
        if (raw.size() >= 10 && raw.at(4) == '-' && raw.at(7) == '-')
            return raw.left(10);
        const QVariant v = q.value(column);
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
        return d.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    }
    case FieldType::Decimal:
        return shortDecimal(q.rawValue(column), decimals);
    case FieldType::Float: {
        QByteArray s = QByteArray::number(q.value(column).toDouble(), 'f', decimals);
        return shortDecimal(s, decimals);
    }
    case FieldType::Boolean:
        return q.value(column).toBool() ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
    default:
        return q.rawValue(column);
    }
}

void TXmlLineWriter::WriteFields(int level, const Query &q, const FieldList &fields, const BlockWriter &blockWriter)
{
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
        if (c < 0)
            continue;
        const QByteArray text = columnText(q, c, d.decimals);
        if (!text.isEmpty())
            WriteElement(level + 1, d.element, text);
        else if (!d.defaultText.isEmpty())
            WriteElement(level + 1, d.element, d.defaultText);
    }
}
