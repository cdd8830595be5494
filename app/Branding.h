#pragma once

#include <QString>

// Config.xml beside the executable: the application title and a text put in front of the main
// window's caption. Without the file, the product's own name serves both.
struct TBranding
{
    bool hasTitle = false;
    QString title;
    bool hasCaption = false;
    QString captionPrefix;

    static inline const QString DefaultName = QStringLiteral("Pravex Zovadizevo Dizev");

    // Throws EQirException with a Romanian message for a file that is not valid.
    static TBranding read(const QString &configPath);
    QString applyToCaption(const QString &caption) const
    {
        return hasCaption ? captionPrefix + u' ' + caption : caption;
    }
};
