// The main window on the real local Workshop: start-up, reading a mod, the
// preview request, and noticing outside edits of metadata.xml.
#include "platform/steam/steam_test_control.h"
#include "window/mainwindow.h"
#include "window/moddescriptiontextedit.h"
#include "window/uploaddialog.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace WindowFixture;

namespace {

// The order is that of the rows in the tag list, which the results of checkedTags() follow too.
// There are 21 names, the count that startupWithoutWorkshop() expects.
const QStringList s_Tags { "Items",   "Active Items",      "Trinkets",  "Pills",   "Cards",
                           "Pickups", "Player Characters", "Familiars", "Babies",  "Rooms",
                           "Floors",  "Enemies",           "Bosses",    "Hazards", "Challenges",
                           "Tweaks",  "Removals",          "Graphics",  "Shaders", "Sound Effects",
                           "Music" };

const QString s_SteamStarted = QStringLiteral("Initializing Steam API... Success");
const QString s_SteamFailed
    = QStringLiteral("Initializing Steam API... Failed. Please make sure Steam is running and then relaunch this app");
const QString s_Prompt = QStringLiteral("Please choose a mod to upload...");

// The file's state outside any mod folder, where a save without a mod would land.
struct StrayFile
{
    // Takes down whether the file exists and when it was last changed at the moment of
    // construction, so it has to be built before the window is.
    explicit StrayFile(const QString& path)
        : m_Path(path)
        , m_Existed(QFileInfo::exists(path))
        , m_Modified(QFileInfo(path).lastModified())
    { }
    // For a file that was absent and still is, both times are invalid and compare equal, so the
    // answer rests on the existence check.
    bool unchanged() const
    {
        return QFileInfo::exists(m_Path) == m_Existed && QFileInfo(m_Path).lastModified() == m_Modified;
    }

    QString m_Path;
    bool m_Existed;
    QDateTime m_Modified;
};

} // namespace

// The log counts in the tests build on one another: a start with the Workshop writes two lines,
// and a read adds two more whether it succeeds or fails. A size of 4 therefore means one read so
// far, and 6 means two.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startupWithWorkshop();
    void startupWithoutWorkshop();
    void startupWritesNoMetadata();
    void readingShowsTheMod();
    void failedReadKeepsThePreviousMod_data();
    void failedReadKeepsThePreviousMod();
    void viewModFollowsTheId_data();
    void viewModFollowsTheId();
    void refreshSelectsVisibilityAndMarksTags_data();
    void refreshSelectsVisibilityAndMarksTags();
    void shownNamesAreTakenLiterally();
    void previewIsRequestedWhenTheIdChanges();
    void idDifferingOnlyInCaseKeepsThePreview();
    void failedPreviewDownloadLeavesTheAreaEmpty();
    void emptyDescriptionNeverCarriesOverToAnotherMod();
    void emptyDescriptionWhileTheEditorHasFocus();
    void closingStoresTheDescriptionBeingTyped();
    void outsideEditIsReadOnce();
    void ownSavesAreNotReadAgain();
    void fileAsOldAsTheLastReadIsNotReadAgain();
    void fileInTheFutureIsReadOnce();
    void vanishedFileIsNotRead();

private:
    // Kept apart from init() so that a test can first arrange how the Workshop will behave, as
    // startupWithoutWorkshop() does with FailNextInit().
    void createWindow();
    // Looks a widget up by its object name in the form and gives null when the name or type does
    // not match.
    template<class T> T* widget(const char* name) { return m_Window->findChild<T*>(QLatin1String(name)); }
    QLabel* preview() { return widget<QLabel>("ModPreview"); }

    // Lives as long as the test object, because the mod published in initTestCase() is dropped
    // again by later tests; m_Mods is new for every test.
    QTemporaryDir m_PublishedDir;
    QString m_PublishedPath;
    QString m_PublishedId;

    // Pointers, so that cleanup() can choose the order in which window and folder go.
    QTemporaryDir* m_Mods = nullptr;
    MainWindow* m_Window = nullptr;
};

