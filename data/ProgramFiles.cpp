/*
 * Finds folders by trying candidates in a fixed order and taking the first that passes a test:
 * existence for shipped files, a known configuration file for the configuration, a successful
 * write for output folders. Shipped and ConfigDir still return a fallback when nothing passes, so
 * their callers must expect a missing path; WritableFolder throws instead.
 */
#include "ProgramFiles.h"

#include "QirException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifndef DECLARATII_SYSCONF_DIR
#define DECLARATII_SYSCONF_DIR "/etc"
#endif

namespace ProgramFiles {

namespace {
bool holdsConfiguration(const QString &dir)
{
    return QFileInfo::exists(dir + QStringLiteral("/Databases.xml")) || QFileInfo::exists(dir + QStringLiteral("/Conn.udl"));
}

bool canWrite(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // Creating a real file tests writing itself, read-only mounts included; the probe is deleted
    // when it goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/.probe-XXXXXX"));
    return probe.open();
}
} // namespace

QString ProgramDir()
{
    // Qt knows the program's folder only once an application object exists; until then the result
    // is empty and Shipped skips those candidates.
    return QCoreApplication::instance() ? QDir::cleanPath(QCoreApplication::applicationDirPath()) : QString();
}

QString Shipped(const QString &relative, const QString &preferredDir)
{
    QStringList candidates;
    if (!preferredDir.isEmpty())
        candidates << QDir::cleanPath(preferredDir + u'/' + relative);
    const QString program = ProgramDir();
    if (!program.isEmpty()) {
        candidates << QDir::cleanPath(program + u'/' + relative);
        candidates << QDir::cleanPath(program + QStringLiteral("/../share/declaratii/") + relative);
    }
    for (const QString &c : candidates)
        if (QFileInfo::exists(c))
            return c;
    // With no preferred folder and no application object the list is empty, and the relative path
    // itself comes back.
    return candidates.value(0, relative);
}

QString UserConfigDir()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                           + QStringLiteral("/declaratii"));
}

QString SystemConfigDir()
{
    return QDir::cleanPath(QStringLiteral(DECLARATII_SYSCONF_DIR "/declaratii"));
}

QString ConfigDir(const QString &programDir)
{
    const QString chosen = qEnvironmentVariable("DECLARATII_CONFIG");
    // The variable is taken without looking for configuration files there, so the search below
    // does not run.
    if (!chosen.isEmpty())
        return QDir::cleanPath(chosen);
    for (const QString &dir : {programDir, UserConfigDir(), SystemConfigDir()})
        if (!dir.isEmpty() && holdsConfiguration(dir))
            return dir;
    return programDir;
}

QString WritableFolder(const QString &baseDir, const QString &relative)
{
    if (!baseDir.isEmpty()) {
        const QString beside = QDir::cleanPath(baseDir + u'/' + relative);
        // The test creates the folder and its parents, so a returned path exists.
        if (canWrite(beside))
            return beside;
    }
    const QString data = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                                         + u'/' + relative);
    if (canWrite(data))
        return data;
    throw EQirException(QStringLiteral("Nu se poate scrie in folderul %1.").arg(QDir::toNativeSeparators(data)));
}

} // namespace ProgramFiles
