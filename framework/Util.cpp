/*
 * Gathers helpers for server ids and time, texts, dates, files and child processes. The server
 * helpers work on the session's connection and raise when none is set; one NewId overload takes
 * its connection from the caller instead.
 */
#include "Util.h"

#include "Query.h"
#include "QirException.h"
#include "Session.h"
#include "StoredProc.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>

int NewId(const QString &sequenceName) { return NewId(Session::instance().con(), sequenceName); }

int NewId(Connection &con, const QString &sequenceName)
{
    StoredProc spGetId(con, QStringLiteral("_GetNextId"));
    spGetId.setParam(QStringLiteral("@Nume"), sequenceName);
    spGetId.setParam(QStringLiteral("@NextId"), 0);
    spGetId.execProc();
    const QVariant id = spGetId.param(QStringLiteral("@NextId"));
    // Null and 0 both count as failure, so a caller never receives 0 as an id.
    if (id.isNull() || id.toInt() == 0)
        RaiseError(QStringLiteral("Cannot generate Id for %1").arg(sequenceName));
    return id.toInt();
}

QDateTime ServerTime()
{
    Query q(Session::instance().con(), QStringLiteral("select localtimestamp as sysdate"));
    q.open();
    return q.value(0).toDateTime();
}

TStringArray Split(const QString &text, QChar separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

bool InList(const QString &text, const QStringList &list, bool caseSensitive)
{
    return list.contains(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

QString ConcatValues(const TVarArray &values)
{
    QString s;
    for (const QVariant &v : values)
        if (!v.isNull())
            s += v.toString();
    return s;
}

QString DateToText(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QDate DateFromText(const QString &text)
{
    // Only the first eight characters are read: "20240131 10:00" gives 31 January 2024.
    // "2024-01-31" gives an invalid date because its day is read as "1-", so the output of
    // DateToText cannot be read back here.
    if (text.size() < 8)
        return {};
    bool okY = false, okM = false, okD = false;
    const int y = text.left(4).toInt(&okY);
    const int m = text.mid(4, 2).toInt(&okM);
    const int d = text.mid(6, 2).toInt(&okD);
    return okY && okM && okD ? QDate(y, m, d) : QDate();
}

QDate FirstDayOfMonth(const QDate &date) { return QDate(date.year(), date.month(), 1); }

QDate FirstDayOfNextMonth(const QDate &date) { return FirstDayOfMonth(date).addMonths(1); }

// Stepping back from the next month's first day copes with month lengths and leap years: 10
// February 2024 leads to 1 March, then 29 February.
QDate LastDayOfMonth(const QDate &date) { return FirstDayOfNextMonth(date).addDays(-1); }

void DeleteFiles(const QString &folder, const QString &mask, bool withFolders)
{
    QDir dir(folder);
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System;
    if (withFolders)
        filters |= QDir::Dirs | QDir::NoDotAndDotDot;
    for (const QFileInfo &fi : dir.entryInfoList({mask}, filters)) {
        // A link to a folder takes the plain remove below, so the content of the folder it points
        // to is not deleted.
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}

bool RunAndWait(const QString &program, const QStringList &arguments)
{
    return RunAndWait(program, arguments, QByteArray()).started;
}

RunResult RunAndWait(const QString &program, const QStringList &arguments, const QByteArray &standardInput)
{
    RunResult result;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    // No time limit applies here, and the event loop does not run until the start has succeeded or
    // failed.
    if (!p.waitForStarted(-1)) {
        result.error = p.errorString();
        return result;
    }
    result.started = true;
    if (!standardInput.isEmpty())
        p.write(standardInput);
    // Closing the channel gives the program its end of input once the text is written; one that
    // reads to the end would otherwise keep waiting.
    p.closeWriteChannel();
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    // A process that has already ended will not emit finished again, so entering the loop would
    // wait until the application quits.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (p.state() != QProcess::NotRunning) { // the application is ending: do not leave it behind
        // On this path started stays true and exitCode stays -1, as it does after a crash.
        p.kill();
        p.waitForFinished(3000);
        return result;
    }
    if (p.exitStatus() == QProcess::NormalExit)
        result.exitCode = p.exitCode();
    return result;
}

void CacheLocalTimeZone()
{
#ifdef Q_OS_UNIX
    // A non-empty TZ set by the environment is kept.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
#endif
}
