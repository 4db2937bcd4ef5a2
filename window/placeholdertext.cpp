/*
 * Tells the prompt from the user's words by comparing the editor's whole plain text, case and
 * spaces included, so a prompt with one character added counts as user text.
 */
#include "placeholdertext.h"

#include <QPlainTextEdit>

namespace PlaceholderText {

QString FinalText(const QPlainTextEdit* editor, const QString& placeholder)
{
    const QString text = editor->toPlainText();
    return text == placeholder ? QString() : text;
}

void TakeOut(QPlainTextEdit* editor, const QString& placeholder)
{
    if (editor->toPlainText() == placeholder)
        editor->clear();
}

void PutBack(QPlainTextEdit* editor, const QString& placeholder)
{
    if (editor->toPlainText().isEmpty())
        editor->appendPlainText(placeholder);
}

} // namespace PlaceholderText
