#pragma once

#include "BOMaster.h"

// The elements of one dictionary (_ElemDictionar): name, code and whether the element is active.
// New elements belong to FIdDic and take their identifier from the counter "ElemDic".
class TFBODictionar : public TFBOMaster
{
    Q_OBJECT
public:
    explicit TFBODictionar(Connection *con = nullptr);

    int FIdDic = 0;

    void DataModuleCreate() override;

    // IsActiv as the user reads and types it: "DA" is 1, any other text 0.
    static QString IsActivGetText(const QVariant &value);
    static int IsActivSetText(const QString &text);
};
