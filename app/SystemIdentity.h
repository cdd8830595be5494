#pragma once

#include <QString>

// Who and where the program runs, as the session registration records it.
namespace SystemIdentity {
// USERDOMAIN (empty when unset), a backslash and the user name of the process: FIRMA\ion.
QString osIdentity();
// The first IPv4 address of the host name, dotted; empty when there is none.
QString hostAddress();
} // namespace SystemIdentity
