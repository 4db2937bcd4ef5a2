// "Upload Mod" and "View Mod" on the real window and the real local Workshop.
#include "platform/steam/steam_test_control.h"
#include "window/mainwindow.h"
#include "window/releasenotestextedit.h"
#include "window/uploaddialog.h"
#include "windowfixture.h"

#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace WindowFixture;
using LocalWorkshopTest::RecordedCall;

namespace {

// Stands in for the desktop's browser: keeps every address it is asked to open.
class Browser : public QObject
{
    Q_OBJECT

public:
    // In the order of opening. The object outlives the single test, so init() empties the list.
    QList<QUrl> m_Opened;

public slots:
    // Has to stay a slot with this name and signature: QDesktopServices finds it at run time
    // through the string "open" given in init().
    void open(const QUrl& url) { m_Opened.append(url); }
};

// Keeps the order of recording, so last() is the newest call and size() is the number made since
// the last Reset().
QList<RecordedCall> callsNamed(const char* operation)
{
    QList<RecordedCall> calls;
    for (const RecordedCall& call : LocalWorkshopTest::RecordedCalls()) {
        if (call.operation == operation)
            calls.append(call);
    }
    return calls;
}

// The marker tells a call that was never made from one made with an empty text. uploadVersions()
// relies on this when it expects empty change notes.
QString textOfLast(const char* operation)
{
    const QList<RecordedCall> calls = callsNamed(operation);
    return calls.isEmpty() ? QStringLiteral("<not called>") : QString::fromStdString(calls.last().text);
}

// Only an upper limit: the waiting macros return as soon as their condition holds, so a passing
// test does not spend this time.
const int s_UploadTimeoutMs = 20000;

} // namespace

// The upload tests share one path. load() writes a mod and drops it on the window, clickUpload()
// starts the upload and returns while it runs, and dialog() finds the dialog that stands for it.
// The tests hold that dialog in a QPointer, which turns null once the dialog is deleted, and take
// this as the end of the upload. Then they compare the file on disk, the window and the calls
// recorded by the local Workshop, which should all tell the same story.
class CommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void uploadNewMod();
    void uploadVersions_data();
    void uploadVersions();
    void barFollowsTheProgress();
    void resultAfterTheDialogWasHidden();
    void oneUploadAtATime();
    void uploadWithoutWorkshop();
    void windowClosedDuringAnUpload();
    void viewModAddress_data();
    void viewModAddress();

private:
    void createWindow();
    template<class T> T* widget(const char* name) { return m_Window->findChild<T*>(QLatin1String(name)); }
    QString load(const ModSpec& mod, const QString& folder = QStringLiteral("MyMod"));
    void clickUpload() { QTest::mouseClick(widget<QPushButton>("SubmitButton"), Qt::LeftButton); }
    // Null when no upload is running. A hidden dialog is still found, because the search goes by
    // parent and not by visibility.
    UploadDialog* dialog() { return m_Window->findChild<UploadDialog*>(); }

    QTemporaryDir* m_Mods = nullptr;
    MainWindow* m_Window = nullptr;
    Browser m_Browser;
};

void CommandsTest::init()
{
    LocalWorkshopTest::Reset();
    m_Mods = new QTemporaryDir;
    QVERIFY(m_Mods->isValid());
    // Both schemes are caught, so a wrong one shows up in m_Opened instead of starting the
    // desktop's browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_Browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_Browser, "open");
    m_Browser.m_Opened.clear();
}

void CommandsTest::cleanup()
{
    delete m_Window;
    m_Window = nullptr;
    // The handlers are registered for the whole process, not for a window, so they are taken back
    // explicitly.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    delete m_Mods;
    m_Mods = nullptr;
}

// Kept out of init() because uploadWithoutWorkshop() has to arm its failure before the window is
// constructed.
void CommandsTest::createWindow()
{
    m_Window = new MainWindow;
    m_Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_Window));
}

// Calling it again for the same folder overwrites the file and makes the window read it anew;
// uploadVersions() uses this to replace the state left by its first upload.
QString CommandsTest::load(const ModSpec& mod, const QString& folder)
{
    const QString path = writeMod(m_Mods->path(), folder, mod);
    dropFile(m_Window, path);
    return path;
}

