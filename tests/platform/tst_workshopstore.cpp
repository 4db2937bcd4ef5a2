// Where the store is, when it can start, and item ids that are never reused.
#include "localworkshoptesthelpers.h"

#include <QTest>

using namespace LocalWorkshopTestHelpers;

namespace {

// Sets or clears one environment variable for the lifetime of the object.
class ScopedVariable
{
public:
    // The members are initialised before the body runs, so the old state is read before it is
    // changed. With set false, value is ignored and the variable is removed.
    ScopedVariable(const char* name, const QByteArray& value, bool set = true)
        : m_Name(name)
        , m_WasSet(qEnvironmentVariableIsSet(name))
        , m_Previous(qgetenv(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        // qgetenv() gives an empty array for an unset variable and for an empty one alike, so
        // m_WasSet decides which of the two to restore.
        if (m_WasSet)
            qputenv(m_Name, m_Previous);
        else
            qunsetenv(m_Name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* m_Name;
    bool m_WasSet;
    QByteArray m_Previous;
};

} // namespace

// Checks the store through files on disk and through the ids that creations return. Each test
// chooses its root first, with a ScopedVariable or a ScopedStore, and only then calls
// SteamAPI_Init(), which is why init() does not start the API. Several tests shut down and start
// again on the same root, or edit the counter file and the item folders by hand, to see which
// state the next creation goes by.
class TestWorkshopStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rootComesFromTheEnvironment_data();
    void rootComesFromTheEnvironment();
    void initMakesAMissingRoot();
    void initFailsForAnUnusableRoot_data();
    void initFailsForAnUnusableRoot();
    void idsSurviveARestart();
    void idsAreNeverReused();
    void createFailsWhenTheStoreIsGone();
    void idsOnlyGrow_data();
    void idsOnlyGrow();

private:
    std::unique_ptr<QTemporaryDir> m_Work;
    std::unique_ptr<Receiver> m_Receiver;
};

void TestWorkshopStore::init()
{
    LocalWorkshopTest::Reset();
    m_Work = std::make_unique<QTemporaryDir>();
    m_Receiver = std::make_unique<Receiver>();
}

// Local ScopedVariable and ScopedStore objects are already destroyed when this runs. The shutdown
// here therefore has to cope with a root that is gone, and with an API that was never started or
// is already shut down.
void TestWorkshopStore::cleanup()
{
    m_Receiver.reset();
    SteamAPI_Shutdown();
    LocalWorkshopTest::Reset();
    m_Work.reset();
}

// An empty explicitRoot or dataHome means the variable is unset, not set to an empty value. HOME
// in expected is a placeholder that the test replaces with a temporary folder.
void TestWorkshopStore::rootComesFromTheEnvironment_data()
{
    QTest::addColumn<QString>("explicitRoot");
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("explicit root wins") << "/srv/store"
                                        << "/data"
                                        << "/srv/store";
    QTest::newRow("explicit root cleaned") << "/srv/store/"
                                           << ""
                                           << "/srv/store";
    QTest::newRow("data home") << ""
                               << "/data"
                               << "/data/hollowmere-workshop";
    QTest::newRow("relative data home is ignored") << ""
                                                   << "data"
                                                   << "HOME/.local/share/hollowmere-workshop";
    QTest::newRow("neither") << ""
                             << ""
                             << "HOME/.local/share/hollowmere-workshop";
}

void TestWorkshopStore::rootComesFromTheEnvironment()
{
    QFETCH(QString, explicitRoot);
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    // Only a path: nothing creates this folder, so for the default store SteamAPI_Init() has to
    // make the whole chain below it.
    const QString home = m_Work->filePath("home");
    ScopedVariable homeVariable("HOME", QFile::encodeName(home));
    ScopedVariable explicitVariable("HOLLOWMERE_WORKSHOP_DIR", explicitRoot.toUtf8(), !explicitRoot.isEmpty());
    ScopedVariable dataHomeVariable("XDG_DATA_HOME", dataHome.toUtf8(), !dataHome.isEmpty());

    expected.replace("HOME", home);
    QCOMPARE(QString::fromStdString(LocalWorkshopTest::StoreRoot()), expected);
    // Starting the API creates folders, so it is done only for the rows whose root lies in the
    // temporary home. The others name /srv/store or /data on the machine itself.
    if (explicitRoot.isEmpty() && dataHome != "/data") {
        // The default store is made where the user's data lives.
        QVERIFY(SteamAPI_Init());
        QVERIFY(QFileInfo(expected + "/items").isDir());
    }
}

void TestWorkshopStore::initMakesAMissingRoot()
{
    const QString root = m_Work->filePath("not/yet/there");
    ScopedVariable variable("HOLLOWMERE_WORKSHOP_DIR", QFile::encodeName(root));
    QVERIFY(SteamAPI_Init());
    // The exact listing that follows includes hidden entries. It also shows that starting alone
    // writes no counter file; next-item-id has to wait for a creation.
    QVERIFY(QFileInfo(root + "/items").isDir());
    // The write probe leaves nothing behind.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({ "items" }));
}

void TestWorkshopStore::initFailsForAnUnusableRoot_data()
{
    QTest::addColumn<QString>("root");
    // Permission bits cannot show this when the tests run as root, so the root is made
    // impossible instead.
    QTest::newRow("root is a file") << "file";
    // The parent is a regular file, so the root cannot be created.
    QTest::newRow("root below a file") << "file/store";
    // Here the root itself is a proper folder, and only the items folder inside it cannot be made.
    QTest::newRow("items is a file") << "itemsfile";
}

void TestWorkshopStore::initFailsForAnUnusableRoot()
{
    QFETCH(QString, root);
    QVERIFY(writeFile(m_Work->filePath("file"), "x"));
    QVERIFY(writeFile(m_Work->filePath("itemsfile/items"), "x"));
    ScopedVariable variable("HOLLOWMERE_WORKSHOP_DIR", QFile::encodeName(m_Work->filePath(root)));
    QVERIFY(!SteamAPI_Init());
    // After a failed start both interfaces are null, and a client that carries on regardless must
    // get through the callbacks and the shutdown without a crash.
    QVERIFY(!SteamUGC());
    QVERIFY(!SteamUser());
    SteamAPI_RunCallbacks();
    SteamAPI_Shutdown();
}

void TestWorkshopStore::idsSurviveARestart()
{
    ScopedStore store;
    QVERIFY(SteamAPI_Init());
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(1000000000000001ULL));
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(1000000000000002ULL));
    SteamAPI_Shutdown();

