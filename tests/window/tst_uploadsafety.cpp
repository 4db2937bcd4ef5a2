// What an upload must never do to the user: wipe the description being typed, publish twice from one double click,
// or leave metadata.xml with a version that the Workshop never got.
#include "platform/steam/steam_test_control.h"
#include "window/mainwindow.h"
#include "window/moddescriptiontextedit.h"
#include "window/uploaddialog.h"
#include "windowfixture.h"

#include <QDeadlineTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace WindowFixture;

namespace {

const int s_UploadTimeoutMs = 20000;

} // namespace

class UploadSafetyTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typedDescriptionSurvivesTheResult_data();
    void typedDescriptionSurvivesTheResult();
    void doubleClickUploadsOnce();
    void windowGoneBeforeTheCommitTakesTheRaiseBack_data();
    void windowGoneBeforeTheCommitTakesTheRaiseBack();
    void windowGoneAfterTheCommitKeepsTheRaise();

private:
    void createWindow();
    template<class T> T* widget(const char* name) { return m_Window->findChild<T*>(QLatin1String(name)); }
    QPushButton* uploadButton() { return widget<QPushButton>("SubmitButton"); }
    UploadDialog* dialog() { return m_Window->findChild<UploadDialog*>(); }
    // Publishes the mod once, so that it has an item, and reads it again as the given version.
    QString publish(ModSpec& mod);

    QTemporaryDir* m_Mods = nullptr;
    MainWindow* m_Window = nullptr;
};

void UploadSafetyTest::init()
{
    LocalWorkshopTest::Reset();
    m_Mods = new QTemporaryDir;
    QVERIFY(m_Mods->isValid());
}

void UploadSafetyTest::cleanup()
{
    delete m_Window;
    m_Window = nullptr;
    delete m_Mods;
    m_Mods = nullptr;
}

void UploadSafetyTest::createWindow()
{
    m_Window = new MainWindow;
    m_Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_Window));
    m_Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_Window));
}

QString UploadSafetyTest::publish(ModSpec& mod)
{
    const QString version = mod.version;
    QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);
    QTest::mouseClick(uploadButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([this] { return !dialog(); }, s_UploadTimeoutMs))
        return QString();
    mod.id = storedField(path, QStringLiteral("id"));
    mod.version = version;
    path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);
    return path;
}

void UploadSafetyTest::typedDescriptionSurvivesTheResult_data()
{
    QTest::addColumn<QString>("stored");

    QTest::newRow("no description") << "";
    QTest::newRow("a description") << "Stored words";
}

void UploadSafetyTest::typedDescriptionSurvivesTheResult()
{
    QFETCH(QString, stored);

    createWindow();
    ModSpec mod;
    mod.description = stored;
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
    dropFile(m_Window, path);
    QVERIFY(writeFile(m_Mods->filePath(QStringLiteral("MyMod/content.bin")), QByteArray(50000, 'x')));
    LocalWorkshopTest::SetCopyStepBytes(5000);

    // The user hides the dialog and goes on writing while the upload runs.
    QTest::mouseClick(uploadButton(), Qt::LeftButton);
    QPointer<UploadDialog> running = dialog();
    QVERIFY(running);
    QTest::keyClick(running, Qt::Key_Escape);
    QVERIFY(!running->isVisible());
    // Not every platform gives the activation back by itself once the dialog is hidden.
    m_Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_Window));
    auto* description = widget<ModDescriptionTextEdit>("ModDescription");
    description->setFocus();
    QTRY_VERIFY(description->hasFocus());
    description->moveCursor(QTextCursor::End);
    QTest::keyClicks(description, QStringLiteral(" typed"));
    description->moveCursor(QTextCursor::Left);
    const QString typed = description->toPlainText();
    const int cursor = description->textCursor().position();

    QTRY_VERIFY_WITH_TIMEOUT(!running, s_UploadTimeoutMs);
    QCOMPARE(m_Window->GetModDescriptor()->m_Version, QStringLiteral("1.1"));
    QCOMPARE(description->toPlainText(), typed);
    QCOMPARE(description->textCursor().position(), cursor);
    QVERIFY(description->hasFocus());

    // Another mod always shows its own description, and the words typed do not reach its file.
    ModSpec other;
    other.name = QStringLiteral("Other");
    other.description = QStringLiteral("The other mod's words");
    const QString otherPath = writeMod(m_Mods->path(), QStringLiteral("Other"), other);
    dropFile(m_Window, otherPath);
    QCOMPARE(description->GetFinalText(), other.description);
    QCOMPARE(storedField(otherPath, QStringLiteral("description")), other.description);

    // Also when that mod's description is the very text the editor last showed.
    QVERIFY(description->hasFocus());
    QTest::keyClicks(description, QStringLiteral(" typed"));
    ModSpec twin = other;
    twin.name = QStringLiteral("Twin");
    const QString twinPath = writeMod(m_Mods->path(), QStringLiteral("Twin"), twin);
    dropFile(m_Window, twinPath);
    QCOMPARE(description->GetFinalText(), twin.description);
    QCOMPARE(storedField(twinPath, QStringLiteral("description")), twin.description);
}

