/*
 * Drives the change notes editor and the mod description editor with simulated keys, clicks and
 * focus moves, and checks their placeholder text, their Clear All menu and the saving of the
 * description. Each data row runs between init(), which builds a window, a temporary mod folder
 * and a host widget, and cleanup(), which destroys them. Focus is the main trigger: tests enter an
 * editor, type, move to a neutral line edit, then compare the editor's text, the window's mod
 * record and the metadata file. Saving is detected through the file's modification time, so a file
 * has to be aged before the step under test. Menus block their caller, so their answers are queued
 * before the click that opens them.
 */
#include "metadata/modparser.h"
#include "window/loggertextedit.h"
#include "window/mainwindow.h"
#include "window/moddescriptiontextedit.h"
#include "window/releasenotestextedit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

// The tests compare these two strings exactly with the editors' text, so a change of wording in an
// editor has to be repeated here.
const QString s_NotesPlaceholder = QStringLiteral("Enter Change Notes");
const QString s_DescriptionPlaceholder = QStringLiteral("Enter Mod Description");

// Far enough back that the window's change detection never takes the file for an
// outside edit, and any write the editor makes shows as a new modification time.
// Whole seconds, so that no file system rounds it.
const QDateTime s_LongAgo = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3 * 24 * 3600);

// QMenu::exec() runs its own event loop, so the answer has to be armed before the
// press: it picks the entry named `pick`, or dismisses the menu when `pick` is empty.
// The entries it saw are shared, so an answer that finds no menu can fire late harmlessly.
std::shared_ptr<QStringList> answerNextMenu(const QString& pick)
{
    // Both the caller and the queued lambda hold the list, so it stays valid whichever of them
    // finishes first.
    auto entries = std::make_shared<QStringList>();
    // A zero timer waits for an event loop to run. That loop is the menu's own, by which time the
    // menu is the active popup.
    QTimer::singleShot(0, [entries, pick] {
        // The click or key below can close the menu and destroy it. QPointer then turns null,
        // which the last check relies on.
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stays null when `pick` is empty or matches no entry, and then Escape is sent instead of
        // a click.
        QAction* picked = nullptr;
        for (QAction* action : menu->actions()) {
            entries->append(action->text());
            if (!pick.isEmpty() && action->text() == pick)
                picked = action;
        }
        if (picked)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(picked).center());
        else
            QTest::keyClick(menu, Qt::Key_Escape);
        // Closes a menu that survived the click or key, so that exec() returns and the test cannot
        // hang.
        if (menu)
            menu->close();
    });
    return entries;
}

// Notes the entries of every menu that the program shows, whoever shows it, and
// closes each at once, so that a menu run with exec() returns to its caller.
class MenuWatch : public QObject
{
public:
    // A filter on the application object sees events before their receivers do, so no menu has to
    // be known beforehand.
    MenuWatch() { qApp->installEventFilter(this); }
    ~MenuWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu && event->type() == QEvent::Show) {
            // One string per shown menu: entries A and B give "A|B", while two menus give two list
            // items. Comparing the list with one string therefore checks the number of menus and
            // their entries together.
            QStringList entries;
            for (const QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    entries.append(action->text());
            }
            m_Shown.append(entries.join(QLatin1Char('|')));
            // Closing waits for the event loop, so the show event is finished first. With the menu
            // as context object, the call is dropped if the menu is destroyed earlier.
            QTimer::singleShot(0, menu, [menu] { menu->close(); });
        }
        // The base class returns false, so the event still reaches its receiver and the menu opens
        // normally.
        return QObject::eventFilter(watched, event);
    }

    QStringList m_Shown;
};

// keyClicks() has no key for a line break, so the user presses Return for it.
void typeText(QWidget* widget, const QString& text)
{
    // "a\nb" gives two parts with one Return between them. A trailing break leaves an empty last
    // part, so Return is the last key, and an empty text presses nothing.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClicks(widget, lines.at(i));
    }
}

// Returns an empty path when the file cannot be opened, which loadMod() reports as a failure.
QString writeMetadataFile(const QString& folder, const QString& description)
{
    const QString path = folder + QStringLiteral("/metadata.xml");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // Escaping keeps the XML well formed when a description holds characters such as < or &; the
    // parser turns them back.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<metadata>\n"
                                       "    <name>My Mod</name>\n"
                                       "    <id>0</id>\n"
                                       "    <description>%1</description>\n"
                                       "    <version>1.0</version>\n"
                                       "</metadata>\n")
                            .arg(description.toHtmlEscaped());
    file.write(xml.toUtf8());
    return path;
}

