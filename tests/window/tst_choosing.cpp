// Loading a mod with the "Choose Mod..." dialog or by dropping its metadata.xml on the window.
#include "platform/steam/steam_test_control.h"
#include "window/mainwindow.h"
#include "windowfixture.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace WindowFixture;

// Loads mods into a real MainWindow through the file dialog and through drag and drop, and judges
// the result by the log, the mod descriptor and whether a drag or drop event was accepted. init()
// gives every run an empty mods folder, a working folder inside it and a newly shown window, and
// cleanup() undoes this in reverse. A new window has already logged two lines and a successful
// load adds two more, so the log positions in the tests count from there. A function ending in
// _data supplies the rows for the test it is named after, which runs once for each row.
class ChoosingTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dialogLoadsTheChosenFile();
    void cancelledDialogChangesNothing();
    void dialogRefusesAMisnamedFile();
    void dragAndDrop_data();
    void dragAndDrop();
    void dragWithoutUrlsIsRefused();
    void dragIsTakenOnlyAsACopy_data();
    void dragIsTakenOnlyAsACopy();
    void droppingTheLoadedModAgainReadsItAgain();

private:
    // Looked up by object name on each call, because every run has a new window; a renamed button
    // would give null here.
    QPushButton* chooseButton() { return m_Window->findChild<QPushButton*>(QStringLiteral("ChooseMetadata")); }

    QTemporaryDir* m_Mods = nullptr;
    MainWindow* m_Window = nullptr;
    // Where the process stood before init() moved it, so that cleanup() can go back.
    QString m_StartFolder;
};

void ChoosingTest::init()
{
    LocalWorkshopTest::Reset();
    m_Mods = new QTemporaryDir;
    QVERIFY(m_Mods->isValid());
    // A relative file URL names a file in the working folder: keep that one empty.
    m_StartFolder = QDir::currentPath();
    // No test puts a metadata.xml into "work", so "file:metadata.xml" must end in a failed open
    // instead of picking up a stray file from wherever the tests were started.
    QDir(m_Mods->path()).mkdir(QStringLiteral("work"));
    QVERIFY(QDir::setCurrent(m_Mods->filePath(QStringLiteral("work"))));

    m_Window = new MainWindow;
    m_Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_Window));
}

void ChoosingTest::cleanup()
{
    delete m_Window;
    m_Window = nullptr;
    // The working folder lies inside m_Mods, so it has to be left before the folder is removed.
    // Otherwise the next init() would record a deleted folder as the place to return to.
    QDir::setCurrent(m_StartFolder);
    delete m_Mods;
    m_Mods = nullptr;
}

void ChoosingTest::dialogLoadsTheChosenFile()
{
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());

    // The answer is armed before the click, since it has to be waiting when the dialog opens. What
    // the dialog showed is read from the returned record afterwards.
    const auto seen = answerNextFileDialog(path);
    QTest::mouseClick(chooseButton(), Qt::LeftButton);

    QVERIFY(seen->shown);
    QCOMPARE(seen->caption, QStringLiteral("Choose Metadata"));
    QCOMPARE(seen->nameFilters, QStringList { QStringLiteral("Metadata (metadata.xml)") });
    // Skips the two lines that the window logs at its start.
    QCOMPARE(
        logLines(m_Window).mid(2),
        QStringList({ success("Processing 'MyMod/metadata.xml'... Success"), info("Ready to upload mod 'My Mod'") }));
    QCOMPARE(m_Window->GetModDescriptor()->m_FolderPath, QFileInfo(path).absolutePath());
}

