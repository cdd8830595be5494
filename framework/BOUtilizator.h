#pragma once

#include "BOMaster.h"

// The application's users, for the administrator only. The stored password hashes never reach
// the program: Parola holds only a password the administrator types (shown as "*******"), which
// the server hashes on save; left empty, the stored password stays. The writes go through the
// server's functions, which check that this server session is the administrator's.
class TFBOUtilizator : public TFBOMaster
{
    Q_OBJECT
public:
    explicit TFBOUtilizator(Connection *con = nullptr);

    void DataModuleCreate() override;

    static inline const QString MaskedPassword = QStringLiteral("*******");
};
