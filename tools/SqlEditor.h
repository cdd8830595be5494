#pragma once

#include <QString>

class QWidget;
class QsciScintilla;

// An SQL editor as every developer window shows it: SQL highlighting (comments green, strings
// red, words of the language blue), no gutter, tabs kept as tabs.
QsciScintilla *CreateSqlEditor(QWidget *parent, const QString &name);
