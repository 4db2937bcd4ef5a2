#include "releasenotestextedit.h"

ReleaseNotesTextEdit::ReleaseNotesTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

ReleaseNotesTextEdit::~ReleaseNotesTextEdit() = default;

void ReleaseNotesTextEdit::mousePressEvent(QMouseEvent* event)
{
    QPlainTextEdit::mousePressEvent(event);
}

void ReleaseNotesTextEdit::clear_all()
{
    clear();
}

QString ReleaseNotesTextEdit::GetFinalText()
{
    return toPlainText();
}
void ReleaseNotesTextEdit::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
}
void ReleaseNotesTextEdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
}