void ChoosingTest::cancelledDialogChangesNothing()
{
    // Loads a mod first, so that there is a log, a file and a record which a cancelled dialog
    // could spoil.
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    const auto answered = answerNextFileDialog(path);
    QTest::mouseClick(chooseButton(), Qt::LeftButton);
    const QStringList lines = logLines(m_Window);
    const QByteArray file = readFile(path);

    // An empty path plays the user who closes the dialog without choosing.
    const auto seen = answerNextFileDialog(QString());
    QTest::mouseClick(chooseButton(), Qt::LeftButton);

    QVERIFY(seen->shown);
    QCOMPARE(logLines(m_Window), lines);
    QCOMPARE(readFile(path), file);
    QCOMPARE(m_Window->GetModDescriptor()->m_FolderPath, QFileInfo(path).absolutePath());
    QVERIFY(m_Window->findChild<QWidget*>(QStringLiteral("SubmitButton"))->isEnabled());
}

void ChoosingTest::dialogRefusesAMisnamedFile()
{
    QDir(m_Mods->path()).mkdir(QStringLiteral("MyMod"));
    const QString path = m_Mods->filePath(QStringLiteral("MyMod/mod.xml"));
    // The content is valid, which leaves the file name as the only reason to refuse it.
    QVERIFY(writeFile(path, metadataText(ModSpec())));

    // The filter offers only metadata.xml, but a typed name gets through.
    const auto answered = answerNextFileDialog(path);
    QTest::mouseClick(chooseButton(), Qt::LeftButton);

    QCOMPARE(logLines(m_Window).mid(2),
             QStringList(
                 { error("Processing 'MyMod/mod.xml'... Failed"), error("Metadata file not named 'metadata.xml'") }));
    QVERIFY(!m_Window->findChild<QWidget*>(QStringLiteral("SubmitButton"))->isEnabled());
}

// "accepted" is the answer to the drag entering the window, "lines" is what the drop then adds to
// the log. Taken together, the rows fit a case-sensitive look at the end of the URL's text:
// "old_metadata.xml" gets in and is refused only when read, while "Metadata.xml" and
// "metadata.xml?v=2" are turned away at once.
void ChoosingTest::dragAndDrop_data()
{
    QTest::addColumn<QStringList>("urls"); // "@" stands for the mods folder
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("lines");

    // readme.txt is passed over and B wins over C, so one drop loads one mod.
    QTest::newRow("the first of two qualifying files")
        << QStringList { "file://@/A/readme.txt", "file://@/B/metadata.xml", "file://@/C/metadata.xml" } << true
        << QStringList { success("Processing 'B/metadata.xml'... Success"), info("Ready to upload mod 'My Mod'") };
    QTest::newRow("another letter case") << QStringList { "file://@/B/Metadata.xml" } << false << QStringList();
    QTest::newRow("a longer name") << QStringList { "file://@/B/old_metadata.xml" } << true
                                   << QStringList { error("Processing 'B/old_metadata.xml'... Failed"),
                                                    error("Metadata file not named 'metadata.xml'") };
    // Passes the check on entering, but names no local file, so the drop leaves no line in the
    // log.
    QTest::newRow("a web link") << QStringList { "https://mods.example.org/B/metadata.xml" } << true << QStringList();
    QTest::newRow("a query after the name") << QStringList { "file://@/B/metadata.xml?v=2" } << false << QStringList();
    QTest::newRow("a relative file URL") << QStringList { "file:metadata.xml" } << true
                                         << QStringList { error("Processing 'metadata.xml'... Failed"),
                                                          error("Failed to open specified metadata file") };
}

void ChoosingTest::dragAndDrop()
{
    QFETCH(QStringList, urls);
    QFETCH(bool, accepted);
    QFETCH(QStringList, lines);

    // Every folder holds a valid mod, so a row cannot pass merely because its file is absent.
    for (const char* folder : { "A", "B", "C" })
        writeMod(m_Mods->path(), QLatin1String(folder), ModSpec());
    QVERIFY(writeFile(m_Mods->filePath(QStringLiteral("B/old_metadata.xml")), metadataText(ModSpec())));
    QVERIFY(writeFile(m_Mods->filePath(QStringLiteral("B/Metadata.xml")), metadataText(ModSpec())));

    QList<QUrl> dragged;
    for (QString url : urls)
        dragged.append(QUrl(url.replace(QLatin1Char('@'), m_Mods->path())));
    const QStringList before = logLines(m_Window);

    // A refused drag is never followed by a drop, so those rows end here.
    QCOMPARE(dragEnter(m_Window, dragged), accepted);
    if (!accepted)
        return;
    // The mod is read, yet the drop itself is reported back as not taken.
    QVERIFY(!drop(m_Window, dragged));
    QCOMPARE(logLines(m_Window).mid(before.size()), lines);
}

