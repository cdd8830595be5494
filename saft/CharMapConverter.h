#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// Folds text to 7-bit characters for the SAF-T file: a letter with a diacritic, a ligature or a
// look-alike becomes its plain Latin spelling, anything else outside ASCII becomes "?", and a
// control character cannot break the XML or the one-element-a-line layout.
class TCharMapConverter
{
public:
    TCharMapConverter();

    QString Convert(const QString &text) const;
    // Appends the UTF-8 text folded, with the XML special characters escaped on the way.
    void appendEscaped(QByteArray &out, const char *utf8, qsizetype length) const;
    // The same into a raw buffer with room for MaxGrowth bytes per input byte; answers the end.
    char *writeEscaped(char *out, const char *utf8, qsizetype length) const;
    static constexpr int MaxGrowth = 6;   // "&quot;"; a folded character is never longer than its UTF-8

    // The (code point, target) pairs in table order; the first pair of a code point wins.
    const QList<QPair<char32_t, QByteArray>> &pairs() const { return m_pairs; }
    QByteArray target(char32_t codePoint) const;   // "?" when the table has none
    // A 7-bit character as the file takes it: CR and LF become a blank, other control
    // characters but tab become "?".
    static char foldControl(char c);

private:
    QList<QPair<char32_t, QByteArray>> m_pairs;
    QHash<char32_t, QByteArray> m_lookup;
    // Two-byte sequences (Latin letters with diacritics among them) looked up without hashing.
    struct Short
    {
        char text[2];
        quint8 length;   // 0: looked up in m_lookup
    };
    Short m_short[0x800] = {};
};

// "&" first, then ">", "<" and the double quote; apostrophes stay.
QString EscapeXML(const QString &text);