void CommandsTest::uploadNewMod()
{
    createWindow();
    // Keyboard focus is given only to widgets of an active window; without this the wait for the
    // focus of the notes could run out.
    m_Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_Window));
    const QString path = load(ModSpec());
    auto* notes = widget<ReleaseNotesTextEdit>("ChangeNotes");
    notes->setFocus();
    QTRY_VERIFY(notes->hasFocus());
    QTest::keyClicks(notes, QStringLiteral("Fixed the floors"));

    clickUpload();

    // The click has returned with the dialog still open, so everything up to the wait below
    // happens during the upload.
    QPointer<UploadDialog> running = dialog();
    QVERIFY(running);
    QVERIFY(running->isVisible());
    QVERIFY(running->isModal());
    QCOMPARE(running->windowTitle(), QStringLiteral("Uploading mod 'My Mod'"));
    QCOMPARE(running->findChild<QProgressBar*>()->value(), 24);
    // The folder carries the version being published from the start.
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.1"));

    QTRY_VERIFY_WITH_TIMEOUT(!running, s_UploadTimeoutMs);
    const QString id = storedField(path, QStringLiteral("id"));
    // toULongLong() gives 0 for text that is no number as well as for "0", so this catches both a
    // missing and a malformed id.
    QVERIFY2(id.toULongLong() != 0, qPrintable(id));
    QCOMPARE(m_Window->GetModDescriptor()->m_Id, id);
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.1"));
    QCOMPARE(widget<QLabel>("ModVersion")->text(), QStringLiteral("Version: 1.1"));
    QCOMPARE(textOfLast("SubmitItemUpdate"), QStringLiteral("Fixed the floors"));
    QVERIFY(textOfLast("SetItemMetadata").contains(QStringLiteral("<version>1.1</version>")));
    // The id is known only after the item was created, so finding it here shows that this text was
    // composed after the creation and not at the click.
    QVERIFY(textOfLast("SetItemMetadata").contains(QStringLiteral("<id>%1</id>").arg(id)));
    // The notes stay for the next upload.
    QCOMPARE(notes->GetFinalText(), QStringLiteral("Fixed the floors"));

    auto* view = widget<QPushButton>("ViewButton");
    QVERIFY(view->isEnabled());
    QTest::mouseClick(view, Qt::LeftButton);
    // The host macro has to be a string literal, as it is joined with its neighbours at compile
    // time.
    QCOMPARE(
        m_Browser.m_Opened,
        QList<QUrl>({ QUrl(QStringLiteral("https://" HMU_WORKSHOP_WEB_HOST "/sharedfiles/filedetails/?id=") + id) }));
}

// "carried" is the version in the file while the upload runs, "after" the one left when it has
// ended. "viewEnabled" also tells whether the mod has an id by then.
void CommandsTest::uploadVersions_data()
{
    QTest::addColumn<bool>("published");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("failure"); // "", "create" or "submit"
    QTest::addColumn<QString>("carried");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("viewEnabled");

    // The part after the dot is a whole number and not a decimal fraction, so 1.9 is followed by
    // 1.10 and not by 2.0.
    QTest::newRow("new 1.9") << false << "1.9"
                             << ""
                             << "1.10"
                             << "1.10" << true;
    // Without an item there is no id, and so nothing to view. The version goes back from 1.1 to
    // 1.0.
    QTest::newRow("new, creation failed") << false << "1.0"
                                          << "create"
                                          << "1.1"
                                          << "1.0" << false;
    // The item exists once created, so "View Mod" follows the id, not the outcome.
    QTest::newRow("new, update failed after creation") << false << "1.0"
                                                       << "submit"
                                                       << "1.1"
                                                       << "1.0" << true;
    QTest::newRow("published 1.9") << true << "1.9"
                                   << ""
                                   << "1.10"
                                   << "1.10" << true;
    QTest::newRow("published 1.9 failed") << true << "1.9"
                                          << "submit"
                                          << "1.10"
                                          << "1.9" << true;
    // 007 is read as 7, so 1.8 goes out. The failure then leaves 1.7: the number is restored, but
    // not its leading zeros.
    QTest::newRow("published 1.007 failed") << true << "1.007"
                                            << "submit"
                                            << "1.8"
                                            << "1.7" << true;
    // 2147483647 is the largest signed 32-bit number. Raising it would overflow, so the mod is
    // published under the version it has.
    QTest::newRow("published, largest number") << true << "2.2147483647"
                                               << ""
                                               << "2.2147483647"
                                               << "2.2147483647" << true;
    QTest::newRow("published, largest number failed") << true << "2.2147483647"
                                                      << "submit"
                                                      << "2.2147483647"
                                                      << "2.2147483647" << true;
    // Only the text changes here, not the number: no raise, so nothing to take back.
    QTest::newRow("published, largest number with a leading zero failed") << true << "2.02147483647"
                                                                          << "submit"
                                                                          << "2.2147483647"
                                                                          << "2.2147483647" << true;
}

