#include "editorcontextmenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>

void ShowEditorContextMenu(QPlainTextEdit* editor, QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;

    // The title belongs to the editor's own class, as a tr() in that class would put it.
    QMenu menu(QCoreApplication::translate(editor->metaObject()->className(), "Context menu"), editor);
    QAction clearAll(QStringLiteral("Clear All"), editor);
    QObject::connect(&clearAll, SIGNAL(triggered()), editor, SLOT(clear_all()));
    menu.addAction(&clearAll);

    // Both live only while the menu is up: every right-click builds them anew.
    menu.exec(editor->mapToGlobal(event->pos()));
}
