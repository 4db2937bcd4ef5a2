/*
 * Both entry points share one helper that runs a stack-built menu modally, so a call that shows it
 * returns only after it closes.
 */
#include "editorcontextmenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>

namespace {

void show_menu(QPlainTextEdit* editor, const QString& title, const QPoint& globalPos)
{
    QMenu menu(title, editor);
    QAction clearAll(QStringLiteral("Clear All"), editor);
    // Looked up by name at run time, since QPlainTextEdit itself has no clear_all(); an editor
    // without that slot gets only a warning.
    QObject::connect(&clearAll, SIGNAL(triggered()), editor, SLOT(clear_all()));
    menu.addAction(&clearAll);

    // Both live only while the menu is up: every right-click builds them anew.
    menu.exec(globalPos);
}

} // namespace

void ShowEditorContextMenu(QPlainTextEdit* editor, const QString& title, QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;
    // pos() is relative to the widget, while exec() needs screen coordinates.
    show_menu(editor, title, editor->mapToGlobal(event->pos()));
}

void HandleEditorContextMenuEvent(QPlainTextEdit* editor, const QString& title, QContextMenuEvent* event)
{
    event->accept();
    // A reason of Other shows nothing either.
    if (event->reason() == QContextMenuEvent::Keyboard)
        show_menu(editor, title, event->globalPos());
}
