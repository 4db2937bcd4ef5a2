// Call handles and the rules by which SteamAPI_RunCallbacks delivers results.
#include "localworkshoptesthelpers.h"

#include <QTest>
#include <set>

using namespace LocalWorkshopTestHelpers;

namespace {

// Each use makes a real item in the test's store, whether or not the result is ever collected, so
// ids advance with the calls: in a fresh store the first call gives 1000000000000001 and the
// second 1000000000000002.
SteamCallHandle createCall()
{
    return SteamUGC()->CreateItem(480, k_EWorkshopFileTypeCommunity);
}

// A handler that ends the session from inside a delivery.
class ShuttingDownReceiver
{
public:
    void onCreated(CreateItemResult_t*, bool)
    {
        ++calls;
        // Runs while SteamAPI_RunCallbacks is still on the stack, so the session disappears under
        // the pump that is delivering this very result.
        SteamAPI_Shutdown();
    }
    int calls = 0;
    CCallResult<ShuttingDownReceiver, CreateItemResult_t> result;
};

// A handler that starts the next call from inside a delivery, as the client does after a creation.
class ChainingReceiver
{
public:
    void onCreated(CreateItemResult_t*, bool)
    {
        // Counted first, because the test below reads the first delivery as 1 and only that one
        // may chain. Without the limit each pump would start another call, and this object would
        // never come to rest.
        ++calls;
        if (calls == 1)
            result.Set(createCall(), this, &ChainingReceiver::onCreated);
    }
    int calls = 0;
    CCallResult<ChainingReceiver, CreateItemResult_t> result;
};

// Receives nothing; only its address matters.
class StrangerReceiver : public SteamCallResultReceiver
{
public:
    void Deliver(void*, bool) override { }
    // The same id as a true creation receiver, so the type cannot be what makes the library ignore
    // this object; only its address differs.
    int CallbackId() const override { return CreateItemResult_t::CallbackId; }
};

} // namespace

class TestCallResults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void interfacesExistOnlyWhileStarted();
    void handlesAreNonZeroAndNeverReused();
    void nothingIsDeliveredBeforeRunCallbacks();
    void resultIsDeliveredOnceToItsObject();
    void unregisteredResultIsDropped_data();
    void unregisteredResultIsDropped();
    void resultOfAnotherTypeIsDropped();
    void nothingIsDeliveredAfterShutdown();
    void callMadeInsideAHandlerWaitsForTheNextRun();
    void shutdownInsideAHandlerEndsTheDelivery();
    void ioFailureFlagGoesToTheNextDeliveredResultOnly();

private:
    std::unique_ptr<ScopedStore> m_Store;
    std::unique_ptr<Receiver> m_Receiver;
};

void TestCallResults::init()
{
    LocalWorkshopTest::Reset();
    // The environment variable has to name the new folder before SteamAPI_Init, or the session
    // could start on another store.
    m_Store = std::make_unique<ScopedStore>();
    m_Receiver = std::make_unique<Receiver>();
    QVERIFY(SteamAPI_Init());
}

void TestCallResults::cleanup()
{
    // The receiver goes while the session is still up, since its call results may still be
    // registered. The store goes last: its destructor removes the folder and restores the
    // variable, which must not happen under a running session.
    m_Receiver.reset();
    SteamAPI_Shutdown();
    LocalWorkshopTest::Reset();
    m_Store.reset();
}

void TestCallResults::interfacesExistOnlyWhileStarted()
{
    QVERIFY(SteamUGC());
    QVERIFY(SteamUser());
    QVERIFY(SteamUser()->IsLoggedOn());
    QVERIFY(SteamAPI_Init()); // a second start keeps the session
    // Starts are not counted: this one shutdown ends the session although SteamAPI_Init has
    // succeeded twice.
    SteamAPI_Shutdown();
    QVERIFY(!SteamUGC());
    QVERIFY(!SteamUser());
    SteamAPI_Shutdown(); // also after a failed or no start
    SteamAPI_RunCallbacks();

    // The fault covers one start. The attempt right after it fails and leaves no interfaces
    // behind, and the next one succeeds without a shutdown in between.
    LocalWorkshopTest::FailNextInit();
    QVERIFY(!SteamAPI_Init());
    QVERIFY(!SteamUGC());
    QVERIFY(!SteamUser());
    QVERIFY(SteamAPI_Init());
    QVERIFY(SteamUGC());
}