// One mod published through the window, with a preview picture, for the
// tests of the preview lookup.
void MainWindowTest::initTestCase()
{
    LocalWorkshopTest::Reset();
    QVERIFY(m_PublishedDir.isValid());
    ModSpec mod;
    mod.name = QStringLiteral("Published");
    m_PublishedPath = writeMod(m_PublishedDir.path(), QStringLiteral("Published"), mod);
    const QString picture = m_PublishedDir.filePath(QStringLiteral("preview.png"));
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(picture));

    MainWindow window;
    window.show();
    // The mod has to be loaded before the two clicks, since the preview and submit buttons are
    // disabled until then.
    dropFile(&window, m_PublishedPath);
    // The answer is armed before the click, because by the time the click returns the dialog has
    // come and gone.
    const auto seen = answerNextFileDialog(picture);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("ChangePreview")), Qt::LeftButton);
    QVERIFY(seen->shown);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("SubmitButton")), Qt::LeftButton);
    // The upload may go on after the click returns; the progress dialog disappearing marks its
    // end. Up to 20 seconds are allowed.
    QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<UploadDialog*>(), 20000);
    m_PublishedId = storedField(m_PublishedPath, QStringLiteral("id"));
    // toULongLong() gives 0 for text that is no number as well as for "0", so one check covers a
    // missing, malformed or unset id.
    QVERIFY2(m_PublishedId.toULongLong() != 0, qPrintable(logLines(&window).join('\n')));
}

void MainWindowTest::init()
{
    // Must leave the item published by initTestCase() in place, as the preview tests look it up
    // after this call.
    LocalWorkshopTest::Reset();
    m_Mods = new QTemporaryDir;
    QVERIFY(m_Mods->isValid());
}

void MainWindowTest::cleanup()
{
    // The window goes before the folder because destroying it can still save a description into
    // the mod's file. A test that has deleted the window itself leaves a null pointer, which
    // delete ignores.
    delete m_Window;
    m_Window = nullptr;
    delete m_Mods;
    m_Mods = nullptr;
}

void MainWindowTest::createWindow()
{
    // The pointer is stored before the wait, so cleanup() frees the window even if it never gets
    // on screen.
    m_Window = new MainWindow;
    m_Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_Window));
}

