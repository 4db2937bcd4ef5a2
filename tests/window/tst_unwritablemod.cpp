// A new mod in a folder that the user cannot write: its new item's id could not be kept, so no item may be created
// for it, or the next upload would create another. And a metadata.xml that the user cannot even read. Root reads and
// writes everywhere, so each case runs its window in a child process of this program that has become an ordinary
// user, with a Workshop store of that user's own.
#include "platform/steam/steam_test_control.h"
#include "window/mainwindow.h"
#include "window/uploaddialog.h"
#include "windowfixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <grp.h>
#include <unistd.h>

using namespace WindowFixture;

namespace {

// The conventional "nobody": no files of its own and no groups.
constexpr uid_t s_User = 65534;

const char s_ChildVariable[] = "HMU_TEST_AS_USER_IN";

bool inChild()
{
    return qEnvironmentVariableIsSet(s_ChildVariable);
}

// For good: the child never needs root again.
bool becomeTheUser()
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(s_User, s_User, s_User) == 0
        && ::setresuid(s_User, s_User, s_User) == 0 && ::geteuid() == s_User;
}

bool handOver(const QString& folder)
{
    bool ok = ::chown(QFile::encodeName(folder).constData(), s_User, s_User) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::chown(QFile::encodeName(it.next()).constData(), s_User, s_User) == 0 && ok;
    return ok;
}

} // namespace

class UnwritableModTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newModIsNotUploaded();
    void newIdThatCannotBeSavedEndsTheUpload();
    void publishedModStillUploads();
    void unreadableEditIsLoggedOnce();

private:
    // Runs the current test function again in a child process that becomes the user; true when it passed there.
    bool runAsUser();
    QString childFolder() const { return qEnvironmentVariable(s_ChildVariable); }
    QStringList storeItems() const;

    QTemporaryDir* m_Folder = nullptr;
    QString m_Mod;
    QString m_Store;
};

void UnwritableModTest::init()
{
    if (inChild())
        return;
    if (::geteuid() != 0)
        QSKIP("needs root, to act as an ordinary user");
    m_Folder = new QTemporaryDir;
    QVERIFY(m_Folder->isValid());
    QVERIFY(QFile::setPermissions(m_Folder->path(), QFile::permissions(m_Folder->path()) | QFile::ExeOther));
    m_Mod = m_Folder->filePath(QStringLiteral("MyMod"));
    m_Store = m_Folder->filePath(QStringLiteral("store"));
    QVERIFY(QDir().mkpath(m_Store));
    QVERIFY(handOver(m_Store));
    QVERIFY(!writeMod(m_Folder->path(), QStringLiteral("MyMod"), ModSpec()).isEmpty());
}

void UnwritableModTest::cleanup()
{
    delete m_Folder;
    m_Folder = nullptr;
}

bool UnwritableModTest::runAsUser()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(s_ChildVariable), m_Folder->path());
    environment.insert(QStringLiteral("HOLLOWMERE_WORKSHOP_DIR"), m_Store);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(QTest::currentTestFunction()) });
    const bool ended = child.waitForFinished(60000);
    const bool passed = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!passed)
        qWarning("%s", child.readAll().constData());
    return passed;
}

QStringList UnwritableModTest::storeItems() const
{
    return QDir(m_Store + QStringLiteral("/items")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

void UnwritableModTest::newModIsNotUploaded()
{
    if (!inChild()) {
        // The mod stays root's: the user can read it but not write it.
        const QByteArray before = readFile(m_Mod + QStringLiteral("/metadata.xml"));
        QVERIFY(runAsUser());
        QCOMPARE(storeItems(), QStringList());
        QCOMPARE(readFile(m_Mod + QStringLiteral("/metadata.xml")), before);
        return;
    }

    QVERIFY(becomeTheUser());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString path = childFolder() + QStringLiteral("/MyMod/metadata.xml");
    dropFile(&window, path);
    const int linesBefore = logLines(&window).size();

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("SubmitButton")), Qt::LeftButton);
    QCOMPARE(logLines(&window).mid(linesBefore),
             QStringList({ error(QStringLiteral("Failed to save metadata file '%1'").arg(path)),
                           error("Failed to upload mod 'My Mod': metadata.xml cannot be written, so the new item's id "
                                 "would be lost") }));
    QVERIFY(!window.findChild<UploadDialog*>());
    QCOMPARE(window.GetModDescriptor()->m_Version, QStringLiteral("1.0"));
    QCOMPARE(workshopCalls("CreateItem"), 0);
}

