#pragma once

#include "BOMaster.h"

// The translation table. Its statements are made from the table's current columns before every
// save, so that a column added for a new language is written too.
class TFBOTranslate : public TFBOMaster
{
    Q_OBJECT
public:
    explicit TFBOTranslate(Connection *con = nullptr);
};