void MainWindowTest::startupWithWorkshop()
{
    createWindow();

    QCOMPARE(logLines(m_Window), QStringList({ success(s_SteamStarted), info(s_Prompt) }));
    QCOMPARE(MainWindow::GetWindow(), m_Window);

    QVERIFY(widget<QWidget>("ChooseMetadata")->isEnabled());
    QVERIFY(widget<QWidget>("OutputLog")->isEnabled());
    // These seven work on a mod, so they stay disabled until one has been read.
    for (const char* name :
         { "SubmitButton", "ChangeNotes", "ModVisibility", "ChangePreview", "ModDescription", "ModTags", "ViewButton" })
        QVERIFY2(!widget<QWidget>(name)->isEnabled(), name);

    auto* tags = widget<QListWidget>("ModTags");
    QStringList texts;
    for (int row = 0; row < tags->count(); ++row) {
        const QListWidgetItem* item = tags->item(row);
        texts.append(item->text());
        QVERIFY(item->flags() & Qt::ItemIsUserCheckable);
        QVERIFY(item->flags() & Qt::ItemIsEnabled);
        QCOMPARE(item->data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    }
    QCOMPARE(texts, s_Tags);

    auto* visibility = widget<QComboBox>("ModVisibility");
    QCOMPARE(visibility->count(), 3);
    QCOMPARE(visibility->itemText(0), QStringLiteral("Public"));
    QCOMPARE(visibility->itemText(1), QStringLiteral("Friends Only"));
    QCOMPARE(visibility->itemText(2), QStringLiteral("Private"));
    QCOMPARE(visibility->currentIndex(), 0);

    QVERIFY(m_Window->windowFlags().testFlag(Qt::Dialog));
    QVERIFY(m_Window->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        QCOMPARE(preview()->palette().color(group, QPalette::Window), QColor(Qt::white));
    QVERIFY(previewIsEmpty(preview()));

    // Until a mod is read the record is empty, whatever the visibility slot did.
    const ModParser::ModDescriptor* record = m_Window->GetModDescriptor();
    QVERIFY(record->m_Name.isEmpty());
    QVERIFY(record->m_FolderPath.isEmpty());
    QVERIFY(record->m_Tags.isEmpty());
}

void MainWindowTest::startupWithoutWorkshop()
{
    // Has to come before createWindow(), since the window starts the Workshop on coming up.
    LocalWorkshopTest::FailNextInit();
    createWindow();

    // A failed start writes one line and no prompt, so the mod's lines below begin at index 1 and
    // not at 2.
    QCOMPARE(logLines(m_Window), QStringList({ error(s_SteamFailed) }));
    for (const char* name : { "ChooseMetadata", "SubmitButton", "ChangeNotes", "ModVisibility", "ChangePreview",
                              "ModDescription", "ModTags", "ViewButton" })
        QVERIFY2(!widget<QWidget>(name)->isEnabled(), name);
    QVERIFY(widget<QWidget>("OutputLog")->isEnabled());
    QCOMPARE(widget<QListWidget>("ModTags")->count(), 21);
    QCOMPARE(widget<QComboBox>("ModVisibility")->count(), 3);

    // A drop is the one way left to load a mod; without the Workshop no preview is looked up.
    ModSpec mod;
    // A non-zero id, so that View Mod is enabled and a preview lookup would be due if the Workshop
    // were running.
    mod.id = QStringLiteral("123");
    dropFile(m_Window, writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod));
    QCOMPARE(
        logLines(m_Window).mid(1),
        QStringList({ success("Processing 'MyMod/metadata.xml'... Success"), info("Ready to upload mod 'My Mod'") }));
    for (const char* name :
         { "SubmitButton", "ChangeNotes", "ModVisibility", "ChangePreview", "ModDescription", "ModTags", "ViewButton" })
        QVERIFY2(widget<QWidget>(name)->isEnabled(), name);
    // Reading a dropped mod enables the seven mod widgets but does not bring back the button for
    // choosing one.
    QVERIFY(!widget<QWidget>("ChooseMetadata")->isEnabled());
    QVERIFY(previewIsEmpty(preview()));
}

void MainWindowTest::startupWritesNoMetadata()
{
    // With no mod read the folder path is empty: joined to "/metadata.xml" it names the root, and
    // a bare file name lands in the working folder. Both places are watched.
    const StrayFile atRoot(QStringLiteral("/metadata.xml"));
    const StrayFile inWorkingFolder(QDir::current().absoluteFilePath(QStringLiteral("metadata.xml")));

    createWindow();
    // Also runs the check for outside edits once, which must not write or log anything without a
    // mod.
    tick(m_Window);

    QVERIFY(atRoot.unchanged());
    QVERIFY(inWorkingFolder.unchanged());
    QVERIFY(QDir(m_Mods->path()).isEmpty());
    QCOMPARE(logLines(m_Window).size(), 2);
}

void MainWindowTest::readingShowsTheMod()
{
    createWindow();
    ModSpec mod;
    mod.version = QStringLiteral("1.2");
    // Characters that are special in XML have to come through the file and the editor unchanged.
    mod.description = QStringLiteral("Adds <three> new & shiny items");
    mod.tags = QStringList { "Music", "Items" };
    dropFile(m_Window, writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod));

    QCOMPARE(
        logLines(m_Window).mid(2),
        QStringList({ success("Processing 'MyMod/metadata.xml'... Success"), info("Ready to upload mod 'My Mod'") }));
    QCOMPARE(widget<QLabel>("ModName")->text(), QStringLiteral("Name: My Mod"));
    QCOMPARE(widget<QLabel>("ModName")->toolTip(), QStringLiteral("My Mod"));
    QCOMPARE(widget<QLabel>("ModVersion")->text(), QStringLiteral("Version: 1.2"));
    QCOMPARE(widget<QLabel>("ModVersion")->toolTip(), QStringLiteral("1.2"));
    auto* description = widget<ModDescriptionTextEdit>("ModDescription");
    QCOMPARE(description->toPlainText(), mod.description);
    QCOMPARE(description->toolTip(), mod.description);
    // The mod names Music before Items, but the marked tags are gathered in list order.
    QCOMPARE(checkedTags(widget<QListWidget>("ModTags")), QStringList({ "Items", "Music" }));

    for (const char* name : { "ChooseMetadata", "SubmitButton", "ChangeNotes", "ModVisibility", "ChangePreview",
                              "ModDescription", "ModTags" })
        QVERIFY2(widget<QWidget>(name)->isEnabled(), name);
    QVERIFY(!widget<QWidget>("ViewButton")->isEnabled());
    // A mod that is not yet published has no preview to look up.
    QVERIFY(previewIsEmpty(preview()));
    QCOMPARE(m_Window->GetModDescriptor()->m_FolderPath, QDir(m_Mods->path()).absoluteFilePath("MyMod"));
}

