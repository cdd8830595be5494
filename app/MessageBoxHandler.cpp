/*
 * Shows the messages of MessageDialog in a modal QMessageBox. InstallMessageBoxHandler registers
 * showBox, which turns the requested button bits into Qt buttons and the pressed button back into
 * a result, both through one table.
 */
#include "MessageBoxHandler.h"

#include "MessageDialog.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Read in both directions, so a row must hold a matching bit, button and result. All and YesToAll
// share one Qt button; the first row whose bit was requested gives the result.
struct ButtonMap { int dlg; QMessageBox::StandardButton box; int result; };
const ButtonMap buttonMap[] = {
    {MsgDlgBtn::Yes, QMessageBox::Yes, MrResult::Yes},       {MsgDlgBtn::No, QMessageBox::No, MrResult::No},
    {MsgDlgBtn::OK, QMessageBox::Ok, MrResult::OK},          {MsgDlgBtn::Cancel, QMessageBox::Cancel, MrResult::Cancel},
    {MsgDlgBtn::Abort, QMessageBox::Abort, MrResult::Abort}, {MsgDlgBtn::Retry, QMessageBox::Retry, MrResult::Retry},
    {MsgDlgBtn::Ignore, QMessageBox::Ignore, MrResult::Ignore},
    {MsgDlgBtn::All, QMessageBox::YesToAll, MrResult::All},
    {MsgDlgBtn::NoToAll, QMessageBox::NoToAll, MrResult::NoToAll},
    {MsgDlgBtn::YesToAll, QMessageBox::YesToAll, MrResult::YesToAll},
    {MsgDlgBtn::Help, QMessageBox::Help, MrResult::None},
};

// The fourth argument is there for the handler's signature and is not used.
int showBox(const QString &message, MsgDlgType type, int buttons, int)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(message);
    switch (type) {
    case MsgDlgType::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgDlgType::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgDlgType::Information: box.setIcon(QMessageBox::Information); break;
    case MsgDlgType::Confirmation: box.setIcon(QMessageBox::Question); break;
    case MsgDlgType::Custom: break;
    }
    QMessageBox::StandardButtons shown;
    for (const ButtonMap &m : buttonMap)
        if (buttons & m.dlg)
            shown |= m.box;
    // With no known bit set the box would have no button of its own choice, so it gets OK.
    box.setStandardButtons(shown ? shown : QMessageBox::StandardButtons(QMessageBox::Ok));
    const auto pressed = QMessageBox::StandardButton(box.exec());
    for (const ButtonMap &m : buttonMap)
        if (m.box == pressed && (buttons & m.dlg))
            return m.result;
    // Reached when no requested row matches, as with the OK added above.
    return pressed == QMessageBox::Ok ? int(MrResult::OK) : int(MrResult::Cancel);
}

} // namespace

void InstallMessageBoxHandler() { SetMessageDialogHandler(showBox); }
