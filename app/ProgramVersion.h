#pragma once

#include <QString>

// The program's version, compiled in from the build.
namespace ProgramVersion {
inline QString caption() // "1.0.0 build 7": captions and the login window
{
    return QStringLiteral("%1.%2.%3 build %4")
        .arg(DECLARATII_VERSION_MAJOR).arg(DECLARATII_VERSION_MINOR)
        .arg(DECLARATII_VERSION_PATCH).arg(DECLARATII_VERSION_TWEAK);
}
inline QString full() // "1.0.0.7": written with the session registration
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(DECLARATII_VERSION_MAJOR).arg(DECLARATII_VERSION_MINOR)
        .arg(DECLARATII_VERSION_PATCH).arg(DECLARATII_VERSION_TWEAK);
}
} // namespace ProgramVersion