void MainWindowTest::failedReadKeepsThePreviousMod_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // The content is well-formed, so it must be the file name alone that causes the refusal.
    QTest::newRow("misnamed") << "old_metadata.xml" << QByteArray("<metadata/>")
                              << "Metadata file not named 'metadata.xml'";
    // An empty file fails at the very start of the text. The parser's own words follow the colon,
    // so the test compares just the beginning of the line.
    QTest::newRow("not XML") << "metadata.xml" << QByteArray()
                             << "Failed to parse specified metadata file: error at line 1, column 1:";
}

void MainWindowTest::failedReadKeepsThePreviousMod()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    createWindow();
    ModSpec mod;
    mod.id = QStringLiteral("42");
    const QString good = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, good);
    QVERIFY(widget<QWidget>("ViewButton")->isEnabled());

    QDir(m_Mods->path()).mkpath(QStringLiteral("Broken"));
    const QString broken = m_Mods->filePath(QStringLiteral("Broken/") + fileName);
    QVERIFY(writeFile(broken, content));
    dropFile(m_Window, broken);

    const QStringList lines = logLines(m_Window).mid(4);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), error(QStringLiteral("Processing 'Broken/%1'... Failed").arg(fileName)));
    QVERIFY2(lines.at(1).startsWith(error(reason)), qPrintable(lines.at(1)));
    // A failed read disables the mod widgets although the record still holds the previous mod.
    for (const char* name :
         { "SubmitButton", "ChangeNotes", "ModVisibility", "ChangePreview", "ModDescription", "ModTags", "ViewButton" })
        QVERIFY2(!widget<QWidget>(name)->isEnabled(), name);
    QVERIFY(widget<QWidget>("ChooseMetadata")->isEnabled());

    // The previous mod is still the one shown and watched.
    QCOMPARE(widget<QLabel>("ModName")->text(), QStringLiteral("Name: My Mod"));
    QCOMPARE(m_Window->GetModDescriptor()->m_Id, QStringLiteral("42"));
    mod.name = QStringLiteral("Edited Outside");
    QVERIFY(writeFile(good, metadataText(mod)));
    // Dated just after the present, the edit is later than the read of the good file.
    QVERIFY(setModified(good, QDateTime::currentDateTime().addMSecs(1)));
    // Two lines each from the start, the good read, the failed read and the reprocessing make 8,
    // so the reprocessing begins at index 6. The wait is for the window's own timer.
    QTRY_COMPARE(logLines(m_Window).size(), 8);
    QCOMPARE(logLines(m_Window).at(6),
             success(QStringLiteral("Detected metadata change, reprocessing 'MyMod/metadata.xml'... Success")));
    QCOMPARE(widget<QLabel>("ModName")->text(), QStringLiteral("Name: Edited Outside"));
}

