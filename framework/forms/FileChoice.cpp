/*
 * Asks the user for a file or a text, and opens documents, through three handlers that can be
 * swapped at run time. Each handler sits in a function-local static that starts with the default
 * and is read by its public function at every call, so a replacement takes effect from the next
 * call.
 */
#include "FileChoice.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QUrl>

namespace {

QString dialogChoice(QWidget *parent, const TFileChoice &c)
{
    QFileDialog dlg(parent, c.title, c.folder, c.filter);
    dlg.setAcceptMode(c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(c.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!c.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(c.defaultSuffix);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

bool dialogInput(QWidget *parent, const QString &caption, const QString &prompt, QString &value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    // value is the proposed text on entry and changes only on OK, so a cancel leaves the caller's
    // text as it was.
    if (ok)
        value = text;
    return ok;
}

TFileChoiceHandler &fileHandler()
{
    static TFileChoiceHandler h = dialogChoice;
    return h;
}
TInputQueryHandler &inputHandler()
{
    static TInputQueryHandler h = dialogInput;
    return h;
}
TOpenDocumentHandler &openHandler()
{
    static TOpenDocumentHandler h = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    return h;
}

// Hands back the old handler so that the caller can put it back later.
template <class H>
H replace(H &slot, H handler)
{
    H previous = slot;
    slot = std::move(handler);
    return previous;
}

} // namespace

// An empty handler answers like a cancelled dialog.
QString ChooseFile(QWidget *parent, const TFileChoice &choice) { return fileHandler() ? fileHandler()(parent, choice) : QString(); }
TFileChoiceHandler SetFileChoiceHandler(TFileChoiceHandler h) { return replace(fileHandler(), std::move(h)); }

bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value)
{
    return inputHandler() && inputHandler()(parent, caption, prompt, value);
}
TInputQueryHandler SetInputQueryHandler(TInputQueryHandler h) { return replace(inputHandler(), std::move(h)); }

void OpenDocument(const QString &path)
{
    if (openHandler())
        openHandler()(path);
}
TOpenDocumentHandler SetOpenDocumentHandler(TOpenDocumentHandler h) { return replace(openHandler(), std::move(h)); }
