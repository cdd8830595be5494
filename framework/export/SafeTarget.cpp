/*
 * Reserves a temporary file beside the target and later renames it over the target. The
 * constructor creates the empty file, the writer fills it through tempPath(), and commit() moves
 * companions and main file into place; without a completed commit() the destructor deletes them.
 * The writer must have closed its file before commit(), because Windows does not rename a file
 * that is held open without sharing for it. CleanFileName() stands apart and makes a usable name
 * out of free text.
 */
#include "SafeTarget.h"

#include "QirException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

TSafeTarget::TSafeTarget(const QString &path, const QStringList &companions)
    : m_path(QFileInfo(path).absoluteFilePath()), m_companions(companions)
{
    const QFileInfo fi(m_path);
    if (!fi.absoluteDir().exists())
        RaiseError(QStringLiteral("Dosarul ") + QDir::toNativeSeparators(fi.absolutePath()) + QStringLiteral(" nu exista."));
    // Same folder as the target, so the final rename never crosses file systems; the suffix is
    // kept because some writers derive their own names from it.
    QTemporaryFile reserve(fi.absoluteDir().filePath(QStringLiteral(".") + fi.completeBaseName() + QStringLiteral(".XXXXXX.")
                                                      + (fi.suffix().isEmpty() ? QStringLiteral("tmp") : fi.suffix())));
    // The file has to stay on disk after this object is gone: it holds the name until the writer
    // opens it again by path.
    reserve.setAutoRemove(false);
    if (!reserve.open())
        RaiseError(QStringLiteral("Nu se poate scrie in dosarul ") + QDir::toNativeSeparators(fi.absolutePath()) + QStringLiteral(": ")
                   + reserve.errorString());
    m_temp = reserve.fileName();
}

TSafeTarget::~TSafeTarget()
{
    if (m_committed)
        return;
    QFile::remove(m_temp);
    for (const QString &c : std::as_const(m_companions))
        QFile::remove(withSuffix(m_temp, c));
}

// Only the last suffix is replaced, so "1_a.b.dbf" gives "1_a.b.cpg". Applied to the temporary
// name, it finds the companion a writer derived from that name.
QString TSafeTarget::withSuffix(const QString &file, const QString &suffix)
{
    const QFileInfo fi(file);
    return fi.absoluteDir().filePath(fi.completeBaseName() + u'.' + suffix);
}

void TSafeTarget::commit()
{
    const auto move = [](const QString &from, const QString &to) {
        std::error_code ec;
        // Replaces an existing file in one step.
        std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()), ec);
        if (ec)
            RaiseError(QStringLiteral("Nu se poate inlocui fisierul ") + QDir::toNativeSeparators(to) + QStringLiteral(": ")
                       + QString::fromLocal8Bit(ec.message()));
    };
    // A temporary file is private to its owner; the export gets the old file's permissions, or
    // those of a new file.
    const QFileDevice::Permissions permissions = QFile::exists(m_path)
        ? QFile::permissions(m_path)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
              | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // A companion the writer did not create is skipped. The main file goes last, and m_committed
    // is set only after every move has succeeded; until then the destructor still cleans up the
    // temporary names.
    for (const QString &c : std::as_const(m_companions))
        if (QFile::exists(withSuffix(m_temp, c))) {
            QFile::setPermissions(withSuffix(m_temp, c), permissions);
            move(withSuffix(m_temp, c), withSuffix(m_path, c));
        }
    // Set before the rename, so the file appears under its final name with its permissions already
    // right.
    QFile::setPermissions(m_temp, permissions);
    move(m_temp, m_path);
    m_committed = true;
}

QString CleanFileName(const QString &name)
{
    QString s;
    s.reserve(name.size());
    for (const QChar ch : name) {
        const bool refused = ch.unicode() < 0x20 || ch.unicode() == 0x7f || QStringLiteral("\\/:*?\"<>|").contains(ch);
        s += refused ? QChar(u'_') : ch;
    }
    // Repeated because the two may alternate: "Raport. ." ends as "Raport".
    while (!s.isEmpty() && (s.endsWith(u'.') || s.endsWith(u' ')))
        s.chop(1);
    s = s.trimmed();
    // Windows reserves these names with an extension too, so "con.txt" becomes "_con.txt";
    // "CONTRACT" does not match and stays.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (device.match(s).hasMatch())
        s.prepend(u'_');
    return s.isEmpty() ? QStringLiteral("export") : s;
}
