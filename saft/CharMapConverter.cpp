/*
 * Replaces each non-ASCII character with the target text the included table gives for it, or with
 * "?" when the table has none. The constructor expands the table into a hash, plus a directly
 * indexed array for short targets in the two-byte UTF-8 range; the conversions only read these.
 * Convert works on a QString and leaves markup characters alone, while appendEscaped and
 * writeEscaped take UTF-8 bytes and also escape XML in the same pass.
 */
#include "CharMapConverter.h"

#include <cstring>

namespace {

struct CharMapEntry
{
    const char *target;
    const char *codePoints;   // "$hhhh" items separated by ","
};

const CharMapEntry CharMap[] = {
#include "CharMapTable.inc"
};

// Parses one item, so "$00E9" gives 0xE9. On a missing "$", bad hex digits or a value above
// 0x10FFFF it returns false and leaves cp untouched, and the constructor skips the item.
bool readCodePoint(QStringView item, char32_t &cp)
{
    if (!item.startsWith(u'$'))
        return false;
    bool ok = false;
    const uint v = item.mid(1).toUInt(&ok, 16);
    if (!ok || v > 0x10FFFF)
        return false;
    cp = v;
    return true;
}

} // namespace

TCharMapConverter::TCharMapConverter()
{
    for (const CharMapEntry &e : CharMap) {
        const QByteArray target(e.target);
        const QString list = QString::fromLatin1(e.codePoints);
        for (QStringView item : QStringView(list).split(u',')) {
            char32_t cp = 0;
            if (!readCodePoint(item.trimmed(), cp))
                continue;
            m_pairs.append({cp, target});
            // The first entry for a code point wins in the lookups; m_pairs keeps the duplicates
            // too.
            if (!m_lookup.contains(cp)) {
                m_lookup.insert(cp, target);
                // The bounds keep cp inside the range writeEscaped indexes, and the size limit
                // keeps the copy to two bytes. Longer targets stay in the hash only.
                if (cp >= 0x80 && cp < 0x800 && target.size() <= 2) {
                    memcpy(m_short[cp].text, target.constData(), size_t(target.size()));
                    m_short[cp].length = quint8(target.size());
                }
            }
        }
    }
}

QByteArray TCharMapConverter::target(char32_t codePoint) const
{
    return m_lookup.value(codePoint, QByteArrayLiteral("?"));
}

char TCharMapConverter::foldControl(char c)
{
    // A line break inside a value would split its element over lines; other control
    // characters would make the file ill-formed XML.
    if (c == '\r' || c == '\n')
        return ' ';
    if (c != '\t' && uchar(c) < 0x20)
        return '?';
    return c;
}

QString TCharMapConverter::Convert(const QString &text) const
{
    QString out;
    out.reserve(text.size());
    for (char32_t cp : text.toUcs4()) {
        if (cp < 0x80)
            out.append(QChar(char16_t(foldControl(char(cp)))));
        else
            out.append(QLatin1StringView(target(cp)));
    }
    return out;
}

namespace {

// What an ASCII byte needs: 0 copied as it is, 1 escaped or folded.
struct AsciiClass
{
    // Bytes from 0x80 up must be excluded before indexing, as writeEscaped does.
    unsigned char special[128];
    constexpr AsciiClass() : special()
    {
        for (int c = 0; c < 0x20; ++c)
            special[c] = c != '\t';
        special[int('&')] = special[int('<')] = special[int('>')] = special[int('"')] = 1;
    }
};
constexpr AsciiClass Ascii;

inline char *put(char *out, const char *s, size_t n)
{
    memcpy(out, s, n);
    return out + n;
}

} // namespace

void TCharMapConverter::appendEscaped(QByteArray &out, const char *utf8, qsizetype length) const
{
    const qsizetype start = out.size();
    // Reserves the worst case up front because writeEscaped does no bounds checks; a single quote
    // mark already grows from one byte to six. The second resize trims to what was written.
    out.resize(start + length * MaxGrowth);
    char *end = writeEscaped(out.data() + start, utf8, length);
    out.resize(end - out.constData());
}

char *TCharMapConverter::writeEscaped(char *out, const char *utf8, qsizetype length) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const auto *end = p + length;
    while (p < end) {
        // Plain ASCII, the bulk of every file, goes through as it is.
        const auto *run = p;
        while (p < end && *p < 0x80 && !Ascii.special[*p])
            ++p;
        out = put(out, reinterpret_cast<const char *>(run), size_t(p - run));
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
            case '&': out = put(out, "&amp;", 5); break;
            case '>': out = put(out, "&gt;", 4); break;
            case '<': out = put(out, "&lt;", 4); break;
            case '"': out = put(out, "&quot;", 6); break;
            default: *out++ = foldControl(char(c));
            }
            ++p;
            continue;
        }
        // One character of a multi-byte sequence; a broken sequence folds to "?" byte by byte.
        int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        char32_t cp = n == 3 ? (c & 0x07) : n == 2 ? (c & 0x0F) : (c & 0x1F);
        if (n < 0 || end - p <= n) {
            *out++ = '?';
            ++p;
            continue;
        }
        bool ok = true;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) { ok = false; break; }
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            *out++ = '?';
            ++p;
            continue;
        }
        // Length 0 means no short target, so the hash decides.
        if (cp >= 0x80 && cp < 0x800 && m_short[cp].length) {
            out = put(out, m_short[cp].text, m_short[cp].length);
        } else {
            const auto it = m_lookup.constFind(cp);
            if (it == m_lookup.cend())
                *out++ = '?';
            else
                out = put(out, it->constData(), size_t(it->size()));
        }
        p += n + 1;
    }
    return out;
}

QString EscapeXML(const QString &text)
{
    QString s = text;
    // The ampersand must go first, or the "&lt;" made from "<" would turn into "&amp;lt;".
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    return s;
}
