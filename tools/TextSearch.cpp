/*
 * Gives out the one search state shared by its callers, with helpers for history lists and for
 * placing the replace question.
 */
#include "TextSearch.h"

TTextSearchState &TTextSearchState::shared()
{
    static TTextSearchState state;
    return state;
}

namespace TextSearch {

QStringList PushToTop(QStringList list, const QString &text)
{
    if (text.isEmpty())
        return list;
    // An entry that differs only in case makes way for the new spelling.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].compare(text, Qt::CaseInsensitive) == 0) {
            list.removeAt(i);
            break;
        }
    list.prepend(text);
    return list;
}

QString JoinHistory(const QStringList &list)
{
    return list.mid(0, TTextSearchState::HistorySize).join(QLatin1Char('\n'));
}

QStringList SplitHistory(const QString &history)
{
    // Splitting an empty string would give one empty entry.
    return history.isEmpty() ? QStringList() : history.split(QLatin1Char('\n'));
}

QPoint ConfirmPosition(const QRect &editor, const QSize &dialog, int textLeft, int lineTop, int lineBottom)
{
    const int L = editor.left(), T = editor.top(), W = editor.width(), H = editor.height();
    int left;
    if (dialog.width() >= W) {
        left = L - (dialog.width() - W) / 2;
    } else {
        left = textLeft;
        if (left + dialog.width() > L + W)
            left = L + W - dialog.width();
    }
    // For an editor at top 100 and 600 high the limit is 500: a line bottom of 536 puts the dialog
    // above the line, one of 300 puts it at 304.
    const int top = lineBottom > T + (2 * H) / 3 ? lineTop - dialog.height() - 4 : lineBottom + 4;
    return {left, top};
}

} // namespace TextSearch
