#pragma once

// The program's number formats for Qt's own conversions: "." as decimal separator, no thousands
// groups. Texts shown to the user come from the fields' display formats (DisplayFormat).
namespace Formats {
// Sets the process-wide locale; called once at start-up.
void SetProcessFormats();
} // namespace Formats
