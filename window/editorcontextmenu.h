#pragma once

class QMouseEvent;
class QPlainTextEdit;

// The right-click menu of the three text editors: one entry, "Clear All",
// connected to the editor's clear_all() slot. Shown for a right-button press
// only; the caller passes the press on to its base class afterwards.
void ShowEditorContextMenu(QPlainTextEdit* editor, QMouseEvent* event);
