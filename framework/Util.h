#pragma once

#include <QDateTime>
#include <QString>

class Connection;

// Next identifier of the named server sequence (_GetNextId) on the session's connection, or on
// the given one; raises "Cannot generate Id for <name>" when the server has none.
int NewId(const QString &sequenceName);
int NewId(Connection &con, const QString &sequenceName);

// The server's clock.
QDateTime ServerTime();