void MainWindowTest::viewModFollowsTheId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("0") << "0" << false;
    QTest::newRow("123") << "123" << true;
    // Read as a decimal number, "0123" is 123 and so not zero.
    QTest::newRow("leading zero") << "0123" << true;
    QTest::newRow("letters") << "abc" << false;
    // This is 2 to the power of 64, one more than an unsigned 64-bit number can hold, so the id
    // counts as none.
    QTest::newRow("beyond 64 bits") << "18446744073709551616" << false;
}

void MainWindowTest::viewModFollowsTheId()
{
    QFETCH(QString, id);
    QFETCH(bool, enabled);

    createWindow();
    ModSpec mod;
    mod.id = id;
    dropFile(m_Window, writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod));
    // The record keeps the id as the text from the file, even one that names no item.
    QCOMPARE(m_Window->GetModDescriptor()->m_Id, id);
    QCOMPARE(widget<QWidget>("ViewButton")->isEnabled(), enabled);
}

void MainWindowTest::refreshSelectsVisibilityAndMarksTags_data()
{
    QTest::addColumn<QString>("visibility");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QStringList>("marked");

    // Visibility is matched without regard to case, so this selects index 1; a word the box does
    // not know, like "Hidden" below, selects 0. Tags are matched exactly: "music" marks nothing,
    // and "Bosses" given twice is marked once.
    QTest::newRow("FRIENDS ONLY") << "FRIENDS ONLY" << 1 << QStringList { "Rooms" } << QStringList { "Rooms" };
    QTest::newRow("private") << "private" << 2 << QStringList { "Music", "Rooms" } << QStringList { "Rooms", "Music" };
    QTest::newRow("Hidden") << "Hidden" << 0 << QStringList { "music" } << QStringList();
    QTest::newRow("Public") << "Public" << 0 << QStringList { "Bosses", "Nope", "Bosses" } << QStringList { "Bosses" };
}

void MainWindowTest::refreshSelectsVisibilityAndMarksTags()
{
    QFETCH(QString, visibility);
    QFETCH(int, index);
    QFETCH(QStringList, tags);
    QFETCH(QStringList, marked);

    createWindow();
    ModSpec mod;
    mod.visibility = visibility;
    mod.tags = tags;
    dropFile(m_Window, writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod));

    QCOMPARE(widget<QComboBox>("ModVisibility")->currentIndex(), index);
    QCOMPARE(checkedTags(widget<QListWidget>("ModTags")), marked);
    // Tags the list does not know stay in the record.
    QCOMPARE(QStringList(m_Window->GetModDescriptor()->m_Tags), tags);
}

// Per cent signs and digits in a folder or mod name are text, not placeholders.
void MainWindowTest::shownNamesAreTakenLiterally()
{
    createWindow();
    ModSpec mod;
    // If the names were put in by chained arg() calls, a %1 in the first would be replaced by the
    // next one's text.
    mod.name = QStringLiteral("100%1 %2 done");
    dropFile(m_Window, writeMod(m_Mods->path(), QStringLiteral("50%2 %1 off"), mod));

    QCOMPARE(logLines(m_Window).mid(2),
             QStringList({ success("Processing '50%2 %1 off/metadata.xml'... Success"),
                           info("Ready to upload mod '100%1 %2 done'") }));
}

