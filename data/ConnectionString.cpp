/*
 * Turns connection text into an ordered list of key and value pairs and back. parse() splits the
 * text and, when it names a data-link file, replaces the pairs by those read from that file. The
 * lookups then search the list ignoring case, and the host, port and socket are worked out from it
 * at each call, so a changed value takes effect at once. toString() quotes values so that
 * splitPairs() reads the same ones back.
 */
#include "ConnectionString.h"

#include "QirException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Splits "Key=Value;" pairs as OLE DB does: a value that starts with a quote runs to the same
// quote, a doubled quote inside standing for one; a quote later in a value is an ordinary
// character; blanks around keys and unquoted values do not count.
QList<QPair<QString, QString>> splitPairs(const QString &text)
{
    QList<QPair<QString, QString>> pairs;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Without a further semicolon the piece ends at n; the callers then set i to n + 1, which ends
    // the outer loop.
    auto pieceEnd = [&](qsizetype from) {
        const qsizetype j = text.indexOf(u';', from);
        return j < 0 ? n : j;
    };
    while (i < n) {
        qsizetype eq = i;
        // Only the first "=" separates, so a value may contain more of them without quotes.
        while (eq < n && text[eq] != u'=' && text[eq] != u';')
            ++eq;
        if (eq >= n || text[eq] == u';') { // a piece without "=" means nothing
            i = eq + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        // Blanks are skipped first so that a quote after them is still seen as the opening one.
        while (i < n && text[i].isSpace() && text[i] != u';')
            ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            while (i < n) {
                // The text "a""b" in double quotes gives a"b. Semicolons inside the quotes are
                // ordinary characters, and a quote that is never closed takes the rest of the
                // text.
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
            // Text after the closing quote is kept rather than lost.
            const qsizetype end = pieceEnd(i);
            value += text.mid(i, end - i).trimmed();
            i = end + 1;
        } else {
            const qsizetype end = pieceEnd(i);
            value = text.mid(i, end - i).trimmed();
            i = end + 1;
        }
        // A key given twice is kept twice; value() and setValue() use the first.
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

} // namespace

// Answers the first line under [oledb] that is neither empty nor a comment starting with ";". A
// file without such a line raises an error.
QString ConnectionString::readDataLinkFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        RaiseError(QStringLiteral("Fisierul de conexiune \"%1\" nu poate fi citit: %2")
                       .arg(QDir::toNativeSeparators(path), f.errorString()));
    const QByteArray bytes = f.readAll();
    QString text;
    // The byte order mark selects the UTF-16 variant and is cut off before decoding; without one
    // the file is read as UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                   : QStringDecoder::Utf16BE);
        text = decoder(bytes.mid(2));
    } else {
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        text = decoder(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
        // Bytes that are not valid UTF-8 leave no text to search, so such a file ends in the error
        // below instead of giving a garbled connection string.
        if (decoder.hasError())
            text.clear();
    }
    bool inSection = false;
    for (const QString &raw : text.split(u'\n')) {
        // The file is opened without text translation; trimming also removes the carriage return
        // of Windows line ends.
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inSection = line.compare(QLatin1String("[oledb]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inSection && !line.isEmpty() && !line.startsWith(u';'))
            return line;
    }
    RaiseError(QStringLiteral("Fisierul de conexiune \"%1\" nu este un fisier de legatura de date valid "
                              "(lipseste sectiunea [oledb] cu sirul de conectare).")
                   .arg(QDir::toNativeSeparators(path)));
}

ConnectionString ConnectionString::parse(const QString &text, const QString &workDir)
{
    ConnectionString cs;
    cs.m_pairs = splitPairs(text);
    // The file name wins over the rest of the text: other pairs beside it are dropped. The
    // expansion goes one level deep, as a "FILE NAME" inside the file is not followed.
    const QString file = cs.value(QStringLiteral("FILE NAME"));
    if (!file.isEmpty()) {
        QString path = file;
        // For example .\conn\a.udl becomes ./conn/a.udl, then conn/a.udl, and is looked up under
        // workDir; an absolute path is used as it is.
        path.replace(u'\\', u'/');
        if (path.startsWith(QLatin1String("./")))
            path = path.mid(2);
        if (QFileInfo(path).isRelative())
            path = QDir(workDir.isEmpty() ? QDir::currentPath() : workDir).filePath(path);
        ConnectionString expanded;
        expanded.m_pairs = splitPairs(readDataLinkFile(path));
        return expanded;
    }
    return cs;
}

// An absent key and an empty value both read as empty text; contains() tells them apart.
QString ConnectionString::value(const QString &key) const
{
    for (const auto &p : m_pairs)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0)
            return p.second;
    return {};
}

bool ConnectionString::contains(const QString &key) const
{
    for (const auto &p : m_pairs)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Replacing in place keeps the pair's position and the spelling of its key; a new key goes to the
// end.
void ConnectionString::setValue(const QString &key, const QString &value)
{
    for (auto &p : m_pairs)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    m_pairs.append({key, value});
}

QString ConnectionString::toString() const
{
    QStringList parts;
    for (const auto &p : m_pairs) {
        QString v = p.second;
        // Quoted so that it reads back the same: with the quote it does not contain, or with
        // doubled double quotes when it holds both.
        if (v.contains(u';') || v.startsWith(u'"') || v.startsWith(u'\'') || v != v.trimmed()) {
            // a;b is written as "a;b" and a;"b as 'a;"b'. With both kinds, x;'" becomes "x;'""",
            // where the doubled quote reads back as one.
            if (!v.contains(u'"'))
                v = u'"' + v + u'"';
            else if (!v.contains(u'\''))
                v = u'\'' + v + u'\'';
            else
                v = u'"' + v.replace(u'"', QStringLiteral("\"\"")) + u'"';
        }
        parts << p.first + u'=' + v;
    }
    return parts.join(u';');
}

QString ConnectionString::host() const
{
    QString ds = value(QStringLiteral("Data Source")).trimmed();
    // The port is cut off before the aliases are compared, so ".:5433" still means localhost.
    // "db1:5433" and "db1,5433" both give db1.
    const qsizetype sep = ds.lastIndexOf(QRegularExpression(QStringLiteral("[:,]")));
    if (sep > 0)
        ds = ds.left(sep);
    if (ds.isEmpty() || ds == u'.' || ds.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("localhost");
    return ds;
}

int ConnectionString::port() const
{
    const QString ds = value(QStringLiteral("Data Source")).trimmed();
    const qsizetype sep = ds.lastIndexOf(QRegularExpression(QStringLiteral("[:,]")));
    if (sep > 0) {
        bool ok = false;
        // Anything but a number from 1 to 65535 after the separator falls back to the default:
        // "db1:abc" gives 5432, while host() still answers db1.
        const int p = ds.mid(sep + 1).toInt(&ok);
        if (ok && p > 0 && p < 65536)
            return p;
    }
    return 5432;
}

QString ConnectionString::localSocket() const
{
    const QString socket = value(QStringLiteral("Local Socket")).trimmed();
    if (!socket.isEmpty())
        return socket;
    // host() has already turned an empty source, "." and "(local)" into localhost, so these reach
    // the local socket folder too.
    const QString h = host();
    if (h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1"))
        return QStringLiteral("/var/run/postgresql");
    return h;
}

QString ConnectionString::serverLabel() const
{
    return host() + u':' + QString::number(port());
}
