#pragma once

#include <QString>
#include <optional>

// The program's own --help and --version, answered before any window is made (no display is
// needed, so help2man and a terminal without X can ask them).
namespace ProgramHelp {
QString Help();
QString Version();
// The text to print for the arguments, when they ask only for it.
std::optional<QString> InfoFor(int argc, char **argv);
} // namespace ProgramHelp
