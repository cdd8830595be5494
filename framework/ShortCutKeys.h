#pragma once

// The business windows' key codes (Windows virtual-key codes, read from table ShortCut at
// start-up); 0 leaves a command without a key.
struct TShortCutKeys
{
    int VK_btnStergeDetaliu = 0;
    int VK_btnVeziDetaliu = 0;
    int VK_btnFiltreaza = 0;
    int VK_btnSalveaza = 0;
    int VK_btnInsert = 0;
    int VK_btnAnuleaza = 0;
    int VK_btnInchide = 0;
};
