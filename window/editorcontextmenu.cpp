#include "editorcontextmenu.h"

void ShowEditorContextMenu(QPlainTextEdit*, QMouseEvent*) { }
