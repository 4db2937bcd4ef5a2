// The visibility choice, the tag list and the preview picture of a loaded mod.
#include "platform/steam/steam_test_control.h"
#include "window/mainwindow.h"
#include "window/uploaddialog.h"
#include "windowfixture.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace WindowFixture;

namespace {

// A preview server on 127.0.0.1 that holds every request until the test lets it answer.
class HeldPreviewServer : public QTcpServer
{
public:
    // Without a port argument, listen() lets the system pick a free one, so tests need no fixed
    // port. If listening fails, the object still exists, which is why the test checks
    // isListening() before using url().
    HeldPreviewServer()
    {
        listen(QHostAddress::LocalHost);
        // One newConnection signal may stand for several queued connections, so the loop drains
        // the queue until it returns null. The sockets are children of the server and are deleted
        // with it; the list just refers to them.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                m_Waiting.append(socket);
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/preview.png").arg(serverPort()); }
    // Becomes true as soon as a connection is accepted. The request bytes are not read, so this
    // says nothing of what was asked for.
    bool hasRequest() const { return !m_Waiting.isEmpty(); }

    void answer(const QByteArray& png)
    {
        // qAsConst keeps the range loop from detaching the list.
        for (QTcpSocket* socket : qAsConst(m_Waiting)) {
            // Content-Length is the byte count of the PNG, so the client can tell a complete
            // picture from one cut short.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(png.size()) + "\r\n\r\n" + png);
            // disconnectFromHost() sends what is still buffered before it closes, so the reply
            // written just above is not lost.
            socket->disconnectFromHost();
        }
        // Emptying the list makes hasRequest() false again and keeps a second answer() from
        // writing to closed sockets.
        m_Waiting.clear();
    }

private:
    QList<QTcpSocket*> m_Waiting;
};

QByteArray pngOf(const QSize& size, Qt::GlobalColor colour)
{
    // A new QImage has undefined pixels until fill() sets them.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, because a buffer has no file suffix from which to derive it.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every case
// gets its own window and its own mod folder, and no visibility or tag choice leaks into the next
// one.
class ModControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pickingVisibilitySavesAtOnce();
    void refreshAndVisibilitySlot_data();
    void refreshAndVisibilitySlot();
    void tickingAndUntickingSaveInListOrder();
    void clickThatChangesNoMark_data();
    void clickThatChangesNoMark();
    void keyboardMarkWaitsForTheNextClick();
    void previewChosen();
    void previewCancelled();
    void previewThatIsNoImage();
    void previewClearedByARead();
    void previewChosenWhileTheAnimationShows();

private:
    // Looks a control up by its object name and type. It returns null if either does not match,
    // and most callers use the result unchecked, so renaming a control in the window breaks these
    // tests.
    template<class T> T* widget(const char* name) { return m_Window->findChild<T*>(QLatin1String(name)); }
    QString load(const ModSpec& mod, const QString& folder = QStringLiteral("MyMod"));
    // Pins the file's time in the past, so that any later write shows.
    void pinFileTime(const QString& path);
    // Meaningful only after pinFileTime() for the same path, as a single pinned time is kept.
    bool fileWasWritten(const QString& path) const;
    QString imageFile(const QString& name, const QSize& size);

    QTemporaryDir* m_Mods = nullptr;
    MainWindow* m_Window = nullptr;
    QDateTime m_PinnedTime;
};

void ModControlsTest::init()
{
    LocalWorkshopTest::Reset();
    m_Mods = new QTemporaryDir;
    QVERIFY(m_Mods->isValid());
    m_Window = new MainWindow;
    m_Window->show();
    // The tests send real key and mouse events, so they wait until the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_Window));
}

void ModControlsTest::cleanup()
{
    // The window goes first, while the folder with the mod it has loaded still exists.
    delete m_Window;
    m_Window = nullptr;
    delete m_Mods;
    m_Mods = nullptr;
}

QString ModControlsTest::load(const ModSpec& mod, const QString& folder)
{
    // A second load() with the same folder name would target the same path, so a test that needs
    // two mods must name one of them differently.
    const QString path = writeMod(m_Mods->path(), folder, mod);
    dropFile(m_Window, path);
    return path;
}

void ModControlsTest::pinFileTime(const QString& path)
{
    // Ten minutes is far more than the coarseness of file times, so a write made during the test
    // cannot end up with the pinned time.
    m_PinnedTime = QDateTime::currentDateTime().addSecs(-600);
    setModified(path, m_PinnedTime);
}

bool ModControlsTest::fileWasWritten(const QString& path) const
{
    return QFileInfo(path).lastModified() != m_PinnedTime;
}

QString ModControlsTest::imageFile(const QString& name, const QSize& size)
{
    const QString path = m_Mods->filePath(name);
    writeFile(path, pngOf(size, Qt::darkBlue));
    return path;
}

void ModControlsTest::pickingVisibilitySavesAtOnce()
{
    const QString path = load(ModSpec());
    auto* choice = widget<QComboBox>("ModVisibility");

    // The list runs Public, Friends Only, Private. Each key press moves the choice, and the file
    // is checked straight after it, with no save step in between.
    QTest::keyClick(choice, Qt::Key_Down);
    QCOMPARE(choice->currentIndex(), 1);
    QCOMPARE(m_Window->GetModDescriptor()->m_Visibility, QStringLiteral("Friends Only"));
    QCOMPARE(storedField(path, QStringLiteral("visibility")), QStringLiteral("Friends Only"));

    QTest::keyClick(choice, Qt::Key_Down);
    QCOMPARE(storedField(path, QStringLiteral("visibility")), QStringLiteral("Private"));

    QTest::keyClick(choice, Qt::Key_Home);
    QCOMPARE(storedField(path, QStringLiteral("visibility")), QStringLiteral("Public"));
}

// A save follows from the index moving, not from the read itself. What ends up in the file
// therefore depends on where the choice stood before the read, as well as on the text that was
// read.
void ModControlsTest::refreshAndVisibilitySlot_data()
{
    QTest::addColumn<QString>("shownBefore"); // visibility of a mod read first; empty for none
    QTest::addColumn<QString>("read");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("stored");

    QTest::newRow("index moves: the entry's text is saved") << ""
                                                            << "friends only" << 1 << "Friends Only";
    // The earlier mod has already put the choice at 1, and "friends only" maps to 1 too. Nothing
    // moves, so the lower-case text survives.
    QTest::newRow("index stays: the text stays as read") << "Friends Only"
                                                         << "friends only" << 1 << "friends only";
    QTest::newRow("unknown text, choice at Public") << ""
                                                    << "Hidden" << 0 << "Hidden";
    // Private is index 2 and unknown text falls back to 0. That move saves "Public" over "Hidden",
    // while in the row above the choice is at 0 already and "Hidden" stays.
    QTest::newRow("unknown text, choice elsewhere") << "Private"
                                                    << "Hidden" << 0 << "Public";
}

void ModControlsTest::refreshAndVisibilitySlot()
{
    QFETCH(QString, shownBefore);
    QFETCH(QString, read);
    QFETCH(int, index);
    QFETCH(QString, stored);

    if (!shownBefore.isEmpty()) {
        ModSpec before;
        before.visibility = shownBefore;
        load(before, QStringLiteral("Before"));
    }
    ModSpec mod;
    mod.visibility = read;
    const QString path = load(mod);

    QCOMPARE(widget<QComboBox>("ModVisibility")->currentIndex(), index);
    QCOMPARE(m_Window->GetModDescriptor()->m_Visibility, stored);
    QCOMPARE(storedField(path, QStringLiteral("visibility")), stored);
    // The nested save is the window's own: it is not read back as an outside edit.
    tick(m_Window);
    // The earlier mod accounts for two more log lines, hence 6 instead of 4. The exact count would
    // expose an additional read.
    QCOMPARE(logLines(m_Window).size(), shownBefore.isEmpty() ? 4 : 6);
}

void ModControlsTest::tickingAndUntickingSaveInListOrder()
{
    ModSpec mod;
    mod.tags = QStringList { "Music" };
    const QString path = load(mod);
    auto* tags = widget<QListWidget>("ModTags");

    // Rooms is ticked after Music yet stored before it: the tags are gathered by walking the list
    // from top to bottom, not in the order of the clicks.
    clickCheckBox(tags, rowOf(tags, QStringLiteral("Rooms")));
    QCOMPARE(QStringList(m_Window->GetModDescriptor()->m_Tags), QStringList({ "Rooms", "Music" }));
    QCOMPARE(storedTags(path), QStringList({ "Rooms", "Music" }));

    clickCheckBox(tags, rowOf(tags, QStringLiteral("Items")));
    QCOMPARE(storedTags(path), QStringList({ "Items", "Rooms", "Music" }));

    clickCheckBox(tags, rowOf(tags, QStringLiteral("Music")));
    QCOMPARE(storedTags(path), QStringList({ "Items", "Rooms" }));
    QCOMPARE(checkedTags(tags), QStringList({ "Items", "Rooms" }));
}

// A click on the list compares the ticked tags with those of the record, even if it changed no
// mark. The file is rewritten when the two differ in content, while a mere difference in order
// does not count.
void ModControlsTest::clickThatChangesNoMark_data()
{
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("a tag the list does not know")
        << QStringList { "Items", "Custom" } << true << QStringList { "Items" };
    // Tags match by exact case, so "music" ticks nothing. The empty set of ticks differs from the
    // one tag read, and the save drops it.
    QTest::newRow("another letter case") << QStringList { "music" } << true << QStringList();
    // One tick stands against two entries in the record, so the repeated tag counts as a
    // difference and is reduced to one.
    QTest::newRow("a tag twice") << QStringList { "Items", "Items" } << true << QStringList { "Items" };
    // The same two tags are ticked, so nothing is saved and the order from the file is kept,
    // although a save would have put Items first.
    QTest::newRow("the ticked tags in another order")
        << QStringList { "Music", "Items" } << false << QStringList { "Music", "Items" };
    QTest::newRow("exactly the ticked tags") << QStringList { "Items" } << false << QStringList { "Items" };
}

void ModControlsTest::clickThatChangesNoMark()
{
    QFETCH(QStringList, read);
    QFETCH(bool, written);
    QFETCH(QStringList, after);

    ModSpec mod;
    mod.tags = read;
    const QString path = load(mod);
    // Has to come after load(), which writes the file and so would replace the pinned time.
    pinFileTime(path);
    auto* tags = widget<QListWidget>("ModTags");

    // The click lands on the text, not on the check box, so it reaches the window without ticking
    // Bosses.
    clickItemText(tags, rowOf(tags, QStringLiteral("Bosses")));

    QCOMPARE(checkedTags(tags).contains(QStringLiteral("Bosses")), false);
    QCOMPARE(fileWasWritten(path), written);
    QCOMPARE(QStringList(m_Window->GetModDescriptor()->m_Tags), after);
    QCOMPARE(storedTags(path), after);
}

void ModControlsTest::keyboardMarkWaitsForTheNextClick()
{
    ModSpec mod;
    mod.tags = QStringList { "Items" };
    const QString path = load(mod);
    pinFileTime(path);
    auto* tags = widget<QListWidget>("ModTags");
    const int rooms = rowOf(tags, QStringLiteral("Rooms"));

    // Space toggles the current item, so the row must be made current first.
    tags->setCurrentRow(rooms);
    QTest::keyClick(tags, Qt::Key_Space);
    QCOMPARE(tags->item(rooms)->checkState(), Qt::Checked);
    // The mark exists in the list alone so far; neither the file nor the record has followed it.
    QVERIFY(!fileWasWritten(path));
    QCOMPARE(QStringList(m_Window->GetModDescriptor()->m_Tags), QStringList({ "Items" }));

    // A read in between puts the record's marks back.
    dropFile(m_Window, path);
    QCOMPARE(tags->item(rooms)->checkState(), Qt::Unchecked);

    tags->setCurrentRow(rooms);
    QTest::keyClick(tags, Qt::Key_Space);
    // Clicking the text of Music leaves Music unticked. The save it sets off picks up the earlier
    // Space mark, which is how Rooms gets into the file.
    clickItemText(tags, rowOf(tags, QStringLiteral("Music")));
    QCOMPARE(storedTags(path), QStringList({ "Items", "Rooms" }));
}

void ModControlsTest::previewChosen()
{
    const QString path = load(ModSpec());
    pinFileTime(path);
    const QString picture = imageFile(QStringLiteral("preview.png"), QSize(300, 200));

    // The answer must be arranged before the click, since the checks after the click expect the
    // dialog to have come and gone already.
    const auto seen = answerNextFileDialog(picture);
    QTest::mouseClick(widget<QPushButton>("ChangePreview"), Qt::LeftButton);

    QVERIFY(seen->shown);
    QCOMPARE(seen->caption, QStringLiteral("Choose Preview"));
    QCOMPARE(seen->nameFilters, QStringList { QStringLiteral("Mod Preview Files (*.png *.jpg *.bmp)") });
    QCOMPARE(m_Window->GetModDescriptor()->m_PreviewPath, picture);
    // The label holds the picture at its full 300 by 200, not a scaled copy.
    QCOMPARE(widget<QLabel>("ModPreview")->pixmap(Qt::ReturnByValue).size(), QSize(300, 200));
    // The choice is for the next upload only; metadata.xml does not hold it.
    QVERIFY(!fileWasWritten(path));
}

void ModControlsTest::previewCancelled()
{
    load(ModSpec());
    const QString picture = imageFile(QStringLiteral("preview.png"), QSize(40, 40));
    const auto answered = answerNextFileDialog(picture);
    QTest::mouseClick(widget<QPushButton>("ChangePreview"), Qt::LeftButton);
    // The cache key identifies the pixmap itself. Comparing it later shows that the label was left
    // alone, which a size check would miss if the same file had been loaded again.
    const qint64 shown = widget<QLabel>("ModPreview")->pixmap(Qt::ReturnByValue).cacheKey();

    const auto seen = answerNextFileDialog(QString());
    QTest::mouseClick(widget<QPushButton>("ChangePreview"), Qt::LeftButton);

    QVERIFY(seen->shown);
    QCOMPARE(m_Window->GetModDescriptor()->m_PreviewPath, picture);
    QCOMPARE(widget<QLabel>("ModPreview")->pixmap(Qt::ReturnByValue).cacheKey(), shown);
}

void ModControlsTest::previewThatIsNoImage()
{
    load(ModSpec());
    const QString notAnImage = m_Mods->filePath(QStringLiteral("notes.png"));
    QVERIFY(writeFile(notAnImage, "these are words, not pixels"));

    const auto answered = answerNextFileDialog(notAnImage);
    QTest::mouseClick(widget<QPushButton>("ChangePreview"), Qt::LeftButton);

    // The path is recorded even though the file cannot be decoded; the label is simply left empty.
    // The .png suffix is no proof of a picture.
    QCOMPARE(m_Window->GetModDescriptor()->m_PreviewPath, notAnImage);
    QVERIFY(previewIsEmpty(widget<QLabel>("ModPreview")));
}

void ModControlsTest::previewClearedByARead()
{
    ModSpec mod;
    const QString path = load(mod);
    const QString picture = imageFile(QStringLiteral("preview.png"), QSize(40, 40));
    const auto answered = answerNextFileDialog(picture);
    QTest::mouseClick(widget<QPushButton>("ChangePreview"), Qt::LeftButton);

    // An outside edit that keeps the id.
    mod.description = QStringLiteral("Edited elsewhere");
    QVERIFY(writeFile(path, metadataText(mod)));
    // The file was written moments ago, so its time is moved one second ahead to make sure it
    // differs from the one seen at load. The tick below then notices the edit.
    QVERIFY(setModified(path, QDateTime::currentDateTime().addSecs(1)));
    tick(m_Window);
    QCOMPARE(m_Window->GetModDescriptor()->m_Description, mod.description);
    QVERIFY(m_Window->GetModDescriptor()->m_PreviewPath.isEmpty());
    // The label is not blank although the path is gone, so what it shows does not tell what an
    // upload would send.
    QVERIFY(previewShowsPicture(widget<QLabel>("ModPreview")));

    // So the next upload sends no preview.
    QTest::mouseClick(widget<QPushButton>("SubmitButton"), Qt::LeftButton);
    // The upload dialog is a child of the window while it exists. Waiting for it to vanish lets
    // the upload finish before the recorded calls are read.
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->findChild<UploadDialog*>(), 20000);
    // The comparison inside the loop would pass unnoticed if no such call had been recorded; the
    // flag demands at least one.
    bool previewSet = false;
    for (const LocalWorkshopTest::RecordedCall& call : LocalWorkshopTest::RecordedCalls()) {
        if (call.operation == "SetItemPreview") {
            QCOMPARE(QString::fromStdString(call.text), QString());
            previewSet = true;
        }
    }
    QVERIFY(previewSet);
}

void ModControlsTest::previewChosenWhileTheAnimationShows()
{
    HeldPreviewServer server;
    QVERIFY(server.isListening());
    // Set before load(), because loading the mod is what starts the preview request.
    LocalWorkshopTest::SetPreviewUrlOverride(server.url().toStdString());
    ModSpec mod;
    mod.id = QStringLiteral("123");
    load(mod);
    auto* preview = widget<QLabel>("ModPreview");
    // The animation runs while the download is pending. As the server withholds its answer, this
    // state lasts until the test moves on.
    QVERIFY(preview->movie());
    // The server lives in the test's own thread, so it can accept the connection only while the
    // event loop runs, which the retrying check provides.
    QTRY_VERIFY(server.hasRequest());

    const QString picture = imageFile(QStringLiteral("preview.png"), QSize(300, 200));
    const auto answered = answerNextFileDialog(picture);
    QTest::mouseClick(widget<QPushButton>("ChangePreview"), Qt::LeftButton);
    QVERIFY(previewShowsPicture(preview));
    // A chosen picture is shown at its own size, while a downloaded one is stretched to the label,
    // as the checks after the answer confirm.
    QVERIFY(!preview->hasScaledContents());
    QCOMPARE(preview->pixmap(Qt::ReturnByValue).size(), QSize(300, 200));

    // The download still lands, over the chosen picture, which stays the one to upload.
    server.answer(pngOf(QSize(16, 16), Qt::red));
    // The two pictures differ in size, 300 by 200 against 16 by 16, so the size alone tells which
    // one the label holds.
    QTRY_COMPARE(preview->pixmap(Qt::ReturnByValue).size(), QSize(16, 16));
    QVERIFY(preview->hasScaledContents());
    QCOMPARE(m_Window->GetModDescriptor()->m_PreviewPath, picture);
}

// Creates the application object that widgets require, then runs the slots. The moc include after
// it is needed because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(ModControlsTest)
#include "tst_modcontrols.moc"
