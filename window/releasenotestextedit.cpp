/*
 * Keeps a prompt inside an otherwise empty plain-text editor by swapping it out at focus-in and
 * back at focus-out, and passes mouse and menu events to shared helpers.
 */
#include "releasenotestextedit.h"

#include "window/editorcontextmenu.h"
#include "window/placeholdertext.h"

#include <QFocusEvent>
#include <QMouseEvent>

// Shown as the editor's real text while it is empty and unfocused.
static const QString s_DefaultText = QStringLiteral("Enter Change Notes");

ReleaseNotesTextEdit::ReleaseNotesTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // Put in at once, because a new editor has had no focus-out yet that would do it.
    appendPlainText(s_DefaultText);
}

ReleaseNotesTextEdit::~ReleaseNotesTextEdit() = default;

QString ReleaseNotesTextEdit::GetFinalText()
{
    return PlaceholderText::FinalText(this, s_DefaultText);
}

void ReleaseNotesTextEdit::mousePressEvent(QMouseEvent* event)
{
    ShowEditorContextMenu(this, tr("Context menu"), event);
    // The base class still needs the press to place the cursor.
    QPlainTextEdit::mousePressEvent(event);
}

void ReleaseNotesTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    HandleEditorContextMenuEvent(this, tr("Context menu"), event);
}

void ReleaseNotesTextEdit::focusInEvent(QFocusEvent* event)
{
    PlaceholderText::TakeOut(this, s_DefaultText);
    QPlainTextEdit::focusInEvent(event);
}

void ReleaseNotesTextEdit::focusOutEvent(QFocusEvent* event)
{
    PlaceholderText::PutBack(this, s_DefaultText);
    QPlainTextEdit::focusOutEvent(event);
}

void ReleaseNotesTextEdit::clear_all()
{
    // Leaves no prompt either; the next focus-out puts it back.
    clear();
}
