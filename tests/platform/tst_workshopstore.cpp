// Where the store is, when it can start, and item ids that are never reused.
#include "localworkshoptesthelpers.h"

#include <QTest>

using namespace LocalWorkshopTestHelpers;

namespace {

// Sets or clears one environment variable for the lifetime of the object.
class ScopedVariable
{
public:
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
        if (m_WasSet)
            qputenv(m_Name, m_Previous);
        else
            qunsetenv(m_Name);
    }

private:
    const char* m_Name;
    bool m_WasSet;
    QByteArray m_Previous;
};

} // namespace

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

void TestWorkshopStore::cleanup()
{
    m_Receiver.reset();
    SteamAPI_Shutdown();
    LocalWorkshopTest::Reset();
    m_Work.reset();
}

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
    const QString home = m_Work->filePath("home");
    ScopedVariable homeVariable("HOME", QFile::encodeName(home));
    ScopedVariable explicitVariable("HOLLOWMERE_WORKSHOP_DIR", explicitRoot.toUtf8(), !explicitRoot.isEmpty());
    ScopedVariable dataHomeVariable("XDG_DATA_HOME", dataHome.toUtf8(), !dataHome.isEmpty());

    expected.replace("HOME", home);
    QCOMPARE(QString::fromStdString(LocalWorkshopTest::StoreRoot()), expected);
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
    QTest::newRow("root below a file") << "file/store";
    QTest::newRow("items is a file") << "itemsfile";
}

void TestWorkshopStore::initFailsForAnUnusableRoot()
{
    QFETCH(QString, root);
    QVERIFY(writeFile(m_Work->filePath("file"), "x"));
    QVERIFY(writeFile(m_Work->filePath("itemsfile/items"), "x"));
    ScopedVariable variable("HOLLOWMERE_WORKSHOP_DIR", QFile::encodeName(m_Work->filePath(root)));
    QVERIFY(!SteamAPI_Init());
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
    QVERIFY(QDir().mkpath(store.itemFolder(1000000000000004ULL)));
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(1000000000000005ULL));
}

void TestWorkshopStore::createFailsWhenTheStoreIsGone()
{
    ScopedStore store;
    QVERIFY(SteamAPI_Init());
    QVERIFY(QDir(store.root()).removeRecursively());
    QCOMPARE(createItem(*m_Receiver), WorkshopItemId(0));
    QCOMPARE(m_Receiver->created.back().m_Result, EResultIoFailure);
}

QTEST_GUILESS_MAIN(TestWorkshopStore)
#include "tst_workshopstore.moc"
