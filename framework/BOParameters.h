#pragma once

#include "BOMaster.h"

// The personal parameters of the logged-in person: every shared parameter (_PersonalParam) with
// the person's own value (_PersoanaXParam), which saving writes or creates. Deleting a row
// removes only the person's value; the shared parameter stays for everybody.
class TFBOParameters : public TFBOMaster
{
    Q_OBJECT
public:
    explicit TFBOParameters(Connection *con = nullptr);

    void DataModuleCreate() override;

    int FIdPersoana = 0;   // whose values the list shows: the session's person at creation
};