    QVERIFY(SteamAPI_Init());
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(1000000000000003ULL));
    // The file holds the next id to give, not the last one given: after 1000000000000003 it says
    // 1000000000000004.
    QCOMPARE(readFile(store.root() + "/next-item-id").trimmed(), QByteArray("1000000000000004"));
}

void TestWorkshopStore::idsAreNeverReused()
{
    ScopedStore store;
    QVERIFY(SteamAPI_Init());
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(1000000000000001ULL));
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(1000000000000002ULL));
    SteamAPI_Shutdown();

    // A lost counter: the items that are there still count.
    QVERIFY(QFile::remove(store.root() + "/next-item-id"));
    QVERIFY(SteamAPI_Init());
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(1000000000000003ULL));
    SteamAPI_Shutdown();

    // A counter set back, and an item that appeared behind the library's back.
    QVERIFY(writeFile(store.root() + "/next-item-id", "1000000000000001\n"));
    QVERIFY(SteamAPI_Init());
    // Added after SteamAPI_Init(), so a scan made only at the start would miss it. Folders 1 to 3
    // exist by now, so without this one the next id would end in 4; with it the id must end in 5.
    QVERIFY(QDir().mkpath(store.itemFolder(1000000000000004ULL)));
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(1000000000000005ULL));
}

// The store vanishes under a running API. The creation must still deliver a result, with an I/O
// error and id 0, so that a waiting client is not left hanging.
void TestWorkshopStore::createFailsWhenTheStoreIsGone()
{
    ScopedStore store;
    QVERIFY(SteamAPI_Init());
    QVERIFY(QDir(store.root()).removeRecursively());
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(0));
    QCOMPARE(m_Receiver->created.back().m_Result, EResultIoFailure);
}