// setFileTime() works only on an open file, hence the open call. Returns false if either step
// fails.
bool ageFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.setFileTime(s_LongAgo, QFileDevice::FileModificationTime);
}

// Tests for a different time, not a later one, so it is meaningful only after ageFile() succeeded
// on the same path. The new QFileInfo reads the time afresh.
bool writtenSinceAged(const QString& path)
{
    return QFileInfo(path).lastModified() != s_LongAgo;
}

// The marker text keeps a missing or malformed file apart from an empty description, which gives
// an empty string. A missing description element also reads as empty.
QString descriptionOnDisk(const QString& path)
{
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return QStringLiteral("<unreadable>");
    return document.documentElement().firstChildElement(QStringLiteral("description")).text();
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data supplies the rows for its
// namesake, and init() and cleanup() surround each row. No state of the fixture is meant to pass
// from one row to the next.
class TestEditors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void placeholderFollowsFocus_data();
    void placeholderFollowsFocus();
    void nearPlaceholderIsUserText_data();
    void nearPlaceholderIsUserText();
    void typedPlaceholderCountsAsEmpty_data();
    void typedPlaceholderCountsAsEmpty();
    void clearAllEmptiesOnlyThatEditor_data();
    void clearAllEmptiesOnlyThatEditor();
    void rightClickOpensOneMenu_data();
    void rightClickOpensOneMenu();
    void descriptionWrittenBackOnlyWhenChanged_data();
    void descriptionWrittenBackOnlyWhenChanged();
    void clearedDescriptionStoredAtFocusOut();
    void resetToPlaceholder_data();
    void resetToPlaceholder();

private:
    bool loadMod(const QString& description);
    QPlainTextEdit* editorNamed(const QString& name) const;
    QString finalText(QPlainTextEdit* editor) const;
    QString placeholderOf(QPlainTextEdit* editor) const;
    void focusOn(QWidget* widget);
    void reactivateHost();

    MainWindow* m_Window = nullptr;
    QTemporaryDir* m_ModsDir = nullptr;
    // Metadata file of the mod loaded last; loadMod() overwrites it, so a test that needs an
    // earlier path must copy it first.
    QString m_MetadataPath;
    // Numbers the mod folders, so that loading a second mod in one test never reuses the first
    // one's file.
    int m_ModCount = 0;
    // Parent of the editors and the line edit, which are deleted along with it.
    QWidget* m_Host = nullptr;
    ReleaseNotesTextEdit* m_Notes = nullptr;
    ModDescriptionTextEdit* m_Description = nullptr;
    // Takes the focus away from the editors, which is what makes them restore the placeholder or
    // store their text.
    QLineEdit* m_Elsewhere = nullptr;
};

void TestEditors::init()
{
    // The description editor writes into the one window's record, so a real window must exist.
    m_Window = new MainWindow;
    m_ModsDir = new QTemporaryDir;
    QVERIFY(m_ModsDir->isValid());
    m_ModCount = 0;
    // Needs both the window and the folder. Every test thus starts with an empty description in
    // the record and an aged file behind it.
    QVERIFY(loadMod(QString()));

    m_Host = new QWidget;
    m_Notes = new ReleaseNotesTextEdit(m_Host);
    m_Description = new ModDescriptionTextEdit(m_Host);
    m_Elsewhere = new QLineEdit(m_Host);
    auto* layout = new QVBoxLayout(m_Host);
    layout->addWidget(m_Notes);
    layout->addWidget(m_Description);
    layout->addWidget(m_Elsewhere);
    m_Host->resize(400, 400);
    m_Host->show();
    m_Host->activateWindow();
    // A widget has keyboard focus only in an active window, so focusOn() would fail before this
    // point.
    QVERIFY(QTest::qWaitForWindowActive(m_Host));
    // Showing the window may give focus to an editor; moving it here starts both editors in their
    // unfocused state.
    focusOn(m_Elsewhere);
}

// The host goes first, so the description editor is gone before the window whose record it writes
// to. The pointers are nulled because init() can stop at a failed check, and deleting null does
// nothing.
void TestEditors::cleanup()
{
    delete m_Host;
    m_Host = nullptr;
    delete m_Window;
    m_Window = nullptr;
    delete m_ModsDir;
    m_ModsDir = nullptr;
}

