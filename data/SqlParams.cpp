/*
 * Rewrites the ":Name" parameters of a statement. One scanner, walk, copies the text and hands
 * each parameter name to a callback; parse supplies one that numbers the names, typed one that
 * adds casts but keeps the colon form, so its result can still go through parse.
 */
#include "SqlParams.h"

namespace {
bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
} // namespace

int SqlParams::indexOf(const QString &name) const
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

SqlParams SqlParams::parse(const QString &s)
{
    SqlParams out;
    // For "a = :Id or b = :id" the first call appends Id and answers $1; the second finds it at
    // index 0 and answers $1 again, leaving one name.
    out.sql = walk(s, [&out](const QString &name) {
        int idx = out.indexOf(name);
        if (idx < 0) {
            out.names << name;
            idx = int(out.names.size()) - 1;
        }
        return u'$' + QString::number(idx + 1);
    });
    return out;
}

QString SqlParams::typed(const QString &statement, const QHash<QString, QString> &types)
{
    return walk(statement, [&types](const QString &name) {
        // The hash is keyed by exact text, so a match ignoring case needs this loop.
        for (auto it = types.cbegin(); it != types.cend(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return QStringLiteral("cast(:%1 as %2)").arg(name, it.value());
        return u':' + name;
    });
}

QString SqlParams::walk(const QString &s, const std::function<QString(const QString &)> &param)
{
    QString out;
    out.reserve(s.size() + 8);
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) { j += 2; continue; } // doubled quote
                    break;
                }
                ++j;
            }
            // An unclosed quote leaves j at n: mid stops at the end of the text, and i passes n,
            // which ends the loop.
            out += s.mid(i, j - i + 1);
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            qsizetype j = s.indexOf(u'\n', i);
            if (j < 0) j = n;
            out += s.mid(i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            qsizetype j = s.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += s.mid(i, j - i);
            i = j;
        } else if (c == u'$' && (i == 0 || !isNameChar(s[i - 1]))) {
            // $tag$ ... $tag$ (tag may be empty); a lone "$1" is left as it is
            qsizetype j = i + 1;
            while (j < n && isNameChar(s[j]) && !s[j].isDigit()) ++j;
            // Digits end the scan for a tag, so "$1" does not get here as one. A body without its
            // closing tag is copied to the end.
            if (j < n && s[j] == u'$') {
                const QString tag = s.mid(i, j - i + 1);
                qsizetype end = s.indexOf(tag, j + 1);
                end = end < 0 ? n : end + tag.size();
                out += s.mid(i, end - i);
                i = end;
            } else {
                out += c;
                ++i;
            }
        } else if (c == u':' && i + 1 < n && s[i + 1] == u':') {
            // Both colons go at once; otherwise the second one in "x::text" would start a
            // parameter named text.
            out += QLatin1String("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && isNameStart(s[i + 1])
                   && (i == 0 || !isNameChar(s[i - 1]))) {
            // A colon straight after a name character, as in the slice [a:b], does not reach this
            // branch and is copied as it is.
            qsizetype j = i + 1;
            while (j < n && isNameChar(s[j])) ++j;
            out += param(s.mid(i + 1, j - i - 1));
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