void MainWindowTest::previewIsRequestedWhenTheIdChanges()
{
    createWindow();
    const QString unpublished = writeMod(m_Mods->path(), QStringLiteral("Fresh"), ModSpec());

    dropFile(m_Window, m_PublishedPath);
    QCOMPARE(m_Window->GetModDescriptor()->m_Id, m_PublishedId);
    // The drop returns before the picture has arrived, so the running animation can be seen at
    // this point.
    QMovie* movie = preview()->movie();
    QVERIFY(movie);
    QVERIFY(movie->isValid());
    QCOMPARE(movie->state(), QMovie::Running);
    QCOMPARE(movie->scaledSize(), QSize(71, 71));
    // Scaling of the label's contents is off while the movie plays, as the movie has its own
    // scaled size; the picture turns it on again.
    QVERIFY(!preview()->hasScaledContents());

    QTRY_VERIFY(previewShowsPicture(preview()));
    QVERIFY(preview()->hasScaledContents());
    // The cache key stays the same for copies of one pixmap and changes when another takes its
    // place, so it tells a kept picture from one loaded again.
    const qint64 shown = preview()->pixmap(Qt::ReturnByValue).cacheKey();

    // The same id again: no new lookup, the picture stays.
    const int lookups = int(LocalWorkshopTest::RecordedCalls().size());
    dropFile(m_Window, m_PublishedPath);
    QCOMPARE(int(LocalWorkshopTest::RecordedCalls().size()), lookups);
    QCOMPARE(preview()->pixmap(Qt::ReturnByValue).cacheKey(), shown);

    // Another id, not published: the area is emptied at once.
    dropFile(m_Window, unpublished);
    QVERIFY(previewIsEmpty(preview()));
    QCOMPARE(int(LocalWorkshopTest::RecordedCalls().size()), lookups);

    // And back: the animation again, until the picture arrives.
    dropFile(m_Window, m_PublishedPath);
    QCOMPARE(preview()->movie(), movie);
    QTRY_VERIFY(previewShowsPicture(preview()));
}

// Ids are compared without regard to case: "ABC" after "abc" is the same item,
// so the area keeps what it shows instead of being emptied.
void MainWindowTest::idDifferingOnlyInCaseKeepsThePreview()
{
    createWindow();
    ModSpec lower;
    // An id that is no number triggers no lookup, so the picture in the area comes from the file
    // dialog. It serves as something that would visibly be lost.
    lower.id = QStringLiteral("abc");
    dropFile(m_Window, writeMod(m_Mods->path(), QStringLiteral("Lower"), lower));
    const QString picture = m_Mods->filePath(QStringLiteral("chosen.png"));
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QVERIFY(image.save(picture));
    const auto seen = answerNextFileDialog(picture);
    QTest::mouseClick(widget<QPushButton>("ChangePreview"), Qt::LeftButton);
    QVERIFY(seen->shown);
    QVERIFY(previewShowsPicture(preview()));

    ModSpec upper;
    upper.id = QStringLiteral("ABC");
    dropFile(m_Window, writeMod(m_Mods->path(), QStringLiteral("Upper"), upper));
    QCOMPARE(m_Window->GetModDescriptor()->m_Id, upper.id);
    QVERIFY(previewShowsPicture(preview()));

    // Another id that reads as no item empties it.
    ModSpec other;
    other.id = QStringLiteral("abd");
    dropFile(m_Window, writeMod(m_Mods->path(), QStringLiteral("Other"), other));
    QVERIFY(previewIsEmpty(preview()));
}

void MainWindowTest::failedPreviewDownloadLeavesTheAreaEmpty()
{
    createWindow();
    // Set before the drop, because the lookup starts there. The address names a file that was
    // never made, so the download fails.
    LocalWorkshopTest::SetPreviewUrlOverride(
        QUrl::fromLocalFile(m_Mods->filePath(QStringLiteral("missing.png"))).toString().toStdString());

    dropFile(m_Window, m_PublishedPath);
    QVERIFY(preview()->movie());
    QTRY_VERIFY(!preview()->movie());
    QVERIFY(previewIsEmpty(preview()));
    // The failure ends like a success does, with contents scaling back on, so that a picture set
    // later fills the label.
    QVERIFY(preview()->hasScaledContents());
}