// Each call reads a new mod folder into the window's record, as loading a mod does.
bool TestEditors::loadMod(const QString& description)
{
    // The counter is raised before use: init() creates Mod1, and a test that loads again gets
    // Mod2.
    const QString folder = m_ModsDir->filePath(QStringLiteral("Mod%1").arg(++m_ModCount));
    if (!QDir().mkpath(folder))
        return false;
    m_MetadataPath = writeMetadataFile(folder, description);
    // The order matters: the record must hold exactly the requested text before the test relies on
    // it, and ageing comes last so that nothing in the loading counts as a write.
    return !m_MetadataPath.isEmpty() && ModParser::ParseMetadata(m_MetadataPath, *m_Window->GetModDescriptor())
        && m_Window->GetModDescriptor()->m_Description == description && ageFile(m_MetadataPath);
}

// Every name but "notes" gives the description editor, so a caller with another editor, such as
// "log", must deal with it beforehand.
QPlainTextEdit* TestEditors::editorNamed(const QString& name) const
{
    if (name == QLatin1String("notes"))
        return m_Notes;
    return m_Description;
}

// GetFinalText() is not part of QPlainTextEdit, so the pointer is matched to the member that has
// the concrete type.
QString TestEditors::finalText(QPlainTextEdit* editor) const
{
    if (editor == m_Notes)
        return m_Notes->GetFinalText();
    return m_Description->GetFinalText();
}

QString TestEditors::placeholderOf(QPlainTextEdit* editor) const
{
    return editor == m_Notes ? s_NotesPlaceholder : s_DescriptionPlaceholder;
}

// In an active window setFocus() delivers the focus events before it returns, so callers can check
// the effect at once. A failed check marks the test as failed but returns only from this helper.
void TestEditors::focusOn(QWidget* widget)
{
    widget->setFocus();
    QVERIFY(widget->hasFocus());
}

// The offscreen platform activates every window it shows, the menu's popup too,
// and leaves no window active when the popup closes.
void TestEditors::reactivateHost()
{
    m_Host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_Host));
}

void TestEditors::placeholderFollowsFocus_data()
{
    QTest::addColumn<QString>("editorName");
    QTest::newRow("change notes") << "notes";
    QTest::newRow("description") << "description";
}

// Visits the editor twice without typing, then once with a two-line text, to show that the
// placeholder comes and goes while user text stays.
void TestEditors::placeholderFollowsFocus()
{
    QFETCH(QString, editorName);
    QPlainTextEdit* editor = editorNamed(editorName);
    const QString placeholder = placeholderOf(editor);

    // The placeholder is real document text, since toPlainText() returns it; GetFinalText() has to
    // report it as empty.
    QCOMPARE(editor->toPlainText(), placeholder);
    QCOMPARE(editor->document()->blockCount(), 1);
    QCOMPARE(finalText(editor), QString());

    // Several empty visits must not pile up placeholders.
    for (int visit = 0; visit < 2; ++visit) {
        focusOn(editor);
        QCOMPARE(editor->toPlainText(), QString());
        focusOn(m_Elsewhere);
        QCOMPARE(editor->toPlainText(), placeholder);
    }
    // Entering and leaving an empty editor must not touch the metadata file.
    QVERIFY(!writtenSinceAged(m_MetadataPath));

    focusOn(editor);
    typeText(editor, QStringLiteral("Fixed the\nbridge"));
    focusOn(m_Elsewhere);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Fixed the\nbridge"));
    focusOn(editor);
    QCOMPARE(editor->toPlainText(), QStringLiteral("Fixed the\nbridge"));
    QCOMPARE(finalText(editor), QStringLiteral("Fixed the\nbridge"));
    // The other editor saw none of it.
    QPlainTextEdit* other = editor == m_Notes ? static_cast<QPlainTextEdit*>(m_Description) : m_Notes;
    QCOMPARE(other->toPlainText(), placeholderOf(other));
}

// Each row misses the placeholder by one detail: case, a blank, a line break or a missing last
// letter. An editor that trimmed its text or ignored case when comparing would fail here.
void TestEditors::nearPlaceholderIsUserText_data()
{
    QTest::addColumn<QString>("editorName");
    QTest::addColumn<QString>("typed");

    QTest::newRow("notes, lower case") << "notes"
                                       << "enter change notes";
    QTest::newRow("notes, leading blank") << "notes"
                                          << " Enter Change Notes";
    QTest::newRow("notes, trailing blank") << "notes"
                                           << "Enter Change Notes ";
    QTest::newRow("notes, trailing line break") << "notes"
                                                << "Enter Change Notes\n";
    QTest::newRow("notes, shorter") << "notes"
                                    << "Enter Change Note";
    QTest::newRow("description, upper case") << "description"
                                             << "ENTER MOD DESCRIPTION";
    QTest::newRow("description, leading line break") << "description"
                                                     << "\nEnter Mod Description";
    QTest::newRow("description, trailing blank") << "description"
                                                 << "Enter Mod Description ";
}

