/*
 * Turns outside text into file names, tests ids and writes files so that a failed write leaves the
 * old file in place.
 */
#include "EFactFiles.h"

#include "QirException.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace EFactFiles {

QString CleanFileName(const QString &text)
{
    QString out;
    // Replaced one for one: "FV/2024/0007" becomes "FV_2024_0007".
    for (const QChar c : text) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
                          || c == u'_' || c == u'.';
        out += keep ? c : QChar(u'_');
    }
    // Only the first dot changes: "..a" becomes "_.a".
    while (out.startsWith(u'.'))
        out[0] = u'_';
    out = out.left(100);
    return out.isEmpty() ? QStringLiteral("factura") : out;
}

bool IsDigitsId(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,50}$"));
    return digits.match(text).hasMatch();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    // Without a successful commit() the target is untouched; a short write counts as a failure
    // too.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EQirException(QStringLiteral("Nu s-a putut scrie fisierul %1: %2")
                                .arg(QDir::toNativeSeparators(path), f.errorString()));
}

} // namespace EFactFiles
