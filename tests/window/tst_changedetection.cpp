// How the window notices outside edits of the loaded mod's metadata.xml: by the file's stamp and bytes, never by
// comparing its time with the window's clock, and without ever writing over what it failed to read.
#include "platform/steam/steam_test_control.h"
#include "window/mainwindow.h"
#include "window/moddescriptiontextedit.h"
#include "windowfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace WindowFixture;

namespace {

const QString s_Detected = QStringLiteral("Detected metadata change, reprocessing 'MyMod/metadata.xml'");

QStringList linesFrom(const QWidget* window, int first)
{
    return logLines(window).mid(first);
}

} // namespace

class ChangeDetectionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writeDuringTheReadIsReadNext();
    void editWithAnOlderTimeIsRead();
    void rewriteWithTheSameBytesIsNoChange_data();
    void rewriteWithTheSameBytesIsNoChange();
    void brokenEditIsLoggedOnceAndKept_data();
    void brokenEditIsLoggedOnceAndKept();
    void failedReadOfAnotherFileKeepsWatchingTheMod();
    void specialFileInPlaceOfTheModNeverBlocksTheTick_data();
    void specialFileInPlaceOfTheModNeverBlocksTheTick();

private:
    void createWindow();
    template<class T> T* widget(const char* name) { return m_Window->findChild<T*>(QLatin1String(name)); }

    QTemporaryDir* m_Mods = nullptr;
    MainWindow* m_Window = nullptr;
};

void ChangeDetectionTest::init()
{
    LocalWorkshopTest::Reset();
    m_Mods = new QTemporaryDir;
    QVERIFY(m_Mods->isValid());
}

void ChangeDetectionTest::cleanup()
{
    delete m_Window;
    m_Window = nullptr;
    delete m_Mods;
    m_Mods = nullptr;
}

void ChangeDetectionTest::createWindow()
{
    m_Window = new MainWindow;
    m_Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_Window));
    m_Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_Window));
}

// The edit lands while the window is still busy with its read: after the read's own save, before the window is done
// logging and showing the mod. Its time is then older than the moment the window finishes.
void ChangeDetectionTest::writeDuringTheReadIsReadNext()
{
    createWindow();
    ModSpec mod;
    mod.description = QString(8 * 1024, QLatin1Char('d'));
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);

    ModSpec edited = mod;
    edited.name = QStringLiteral("Written During The Read");
    bool written = false;
    auto* log = widget<QPlainTextEdit>("OutputLog");
    connect(log, &QPlainTextEdit::textChanged, this, [&] {
        if (written || !log->toPlainText().endsWith(QLatin1String("... Success")))
            return;
        written = true;
        QVERIFY(writeFile(path, metadataText(edited)));
    });
    dropFile(m_Window, path);
    QVERIFY(written);
    QCOMPARE(widget<QLabel>("ModName")->text(), QStringLiteral("Name: My Mod"));

    tick(m_Window);
    QCOMPARE(linesFrom(m_Window, 4),
             QStringList({ success(s_Detected + QStringLiteral("... Success")),
                           info("Ready to upload mod 'Written During The Read'") }));
    QCOMPARE(widget<QLabel>("ModName")->text(), QStringLiteral("Name: Written During The Read"));
}

// As a network share whose clock runs behind this computer's writes it.
void ChangeDetectionTest::editWithAnOlderTimeIsRead()
{
    createWindow();
    ModSpec mod;
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);

    mod.description = QStringLiteral("Edited on a share");
    QVERIFY(writeFile(path, metadataText(mod)));
    QVERIFY(setModified(path, QDateTime::currentDateTime().addSecs(-3600)));
    tick(m_Window);
    QCOMPARE(linesFrom(m_Window, 4).value(0), success(s_Detected + QStringLiteral("... Success")));
    QCOMPARE(m_Window->GetModDescriptor()->m_Description, mod.description);

    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 6);
}

void ChangeDetectionTest::rewriteWithTheSameBytesIsNoChange_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("touched") << "touch";
    QTest::newRow("written again in place") << "in place";
    // What a second copy of this tool does when it saves the same record.
    QTest::newRow("replaced by a copy") << "replaced";
}

void ChangeDetectionTest::rewriteWithTheSameBytesIsNoChange()
{
    QFETCH(QString, how);

    createWindow();
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    dropFile(m_Window, path);
    const QByteArray bytes = readFile(path);

    if (how == QLatin1String("touch")) {
        QVERIFY(setModified(path, QDateTime::currentDateTime().addSecs(-60)));
    } else if (how == QLatin1String("in place")) {
        QVERIFY(writeFile(path, bytes));
        QVERIFY(setModified(path, QDateTime::currentDateTime().addSecs(60)));
    } else {
        const QString copy = path + QStringLiteral(".new");
        QVERIFY(writeFile(copy, bytes));
        QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0);
    }
    tick(m_Window);
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 4);
    QCOMPARE(readFile(path), bytes);
}