// Leaves the editor and returns before checking, because focus-in is the moment when text taken
// for the placeholder would be erased.
void TestEditors::nearPlaceholderIsUserText()
{
    QFETCH(QString, editorName);
    QFETCH(QString, typed);
    QPlainTextEdit* editor = editorNamed(editorName);

    focusOn(editor);
    typeText(editor, typed);
    focusOn(m_Elsewhere);
    focusOn(editor);

    QCOMPARE(editor->toPlainText(), typed);
    QCOMPARE(finalText(editor), typed);
    // Only the description has a field in the window's record; it was filled when the focus left.
    if (editor == m_Description)
        QCOMPARE(m_Window->GetModDescriptor()->m_Description, typed);
}

void TestEditors::typedPlaceholderCountsAsEmpty_data()
{
    QTest::addColumn<QString>("editorName");
    QTest::newRow("change notes") << "notes";
    QTest::newRow("description") << "description";
}

// Text equal to the placeholder cannot be told from the editor's own: it stays visible while
// typed, already counts as empty, and is gone at the next visit.
void TestEditors::typedPlaceholderCountsAsEmpty()
{
    QFETCH(QString, editorName);
    QPlainTextEdit* editor = editorNamed(editorName);
    const QString placeholder = placeholderOf(editor);

    focusOn(editor);
    QTest::keyClicks(editor, placeholder);
    QCOMPARE(editor->toPlainText(), placeholder);
    QCOMPARE(finalText(editor), QString());

    focusOn(m_Elsewhere);
    QCOMPARE(editor->toPlainText(), placeholder);
    focusOn(editor);
    QCOMPARE(editor->toPlainText(), QString());
}

void TestEditors::clearAllEmptiesOnlyThatEditor_data()
{
    QTest::addColumn<QString>("editorName");
    QTest::newRow("change notes") << "notes";
    QTest::newRow("description") << "description";
}

void TestEditors::clearAllEmptiesOnlyThatEditor()
{
    QFETCH(QString, editorName);
    QPlainTextEdit* editor = editorNamed(editorName);
    QPlainTextEdit* other = editor == m_Notes ? static_cast<QPlainTextEdit*>(m_Description) : m_Notes;
    // Both editors get text, so that clearing the wrong one, or both, would show.
    for (QPlainTextEdit* each : { editor, other }) {
        focusOn(each);
        QTest::keyClicks(each, QStringLiteral("Some text"));
    }
    focusOn(m_Elsewhere);

    // First round: the menu is dismissed, and the text must survive. A menu that never opened
    // would leave the list empty and fail the comparison.
    auto entries = answerNextMenu(QString());
    QTest::mouseClick(editor->viewport(), Qt::RightButton, {}, QPoint(10, 10));
    reactivateHost();
    QCOMPARE(*entries, QStringList { QStringLiteral("Clear All") });
    QCOMPARE(editor->toPlainText(), QStringLiteral("Some text"));

    // Second round: the entry is picked. A new list is returned, so the first round's entries do
    // not mix in.
    entries = answerNextMenu(QStringLiteral("Clear All"));
    QTest::mouseClick(editor->viewport(), Qt::RightButton, {}, QPoint(10, 10));
    reactivateHost();
    QCOMPARE(*entries, QStringList { QStringLiteral("Clear All") });
    // The focus was elsewhere before the click. With the focus now in the editor, the cleared text
    // must be empty; the placeholder returns only when the focus leaves.
    QVERIFY(editor->hasFocus());
    QCOMPARE(editor->toPlainText(), QString());
    QCOMPARE(other->toPlainText(), QStringLiteral("Some text"));
    // A closed menu must not stay behind as a child, or one more would gather with each
    // right-click.
    QVERIFY(editor->findChildren<QMenu*>().isEmpty());

    focusOn(m_Elsewhere);
    QCOMPARE(editor->toPlainText(), placeholderOf(editor));
    QCOMPARE(finalText(editor), QString());
    QCOMPARE(other->toPlainText(), QStringLiteral("Some text"));
}

