#pragma once

#include <QString>

// Where the program's files are: the shipped ones (schemas, layouts, server SQL), the
// configuration (Databases.xml, connection files, Config.xml, markers) and the folders it writes.
// A build tree keeps everything beside the program; an installation keeps the shipped files under
// <prefix>/share/declaratii and the configuration in the user's or the system's folder.
namespace ProgramFiles {

// The running program's folder, without a trailing separator.
QString ProgramDir();

// A shipped file or folder: <preferredDir>/<relative> when it exists, else beside the running
// program, else under ../share/declaratii from it (/usr/bin beside /usr/share). When none exists,
// the first of these, so a message names where it was expected.
QString Shipped(const QString &relative, const QString &preferredDir = {});

// The folder of the configuration files: DECLARATII_CONFIG when set; else programDir when it holds
// Databases.xml or Conn.udl (a build tree, a copied folder); else ~/.config/declaratii, else the
// system's /etc/declaratii, whichever holds one; else programDir.
QString ConfigDir(const QString &programDir);

// The user's and the system's configuration folders, in the order they are searched.
QString UserConfigDir();
QString SystemConfigDir();

// The first folder the user can write of: <baseDir>/<relative>, else the same under the user's
// data folder. Created when missing; raises EQirException when neither can be made.
QString WritableFolder(const QString &baseDir, const QString &relative);

} // namespace ProgramFiles