void CommandsTest::uploadVersions()
{
    QFETCH(bool, published);
    QFETCH(QString, version);
    QFETCH(QString, failure);
    QFETCH(QString, carried);
    QFETCH(QString, after);
    QFETCH(bool, viewEnabled);

    createWindow();
    ModSpec mod;
    QString path = load(mod);
    // A published mod needs an id that the local Workshop really knows, so a first, successful
    // upload provides it.
    if (published) {
        clickUpload();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog(), s_UploadTimeoutMs);
        mod.id = storedField(path, QStringLiteral("id"));
        QVERIFY(mod.id.toULongLong() != 0);
    }
    mod.version = version;
    // Puts the version of the row in place of the 1.1 which the first upload left in the file.
    path = load(mod);
    // Counted after the preparing upload. In the published rows that is 1, and it must still be 1
    // at the end: an update creates no second item.
    const int creations = callsNamed("CreateItem").size();
    // Armed only now, because the forced result hits the next upload; set any earlier, it would
    // spoil the one that fetches the id.
    if (failure == QLatin1String("create"))
        LocalWorkshopTest::ForceNextCreateResult(EResultFail);
    else if (failure == QLatin1String("submit"))
        LocalWorkshopTest::ForceNextSubmitResult(EResultFail);

    clickUpload();
    QPointer<UploadDialog> running = dialog();
    QVERIFY(running);
    // Read straight after the click, before the event loop runs again, so the raised version must
    // be on disk by the time the click returns.
    QCOMPARE(storedField(path, QStringLiteral("version")), carried);
    QTRY_VERIFY_WITH_TIMEOUT(!running, s_UploadTimeoutMs);

    if (published) {
        QCOMPARE(callsNamed("CreateItem").size(), creations);
        QCOMPARE(QString::number(callsNamed("StartItemUpdate").last().itemId), mod.id);
    }
    // A failed creation ends the upload before any text is sent, so there is nothing to compare in
    // that row.
    if (failure != QLatin1String("create")) {
        QVERIFY(textOfLast("SetItemMetadata").contains(QStringLiteral("<version>%1</version>").arg(carried)));
        // The placeholder of the change notes is never sent.
        QCOMPARE(textOfLast("SubmitItemUpdate"), QString());
    }
    QCOMPARE(m_Window->GetModDescriptor()->m_Version, after);
    QCOMPARE(storedField(path, QStringLiteral("version")), after);
    QCOMPARE(widget<QLabel>("ModVersion")->text(), QStringLiteral("Version: ") + after);
    QCOMPARE(widget<QWidget>("ViewButton")->isEnabled(), viewEnabled);
    // The id in the file has to agree with the button: "0" after a failed creation, a real number
    // in the other rows.
    QCOMPARE(storedField(path, QStringLiteral("id")).toULongLong() != 0, viewEnabled);
}

