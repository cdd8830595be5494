#pragma once

#include <QString>

class Connection;

// How a command-line program logs in: as the person running it, never as the connection file's
// role. The role is `user` when given, else the connection text's own unless that is the
// connection file's role (or none), else the system user. The password comes from the text, from
// the person's ~/.pgpass (libpq), else it is asked on the terminal without echo or read as one
// line of standard input. Throws DbError when the server still refuses.
void OpenAsPerson(Connection &con, const QString &connectionText, const QString &user);

// The connection file's role: it may only ask who a system identity is, before a login.
inline constexpr const char *GateRole = "declaratii_app";