void TestCallResults::handlesAreNonZeroAndNeverReused()
{
    std::set<SteamCallHandle> calls;
    std::set<UgcUpdateHandle> updates;
    std::set<UgcQueryHandle> queries;
    // The id that the first createCall below gives its item, written out because no receiver here
    // collects the result that would carry it.
    WorkshopItemId id = 1000000000000001ULL;
    for (int session = 0; session < 2; ++session) {
        for (int i = 0; i < 5; ++i) {
            calls.insert(createCall());
            const UgcUpdateHandle update = SteamUGC()->StartItemUpdate(480, id);
            updates.insert(update);
            calls.insert(SteamUGC()->SubmitItemUpdate(update, ""));
            const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(&id, 1);
            queries.insert(query);
            calls.insert(SteamUGC()->SendQueryUGCRequest(query));
        }
        // The session ends with its calls unanswered. If numbering began afresh with the next
        // session, the second round would repeat the first, and the sets would end with 15, 5 and
        // 5 members.
        SteamAPI_Shutdown();
        QVERIFY(SteamAPI_Init());
    }
    // Two sessions of five rounds, with three calls a round (create, submit, query), give 30
    // calls; one update and one query a round give 10 of each.
    QCOMPARE(calls.size(), std::size_t(30));
    QCOMPARE(updates.size(), std::size_t(10));
    QCOMPARE(queries.size(), std::size_t(10));
    QVERIFY(!calls.count(0) && !updates.count(0) && !queries.count(0) && !queries.count(kInvalidUgcQueryHandle));
}

void TestCallResults::nothingIsDeliveredBeforeRunCallbacks()
{
    // The call is made before the object is registered for it, since the argument is evaluated
    // first. That loses nothing because results wait for the next pump.
    m_Receiver->createResult.Set(createCall(), m_Receiver.get(), &Receiver::onCreated);
    QVERIFY(m_Receiver->createResult.IsActive());
    // The event loop is no pump of its own.
    QTest::qWait(50);
    QVERIFY(m_Receiver->created.empty());
    SteamAPI_RunCallbacks();
    QCOMPARE(m_Receiver->created.size(), std::size_t(1));
}

void TestCallResults::resultIsDeliveredOnceToItsObject()
{
    Receiver other;
    m_Receiver->createResult.Set(createCall(), m_Receiver.get(), &Receiver::onCreated);
    other.createResult.Set(createCall(), &other, &Receiver::onCreated);
    SteamAPI_RunCallbacks();
    // The further pumps would show a result that is delivered again instead of being used up by
    // its first delivery.
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    QCOMPARE(m_Receiver->created.size(), std::size_t(1));
    QCOMPARE(other.created.size(), std::size_t(1));
    QVERIFY(!m_Receiver->createResult.IsActive());
    QCOMPARE(m_Receiver->created[0].m_Result, EResultOk);
    QCOMPARE(WorkshopItemId(m_Receiver->created[0].m_ItemId), WorkshopItemId(1000000000000001ULL));
    QCOMPARE(WorkshopItemId(other.created[0].m_ItemId), WorkshopItemId(1000000000000002ULL));
    QCOMPARE(m_Receiver->createdIoFailure[0], false);
}

// The last row is the odd one: there an outsider tries to unregister the call, and the result must
// still arrive. In the others the first call's result must be dropped.
void TestCallResults::unregisteredResultIsDropped_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("set to another call") << "reset";
    QTest::newRow("set to no call") << "zero";
    QTest::newRow("object destroyed") << "destroy";
    QTest::newRow("unregistered by hand") << "unregister";
}

