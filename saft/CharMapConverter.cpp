#include "CharMapConverter.h"

namespace {

struct CharMapEntry
{
    const char *target;
    const char *codePoints;   // "$hhhh" items separated by ","
};

const CharMapEntry CharMap[] = {
#include "CharMapTable.inc"
};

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
            if (!m_lookup.contains(cp))
                m_lookup.insert(cp, target);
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

void TCharMapConverter::appendEscaped(QByteArray &out, const char *utf8, qsizetype length) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const auto *end = p + length;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
            case '&': out.append("&amp;"); break;
            case '>': out.append("&gt;"); break;
            case '<': out.append("&lt;"); break;
            case '"': out.append("&quot;"); break;
            default: out.append(foldControl(char(c)));
            }
            ++p;
            continue;
        }
        // One character of a multi-byte sequence; a broken sequence folds to "?" byte by byte.
        int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        char32_t cp = n == 3 ? (c & 0x07) : n == 2 ? (c & 0x0F) : (c & 0x1F);
        if (n < 0 || end - p <= n) {
            out.append('?');
            ++p;
            continue;
        }
        bool ok = true;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            out.append('?');
            ++p;
            continue;
        }
        out.append(target(cp));
        p += n + 1;
    }
}

QString EscapeXML(const QString &text)
{
    QString s = text;
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    return s;
}
