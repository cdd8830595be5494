#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// The search options of the SQL console, kept for the whole process and shared by every console
// window; all off or empty at start.
struct TTextSearchState
{
    bool backwards = false;
    bool caseSensitive = false;
    bool fromCaret = false;
    bool selectedOnly = false;
    bool wholeWords = false;
    bool regularExpression = false;
    QString searchText;
    QString searchHistory;        // at most HistorySize entries, newest first, one a line
    QString replaceText;
    QString replaceHistory;

    static constexpr int HistorySize = 10;
    static TTextSearchState &shared();
};

namespace TextSearch {

// A combo box's list after OK: a non-empty text moves to the top, taken from its place when an
// entry equal to it ignoring case is there, else inserted.
QStringList PushToTop(QStringList list, const QString &text);
// The stored form of a history: the first HistorySize entries, joined with line breaks.
QString JoinHistory(const QStringList &list);
QStringList SplitHistory(const QString &history);

// Where the replace confirmation goes, in screen coordinates: over or under the found text's
// line, inside the editor's width when it fits.
QPoint ConfirmPosition(const QRect &editor, const QSize &dialog, int textLeft, int lineTop, int lineBottom);

} // namespace TextSearch