void TestCallResults::unregisteredResultIsDropped()
{
    QFETCH(QString, how);
    const SteamCallHandle first = createCall();
    m_Receiver->createResult.Set(first, m_Receiver.get(), &Receiver::onCreated);
    if (how == "cancel") {
        m_Receiver->createResult.Cancel();
    } else if (how == "reset") {
        m_Receiver->createResult.Set(createCall(), m_Receiver.get(), &Receiver::onCreated);
    } else if (how == "zero") {
        m_Receiver->createResult.Set(0, m_Receiver.get(), &Receiver::onCreated);
        QVERIFY(!m_Receiver->createResult.IsActive());
    } else if (how == "destroy") {
        // The new receiver may be placed at the address just freed, so a registration left behind
        // by the old one could show up as a result here.
        m_Receiver.reset();
        m_Receiver = std::make_unique<Receiver>();
    } else {
        // Someone else's unregistering must not drop this object's call.
        StrangerReceiver stranger;
        // A registration is matched by object and call together; the right handle with the wrong
        // object removes nothing.
        SteamAPI_UnregisterCallResult(&stranger, first);
        SteamAPI_RunCallbacks();
        QCOMPARE(m_Receiver->created.size(), std::size_t(1));
        return;
    }
    // Two pumps, so that a result merely put off to the next run is caught as well.
    SteamAPI_RunCallbacks();
    SteamAPI_RunCallbacks();
    if (how == "reset") {
        // Only the second call's result arrives.
        QCOMPARE(m_Receiver->created.size(), std::size_t(1));
        QCOMPARE(WorkshopItemId(m_Receiver->created[0].m_ItemId), WorkshopItemId(1000000000000002ULL));
    } else {
        QVERIFY(m_Receiver->created.empty());
    }
    // A dropped result takes nothing with it: the item it made is there.
    QVERIFY(QFileInfo::exists(m_Store->itemFolder(1000000000000001ULL) + "/item.json"));
}

void TestCallResults::resultOfAnotherTypeIsDropped()
{
    // A create call registered on a submit-result object must not be read as a submit result.
    m_Receiver->submitResult.Set(createCall(), m_Receiver.get(), &Receiver::onSubmitted);
    SteamAPI_RunCallbacks();
    QVERIFY(m_Receiver->submitted.empty());
}

void TestCallResults::nothingIsDeliveredAfterShutdown()
{
    m_Receiver->createResult.Set(createCall(), m_Receiver.get(), &Receiver::onCreated);
    SteamAPI_Shutdown();
    SteamAPI_RunCallbacks();
    QVERIFY(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    // A result that outlived the restart would have two chances to arrive before the check.
    SteamAPI_RunCallbacks();
    QVERIFY(m_Receiver->created.empty());
    // The object can take a new call afterwards.
    m_Receiver->createResult.Set(createCall(), m_Receiver.get(), &Receiver::onCreated);
    SteamAPI_RunCallbacks();
    QCOMPARE(m_Receiver->created.size(), std::size_t(1));
}

void TestCallResults::callMadeInsideAHandlerWaitsForTheNextRun()
{
    ChainingReceiver chaining;
    chaining.result.Set(createCall(), &chaining, &ChainingReceiver::onCreated);
    SteamAPI_RunCallbacks();
    QCOMPARE(chaining.calls, 1);
    // Active again because the handler set a new call on the object being delivered; clearing the
    // object after its handler returned would lose that call.
    QVERIFY(chaining.result.IsActive());
    SteamAPI_RunCallbacks();
    QCOMPARE(chaining.calls, 2);
}

void TestCallResults::shutdownInsideAHandlerEndsTheDelivery()
{
    ShuttingDownReceiver first;
    // This call is made first so that its result is delivered first; the shutdown then happens
    // with the other receiver's result still waiting.
    first.result.Set(createCall(), &first, &ShuttingDownReceiver::onCreated);
    m_Receiver->createResult.Set(createCall(), m_Receiver.get(), &Receiver::onCreated);
    SteamAPI_RunCallbacks();
    QCOMPARE(first.calls, 1);
    QVERIFY(!SteamUGC());
    QVERIFY(m_Receiver->created.empty());
}

void TestCallResults::ioFailureFlagGoesToTheNextDeliveredResultOnly()
{
    // A dropped result does not use the flag up.
    const SteamCallHandle dropped = createCall();
    Q_UNUSED(dropped);
    LocalWorkshopTest::SetIoFailureOnNextDelivery();
    // This pump finds no receiver for the only result, so the flag stays armed. The next delivery
    // takes it (true) and the one after is back to false.
    SteamAPI_RunCallbacks();
    m_Receiver->createResult.Set(createCall(), m_Receiver.get(), &Receiver::onCreated);
    SteamAPI_RunCallbacks();
    m_Receiver->createResult.Set(createCall(), m_Receiver.get(), &Receiver::onCreated);
    SteamAPI_RunCallbacks();
    QCOMPARE(m_Receiver->createdIoFailure, std::vector<bool>({ true, false }));
}

QTEST_GUILESS_MAIN(TestCallResults)
#include "tst_callresults.moc"