// A mod without a description must not inherit the text that the editor still
// shows from the mod read before: the next focus-out would store it.
void MainWindowTest::emptyDescriptionNeverCarriesOverToAnotherMod()
{
    createWindow();
    // A widget can hold the keyboard focus just in an active window, and the focus steps below
    // rely on it.
    m_Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_Window));

    ModSpec first;
    first.description = QStringLiteral("The first mod's own words");
    const QString firstPath = writeMod(m_Mods->path(), QStringLiteral("First"), first);
    ModSpec second;
    second.name = QStringLiteral("Second");
    const QString secondPath = writeMod(m_Mods->path(), QStringLiteral("Second"), second);
    auto* description = widget<ModDescriptionTextEdit>("ModDescription");

    dropFile(m_Window, firstPath);
    QCOMPARE(description->toPlainText(), first.description);
    dropFile(m_Window, secondPath);
    // Without a description the editor shows its placeholder, which must be treated as no text:
    // the tool tip stays empty and nothing of it reaches the file.
    QCOMPARE(description->toPlainText(), QStringLiteral("Enter Mod Description"));
    QVERIFY(description->toolTip().isEmpty());

    // Leaving the editor is what stores its text, so going in and out would write the first mod's
    // words into the second file if they were still there.
    description->setFocus();
    QTRY_VERIFY(description->hasFocus());
    widget<QWidget>("ModTags")->setFocus();
    QTRY_VERIFY(!description->hasFocus());

    QVERIFY(storedField(secondPath, QStringLiteral("description")).isEmpty());
    QCOMPARE(storedField(firstPath, QStringLiteral("description")), first.description);
    QVERIFY(m_Window->GetModDescriptor()->m_Description.isEmpty());
}

void MainWindowTest::emptyDescriptionWhileTheEditorHasFocus()
{
    createWindow();
    m_Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_Window));

    ModSpec first;
    first.description = QStringLiteral("Words");
    const QString firstPath = writeMod(m_Mods->path(), QStringLiteral("First"), first);
    const QString secondPath = writeMod(m_Mods->path(), QStringLiteral("Second"), ModSpec());
    auto* description = widget<ModDescriptionTextEdit>("ModDescription");

    dropFile(m_Window, firstPath);
    description->setFocus();
    QTRY_VERIFY(description->hasFocus());

    // The user is in the editor: a placeholder there would merge with what they type.
    dropFile(m_Window, secondPath);
    QVERIFY(description->hasFocus());
    QCOMPARE(description->toPlainText(), QString());

    // On leaving, the placeholder comes up in the empty editor without being stored as the
    // description.
    widget<QWidget>("ModTags")->setFocus();
    QTRY_VERIFY(!description->hasFocus());
    QCOMPARE(description->toPlainText(), QStringLiteral("Enter Mod Description"));
    QVERIFY(storedField(secondPath, QStringLiteral("description")).isEmpty());
    QCOMPARE(storedField(firstPath, QStringLiteral("description")), first.description);
}

void MainWindowTest::closingStoresTheDescriptionBeingTyped()
{
    createWindow();
    m_Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_Window));
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    dropFile(m_Window, path);
    auto* description = widget<ModDescriptionTextEdit>("ModDescription");
    description->setFocus();
    QTRY_VERIFY(description->hasFocus());
    // The focus is not moved after the typing, so the text has not been through a focus-out when
    // the window is deleted.
    QTest::keyClicks(description, QStringLiteral("Typed up to the end"));

    // The focus leaves the editor while the window is destroyed: the record must still be there.
    delete m_Window;
    // Cleared so that cleanup() does not delete the window a second time.
    m_Window = nullptr;
    QCOMPARE(storedField(path, QStringLiteral("description")), QStringLiteral("Typed up to the end"));
}

