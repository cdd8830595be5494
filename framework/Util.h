#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class Connection;

// One record's values in field order, a list of texts, several records.
using TVarArray = QList<QVariant>;
using TStringArray = QStringList;
using TRows = QList<TVarArray>;

// Next identifier of the named server sequence (_GetNextId) on the session's connection, or on
// the given one; raises "Cannot generate Id for <name>" when the server has none.
int NewId(const QString &sequenceName);
int NewId(Connection &con, const QString &sequenceName);

// The server's clock.
QDateTime ServerTime();

// The pieces between separators; empty pieces are left out.
TStringArray Split(const QString &text, QChar separator);
bool InList(const QString &text, const QStringList &list, bool caseSensitive = false);
// The texts of the values joined without separator (a null adds nothing).
QString ConcatValues(const TVarArray &values);

QString DateToText(const QDate &date);        // "yyyy-MM-dd"
QDate DateFromText(const QString &text);      // "yyyymmdd"; an invalid date for anything else
QDate FirstDayOfMonth(const QDate &date);
QDate FirstDayOfNextMonth(const QDate &date);
QDate LastDayOfMonth(const QDate &date);

template <typename T>
T IfThenValue(bool condition, const T &a, const T &b)
{
    return condition ? a : b;
}

// Deletes folder/mask without asking; folders matching the mask only when withFolders is set
// (then with their content).
void DeleteFiles(const QString &folder, const QString &mask, bool withFolders);

// Starts the program without a window and waits for its end while the event loop keeps running.
// Answers false when it cannot be started; its exit code is not examined. Arguments are passed
// as a list, never through a shell.
bool RunAndWait(const QString &program, const QStringList &arguments);

// The same run, with a text handed on the program's standard input (never on its command line)
// and the way it ended: started false when it could not be started (error holds the reason);
// exitCode -1 when it crashed or was stopped.
struct RunResult
{
    bool started = false;
    int exitCode = -1;
    QString error;
};
RunResult RunAndWait(const QString &program, const QStringList &arguments, const QByteArray &standardInput);

// Without TZ the C library reads the zone file again for every local date-time; naming the
// system's zone once keeps grids of dates fast. Call before the application object exists.
void CacheLocalTimeZone();
