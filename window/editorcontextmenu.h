#pragma once

class QMouseEvent;
class QPlainTextEdit;
class QString;

// The right-click menu of the three text editors: one entry, "Clear All",
// connected to the editor's clear_all() slot. Shown for a right-button press
// only; the caller passes the press on to its base class afterwards. The
// title comes from the editor's own tr(), so each class translates its own.
void ShowEditorContextMenu(QPlainTextEdit* editor, const QString& title, QMouseEvent* event);