void ChoosingTest::dragWithoutUrlsIsRefused()
{
    QMimeData mimeData;
    // The text looks like a path to a metadata file, but only URLs in the dragged data count.
    mimeData.setText(QStringLiteral("/some/folder/metadata.xml"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_Window, &enter);
    QVERIFY(!enter.isAccepted());

    // Sent although the drag was refused: the drop handler must cope with data without URLs by
    // itself. The log stays at its two starting lines.
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mimeData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_Window, &dropped);
    QCOMPARE(logLines(m_Window).size(), 2);
}

void ChoosingTest::dragIsTakenOnlyAsACopy_data()
{
    // Both flag sets travel as int, a type that test columns accept without registration, and are
    // turned back into flags in the test.
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("accepted");

    const int all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QTest::newRow("copy proposed") << all << int(Qt::NoModifier) << true;
    // Shift asks a file manager for a move, which would delete the user's file once the drop is taken.
    QTest::newRow("move proposed with Shift") << all << int(Qt::ShiftModifier) << true;
    QTest::newRow("link proposed with Ctrl+Shift") << all << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
    // With no copy on offer there is nothing the window could change the action to, so it refuses
    // the drag.
    QTest::newRow("only a move offered") << int(Qt::MoveAction) << int(Qt::NoModifier) << false;
    QTest::newRow("only a link offered") << int(Qt::LinkAction) << int(Qt::NoModifier) << false;
}

void ChoosingTest::dragIsTakenOnlyAsACopy()
{
    QFETCH(int, offered);
    QFETCH(int, modifiers);
    QFETCH(bool, accepted);

    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    QMimeData mimeData;
    mimeData.setUrls({ QUrl::fromLocalFile(path) });
    const Qt::DropActions actions(offered);
    const Qt::KeyboardModifiers keys(modifiers);

    QDragEnterEvent enter(QPoint(10, 10), actions, &mimeData, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(m_Window, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (!accepted)
        return;
    // Qt proposes an action from the modifier keys, a move for Shift for instance; the window has
    // to replace that proposal with a copy.
    QCOMPARE(enter.dropAction(), Qt::CopyAction);

    // The drop still loads the mod and is never taken, least of all as a move or a link.
    QDropEvent dropped(QPointF(10, 10), actions, &mimeData, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(m_Window, &dropped);
    QVERIFY(!dropped.isAccepted());
    QCOMPARE(dropped.dropAction(), Qt::CopyAction);
    QCOMPARE(logLines(m_Window).value(2), success("Processing 'MyMod/metadata.xml'... Success"));
}

void ChoosingTest::droppingTheLoadedModAgainReadsItAgain()
{
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    dropFile(m_Window, path);
    // Serves as a mark on the loaded record. The metadata file knows nothing of it, so finding it
    // empty later shows that the record was filled anew and that the drop did more than log.
    m_Window->GetModDescriptor()->m_PreviewPath = m_Mods->filePath(QStringLiteral("preview.png"));

    dropFile(m_Window, path);
    // Two starting lines and two for each of the two loads; index 4 is the first line of the
    // second load.
    QCOMPARE(logLines(m_Window).size(), 6);
    QCOMPARE(logLines(m_Window).at(4), success("Processing 'MyMod/metadata.xml'... Success"));
    QVERIFY(m_Window->GetModDescriptor()->m_PreviewPath.isEmpty());
}

// Supplies main() with the application object that widgets need. The moc output is included below
// it because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ChoosingTest)
#include "tst_choosing.moc"
