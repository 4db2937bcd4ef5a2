#include "releasenotestextedit.h"

#include "window/editorcontextmenu.h"

#include <QFocusEvent>
#include <QMouseEvent>

// Shown as the editor's real text while it is empty and unfocused.
static const QString s_DefaultText = QStringLiteral("Enter Change Notes");

ReleaseNotesTextEdit::ReleaseNotesTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    appendPlainText(s_DefaultText);
}

ReleaseNotesTextEdit::~ReleaseNotesTextEdit() = default;

QString ReleaseNotesTextEdit::GetFinalText()
{
    const QString text = toPlainText();
    return text == s_DefaultText ? QString() : text;
}

void ReleaseNotesTextEdit::mousePressEvent(QMouseEvent* event)
{
    ShowEditorContextMenu(this, tr("Context menu"), event);
    QPlainTextEdit::mousePressEvent(event);
}

void ReleaseNotesTextEdit::focusInEvent(QFocusEvent* event)
{
    if (toPlainText() == s_DefaultText)
        clear();
    QPlainTextEdit::focusInEvent(event);
}

void ReleaseNotesTextEdit::focusOutEvent(QFocusEvent* event)
{
    if (toPlainText().isEmpty())
        appendPlainText(s_DefaultText);
    QPlainTextEdit::focusOutEvent(event);
}

void ReleaseNotesTextEdit::clear_all()
{
    clear();
}
