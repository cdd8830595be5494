/*
 * Builds a QScintilla editor for SQL, with its lexer, colours and tab settings applied, as a child
 * of the given widget.
 */
#include "SqlEditor.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

QsciScintilla *CreateSqlEditor(QWidget *parent, const QString &name)
{
    auto *editor = new QsciScintilla(parent);
    editor->setObjectName(name);
    editor->setUtf8(true);
    // The editor is the lexer's parent and so deletes it; setLexer does not take ownership.
    auto *lexer = new QsciLexerSQL(editor);
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    lexer->setDefaultFont(font);
    // With no style given, the font goes to every style.
    lexer->setFont(font);
    for (int style : {QsciLexerSQL::Comment, QsciLexerSQL::CommentLine, QsciLexerSQL::CommentDoc,
                      QsciLexerSQL::CommentLineHash, QsciLexerSQL::CommentDocKeyword})
        lexer->setColor(Qt::darkGreen, style);
    for (int style : {QsciLexerSQL::SingleQuotedString, QsciLexerSQL::DoubleQuotedString})
        lexer->setColor(Qt::red, style);
    for (int style : {QsciLexerSQL::Keyword, QsciLexerSQL::KeywordSet5, QsciLexerSQL::KeywordSet6,
                      QsciLexerSQL::KeywordSet7, QsciLexerSQL::KeywordSet8, QsciLexerSQL::PlusKeyword})
        lexer->setColor(Qt::blue, style);
    editor->setLexer(lexer);
    for (int m = 0; m < 5; ++m)
        editor->setMarginWidth(m, 0);
    editor->setIndentationsUseTabs(true);
    editor->setTabWidth(4);
    // Suggestions therefore come only from what a caller shows itself, as ShowCompletion does with
    // its user list.
    editor->setAutoCompletionSource(QsciScintilla::AcsNone);
    return editor;
}