void CommandsTest::barFollowsTheProgress()
{
    createWindow();
    const QString path = load(ModSpec());
    QVERIFY(writeFile(m_Mods->filePath(QStringLiteral("MyMod/content.bin")), QByteArray(20000, 'x')));
    // At 2000 bytes a step, the file of 20000 bytes takes ten steps, which gives the bar several
    // values to pass through.
    LocalWorkshopTest::SetCopyStepBytes(2000);

    clickUpload();
    QPointer<UploadDialog> running = dialog();
    QVERIFY(running);
    auto* bar = running->findChild<QProgressBar*>();
    // Attached after the click, so the value that the bar already has by then is not among the
    // recorded moves.
    QSignalSpy moves(bar, &QProgressBar::valueChanged);

    QTRY_VERIFY_WITH_TIMEOUT(!running, s_UploadTimeoutMs);
    QVERIFY2(moves.size() >= 3, qPrintable(QString::number(moves.size())));
    int previous = 0;
    for (const QList<QVariant>& move : qAsConst(moves)) {
        const int value = move.at(0).toInt();
        // Each value must be greater than the one before, so the bar never falls back when the
        // upload passes from one stage to the next.
        QVERIFY2(value > previous && value <= 100, qPrintable(QString::number(value)));
        previous = value;
    }
    QVERIFY(storedField(path, QStringLiteral("id")).toULongLong() != 0);
}

void CommandsTest::resultAfterTheDialogWasHidden()
{
    createWindow();
    load(ModSpec());
    clickUpload();
    QPointer<UploadDialog> running = dialog();
    QVERIFY(running);

    // Escape only hides the dialog; the upload goes on.
    QTest::keyClick(running, Qt::Key_Escape);
    QVERIFY(running);
    QVERIFY(!running->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(!running, s_UploadTimeoutMs);
    // The hidden dialog must be gone as well, or it would pile up and be mistaken by dialog() for
    // a running upload.
    QVERIFY(m_Window->findChildren<UploadDialog*>().isEmpty());
    QCOMPARE(m_Window->GetModDescriptor()->m_Version, QStringLiteral("1.1"));

    // Back to idle: the next click starts the next upload.
    clickUpload();
    QVERIFY(dialog());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog(), s_UploadTimeoutMs);
    // The second upload starts from the 1.1 left by the first. Two submissions in all show that
    // each click led to one upload.
    QCOMPARE(m_Window->GetModDescriptor()->m_Version, QStringLiteral("1.2"));
    QCOMPARE(callsNamed("SubmitItemUpdate").size(), 2);
}

void CommandsTest::oneUploadAtATime()
{
    createWindow();
    const QString path = load(ModSpec());
    const QString other = writeMod(m_Mods->path(), QStringLiteral("Other"), ModSpec());
    // Slow enough to still run while the test edits the file below.
    QVERIFY(writeFile(m_Mods->filePath(QStringLiteral("MyMod/content.bin")), QByteArray(200000, 'x')));
    // Twenty steps for the file of 200000 bytes.
    LocalWorkshopTest::SetCopyStepBytes(10000);
    clickUpload();
    QPointer<UploadDialog> running = dialog();
    QVERIFY(running);
    QTest::keyClick(running, Qt::Key_Escape);
    QVERIFY(!running->isVisible());

    // None of the three starts anything while the upload runs; each brings its dialog back.
    clickUpload();
    QVERIFY(running->isVisible());
    // Hidden again before each attempt, so that the next one has to bring the dialog back by
    // itself.
    running->hide();

    // This answer is meant to stay unused: the check of seen->shown at the end proves that no file
    // dialog opened during the upload.
    const auto seen = answerNextFileDialog(other);
    QTest::mouseClick(widget<QPushButton>("ChooseMetadata"), Qt::LeftButton);
    QVERIFY(running->isVisible());
    running->hide();

    dropFile(m_Window, other);
    QVERIFY(running->isVisible());

    QCOMPARE(m_Window->findChildren<UploadDialog*>().size(), 1);
    QCOMPARE(m_Window->GetModDescriptor()->m_FolderPath, QFileInfo(path).absolutePath());
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.1"));
    // Two starting lines and two from the load; the refused attempts add none.
    QCOMPARE(logLines(m_Window).size(), 4);

    // An outside edit of the uploading mod is still read.
    QTRY_VERIFY_WITH_TIMEOUT(m_Window->GetModDescriptor()->m_Id != QLatin1String("0"), s_UploadTimeoutMs);
    ModSpec edited;
    // The edit has to carry the id just assigned and the raised version. Written any earlier, the
    // file would put the id back to "0" and the test would no longer be about the description
    // alone.
    edited.id = m_Window->GetModDescriptor()->m_Id;
    edited.version = QStringLiteral("1.1");
    edited.description = QStringLiteral("Edited during the upload");
    QVERIFY(writeFile(path, metadataText(edited)));
    // Moves the time stamp on, so the edit differs from the window's own last save even where file
    // times are coarse.
    QVERIFY(setModified(path, QDateTime::currentDateTime().addSecs(1)));
    tick(m_Window);
    // Guards the point of the test: had the upload ended by now, the edit would not have been read
    // during it.
    QVERIFY(running);
    QCOMPARE(logLines(m_Window).value(4),
             success(QStringLiteral("Detected metadata change, reprocessing 'MyMod/metadata.xml'... Success")));

    QTRY_VERIFY_WITH_TIMEOUT(!running, s_UploadTimeoutMs);
    QVERIFY(!seen->shown);
    QCOMPARE(callsNamed("CreateItem").size(), 1);
    QCOMPARE(callsNamed("SubmitItemUpdate").size(), 1);
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.1"));
    // Finishing the upload must not write the older description over the edit.
    QCOMPARE(storedField(path, QStringLiteral("description")), edited.description);
}

