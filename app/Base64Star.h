#pragma once

#include <QByteArray>

// Base64 (standard alphabet) whose fill character is "*" instead of "=", as the encoded
// connection files are written. Throws EQirException when the text is not such Base64.
QByteArray DecodeBase64Star(const QByteArray &text);
