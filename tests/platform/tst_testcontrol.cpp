// The test control: forced outcomes, refused calls and the record of what a
// client passed.
#include "localworkshoptesthelpers.h"

#include <QTest>

using namespace LocalWorkshopTestHelpers;
using LocalWorkshopTest::CallKind;

// Drives the local Workshop library through its public calls while LocalWorkshopTest bends the
// outcome of chosen calls and reports what was received. Each test runs between init() and
// cleanup(), which give it an empty call record, a store folder of its own and a running API.
// Results come back through m_Receiver, which is handed to the helpers createItem() and
// runUpdate(). A forced outcome is armed first and used up by the next operation it applies to, so
// the tests repeat the operation to see normal behaviour return. Recorded calls are checked by
// position, so adding a call to a test shifts the indexes after it.
class TestTestControl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordsEveryCallWithItsArguments();
    void recordsRefusedValuesAsReceived();
    void failNextCall_data();
    void failNextCall();
    void forcedCreateResults_data();
    void forcedCreateResults();
    void forcedSubmitResultSkipsTheWork();
    void resetForgetsEverySetting();

private:
    std::unique_ptr<ScopedStore> m_Store;
    std::unique_ptr<QTemporaryDir> m_Work;
    std::unique_ptr<Receiver> m_Receiver;
};

// Qt Test runs this before each test function and each data row. Reset() comes first so that no
// setting left behind can touch SteamAPI_Init(), and the store is in place before the library
// starts on it.
void TestTestControl::init()
{
    LocalWorkshopTest::Reset();
    m_Store = std::make_unique<ScopedStore>();
    m_Work = std::make_unique<QTemporaryDir>();
    m_Receiver = std::make_unique<Receiver>();
    QVERIFY(SteamAPI_Init());
}

// The receiver goes while the API still runs, and the folders go only after the shutdown, so the
// library is stopped before its store is deleted. This also runs after a failed check, since a
// failing QVERIFY only returns from the test function.
void TestTestControl::cleanup()
{
    m_Receiver.reset();
    SteamAPI_Shutdown();
    LocalWorkshopTest::Reset();
    m_Work.reset();
    m_Store.reset();
}

void TestTestControl::recordsEveryCallWithItsArguments()
{
    ISteamUGC* ugc = SteamUGC();
    ugc->CreateItem(1234, k_EWorkshopFileTypeCommunity);
    const UgcUpdateHandle update = ugc->StartItemUpdate(1234, 77);
    // C3 AF is one character in UTF-8. The record has to hold the same bytes, so a conversion
    // through another encoding would show in the comparison below.
    ugc->SetItemTitle(update, "T\xc3\xaft");
    ugc->SetItemDescription(update, "");
    ugc->SetItemContent(update, "/mods/x");
    ugc->SetItemPreview(update, "");
    const char* tags[] = { "Items", "\xe2\x98\x83" };
    const SteamParamStringArray_t array { tags, 2 };
    ugc->SetItemTags(update, &array);
    ugc->SetItemVisibility(update, k_ERemoteStoragePublishedFileVisibilityPrivate);
    ugc->SetItemMetadata(update, "<m/>");
    ugc->SubmitItemUpdate(update, "notes");
    uint64_t processed = 0, total = 0;
    // The one call on ugc here that is expected to leave no record: the list below goes from
    // SubmitItemUpdate straight to CreateQueryUGCDetailsRequest.
    ugc->GetItemUpdateProgress(update, &processed, &total);
    WorkshopItemId ids[] = { 55, 66 };
    const UgcQueryHandle query = ugc->CreateQueryUGCDetailsRequest(ids, 2);
    ugc->SendQueryUGCRequest(query);
    char url[8];
    ugc->GetQueryUGCPreviewURL(query, 1, url, sizeof url);

    const std::vector<LocalWorkshopTest::RecordedCall> calls = LocalWorkshopTest::RecordedCalls();
    QStringList operations;
    for (const auto& call : calls)
        operations << QString::fromStdString(call.operation);
    QCOMPARE(operations,
             QStringList({ "CreateItem", "StartItemUpdate", "SetItemTitle", "SetItemDescription", "SetItemContent",
                           "SetItemPreview", "SetItemTags", "SetItemVisibility", "SetItemMetadata", "SubmitItemUpdate",
                           "CreateQueryUGCDetailsRequest", "SendQueryUGCRequest", "GetQueryUGCPreviewURL" }));
    QCOMPARE(calls[0].appId, 1234u);
    QCOMPARE(calls[0].value, int32_t(k_EWorkshopFileTypeCommunity));
    QCOMPARE(calls[1].appId, 1234u);
    QCOMPARE(calls[1].itemId, uint64_t(77));
    QCOMPARE(calls[1].handle, update);
    // Entries 2 to 9 are the seven setters and the submission, which all carry the handle from
    // StartItemUpdate.
    for (std::size_t i = 2; i <= 9; ++i)
        QCOMPARE(calls[i].handle, update);
    QCOMPARE(calls[2].text, std::string("T\xc3\xaft"));
    QCOMPARE(calls[3].text, std::string());
    QCOMPARE(calls[4].text, std::string("/mods/x"));
    QCOMPARE(calls[5].text, std::string());
    QCOMPARE(calls[6].tagCount, 2);
    QCOMPARE(calls[6].tags, std::vector<std::string>({ "Items", "\xe2\x98\x83" }));
    QCOMPARE(calls[7].value, 2);
    QCOMPARE(calls[8].text, std::string("<m/>"));
    QCOMPARE(calls[9].text, std::string("notes"));
    // A details request is recorded with its first id, 55, and the number of ids, 2.
    QCOMPARE(calls[10].itemId, uint64_t(55));
    QCOMPARE(calls[10].value, 2);
    QCOMPARE(calls[11].handle, query);
    QCOMPARE(calls[12].handle, query);
    QCOMPARE(calls[12].value, 1);
}

