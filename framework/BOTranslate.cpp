/*
 * Shows the translation table ordered by Original, which can be filtered but not edited, and has
 * the standard preparation run before the statements are generated at each save.
 */
#include "BOTranslate.h"

TFBOTranslate::TFBOTranslate(Connection *con) : TFBOMaster(con)
{
    qMaster.setSql(QStringLiteral("select * from \nLNG_Translation\norder by Original"));
    Master.AddField(QStringLiteral("Original"), FieldType::Text, 900)->SetReadOnly(true);
    Master.AddField(QStringLiteral("EN"), FieldType::Text, 1000);
    Filter.FilterFields.append({QStringLiteral("Original"), QStringLiteral("Original"), FieldType::Text});
    BOManager.BeforeUpdates = [this] {
        BOManager__BeforeUpdates();
        uMaster.GenerateStatements(&Master);
    };
}