void TestEditors::rightClickOpensOneMenu_data()
{
    QTest::addColumn<QString>("editorName");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("press");

    // The reasons travel through the table as plain integers and are cast back when the event is
    // built.
    const int mouse = QContextMenuEvent::Mouse;
    const int keyboard = QContextMenuEvent::Keyboard;
    QTest::newRow("change notes, right-click") << "notes" << mouse << true;
    QTest::newRow("description, right-click") << "description" << mouse << true;
    QTest::newRow("log, right-click") << "log" << mouse << true;
    // The menu key makes a context-menu event without any press.
    QTest::newRow("change notes, menu key") << "notes" << keyboard << false;
    QTest::newRow("description, menu key") << "description" << keyboard << false;
    QTest::newRow("log, menu key") << "log" << keyboard << false;
}

// The window system follows a right press with a context-menu event (QTest's
// clicks make none): the two together must show the editor's one menu once.
void TestEditors::rightClickOpensOneMenu()
{
    QFETCH(QString, editorName);
    QFETCH(int, reason);
    QFETCH(bool, press);
    // The log editor is made only for its rows and belongs to the host, which deletes it in
    // cleanup().
    QPlainTextEdit* editor = editorName == QLatin1String("log") ? new LoggerTextEdit(m_Host) : editorNamed(editorName);
    // A child added to a parent that is already visible stays hidden until shown, and a hidden
    // widget cannot take the focus.
    editor->show();
    focusOn(editor);
    QTest::keyClicks(editor, QStringLiteral("Some text"));

    // Installed just before the press. Its destructor removes the filter even when a failed
    // comparison leaves the test early.
    MenuWatch watch;
    const QPoint at(10, 10);
    if (press)
        QTest::mousePress(editor->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Reason(reason), at, editor->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(editor->viewport(), &event);
    if (press)
        QTest::mouseRelease(editor->viewport(), Qt::RightButton, {}, at);
    // Lets queued work run, such as the watcher's closing timer or a menu that opens late, before
    // the menus are counted.
    QCoreApplication::processEvents();

    // Press and context-menu event together must give one item; a menu shown for each would give
    // "Clear All" twice.
    QCOMPARE(watch.m_Shown, QStringList { QStringLiteral("Clear All") });
    QVERIFY(event.isAccepted());
    QVERIFY(editor->findChildren<QMenu*>().isEmpty());
}

// `stored` is the loaded description, `replaceAll` selects it before `typed` is entered, `written`
// tells whether the file must change, and `result` is the text expected in the record.
void TestEditors::descriptionWrittenBackOnlyWhenChanged_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("replaceAll");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("result");

    QTest::newRow("unchanged") << "Old text" << false << "" << false << "Old text";
    QTest::newRow("appended") << "Old text" << false << " and more" << true << "Old text and more";
    QTest::newRow("new line") << "Line one" << false << "\nLine two" << true << "Line one\nLine two";
    QTest::newRow("case change alone") << "old text" << true << "Old text" << true << "Old text";
    QTest::newRow("trailing blank added") << "Old text" << false << " " << true << "Old text ";
    // The text is replaced, yet ends equal to the record, so the outcome is compared and not the
    // fact that keys were pressed.
    QTest::newRow("retyped the same") << "Old text" << true << "Old text" << false << "Old text";
    QTest::newRow("typed placeholder over text") << "Old text" << true << s_DescriptionPlaceholder << true << "";
    QTest::newRow("typed placeholder, empty already") << "" << false << s_DescriptionPlaceholder << false << "";
    // Nothing is typed here: the loaded text itself counts as empty, so the visit changes the
    // record from the placeholder wording to "" and writes the file.
    QTest::newRow("stored text equals placeholder") << s_DescriptionPlaceholder << false << "" << true << "";
    QTest::newRow("no description, left alone") << "" << false << "" << false << "";
    QTest::newRow("no description, typed") << "" << false << "Brand new" << true << "Brand new";
}