void TestTestControl::recordsRefusedValuesAsReceived()
{
    // Recorded itself as calls[0], so the tags are calls[1], the long title calls[2] and the
    // unknown handle calls[3].
    const UgcUpdateHandle update = SteamUGC()->StartItemUpdate(480, 1);
    const SteamParamStringArray_t none { nullptr, 0 };
    QVERIFY(SteamUGC()->SetItemTags(update, &none));
    // Too long to be accepted, yet the record must keep all 200 characters: it shows what the
    // client passed, not what the update took.
    const std::string longTitle(200, 't');
    QVERIFY(!SteamUGC()->SetItemTitle(update, longTitle.c_str()));
    QVERIFY(!SteamUGC()->SetItemTitle(999999, "unknown update"));

    const auto calls = LocalWorkshopTest::RecordedCalls();
    QCOMPARE(calls[1].tagCount, 0);
    QVERIFY(calls[1].tags.empty());
    QCOMPARE(calls[2].text, longTitle);
    QCOMPARE(calls[3].handle, uint64_t(999999));
}

void TestTestControl::failNextCall_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("CreateItem") << int(CallKind::CreateItem);
    QTest::newRow("SubmitItemUpdate") << int(CallKind::SubmitItemUpdate);
    QTest::newRow("SendQueryUGCRequest") << int(CallKind::SendQueryUGCRequest);
    QTest::newRow("CreateQueryUGCDetailsRequest") << int(CallKind::CreateQueryUGCDetailsRequest);
}

void TestTestControl::failNextCall()
{
    QFETCH(int, kind);
    // Made before the failure is armed, so that the helper's own creation cannot use it up. It
    // also supplies the item for the update and query cases.
    WorkshopItemId item = createItem(*m_Receiver);
    const auto call = [&]() -> uint64_t {
        switch (CallKind(kind)) {
        case CallKind::CreateItem:
            return SteamUGC()->CreateItem(480, k_EWorkshopFileTypeCommunity);
        case CallKind::SubmitItemUpdate:
            // StartItemUpdate runs first within this expression and must not use up a failure
            // armed for SubmitItemUpdate.
            return SteamUGC()->SubmitItemUpdate(SteamUGC()->StartItemUpdate(480, item), "");
        case CallKind::SendQueryUGCRequest:
            return SteamUGC()->SendQueryUGCRequest(SteamUGC()->CreateQueryUGCDetailsRequest(&item, 1));
        case CallKind::CreateQueryUGCDetailsRequest:
            return SteamUGC()->CreateQueryUGCDetailsRequest(&item, 1);
        }
        return 0;
    };
    const uint64_t failed = CallKind(kind) == CallKind::CreateQueryUGCDetailsRequest ? kInvalidUgcQueryHandle : 0;

    LocalWorkshopTest::FailNextCall(CallKind(kind));
    QCOMPARE(call(), failed);
    const uint64_t next = call();
    // For the query creation, failed is kInvalidUgcQueryHandle, so zero needs a check of its own.
    QVERIFY(next != failed && next != 0);
    // A refused creation makes no item.
    SteamAPI_RunCallbacks();
    // For CreateItem, the helper's item and the one from the second call make 2; a refused call
    // that still made an item would give 3.
    const int expectedItems = CallKind(kind) == CallKind::CreateItem ? 2 : 1;
    QCOMPARE(QDir(m_Store->root() + "/items").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), expectedItems);
}

