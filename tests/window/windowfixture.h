// Helpers shared by the window's tests: mod folders on disk, the log pane's
// lines, the real file dialog answered from the test, check-box clicks, and
// what the local Workshop was asked and holds.
#pragma once

#include "platform/steam/steam_test_control.h"
#include "window/mainwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <functional>
#include <memory>

namespace WindowFixture {

// The stored fields of one metadata.xml, with the defaults of a fresh mod.
struct ModSpec
{
    QString name = QStringLiteral("My Mod");
    QString directory = QStringLiteral("mymod");
    QString id = QStringLiteral("0");
    QString description;
    QString version = QStringLiteral("1.0");
    QString visibility = QStringLiteral("Public");
    QStringList tags;
};

inline QByteArray metadataText(const ModSpec& mod)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("metadata"));
    document.appendChild(root);
    const auto addText = [&](const QString& element, const QString& text) {
        QDomElement child = document.createElement(element);
        child.appendChild(document.createTextNode(text));
        root.appendChild(child);
    };
    addText(QStringLiteral("name"), mod.name);
    addText(QStringLiteral("directory"), mod.directory);
    addText(QStringLiteral("id"), mod.id);
    addText(QStringLiteral("description"), mod.description);
    addText(QStringLiteral("version"), mod.version);
    addText(QStringLiteral("visibility"), mod.visibility);
    for (const QString& tag : mod.tags) {
        QDomElement element = document.createElement(QStringLiteral("tag"));
        element.setAttribute(QStringLiteral("id"), tag);
        root.appendChild(element);
    }
    return document.toByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

// Makes <root>/<folder>/metadata.xml and returns the file's absolute path.
inline QString writeMod(const QString& root, const QString& folder, const ModSpec& mod)
{
    QDir(root).mkpath(folder);
    const QString path = QDir(root).absoluteFilePath(folder + QStringLiteral("/metadata.xml"));
    if (!writeFile(path, metadataText(mod)))
        return QString();
    return path;
}

// Sets a file's modification time to the millisecond: the file system's own
// clock is coarser than the window's, so an edit's own time can look older.
inline bool setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The text of one stored element of a metadata.xml on disk.
inline QString storedField(const QString& path, const QString& element)
{
    QDomDocument document;
    if (!document.setContent(readFile(path)))
        return QStringLiteral("<unreadable>");
    return document.documentElement().firstChildElement(element).text();
}

inline QStringList storedTags(const QString& path)
{
    QDomDocument document;
    document.setContent(readFile(path));
    QStringList tags;
    for (QDomElement tag = document.documentElement().firstChildElement(QStringLiteral("tag")); !tag.isNull();
         tag = tag.nextSiblingElement(QStringLiteral("tag")))
        tags.append(tag.attribute(QStringLiteral("id")));
    return tags;
}

// How often the local Workshop was asked for this operation since its last reset.
inline int workshopCalls(const char* operation)
{
    int count = 0;
    for (const LocalWorkshopTest::RecordedCall& call : LocalWorkshopTest::RecordedCalls())
        count += call.operation == operation ? 1 : 0;
    return count;
}

// The revisions that a store (by default the test's own) holds for an item, read from its item.json.
inline int storedRevisions(const QString& id,
                           const QString& store = QString::fromStdString(LocalWorkshopTest::StoreRoot()))
{
    const QString path = store + QStringLiteral("/items/") + id + QStringLiteral("/item.json");
    return QJsonDocument::fromJson(readFile(path)).object().value(QStringLiteral("revisions")).toArray().size();
}

// Each line of the log pane as "<colour> <text>", e.g. "#008800 Processing 'A/metadata.xml'... Success".
inline QStringList logLines(const QWidget* window)
{
    const auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("OutputLog"));
    QStringList lines;
    if (!log || log->document()->isEmpty())
        return lines;
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        QString colour = QStringLiteral("none");
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid()) {
                colour = it.fragment().charFormat().foreground().color().name();
                break;
            }
        }
        lines.append(colour + QLatin1Char(' ') + block.text());
    }
    return lines;
}

inline QString success(const QString& text)
{
    return QStringLiteral("#008800 ") + text;
}
inline QString info(const QString& text)
{
    return QStringLiteral("#000000 ") + text;
}
inline QString error(const QString& text)
{
    return QStringLiteral("#aa0000 ") + text;
}

// A drag entering the window with these URLs; true when the window accepts it.
inline bool dragEnter(QWidget* window, const QList<QUrl>& urls)
{
    QMimeData mimeData;
    mimeData.setUrls(urls);
    QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted();
}

// A drop of these URLs on the window; true when the window accepts the drop event.
inline bool drop(QWidget* window, const QList<QUrl>& urls)
{
    QMimeData mimeData;
    mimeData.setUrls(urls);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted();
}

// Loads a mod as a person would from a file manager: drag the file in, drop it.
inline void dropFile(QWidget* window, const QString& path)
{
    const QList<QUrl> urls { QUrl::fromLocalFile(path) };
    if (dragEnter(window, urls))
        drop(window, urls);
}

// The window's 33 ms tick, run once now instead of waiting for the timer.
inline void tick(MainWindow* window)
{
    QMetaObject::invokeMethod(window, "update", Qt::DirectConnection);
}

// What the test saw of the file dialog it answered. The answer is given only
// while the test holds this: dropping it stops the watch for the dialog.
struct SeenDialog
{
    ~SeenDialog()
    {
        if (m_Poll) {
            m_Poll->stop();
            m_Poll->deleteLater();
        }
    }

    bool shown = false;
    QString caption;
    QStringList nameFilters;
    QPointer<QTimer> m_Poll;
};

// Answers the next file dialog that opens: selects `path` and accepts, or
// rejects it when `path` is empty. Must be called before the dialog opens.
[[nodiscard]] inline std::shared_ptr<SeenDialog> answerNextFileDialog(const QString& path)
{
    auto seen = std::make_shared<SeenDialog>();
    seen->m_Poll = new QTimer;
    seen->m_Poll->setInterval(5);
    const std::weak_ptr<SeenDialog> watcher = seen;
    QObject::connect(seen->m_Poll, &QTimer::timeout, [watcher, path] {
        const std::shared_ptr<SeenDialog> seen = watcher.lock();
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!seen || !dialog)
            return;
        seen->m_Poll->stop();
        seen->shown = true;
        seen->caption = dialog->windowTitle();
        seen->nameFilters = dialog->nameFilters();
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        } else {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    });
    seen->m_Poll->start();
    return seen;
}

// Clicks the check box of one tag, as a person would: the mark toggles first,
// then the list emits clicked().
inline void clickCheckBox(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

// Clicks an item's text, away from its check box: no mark changes.
inline void clickItemText(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    const QRect rect = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.right() - 10, rect.center().y()));
}

inline int rowOf(QListWidget* list, const QString& text)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == text)
            return row;
    }
    return -1;
}

inline QStringList checkedTags(QListWidget* list)
{
    QStringList tags;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->checkState() == Qt::Checked)
            tags.append(list->item(row)->text());
    }
    return tags;
}

// The preview area shows nothing: no picture and no animation.
inline bool previewIsEmpty(const QLabel* preview)
{
    return !preview->movie() && preview->pixmap(Qt::ReturnByValue).isNull();
}

inline bool previewShowsPicture(const QLabel* preview)
{
    return !preview->movie() && !preview->pixmap(Qt::ReturnByValue).isNull();
}

} // namespace WindowFixture
