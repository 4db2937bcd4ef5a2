#include "moddescriptiontextedit.h"

ModDescriptionTextEdit::ModDescriptionTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

ModDescriptionTextEdit::~ModDescriptionTextEdit() = default;

void ModDescriptionTextEdit::mousePressEvent(QMouseEvent* event)
{
    QPlainTextEdit::mousePressEvent(event);
}

void ModDescriptionTextEdit::clear_all()
{
    clear();
}

QString ModDescriptionTextEdit::GetFinalText()
{
    return toPlainText();
}
void ModDescriptionTextEdit::ResetToPlaceholder() { }
void ModDescriptionTextEdit::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
}
void ModDescriptionTextEdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
}