// The folder turns read-only while the item is being created: the upload ends there, as a failure that names the id.
void UnwritableModTest::newIdThatCannotBeSavedEndsTheUpload()
{
    if (!inChild()) {
        QVERIFY(handOver(m_Mod));
        QVERIFY(runAsUser());
        QCOMPARE(storeItems().size(), 1);
        QCOMPARE(storedRevisions(storeItems().first(), m_Store), 0);
        QCOMPARE(storedField(m_Mod + QStringLiteral("/metadata.xml"), QStringLiteral("id")), QStringLiteral("0"));
        return;
    }

    QVERIFY(becomeTheUser());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString folder = childFolder() + QStringLiteral("/MyMod");
    const QString path = folder + QStringLiteral("/metadata.xml");
    dropFile(&window, path);

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("SubmitButton")), Qt::LeftButton);
    QVERIFY(window.findChild<UploadDialog*>());
    QCOMPARE(storedField(path, QStringLiteral("version")), QStringLiteral("1.1"));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const int linesBefore = logLines(&window).size();

    QTRY_VERIFY(!window.findChild<UploadDialog*>());
    const QString id = window.GetModDescriptor()->m_Id;
    QVERIFY2(id.toULongLong() != 0, qPrintable(id));
    const QStringList lines = logLines(&window).mid(linesBefore);
    QCOMPARE(
        lines.mid(0, 2),
        QStringList(
            { error(QStringLiteral("Failed to save metadata file '%1'").arg(path)),
              error(QStringLiteral("Failed to save the new item id %1 of mod 'My Mod' into metadata.xml").arg(id)) }));
    QVERIFY2(lines.filter(QStringLiteral("Successfully uploaded")).isEmpty(), qPrintable(lines.join('\n')));
    QCOMPARE(workshopCalls("SubmitItemUpdate"), 0);
    QCOMPARE(window.GetModDescriptor()->m_Version, QStringLiteral("1.0"));
}

// A published mod has its id in the file already: that the raised version cannot be saved loses nothing.
void UnwritableModTest::publishedModStillUploads()
{
    if (!inChild()) {
        QVERIFY(handOver(m_Mod));
        QVERIFY(runAsUser());
        QCOMPARE(storeItems().size(), 1);
        QCOMPARE(storedRevisions(storeItems().first(), m_Store), 2);
        return;
    }

    QVERIFY(becomeTheUser());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString folder = childFolder() + QStringLiteral("/MyMod");
    const QString path = folder + QStringLiteral("/metadata.xml");
    dropFile(&window, path);
    auto* upload = window.findChild<QPushButton*>(QStringLiteral("SubmitButton"));
    QTest::mouseClick(upload, Qt::LeftButton);
    QTRY_VERIFY(!window.findChild<UploadDialog*>());
    const QString id = storedField(path, QStringLiteral("id"));
    QVERIFY2(id.toULongLong() != 0, qPrintable(id));

    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const int linesBefore = logLines(&window).size();
    QTest::mouseClick(upload, Qt::LeftButton);
    QVERIFY(window.findChild<UploadDialog*>());
    QTRY_VERIFY(!window.findChild<UploadDialog*>());
    const QStringList lines = logLines(&window).mid(linesBefore);
    QCOMPARE(lines.value(0), error(QStringLiteral("Failed to save metadata file '%1'").arg(path)));
    QCOMPARE(lines.filter(QStringLiteral("Successfully uploaded mod 'My Mod'")).size(), 1);
    QCOMPARE(workshopCalls("SubmitItemUpdate"), 2);
    QCOMPARE(window.GetModDescriptor()->m_Id, id);
}

// The file is replaced by one that the user may not open: the read fails at the open, with no stamp of its own, and
// is still reported once for that change and not on every tick.
void UnwritableModTest::unreadableEditIsLoggedOnce()
{
    if (!inChild()) {
        QVERIFY(handOver(m_Mod));
        QVERIFY(runAsUser());
        return;
    }

    QVERIFY(becomeTheUser());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString path = childFolder() + QStringLiteral("/MyMod/metadata.xml");
    dropFile(&window, path);
    const int linesBefore = logLines(&window).size();

    const QString replacement = path + QStringLiteral(".new");
    QVERIFY(writeFile(replacement, readFile(path)));
    QVERIFY(QFile::setPermissions(replacement, QFileDevice::Permissions()));
    QVERIFY(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()) == 0);
    for (int i = 0; i < 5; ++i)
        tick(&window);
    QCOMPARE(logLines(&window).mid(linesBefore),
             QStringList({ error("Detected metadata change, reprocessing 'MyMod/metadata.xml'... Failed"),
                           error("Failed to open specified metadata file") }));
}

QTEST_MAIN(UnwritableModTest)
#include "tst_unwritablemod.moc"
