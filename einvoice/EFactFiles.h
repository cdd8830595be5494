#pragma once

#include <QByteArray>
#include <QString>

// Where e-Factura keeps the files it opens, and the names it gives them.
namespace EFactFiles {

// A file name made from outside text (an invoice number such as "FV/2024/0007", an id): only
// letters, digits, '-', '_' and '.' stay, everything else becomes '_', no leading dot, at most
// 100 characters; "factura" when nothing is left. It can neither fail nor leave its folder.
QString CleanFileName(const QString &text);

// An id given by the service: digits only (1 to 50).
bool IsDigitsId(const QString &text);

// Writes the bytes through a temporary file renamed over the target; raises EQirException.
void WriteFile(const QString &path, const QByteArray &bytes);

} // namespace EFactFiles