void MainWindowTest::outsideEditIsReadOnce()
{
    createWindow();
    ModSpec mod;
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);
    const QDateTime readAt = QDateTime::currentDateTime();
    // Waits for the clock to move on, so that the edit below is dated later than the read.
    QTRY_VERIFY(QDateTime::currentDateTime() > readAt);

    mod.name = QStringLiteral("Renamed");
    QVERIFY(writeFile(path, metadataText(mod)));
    QVERIFY(setModified(path, QDateTime::currentDateTime()));

    // The window's own timer notices it.
    QTRY_COMPARE(logLines(m_Window).size(), 6);
    QCOMPARE(logLines(m_Window).mid(4),
             QStringList({ success("Detected metadata change, reprocessing 'MyMod/metadata.xml'... Success"),
                           info("Ready to upload mod 'Renamed'") }));
    QCOMPARE(widget<QLabel>("ModName")->text(), QStringLiteral("Name: Renamed"));

    // The read's own normalising save is no outside edit.
    tick(m_Window);
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 6);
}

void MainWindowTest::ownSavesAreNotReadAgain()
{
    createWindow();
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    dropFile(m_Window, path);
    // The save below then lands clearly after the read, so only its own
    // notification can keep the tick from taking it for an outside edit.
    const QDateTime readAt = QDateTime::currentDateTime();
    QTRY_VERIFY(QDateTime::currentDateTime() > readAt.addMSecs(5));

    // Changing the selection saves the mod at once: index 2 is written as "Private".
    widget<QComboBox>("ModVisibility")->setCurrentIndex(2);
    QCOMPARE(storedField(path, QStringLiteral("visibility")), QStringLiteral("Private"));
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 4);
}

// A file's time says nothing on its own: the bytes the window last read or wrote,
// touched to any time, are no change, and an edit that keeps the time is one.
void MainWindowTest::fileAsOldAsTheLastReadIsNotReadAgain()
{
    createWindow();
    ModSpec mod;
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);
    const QDateTime lastRead = QFileInfo(path).lastModified();

    // Three steps: the same time and bytes, then a time one millisecond later with the same bytes,
    // and last new bytes under that very time. Just the last is a change, which shows that the
    // content decides.
    QVERIFY(setModified(path, lastRead));
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 4);

    QVERIFY(setModified(path, lastRead.addMSecs(1)));
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 4);

    mod.name = QStringLiteral("Renamed");
    QVERIFY(writeFile(path, metadataText(mod)));
    // Writing has given the file the present time, so it is set back to the value of the step
    // before.
    QVERIFY(setModified(path, lastRead.addMSecs(1)));
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 6);
    QCOMPARE(logLines(m_Window).at(5), info("Ready to upload mod 'Renamed'"));
}

void MainWindowTest::fileInTheFutureIsReadOnce()
{
    createWindow();
    ModSpec mod;
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);

    // Only touched: the bytes are the window's own, so there is nothing to read.
    QVERIFY(setModified(path, QDateTime::currentDateTime().addSecs(3600)));
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 4);

    // An edit dated in the future is read once, not on every tick until the clock passes it.
    mod.name = QStringLiteral("Renamed");
    QVERIFY(writeFile(path, metadataText(mod)));
    QVERIFY(setModified(path, QDateTime::currentDateTime().addSecs(3600)));
    // The edit is read on this tick, and the save that follows replaces the future date, leaving
    // later ticks with nothing new.
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 6);
    // The read's save gave the file the present time again.
    QVERIFY(QFileInfo(path).lastModified() <= QDateTime::currentDateTime());
    tick(m_Window);
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 6);
}

void MainWindowTest::vanishedFileIsNotRead()
{
    createWindow();
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    dropFile(m_Window, path);
    QVERIFY(QFile::remove(path));

    // The check finds no file and leaves things alone: no log line, no file written anew, and the
    // mod stays loaded and ready to submit.
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 4);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(widget<QWidget>("SubmitButton")->isEnabled());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
