// Several programs on one store at once: every success is kept, no id is given twice, and a
// program stopped while holding a lock holds up nobody for long.
#include "localworkshoptesthelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <set>

using namespace LocalWorkshopTestHelpers;

class TestSharedStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void programsUpdatingAndCreatingAtOnce();
    void updatesInOneProgramKeepApart();
    void stoppedLockHolderBlocksNobodyForLong();

private:
    QJsonObject itemJson(WorkshopItemId item) const;

    std::unique_ptr<ScopedStore> m_Store;
    std::unique_ptr<QTemporaryDir> m_Work;
    std::unique_ptr<Receiver> m_Receiver;
};

void TestSharedStore::init()
{
    LocalWorkshopTest::Reset();
    m_Store = std::make_unique<ScopedStore>();
    m_Work = std::make_unique<QTemporaryDir>();
    m_Receiver = std::make_unique<Receiver>();
    QVERIFY(SteamAPI_Init());
}

void TestSharedStore::cleanup()
{
    m_Receiver.reset();
    SteamAPI_Shutdown();
    LocalWorkshopTest::Reset();
    m_Work.reset();
    m_Store.reset();
}

QJsonObject TestSharedStore::itemJson(WorkshopItemId item) const
{
    return QJsonDocument::fromJson(readFile(m_Store->itemFolder(item) + "/item.json")).object();
}

void TestSharedStore::programsUpdatingAndCreatingAtOnce()
{
    constexpr int kPrograms = 3;
    constexpr int kRounds = 25; // each program: this many updates of the shared item, and creations
    const WorkshopItemId item = createItem(*m_Receiver);
    QVERIFY(item != 0);

    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < kPrograms; ++i) {
        const QString content = m_Work->filePath(QString("mod%1").arg(i));
        QVERIFY(writeFile(content + "/who", QByteArray::number(i)));
        QVERIFY(writeFile(content + "/data/part.bin", pattern(20000 + i, char('a' + i))));
        const QString preview = m_Work->filePath(QString("preview%1.png").arg(i));
        QVERIFY(writeFile(preview, pattern(64, char('0' + i))));
        workers.push_back(std::make_unique<Worker>(
            QStringList({ "run", QString::number(item), content, preview, QString("w%1").arg(i),
                          QString::number(kRounds), QString::number(kRounds) })));
    }

    int successes = 0;
    std::set<QString> notesReported;
    std::set<WorkshopItemId> ids = { item };
    for (int i = 0; i < kPrograms; ++i) {
        QCOMPARE(workers[std::size_t(i)]->waitForExit(60000), 0);
        int n = 0;
        for (const QByteArray& line : workers[std::size_t(i)]->lines()) {
            const QList<QByteArray> words = line.split(' ');
            if (words[0] == "update") {
                // No update may fail because another program ran at the same time.
                QCOMPARE(words.value(1), QByteArray("1"));
                ++successes;
                notesReported.insert(QString("w%1-%2").arg(i).arg(n++));
            } else {
                QCOMPARE(words.value(0), QByteArray("create"));
                QCOMPARE(words.value(1), QByteArray("1"));
                const WorkshopItemId id = words.value(2).toULongLong();
                QVERIFY2(ids.insert(id).second, qPrintable("id given twice: " + words.value(2)));
                QVERIFY(itemJson(id).contains("revisions"));
            }
        }
        QCOMPARE(n, kRounds);
    }
    QCOMPARE(int(ids.size()), 1 + kPrograms * kRounds);
    QCOMPARE(*ids.rbegin(), item + kPrograms * kRounds);
    QCOMPARE(readFile(m_Store->root() + "/next-item-id").trimmed(), QByteArray::number(qulonglong(*ids.rbegin() + 1)));

    // Every success has its revision, once; the latest one's content and preview are the item's.
    const QJsonObject stored = itemJson(item);
    const QJsonArray revisions = stored.value("revisions").toArray();
    QCOMPARE(revisions.size(), successes);
    std::set<QString> notesRecorded;
    for (const QJsonValue& revision : revisions)
        notesRecorded.insert(revision.toObject().value("changeNotes").toString());
    QVERIFY(notesRecorded == notesReported);
    const QString latest = revisions.last().toObject().value("changeNotes").toString();
    QCOMPARE(stored.value("title").toString(), latest);
    const int writer = latest.mid(1, latest.indexOf('-') - 1).toInt();
    const QString folder = m_Store->itemFolder(item);
    QCOMPARE(treeOf(folder + "/content"), treeOf(m_Work->filePath(QString("mod%1").arg(writer))));
    QCOMPARE(readFile(folder + "/preview.png"), pattern(64, char('0' + writer)));
    QVERIFY(waitUntilSettled(folder));
    QCOMPARE(entriesOf(folder), QStringList({ "content", "item.json", "preview.png" }));
}