void TestTestControl::forcedCreateResults_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("legal");
    QTest::newRow("success with agreement") << int(EResultOk) << true;
    QTest::newRow("busy") << int(EResultBusy) << false;
    // A number without a name must reach the client unchanged, and the agreement flag may
    // accompany a failure.
    QTest::newRow("unnamed code") << 4242 << true;
}

void TestTestControl::forcedCreateResults()
{
    QFETCH(int, result);
    QFETCH(bool, legal);
    LocalWorkshopTest::ForceNextCreateResult(EResult(result), legal);
    const WorkshopItemId item = createItem(*m_Receiver);
    const CreateItemResult_t& created = m_Receiver->created.back();
    QCOMPARE(int(created.m_Result), result);
    QCOMPARE(created.m_NeedsLegalAgreement, legal);
    if (result == EResultOk) {
        // A forced success still does the work: the id is the first one of an empty store, and
        // item.json is written.
        QCOMPARE(item, WorkshopItemId(1000000000000001ULL));
        QVERIFY(QFileInfo::exists(m_Store->itemFolder(item) + "/item.json"));
    } else {
        QCOMPARE(WorkshopItemId(created.m_ItemId), WorkshopItemId(0));
        QVERIFY(QDir(m_Store->root() + "/items").isEmpty());
    }
    // Only the next one is forced.
    QVERIFY(createItem(*m_Receiver) != 0);
    QCOMPARE(m_Receiver->created.back().m_NeedsLegalAgreement, false);
}

void TestTestControl::forcedSubmitResultSkipsTheWork()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    const QByteArray before = readFile(m_Store->itemFolder(item) + "/item.json");
    Update values;
    values.title = "Forced";
    values.content = m_Work->filePath("missing").toStdString(); // would give 9 unforced
    LocalWorkshopTest::ForceNextSubmitResult(EResultOk, true);
    QCOMPARE(runUpdate(*m_Receiver, item, values), EResultOk);
    QVERIFY(m_Receiver->submitted.back().m_NeedsLegalAgreement);
    // Neither the title nor the missing content folder was applied: unlike a forced creation, a
    // forced submission leaves the item byte for byte as it was.
    QCOMPARE(readFile(m_Store->itemFolder(item) + "/item.json"), before);

    LocalWorkshopTest::ForceNextSubmitResult(EResultServiceUnavailable);
    QCOMPARE(runUpdate(*m_Receiver, item, Update()), EResultServiceUnavailable);
    QCOMPARE(runUpdate(*m_Receiver, item, Update()), EResultOk);
}

void TestTestControl::resetForgetsEverySetting()
{
    // This creation is recorded too, so the record checked after Reset() was not empty to begin
    // with.
    const WorkshopItemId item = createItem(*m_Receiver);
    LocalWorkshopTest::FailNextInit();
    LocalWorkshopTest::FailNextCall(CallKind::CreateItem);
    LocalWorkshopTest::ForceNextCreateResult(EResultBusy);
    LocalWorkshopTest::ForceNextSubmitResult(EResultBusy);
    LocalWorkshopTest::SetIoFailureOnNextDelivery();
    LocalWorkshopTest::SetCopyStepBytes(1);
    LocalWorkshopTest::SetPreviewUrlOverride("http://127.0.0.1:9/x.png");
    LocalWorkshopTest::Reset();

    QVERIFY(LocalWorkshopTest::RecordedCalls().empty());
    // init() has already started the API, so only a restart can show that FailNextInit() is
    // forgotten.
    SteamAPI_Shutdown();
    QVERIFY(SteamAPI_Init());
    // Covers two settings at once, as either the refused call or the forced busy result would give
    // no new id. The value item + 1 also shows that Reset() leaves the store's ids alone.
    QCOMPARE(createItem(*m_Receiver), item + 1);
    QCOMPARE(m_Receiver->createdIoFailure.back(), false);
    Update values;
    values.content = m_Work->path().toStdString();
    // Free running again: the result arrives without counting calls.
    QCOMPARE(runUpdate(*m_Receiver, item, values), EResultOk);
    WorkshopItemId id = item;
    const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(&id, 1);
    m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
    QVERIFY(pumpUntil([&] { return !m_Receiver->queried.empty(); }));
    // Long enough for the override set above, so a false below cannot come from a short buffer.
    char url[64];
    QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
}

QTEST_GUILESS_MAIN(TestTestControl)
#include "tst_testcontrol.moc"
