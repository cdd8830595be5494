/*
 * Opens a connection under a chosen role and asks for a password only after the server has refused
 * a login without one. OpenAsPerson settles the role, tries the connection text as it stands, and
 * after such a refusal calls readPassword and tries once more.
 */
#include "PersonLogin.h"

#include "Connection.h"
#include "ConnectionString.h"
#include "DbError.h"

#include <cstdio>
#include <iostream>
#include <pwd.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemUser()
{
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

QString readPassword(const QString &role)
{
    std::string line;
    if (isatty(STDIN_FILENO)) {
        // The prompt goes to stderr, so redirected standard output does not receive it.
        std::fprintf(stderr, "Parola utilizatorului %s: ", role.toLocal8Bit().constData());
        std::fflush(stderr);
        termios old {};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::getline(std::cin, line);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fputc('\n', stderr);
    } else {
        std::getline(std::cin, line);
    }
    QString password = QString::fromUtf8(line.data(), qsizetype(line.size()));
    // A line piped with CRLF endings keeps its "\r", which would otherwise become part of the
    // password.
    if (password.endsWith(u'\r'))
        password.chop(1);
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

} // namespace

void OpenAsPerson(Connection &con, const QString &connectionText, const QString &user)
{
    ConnectionString cs = ConnectionString::parse(connectionText);
    QString role = user.trimmed();
    if (role.isEmpty()) {
        role = cs.user();
        if (role.isEmpty() || role == QLatin1String(GateRole))
            role = systemUser();
    }
    if (role != cs.user())
        cs.setValue(QStringLiteral("Password"), QString());   // the text's password was another role's
    cs.setValue(QStringLiteral("User ID"), role);
    try {
        con.open(cs.toString());
        return;
    } catch (const DbError &e) {
        // Other errors, and a refusal of a password given in the text, go straight to the caller,
        // as does a failure of the second attempt.
        if (e.sqlState() != QLatin1String(Connection::LoginRefused) || !cs.password().isEmpty())
            throw;
    }
    cs.setValue(QStringLiteral("Password"), readPassword(role));
    con.open(cs.toString());
}