void ChangeDetectionTest::brokenEditIsLoggedOnceAndKept_data()
{
    QTest::addColumn<bool>("typing");

    QTest::newRow("editors idle") << false;
    // Disabling the focused editor takes its focus, which used to store the old record over the broken file.
    QTest::newRow("typing in the description") << true;
}

void ChangeDetectionTest::brokenEditIsLoggedOnceAndKept()
{
    QFETCH(bool, typing);

    createWindow();
    ModSpec mod;
    mod.description = QStringLiteral("Words");
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);
    auto* description = widget<ModDescriptionTextEdit>("ModDescription");
    if (typing) {
        description->setFocus();
        QTRY_VERIFY(description->hasFocus());
        description->moveCursor(QTextCursor::End);
        QTest::keyClicks(description, QStringLiteral(" being typed"));
    }

    const QByteArray broken = "<?xml version=\"1.0\"?>\n<metadata>\n    <name>Half way</name>\n";
    QVERIFY(writeFile(path, broken));
    for (int i = 0; i < 5; ++i)
        tick(m_Window);

    const QStringList lines = linesFrom(m_Window, 4);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), error(s_Detected + QStringLiteral("... Failed")));
    QVERIFY2(lines.at(1).startsWith(error(QStringLiteral("Failed to parse specified metadata file"))),
             qPrintable(lines.at(1)));
    QCOMPARE(readFile(path), broken);
    QVERIFY(!description->isEnabled());

    // Once the edit is finished the file is read again, and the words being typed are still there.
    mod.name = QStringLiteral("Finished");
    QVERIFY(writeFile(path, metadataText(mod)));
    tick(m_Window);
    QCOMPARE(
        linesFrom(m_Window, 6),
        QStringList({ success(s_Detected + QStringLiteral("... Success")), info("Ready to upload mod 'Finished'") }));
    QCOMPARE(description->toPlainText(), typing ? QStringLiteral("Words being typed") : QStringLiteral("Words"));
}

// A file chosen and refused says nothing about the loaded mod, whose next edit is still read.
void ChangeDetectionTest::failedReadOfAnotherFileKeepsWatchingTheMod()
{
    createWindow();
    ModSpec mod;
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);
    mod.name = QStringLiteral("Renamed");
    QVERIFY(writeFile(path, metadataText(mod)));

    QDir(m_Mods->path()).mkpath(QStringLiteral("Broken"));
    const QString broken = m_Mods->filePath(QStringLiteral("Broken/metadata.xml"));
    QVERIFY(writeFile(broken, "<metadata>"));
    dropFile(m_Window, broken);
    QCOMPARE(linesFrom(m_Window, 4).value(0), error("Processing 'Broken/metadata.xml'... Failed"));

    tick(m_Window);
    QCOMPARE(
        linesFrom(m_Window, 6),
        QStringList({ success(s_Detected + QStringLiteral("... Success")), info("Ready to upload mod 'Renamed'") }));

    // Refused again while the mod stays as it is: the refusal is no change of the mod, so the tick reads nothing.
    dropFile(m_Window, broken);
    QCOMPARE(linesFrom(m_Window, 8).value(0), error("Processing 'Broken/metadata.xml'... Failed"));
    tick(m_Window);
    QCOMPARE(logLines(m_Window).size(), 10);
}

void ChangeDetectionTest::specialFileInPlaceOfTheModNeverBlocksTheTick_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a FIFO") << QStringLiteral("fifo");
    QTest::newRow("a link to an endless device") << QStringLiteral("/dev/zero");
    QTest::newRow("a folder") << QStringLiteral("folder");
}

// Nobody ever writes into the FIFO and the device never ends: a tick that opened either to compare its bytes, or a
// read that waited for it, would hang the window for good.
void ChangeDetectionTest::specialFileInPlaceOfTheModNeverBlocksTheTick()
{
    QFETCH(QString, kind);

    createWindow();
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    dropFile(m_Window, path);

    QVERIFY(QFile::remove(path));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(QFile::link(kind, path));

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 5; ++i)
        tick(m_Window);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(linesFrom(m_Window, 4),
             QStringList({ error(s_Detected + QStringLiteral("... Failed")),
                           error("Failed to open specified metadata file") }));
    QVERIFY(!widget<QWidget>("SubmitButton")->isEnabled());
}

QTEST_MAIN(ChangeDetectionTest)
#include "tst_changedetection.moc"
