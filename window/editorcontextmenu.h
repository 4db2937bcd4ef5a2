#pragma once

class QMouseEvent;
class QPlainTextEdit;

// The right-click menu of the three text editors: one entry, "Clear All",
// connected to the editor's clear_all() slot.
void ShowEditorContextMenu(QPlainTextEdit* editor, QMouseEvent* event);