void UploadSafetyTest::doubleClickUploadsOnce()
{
    createWindow();
    const QString path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), ModSpec());
    dropFile(m_Window, path);

    // A small upload ends before the second click of a double click comes, which the platform delivers as a
    // double-click event followed by a release.
    QTest::mouseClick(uploadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog(), s_UploadTimeoutMs);
    QTest::mouseDClick(uploadButton(), Qt::LeftButton);
    QTest::mouseRelease(uploadButton(), Qt::LeftButton);
    QVERIFY(!dialog());
    QCOMPARE(workshopCalls("SubmitItemUpdate"), 1);
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.1"));

    // Separate clicks, however quick, each upload.
    QTest::mouseClick(uploadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog(), s_UploadTimeoutMs);
    QTest::mouseClick(uploadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog(), s_UploadTimeoutMs);
    QCOMPARE(workshopCalls("SubmitItemUpdate"), 3);
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.3"));
}

void UploadSafetyTest::windowGoneBeforeTheCommitTakesTheRaiseBack_data()
{
    QTest::addColumn<bool>("published");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("raised");

    QTest::newRow("published, during the copy") << true << "1.0"
                                                << "1.1";
    QTest::newRow("new, before the item is created") << false << "1.0"
                                                     << "1.1";
    QTest::newRow("largest number: nothing to take back") << true << "1.2147483647"
                                                          << "1.2147483647";
}

void UploadSafetyTest::windowGoneBeforeTheCommitTakesTheRaiseBack()
{
    QFETCH(bool, published);
    QFETCH(QString, version);
    QFETCH(QString, raised);

    createWindow();
    ModSpec mod;
    mod.version = version;
    QString path;
    if (published) {
        path = publish(mod);
        QVERIFY(!path.isEmpty());
    } else {
        path = writeMod(m_Mods->path(), QStringLiteral("MyMod"), mod);
        dropFile(m_Window, path);
    }
    QVERIFY(writeFile(m_Mods->filePath(QStringLiteral("MyMod/content.bin")), QByteArray(100000, 'x')));
    LocalWorkshopTest::SetCopyStepBytes(1000);
    const int revisions = published ? storedRevisions(mod.id) : 0;

    QTest::mouseClick(uploadButton(), Qt::LeftButton);
    QVERIFY(dialog());
    QCOMPARE(storedField(path, QStringLiteral("version")), raised);
    if (published) {
        // Well into the copy, far from its end.
        for (int i = 0; i < 5; ++i)
            tick(m_Window);
        QVERIFY(dialog());
    }

    delete m_Window;
    m_Window = nullptr;
    QCOMPARE(storedField(path, QStringLiteral("version")), version);
    QCOMPARE(storedField(path, QStringLiteral("id")), mod.id);
    if (published)
        QCOMPARE(storedRevisions(mod.id), revisions);
}

// The revision is in the store, only its result has not reached the window yet: the raise is what was published.
void UploadSafetyTest::windowGoneAfterTheCommitKeepsTheRaise()
{
    createWindow();
    ModSpec mod;
    const QString path = publish(mod);
    QVERIFY(!path.isEmpty());
    const int revisions = storedRevisions(mod.id);

    QTest::mouseClick(uploadButton(), Qt::LeftButton);
    QVERIFY(dialog());
    // The copy runs in its own thread; no event is handled here, so no tick can deliver the result.
    QDeadlineTimer deadline(s_UploadTimeoutMs);
    while (storedRevisions(mod.id) == revisions && !deadline.hasExpired())
        QThread::msleep(1);
    QCOMPARE(storedRevisions(mod.id), revisions + 1);
    QVERIFY(dialog());

    delete m_Window;
    m_Window = nullptr;
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.1"));
}

QTEST_MAIN(UploadSafetyTest)
#include "tst_uploadsafety.moc"
