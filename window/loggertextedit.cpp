/*
 * Greys a plain text editor through its palette and routes mouse presses and context-menu events
 * to the helpers the description editor also uses.
 */
#include "loggertextedit.h"

#include "window/editorcontextmenu.h"

#include <QBrush>
#include <QPalette>

LoggerTextEdit::LoggerTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    // A disabled pane keeps the style's own look; only the usable states turn grey.
    QPalette greyBase = palette();
    greyBase.setBrush(QPalette::Active, QPalette::Base, QBrush(Qt::lightGray));
    greyBase.setBrush(QPalette::Inactive, QPalette::Base, QBrush(Qt::lightGray));
    setPalette(greyBase);
}

LoggerTextEdit::~LoggerTextEdit() = default;

void LoggerTextEdit::mousePressEvent(QMouseEvent* event)
{
    ShowEditorContextMenu(this, tr("Context menu"), event);
    // The base class still gets the press; without it, clicking would no longer place the cursor
    // or start a selection.
    QPlainTextEdit::mousePressEvent(event);
}

void LoggerTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    HandleEditorContextMenuEvent(this, tr("Context menu"), event);
}

void LoggerTextEdit::clear_all()
{
    // This also drops the undo history, so the cleared text cannot be brought back.
    clear();
}
