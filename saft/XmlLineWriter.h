#pragma once

#include "CharMapConverter.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Query;
class QIODevice;

// One field descriptor of WriteFields: "Element", "Element;Column", "Element;Column;Default", or a
// block token such as "<Company>".
struct FieldDescriptor
{
    QByteArray element;
    QString column;
    QByteArray defaultText;
    QString block;          // the token when this descriptor names a block
    int decimals = 4;       // most decimals a number is written with
};

// A list of descriptors, parsed once and resolved against a query's columns on first use.
class FieldList
{
public:
    FieldList(std::initializer_list<const char *> descriptors);
    explicit FieldList(const QStringList &descriptors);

    const QList<FieldDescriptor> &items() const { return m_items; }
    // Numbers of that element written with fewer decimals (a monetary element takes two).
    FieldList &withDecimals(const QByteArray &element, int decimals);
    const QList<int> &columnsOf(const Query &q) const;

private:
    QList<FieldDescriptor> m_items;
    mutable const Query *m_query = nullptr;
    mutable QList<int> m_columns;
    mutable QList<QString> m_resolvedNames;
};

// The SAF-T file as lines: tabs for depth, CR LF at the end, values escaped and folded.
// Output is gathered in a plain buffer and handed to the device in large blocks.
class TXmlLineWriter
{
public:
    using BlockWriter = std::function<void(const QString &token, int level)>;

    explicit TXmlLineWriter(QIODevice &device);
    ~TXmlLineWriter();

    void OpenTag(int level, const QByteArray &tag);          // "<Header>"
    void CloseTag(int level, const QByteArray &tag);         // the start tag; writes "</Header>"
    void WriteElement(int level, const QByteArray &name, const QByteArray &utf8Value);
    void WriteElement(int level, const QByteArray &name, const QString &value);
    void WriteElement(int level, const QByteArray &name, const char *utf8, qsizetype length);
    // Each descriptor at level + 1: a column's element, or a block through blockWriter.
    void WriteFields(int level, const Query &q, const FieldList &fields, const BlockWriter &blockWriter = {});
    void writeRaw(const QByteArray &line);                   // a line as given, CR LF added

    void flush();                                            // raises on a disk error
    const TCharMapConverter &converter() const { return m_conv; }

    // The text of a column as the file shows it; empty for a null.
    static QByteArray columnText(const Query &q, int column, int decimals = 4);

private:
    // The element of a column's value; false (nothing written) for a null or empty value.
    bool writeColumn(int level, const QByteArray &name, const Query &q, int column, int decimals);
    // Where n more bytes fit; the caller writes them and hands the end to done().
    char *room(qsizetype n);
    void done(char *end);
    void startWriteBack();
    static char *tagLine(char *out, int level, const char *open, const char *tag, qsizetype length);

    QIODevice &m_device;
    QByteArray m_buf;        // its full size is the room; m_used of it is written
    qsizetype m_used = 0;
    qint64 m_written = 0;     // handed to the device so far
    qint64 m_writtenBack = 0; // of which the disk writes were started
    TCharMapConverter m_conv;
};