// Two updates of one item in one program, each in a worker thread of its own: the locks keep
// threads apart as they keep programs apart, so the update that ends first takes nothing of the
// other's work for a dead program's leftover.
void TestSharedStore::updatesInOneProgramKeepApart()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    QVERIFY(item != 0);
    const QString folder = m_Store->itemFolder(item);
    const auto workFolders = [&] { return entriesOf(folder).filter(QRegularExpression("^\\.staging-")); };
    Update held;
    held.content = m_Work->filePath("held").toStdString();
    held.changeNotes = "held";
    QVERIFY(writeFile(m_Work->filePath("held/who"), "held"));
    Update quick;
    quick.content = m_Work->filePath("quick").toStdString();
    quick.changeNotes = "quick";
    QVERIFY(writeFile(m_Work->filePath("quick/who"), "quick"));

    LocalWorkshopTest::HoldNextCopyAt(LocalWorkshopTest::CopyHoldPoint::InCopy);
    Receiver heldReceiver;
    submitUpdate(heldReceiver, item, held);
    QVERIFY(LocalWorkshopTest::WaitForHeldCopy());
    const QStringList heldWork = workFolders();
    QCOMPARE(heldWork.size(), 1);

    QCOMPARE(runUpdate(*m_Receiver, item, quick), EResultOk);
    QVERIFY(pumpUntil([&] { return workFolders().size() < 2; }));
    QCOMPARE(workFolders(), heldWork);

    LocalWorkshopTest::ReleaseHeldCopy();
    QVERIFY(pumpUntil([&] { return !heldReceiver.submitted.empty(); }));
    QCOMPARE(heldReceiver.submitted[0].m_Result, EResultOk);
    QVERIFY(waitUntilSettled(folder));
    QCOMPARE(itemJson(item).value("revisions").toArray().size(), 2);
    QCOMPARE(readFile(folder + "/content/who"), QByteArray("held"));
    QCOMPARE(entriesOf(folder), QStringList({ "content", "item.json" }));
}

// A program stopped (as with SIGSTOP) while it holds a lock: calls on this thread give up after
// their short wait with a result, and a shutdown does not wait for a copy that waits for it.
void TestSharedStore::stoppedLockHolderBlocksNobodyForLong()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    QVERIFY(item != 0);
    const QByteArray itemBefore = readFile(m_Store->itemFolder(item) + "/item.json");
    Worker counterHolder({ "hold", m_Store->root() + "/locks/next-item-id.lock" });
    Worker itemHolder({ "hold", m_Store->root() + QString("/locks/item-%1.lock").arg(item) });
    QVERIFY(counterHolder.waitForLine("held"));
    QVERIFY(itemHolder.waitForLine("held"));
    QCOMPARE(::kill(pid_t(counterHolder.pid()), SIGSTOP), 0);
    QCOMPARE(::kill(pid_t(itemHolder.pid()), SIGSTOP), 0);

    QElapsedTimer timer;
    timer.start();
    m_Receiver->createResult.Set(SteamUGC()->CreateItem(480, k_EWorkshopFileTypeCommunity), m_Receiver.get(),
                                 &Receiver::onCreated);
    SteamAPI_RunCallbacks();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_Receiver->created.size(), std::size_t(2));
    QCOMPARE(m_Receiver->created.back().m_Result, EResultBusy);
    QCOMPARE(WorkshopItemId(m_Receiver->created.back().m_ItemId), WorkshopItemId(0));
    QCOMPARE(QDir(m_Store->root() + "/items").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    // A step-mode copy works on this thread, so it may wait only as briefly.
    Update values;
    values.content = m_Work->path().toStdString();
    LocalWorkshopTest::SetCopyStepBytes(1000);
    timer.restart();
    submitUpdate(*m_Receiver, item, values);
    SteamAPI_RunCallbacks();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_Receiver->submitted.size(), std::size_t(1));
    QCOMPARE(m_Receiver->submitted[0].m_Result, EResultBusy);

    // A free-running copy waits longer in its own thread, but never holds up the shutdown.
    LocalWorkshopTest::SetCopyStepBytes(0);
    submitUpdate(*m_Receiver, item, values);
    QTest::qWait(100);
    timer.restart();
    SteamAPI_Shutdown();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!SteamAPI_LocalWorkshop_CommittedUnanswered(m_Receiver->lastSubmitCall));
    QCOMPARE(readFile(m_Store->itemFolder(item) + "/item.json"), itemBefore);

    // A holder that dies drops its locks with it.
    ::kill(pid_t(counterHolder.pid()), SIGKILL);
    ::kill(pid_t(itemHolder.pid()), SIGKILL);
    QCOMPARE(counterHolder.waitForExit(), -1);
    QCOMPARE(itemHolder.waitForExit(), -1);
    QVERIFY(SteamAPI_Init());
    QCOMPARE(createItem(*m_Receiver), item + 1);
    QCOMPARE(runUpdate(*m_Receiver, item, values), EResultOk);
}

QTEST_GUILESS_MAIN(TestSharedStore)
#include "tst_sharedstore.moc"
