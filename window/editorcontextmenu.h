#pragma once

class QContextMenuEvent;
class QMouseEvent;
class QPlainTextEdit;
class QPoint;
class QString;

// The right-click menu of the three text editors: one entry, "Clear All",
// connected to the editor's clear_all() slot. The title comes from the
// editor's own tr(), so each class translates its own.

// Shows the menu for a right-button press only; the caller passes the press on
// to its base class afterwards.
void ShowEditorContextMenu(QPlainTextEdit* editor, const QString& title, QMouseEvent* event);

// Takes the place of the base class's context-menu handling. The window system
// follows a right press with a context-menu event, and the press has shown the
// menu already, so a mouse-made event is only accepted; the menu key, which
// comes without a press, shows the same one menu.
void HandleEditorContextMenuEvent(QPlainTextEdit* editor, const QString& title, QContextMenuEvent* event);
