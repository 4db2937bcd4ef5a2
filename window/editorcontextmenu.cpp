#include "editorcontextmenu.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>

void ShowEditorContextMenu(QPlainTextEdit* editor, const QString& title, QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;

    QMenu menu(title, editor);
    QAction clearAll(QStringLiteral("Clear All"), editor);
    QObject::connect(&clearAll, SIGNAL(triggered()), editor, SLOT(clear_all()));
    menu.addAction(&clearAll);

    // Both live only while the menu is up: every right-click builds them anew.
    menu.exec(editor->mapToGlobal(event->pos()));
}
