/*
 * Makes the C locale without group separators Qt's default locale.
 */
#include "Formats.h"

#include <QLocale>

namespace Formats {

void SetProcessFormats()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
}

} // namespace Formats