void CommandsTest::uploadWithoutWorkshop()
{
    // Has to come before the window is made, which is when the Workshop is first started.
    LocalWorkshopTest::FailNextInit();
    createWindow();
    const QString path = load(ModSpec());
    QVERIFY(widget<QWidget>("SubmitButton")->isEnabled());

    clickUpload();
    QPointer<UploadDialog> running = dialog();
    QVERIFY(running);
    // The version is raised before the Workshop is found to be unavailable, so the failure has to
    // take 1.1 back to 1.0 below.
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.1"));

    QTRY_VERIFY(!running);
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.0"));
    QCOMPARE(widget<QLabel>("ModVersion")->text(), QStringLiteral("Version: 1.0"));
    QVERIFY(!widget<QWidget>("ViewButton")->isEnabled());
    // No call may have reached the Workshop, not even an attempt to create the item.
    QVERIFY(LocalWorkshopTest::RecordedCalls().empty());
}

void CommandsTest::windowClosedDuringAnUpload()
{
    createWindow();
    load(ModSpec());
    clickUpload();
    QPointer<UploadDialog> running = dialog();
    QVERIFY(running);

    // The dialog is a child of the window and goes with it while the upload is still under way.
    // The pointer is cleared so that cleanup() does not delete the window twice.
    delete m_Window;
    m_Window = nullptr;
    QVERIFY(!running);
}

void CommandsTest::viewModAddress_data()
{
    QTest::addColumn<QString>("id");

    QTest::newRow("123") << "123";
    // The id is handled as text on its way into the address; passed through a number, "0123" would
    // come out as "123".
    QTest::newRow("leading zero kept") << "0123";
}

void CommandsTest::viewModAddress()
{
    QFETCH(QString, id);

    createWindow();
    ModSpec mod;
    mod.id = id;
    load(mod);

    QTest::mouseClick(widget<QPushButton>("ViewButton"), Qt::LeftButton);
    // One click opens one address. The parts are compared separately below, so a failure names the
    // part that is wrong.
    QCOMPARE(m_Browser.m_Opened.size(), 1);
    const QUrl opened = m_Browser.m_Opened.first();
    QCOMPARE(opened.scheme(), QStringLiteral("https"));
    QCOMPARE(opened.host(), QStringLiteral(HMU_WORKSHOP_WEB_HOST));
    QCOMPARE(opened.path(), QStringLiteral("/sharedfiles/filedetails/"));
    QCOMPARE(opened.query(), QStringLiteral("id=") + id);
}

// The moc output included below also covers Browser, whose slot could not be found by name without
// it.
QTEST_MAIN(CommandsTest)
#include "tst_commands.moc"
