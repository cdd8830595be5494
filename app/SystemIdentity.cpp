/*
 * Asks the operating system for the user name of the process and for the IPv4 address of this
 * computer.
 */
#include "SystemIdentity.h"

#include <QHostAddress>
#include <QHostInfo>

#include <pwd.h>
#include <unistd.h>

namespace SystemIdentity {

QString osIdentity()
{
    QString user;
    // The effective user counts; the USER variable serves only when the user database has no entry
    // for it.
    if (const passwd *pw = getpwuid(geteuid()))
        user = QString::fromLocal8Bit(pw->pw_name);
    else
        user = qEnvironmentVariable("USER");
    return qEnvironmentVariable("USERDOMAIN") + u'\\' + user;
}

QString hostAddress()
{
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    return {};
}

} // namespace SystemIdentity