// What the counter file says and which item folders there are decide the next ids; past the
// last id of the range a creation fails and leaves nothing behind.
void TestWorkshopStore::idsOnlyGrow_data()
{
    // The largest unsigned 64-bit number, kept as text because one row needs the number after it,
    // which no WorkshopItemId can hold.
    const QString last = "18446744073709551615";
    QTest::addColumn<QByteArray>("counter"); // the file's bytes; "-" for no file
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("expected"); // the ids of three creations in turn, "25" for limit exceeded
    QTest::addColumn<bool>("removed"); // each new item removed by hand at once: only the counter knows it

    QTest::newRow("counter at the last id") << last.toUtf8() + "\n"
                                            << QStringList() << QStringList({ last, "25", "25" }) << false;
    QTest::newRow("no counter, highest folder the last id")
        << QByteArray("-") << QStringList({ "1000000000000001", last }) << QStringList({ "25", "25", "25" }) << false;
    // One more than 64 bits can hold. This must count as a used-up range; read as garbage like
    // "twelve" below, it would start again at the first id, and wrapped round it would become 0.
    QTest::newRow("counter past the range")
        << QByteArray("18446744073709551616\n") << QStringList() << QStringList({ "25", "25", "25" }) << false;
    // The counter offers an id whose folder exists already, so the creation moves on by one and
    // gets the last id. The two after it find the range used up.
    QTest::newRow("counter one below the last")
        << QByteArray("18446744073709551614") << QStringList({ "18446744073709551614" })
        << QStringList({ last, "25", "25" }) << false;
    QTest::newRow("counter not a number")
        << QByteArray("twelve\n") << QStringList()
        << QStringList({ "1000000000000001", "1000000000000002", "1000000000000003" }) << false;
    // Neither the negative counter nor the folder "notanid" counts, which leaves the folder ending
    // in 7 to decide: the next id ends in 8.
    QTest::newRow("counter not a number, items there")
        << QByteArray("-5") << QStringList({ "1000000000000007", "notanid" })
        << QStringList({ "1000000000000008", "1000000000000009", "1000000000000010" }) << false;
    QTest::newRow("counter below the first id")
        << QByteArray("12\n") << QStringList()
        << QStringList({ "1000000000000001", "1000000000000002", "1000000000000003" }) << false;
    QTest::newRow("counter behind the highest folder")
        << QByteArray("1000000000000002") << QStringList({ "1000000000000040" })
        << QStringList({ "1000000000000041", "1000000000000042", "1000000000000043" }) << false;
    // With the folder of the last id removed, only the counter file can tell that the range is
    // used up. Otherwise the second creation would hand out the same id again.
    QTest::newRow("counter at the last id, items removed")
        << last.toUtf8() + "\n"
        << QStringList() << QStringList({ last, "25", "25" }) << true;
    // The first creation has to replace the unreadable counter with a proper one, as no folder is
    // left to show that its id was given.
    QTest::newRow("counter not a number, items removed")
        << QByteArray("twelve\n") << QStringList()
        << QStringList({ "1000000000000001", "1000000000000002", "1000000000000003" }) << true;
}

void TestWorkshopStore::idsOnlyGrow()
{
    QFETCH(QByteArray, counter);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);
    QFETCH(bool, removed);
    ScopedStore store;
    // The counter and the folders are put in place after the start, so the rows test what a
    // creation reads, not what was loaded at initialisation.
    QVERIFY(SteamAPI_Init());
    if (counter != "-")
        QVERIFY(writeFile(store.root() + "/next-item-id", counter));
    // Bare folders without an item.json: the name alone makes an id count as taken.
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(store.root() + "/items/" + folder));

    for (const QString& id : expected) {
        // Taken afresh before each creation, so that a refused one can be shown to add no folder
        // and to leave the counter's bytes alone.
        QStringList itemsBefore = QDir(store.root() + "/items").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const QByteArray counterBefore = readFile(store.root() + "/next-item-id");
        const WorkshopItemId created = createItem(*m_Receiver);
        // Cannot be mistaken for an id, since the ids start at 1000000000000001.
        if (id == "25") {
            QCOMPARE(m_Receiver->created.back().m_Result, EResultLimitExceeded);
            QCOMPARE(created, WorkshopItemId(0));
            QCOMPARE(QDir(store.root() + "/items").entryList(QDir::Dirs | QDir::NoDotAndDotDot), itemsBefore);
            QCOMPARE(readFile(store.root() + "/next-item-id"), counterBefore);
        } else {
            QCOMPARE(QString::number(created), id);
            QVERIFY(QFileInfo(store.itemFolder(created) + "/item.json").isFile());
            if (removed)
                QVERIFY(QDir(store.itemFolder(created)).removeRecursively());
        }
    }
}

QTEST_GUILESS_MAIN(TestWorkshopStore)
#include "tst_workshopstore.moc"
