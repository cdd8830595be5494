#pragma once

#include <QString>
#include <functional>

class QWidget;

// The windows' few questions that are not messages: which file, which text. Each goes through a
// replaceable function so tests can script the answers; the application keeps the defaults
// (QFileDialog, QInputDialog, the desktop's "open" of a document).

// Answers the chosen path, or an empty text when the user cancelled.
struct TFileChoice
{
    bool save = true;          // a file to write (else one to read)
    QString title;
    QString filter;            // "Filtru (*.flt)"; empty: all files
    QString defaultSuffix;     // added when the typed name has none
    QString folder;            // where the dialog starts
};
using TFileChoiceHandler = std::function<QString(QWidget *parent, const TFileChoice &choice)>;
QString ChooseFile(QWidget *parent, const TFileChoice &choice);
TFileChoiceHandler SetFileChoiceHandler(TFileChoiceHandler handler);

// Asks for one line of text; false when cancelled.
using TInputQueryHandler = std::function<bool(QWidget *parent, const QString &caption, const QString &prompt, QString &value)>;
bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value);
TInputQueryHandler SetInputQueryHandler(TInputQueryHandler handler);

// Opens a document with the program the desktop associates with it ("Open" verb).
using TOpenDocumentHandler = std::function<void(const QString &path)>;
void OpenDocument(const QString &path);
TOpenDocumentHandler SetOpenDocumentHandler(TOpenDocumentHandler handler);