void TestEditors::descriptionWrittenBackOnlyWhenChanged()
{
    QFETCH(QString, stored);
    QFETCH(bool, replaceAll);
    QFETCH(QString, typed);
    QFETCH(bool, written);
    QFETCH(QString, result);

    QVERIFY(loadMod(stored));
    // What the window's refresh does with a loaded mod's description.
    if (!stored.isEmpty())
        m_Description->setPlainText(stored);

    focusOn(m_Description);
    // Puts the cursor at the end, so " and more" typed after "Old text" gives "Old text and more".
    QTest::keyClick(m_Description, Qt::Key_End, Qt::ControlModifier);
    if (replaceAll)
        QTest::keyClick(m_Description, Qt::Key_A, Qt::ControlModifier);
    typeText(m_Description, typed);
    focusOn(m_Elsewhere);

    QCOMPARE(m_Window->GetModDescriptor()->m_Description, result);
    QCOMPARE(writtenSinceAged(m_MetadataPath), written);
    // Without a write the file must still hold the loaded text, so the expected value depends on
    // the row.
    QCOMPARE(descriptionOnDisk(m_MetadataPath), written ? result : stored);

    // A second visit without changes finds the record up to date.
    QVERIFY(ageFile(m_MetadataPath));
    focusOn(m_Description);
    focusOn(m_Elsewhere);
    QVERIFY(!writtenSinceAged(m_MetadataPath));
}

void TestEditors::clearedDescriptionStoredAtFocusOut()
{
    QVERIFY(loadMod(QStringLiteral("To be cleared")));
    m_Description->setPlainText(QStringLiteral("To be cleared"));

    // The slot the menu's entry is connected to, reached by the same name.
    focusOn(m_Description);
    // The slot is looked up by its string name at run time, so renaming it still compiles but
    // makes this call return false.
    QVERIFY(QMetaObject::invokeMethod(m_Description, "clear_all"));
    QCOMPARE(m_Description->toPlainText(), QString());
    // Clearing alone changes only the editor; the record and the file keep the old text until the
    // focus leaves.
    QVERIFY(!writtenSinceAged(m_MetadataPath));
    QCOMPARE(m_Window->GetModDescriptor()->m_Description, QStringLiteral("To be cleared"));

    focusOn(m_Elsewhere);
    QCOMPARE(m_Description->toPlainText(), s_DescriptionPlaceholder);
    QCOMPARE(m_Window->GetModDescriptor()->m_Description, QString());
    QVERIFY(writtenSinceAged(m_MetadataPath));
    QCOMPARE(descriptionOnDisk(m_MetadataPath), QString());
}

void TestEditors::resetToPlaceholder_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("typed");

    QTest::newRow("without focus, left alone") << false << "";
    QTest::newRow("without focus, then typed") << false << "Second mod";
    QTest::newRow("with focus, left alone") << true << "";
    QTest::newRow("with focus, then typed") << true << "Second mod";
}

// Loads a second mod while the editor still shows the first one's text, then resets the editor.
// Stale text stored at that moment would land in the second mod's record and file.
void TestEditors::resetToPlaceholder()
{
    QFETCH(bool, focused);
    QFETCH(QString, typed);

    QVERIFY(loadMod(QStringLiteral("First mod's description")));
    // Copied before the next load replaces the member, so that the first file can be checked at
    // the end.
    const QString firstPath = m_MetadataPath;
    m_Description->setPlainText(QStringLiteral("First mod's description"));

    // The user may be in the editor when the next mod, one without a description, is read.
    if (focused)
        focusOn(m_Description);
    QVERIFY(loadMod(QString()));
    m_Description->ResetToPlaceholder();

    // A focused editor must be empty and ready for typing; an unfocused one shows the placeholder.
    QCOMPARE(m_Description->toPlainText(), focused ? QString() : s_DescriptionPlaceholder);
    QCOMPARE(m_Description->GetFinalText(), QString());
    QCOMPARE(m_Description->document()->blockCount(), 1);

    // Changes nothing in the focused rows; in the others it is the focus-in that removes the
    // placeholder.
    focusOn(m_Description);
    QCOMPARE(m_Description->toPlainText(), QString());
    typeText(m_Description, typed);
    focusOn(m_Elsewhere);

    // Nothing of the first mod reaches the second.
    QCOMPARE(m_Window->GetModDescriptor()->m_Description, typed);
    // The second mod starts with an empty description, so leaving the editor empty writes nothing,
    // while "Second mod" does.
    QCOMPARE(writtenSinceAged(m_MetadataPath), !typed.isEmpty());
    QCOMPARE(descriptionOnDisk(m_MetadataPath), typed);
    QCOMPARE(m_Description->toPlainText(), typed.isEmpty() ? s_DescriptionPlaceholder : typed);
    QVERIFY(!writtenSinceAged(firstPath));
    QCOMPARE(descriptionOnDisk(firstPath), QStringLiteral("First mod's description"));
}

// Supplies main() with a QApplication, which the widgets and the event filter need. The moc output
// is included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
