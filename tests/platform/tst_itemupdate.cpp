// Item creation, updates and their copies, and details queries against a
// real store in a temporary folder.
#include "localworkshoptesthelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <cstdio>

using namespace LocalWorkshopTestHelpers;

// The tests drive the library through its public interface and then read the store folder
// directly, so the reported result and the files behind it are both checked. Qt Test runs init and
// cleanup around each data row too, which gives every row its own store, work folder and session.
class TestItemUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void createUpdateQueryRoundTrip();
    void secondRevisionReplacesContentAndKeepsUnsetValues();
    void submitFailures_data();
    void submitFailures();
    void overlongValuesAreRefused_data();
    void overlongValuesAreRefused();
    void invalidValuesAreRefused();
    void freeCopyReportsProgressUpToTheTotal();
    void stepModeReportsEveryStepBeforeTheResult();
    void interruptedCopyLeavesPreviousRevisionWhole();
    void failedCopyLeavesPreviousRevisionWhole();
    void stopAtAHeldPointKeepsOneWholeRevision_data();
    void stopAtAHeldPointKeepsOneWholeRevision();
    void shutdownInAHandlerLeavesAPostedResultUnanswered_data();
    void shutdownInAHandlerLeavesAPostedResultUnanswered();
    void commitFailingAtAnyStepIsRolledBack_data();
    void commitFailingAtAnyStepIsRolledBack();
    void killAtAnyCommitStepLeavesOneWholeRevision_data();
    void killAtAnyCommitStepLeavesOneWholeRevision();
    void leftoversAreJudgedByTheirLock_data();
    void leftoversAreJudgedByTheirLock();
    void oddFileNamesAreCopiedAsTheyAre_data();
    void oddFileNamesAreCopiedAsTheyAre();
    void legalAgreementFileSetsTheFlag();
    void previewUrlNeverOverrunsTheBuffer();
    void previewUrlMissingCases();

private:
    QJsonObject itemJson(WorkshopItemId item) const;
    // A mod folder with nested folders, an empty file and a link.
    QString makeModFolder(const QString& name, char seed);
    // An item whose one revision is content folder "a" with preview "one.png" and metadata "A";
    // and the values of a second revision "B" (content folder "b", preview "two.<previewSuffix>").
    WorkshopItemId makeItemWithRevisionA(Update& revisionB, const QString& previewSuffix = QStringLiteral("png"));
    // Fails unless the item holds revision A or B whole; tells which (0 when neither).
    char wholeRevision(WorkshopItemId item, const Update& revisionB);

    std::unique_ptr<ScopedStore> m_Store;
    // Holds the sources of mods and previews apart from the store, so a test can delete or change
    // a source without touching what an item already holds.
    std::unique_ptr<QTemporaryDir> m_Work;
    std::unique_ptr<Receiver> m_Receiver;
};

void TestItemUpdate::init()
{
    LocalWorkshopTest::Reset();
    m_Store = std::make_unique<ScopedStore>();
    m_Work = std::make_unique<QTemporaryDir>();
    m_Receiver = std::make_unique<Receiver>();
    QVERIFY(SteamAPI_Init());
}

void TestItemUpdate::cleanup()
{
    // The session has to end before the two folders go, because a copy still under way reads from
    // the work folder and writes to the store.
    m_Receiver.reset();
    SteamAPI_Shutdown();
    LocalWorkshopTest::Reset();
    m_Work.reset();
    m_Store.reset();
}

// A missing or unparsable item.json gives an empty object here, not an error. Values looked up in
// it then read as an empty string, 0 or an empty array, so a check that expects such a default
// does not prove that the file was there.
QJsonObject TestItemUpdate::itemJson(WorkshopItemId item) const
{
    return QJsonDocument::fromJson(readFile(m_Store->itemFolder(item) + "/item.json")).object();
}

// Returns 0 when the first update fails or does not settle, so callers check the id before going
// on. On success the store holds one revision; revision B exists so far as source files and as
// values in revisionB, and the test decides how to submit it.
WorkshopItemId TestItemUpdate::makeItemWithRevisionA(Update& revisionB, const QString& previewSuffix)
{
    const WorkshopItemId item = createItem(*m_Receiver);
    Update revisionA;
    // The folder names "a" and "b" are fixed because wholeRevision compares the item with these
    // sources later; a test must leave both unchanged. Calling this again in the same test
    // rewrites them with the same bytes.
    revisionA.content = makeModFolder("a", 'a').toStdString();
    revisionA.preview = m_Work->filePath("one.png").toStdString();
    writeFile(QString::fromStdString(revisionA.preview), pattern(64, '1'));
    revisionA.metadata = "A";
    // A result can arrive before its update has cleared away its work folder. Without the wait, a
    // listing taken by the caller could still contain remains of revision A's own update.
    if (runUpdate(*m_Receiver, item, revisionA) != EResultOk || !waitUntilSettled(m_Store->itemFolder(item)))
        return 0;
    revisionB.content = makeModFolder("b", 'x').toStdString();
    // The suffix decides which commit is tested: with "png" the new preview takes the name of the
    // old one, preview.png, while with "jpg" it is stored under another name and the old file has
    // to disappear.
    revisionB.preview = m_Work->filePath("two." + previewSuffix).toStdString();
    writeFile(QString::fromStdString(revisionB.preview), pattern(80, '2'));
    revisionB.metadata = "B";
    return item;
}

// A revision is accepted only when all its marks agree: the number of revisions, the metadata, the
// preview's name and bytes, the content tree and the list of files. A mixture, such as the
// item.json of B over the content of A, matches neither and gives 0.
char TestItemUpdate::wholeRevision(WorkshopItemId item, const Update& revisionB)
{
    const QString folder = m_Store->itemFolder(item);
    const QJsonObject stored = itemJson(item);
    const int revisions = stored.value("revisions").toArray().size();
    const QString metadata = stored.value("metadata").toString();
    const QString preview = stored.value("preview").toString();
    const auto content = treeOf(folder + "/content");
    // Names that begin with a dot are left out, so this can be used while a work folder or the
    // commit journal is still there. Tests that need those gone check for them separately.
    QStringList files = entriesOf(folder).filter(QRegularExpression("^[^.]"));
    if (revisions == 1 && metadata == "A" && preview == "preview.png" && content == treeOf(m_Work->filePath("a"))
        && readFile(folder + "/preview.png") == pattern(64, '1')
        && files == QStringList({ "content", "item.json", "preview.png" }))
        return 'A';
    // The stored preview is named after the type of its source, so two.jpg is expected as
    // preview.jpg. The old preview.png beside it would make the listing differ and B would not be
    // recognised.
    const QString previewB = "preview." + QFileInfo(QString::fromStdString(revisionB.preview)).suffix();
    QStringList filesB = { "content", "item.json", previewB };
    filesB.sort();
    if (revisions == 2 && metadata == "B" && preview == previewB && content == treeOf(m_Work->filePath("b"))
        && readFile(folder + "/" + previewB) == pattern(80, '2') && files == filesB)
        return 'B';
    return 0;
}

// The files add up to 70305 bytes (300 + 70000 + 5 + 0), nearly all of them in big.bin. Step sizes
// elsewhere in these tests depend on that sum: 40000 stops within the copy, 1 MiB takes it in one
// go.
QString TestItemUpdate::makeModFolder(const QString& name, char seed)
{
    const QString folder = m_Work->filePath(name);
    writeFile(folder + "/metadata.xml", pattern(300, seed));
    // The seed moves on by one from file to file, so two files of one folder differ in their first
    // byte already and swapped contents cannot pass a tree comparison.
    writeFile(folder + "/data/big.bin", pattern(70000, char(seed + 1)));
    writeFile(folder + "/data/deeper/small.txt", pattern(5, char(seed + 2)));
    writeFile(folder + "/empty", QByteArray());
    // treeOf lists folders under their own names, so a copy that created folders only on the way
    // to a file would lose this one and fail the comparison.
    QDir().mkpath(folder + "/emptyfolder");
    // The target is relative, so the link stays meaningful inside the copy. treeOf records the
    // target text and not the bytes behind it; a copy that followed the link would show as a file
    // with other contents.
    QFile::link("data/deeper/small.txt", folder + "/link");
    return folder;
}

void TestItemUpdate::createUpdateQueryRoundTrip()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    QCOMPARE(item, WorkshopItemId(1000000000000001ULL));
    QCOMPARE(itemJson(item).value("appId").toInt(), 480);
    // Creating an item is not a revision; the count starts with the first successful update. The
    // revision counts in the other tests rest on this.
    QVERIFY(itemJson(item).value("revisions").toArray().isEmpty());

    Update values;
    // The letter is spelled as its UTF-8 bytes, which is how the library must read the C strings
    // it is given; the tag below does the same.
    values.title = "Mod \xc3\xa9";
    values.description = "A description";
    values.content = makeModFolder("mod", 'a').toStdString();
    // The upper-case suffix is part of the test: the stored name is expected as preview.png in
    // lower case.
    values.preview = m_Work->filePath("shot.PNG").toStdString();
    QVERIFY(writeFile(QString::fromStdString(values.preview), pattern(100, 'p')));
    values.tags = { "Items", "M\xc3\xbcsic" };
    values.visibility = k_ERemoteStoragePublishedFileVisibilityFriendsOnly;
    values.metadata = "<metadata>x</metadata>";
    values.changeNotes = "First";
    QCOMPARE(runUpdate(*m_Receiver, item, values), EResultOk);
    QCOMPARE(m_Receiver->submitted.back().m_NeedsLegalAgreement, false);

    const QJsonObject stored = itemJson(item);
    QCOMPARE(stored.value("title").toString(), QString::fromUtf8("Mod \xc3\xa9"));
    QCOMPARE(stored.value("description").toString(), QString("A description"));
    QCOMPARE(stored.value("tags").toArray(), QJsonArray({ "Items", QString::fromUtf8("M\xc3\xbcsic") }));
    // The visibility is stored as the enum's number: 1 is friends only, and private is stored as 2
    // in a later test.
    QCOMPARE(stored.value("visibility").toInt(), 1);
    QCOMPARE(stored.value("metadata").toString(), QString("<metadata>x</metadata>"));
    QCOMPARE(stored.value("preview").toString(), QString("preview.png"));
    const QJsonArray revisions = stored.value("revisions").toArray();
    QCOMPARE(revisions.size(), 1);
    QCOMPARE(revisions[0].toObject().value("changeNotes").toString(), QString("First"));
    // The time has to be readable as ISO 8601 with milliseconds; its value is not compared, since
    // it depends on the moment of the run.
    QVERIFY(QDateTime::fromString(revisions[0].toObject().value("time").toString(), Qt::ISODateWithMs).isValid());

    const QString folder = m_Store->itemFolder(item);
    QCOMPARE(treeOf(folder + "/content"), treeOf(QString::fromStdString(values.content)));
    QCOMPARE(readFile(folder + "/preview.png"), pattern(100, 'p'));
    // Nothing of the copy's own is left beside the item's files once it has cleared up.
    QVERIFY(waitUntilSettled(folder));
    QCOMPARE(entriesOf(folder), QStringList({ "content", "item.json", "preview.png" }));

    WorkshopItemId ids[] = { item };
    const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(ids, 1);
    QVERIFY(query != 0 && query != kInvalidUgcQueryHandle);
    m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
    QVERIFY(pumpUntil([&] { return !m_Receiver->queried.empty(); }));
    // The completed result names the query it belongs to. The preview address is then read through
    // that handle, not from the result itself.
    QCOMPARE(UgcQueryHandle(m_Receiver->queried[0].m_QueryHandle), query);
    QCOMPARE(m_Receiver->queried[0].m_Result, EResultOk);
    QCOMPARE(m_Receiver->queried[0].m_ResultCount, 1u);
    char url[4096];
    QVERIFY(SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
    // Both sides are compared as parsed addresses, not as text; the exact encoded bytes matter
    // only in the buffer test further down.
    QCOMPARE(QUrl(QString::fromUtf8(url)), QUrl::fromLocalFile(folder + "/preview.png"));
}

void TestItemUpdate::secondRevisionReplacesContentAndKeepsUnsetValues()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    Update first;
    first.content = makeModFolder("first", 'a').toStdString();
    first.preview = m_Work->filePath("one.jpg").toStdString();
    writeFile(QString::fromStdString(first.preview), pattern(64, '1'));
    QCOMPARE(runUpdate(*m_Receiver, item, first), EResultOk);

    // Only a title and notes, as a client may send: content and preview stay.
    const UgcUpdateHandle titleOnly = SteamUGC()->StartItemUpdate(480, item);
    // No other setter is called for this handle, unlike in submitUpdate, which always sends a
    // description, tags and metadata. So the checks below tell values that were never set from
    // values set to something empty.
    QVERIFY(SteamUGC()->SetItemTitle(titleOnly, "Renamed"));
    m_Receiver->submitResult.Set(SteamUGC()->SubmitItemUpdate(titleOnly, "Rename"), m_Receiver.get(),
                                 &Receiver::onSubmitted);
    QVERIFY(pumpUntil([&] { return m_Receiver->submitted.size() == 2; }));
    QCOMPARE(m_Receiver->submitted.back().m_Result, EResultOk);
    QCOMPARE(itemJson(item).value("title").toString(), QString("Renamed"));
    QCOMPARE(itemJson(item).value("description").toString(), QString("Description"));
    QCOMPARE(treeOf(m_Store->itemFolder(item) + "/content"), treeOf(QString::fromStdString(first.content)));

    // A new folder replaces the old content entirely; a new preview type replaces the old file.
    Update second;
    second.content = m_Work->filePath("second").toStdString();
    // A single file that the first folder did not have: if the new content were merged into the
    // old, the files of the first revision would still be in the tree.
    writeFile(m_Work->filePath("second/only.txt"), "only");
    second.preview = m_Work->filePath("two.png").toStdString();
    writeFile(QString::fromStdString(second.preview), pattern(32, '2'));
    QCOMPARE(runUpdate(*m_Receiver, item, second), EResultOk);
    QCOMPARE(treeOf(m_Store->itemFolder(item) + "/content"), treeOf(m_Work->filePath("second")));
    QVERIFY(waitUntilSettled(m_Store->itemFolder(item)));
    // The first preview was stored as preview.jpg and the second as preview.png, so nothing
    // overwrites the old file by name and the update has to remove it.
    QCOMPARE(QDir(m_Store->itemFolder(item)).entryList(QDir::Files | QDir::Hidden),
             QStringList({ "item.json", "preview.png" }));
    // Three successful updates, the one that only renamed the item included, make three revisions.
    QCOMPARE(itemJson(item).value("revisions").toArray().size(), 3);
}

// The first column is either a word that the test turns into a broken input, or a number that is
// the preview's size in bytes. A preview may have from 16 to 1048576 bytes, both ends included;
// below that the result is an invalid parameter, above it an exceeded limit.
void TestItemUpdate::submitFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("expected");
    QTest::newRow("unknown item") << "unknown item" << int(EResultFileNotFound);
    QTest::newRow("content missing") << "content missing" << int(EResultFileNotFound);
    QTest::newRow("content is a file") << "content is a file" << int(EResultFileNotFound);
    QTest::newRow("preview missing") << "preview missing" << int(EResultFileNotFound);
    QTest::newRow("preview is a folder") << "preview is a folder" << int(EResultFileNotFound);
    QTest::newRow("preview of 15 bytes") << "15" << int(EResultInvalidParameter);
    QTest::newRow("preview of 16 bytes") << "16" << int(EResultOk);
    QTest::newRow("preview of 1 MiB") << "1048576" << int(EResultOk);
    QTest::newRow("preview of 1 MiB and 1 byte") << "1048577" << int(EResultLimitExceeded);
    // Refused at submission, before anything is copied.
    QTest::newRow("item.json truncated") << "truncated" << int(EResultFileNotFound);
    QTest::newRow("item.json not an object") << "not an object" << int(EResultFileNotFound);
    QTest::newRow("item.json empty") << "empty" << int(EResultFileNotFound);
}

void TestItemUpdate::submitFailures()
{
    QFETCH(QString, failure);
    QFETCH(int, expected);

    WorkshopItemId item = createItem(*m_Receiver);
    Update first;
    first.content = makeModFolder("first", 'a').toStdString();
    QCOMPARE(runUpdate(*m_Receiver, item, first), EResultOk);
    // What item.json must still read after a refusal. In the three rows that damage the file this
    // is the damaged text: the library has to leave it as found and neither repair nor replace it.
    QByteArray itemBefore = readFile(m_Store->itemFolder(item) + "/item.json");
    if (failure == "truncated")
        itemBefore.chop(itemBefore.size() / 2);
    else if (failure == "not an object")
        itemBefore = "[" + itemBefore + "]";
    else if (failure == "empty")
        itemBefore.clear();
    // In the rows that do not damage the file this writes back the bytes just read, which changes
    // nothing.
    QVERIFY(writeFile(m_Store->itemFolder(item) + "/item.json", itemBefore));

    Update values;
    values.title = "Changed";
    values.content = makeModFolder("second", 'x').toStdString();
    if (failure == "unknown item")
        item += 1000;
    else if (failure == "content missing")
        values.content = m_Work->filePath("nowhere").toStdString();
    else if (failure == "content is a file")
        values.content = m_Work->filePath("second/metadata.xml").toStdString();
    else if (failure == "preview missing")
        values.preview = m_Work->filePath("nowhere.png").toStdString();
    else if (failure == "preview is a folder")
        values.preview = m_Work->filePath("second/data").toStdString();
    else if (failure.toInt() > 0) {
        // toInt gives 0 for the words, so only the numeric rows get here. The rows that damage
        // item.json match no branch at all and submit a sound update to a broken item.
        values.preview = m_Work->filePath("preview.png").toStdString();
        writeFile(QString::fromStdString(values.preview), pattern(failure.toInt(), 'p'));
    }

    // Submitted without runUpdate because the handle is needed afterwards to ask for the progress.
    // The count waited for is 2, since the first revision already brought one result.
    const UgcUpdateHandle update = submitUpdate(*m_Receiver, item, values);
    QVERIFY(pumpUntil([&] { return m_Receiver->submitted.size() == 2; }));
    QCOMPARE(int(m_Receiver->submitted.back().m_Result), expected);
    if (expected != EResultOk) {
        // A refusal copies nothing.
        uint64_t processed = 1, total = 1;
        // Both counts start at 1, so a call that left them untouched would give 2 and not pass for
        // "nothing copied".
        SteamUGC()->GetItemUpdateProgress(update, &processed, &total);
        QCOMPARE(processed + total, uint64_t(0));
    }
    if (expected != EResultOk) {
        // For the unknown item the 1000 added above is taken off again: the item that does exist
        // must not have been touched by an update meant for another id.
        QCOMPARE(readFile(m_Store->itemFolder(item - (failure == "unknown item" ? 1000 : 0)) + "/item.json"),
                 itemBefore);
        // The first revision was sent without a preview, so a file of this name could only have
        // come from the refused update.
        QVERIFY(!QFileInfo::exists(m_Store->itemFolder(item) + "/preview.png"));
    }
}

void TestItemUpdate::overlongValuesAreRefused_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("limit");
    // The limit is the longest accepted value in bytes, without the terminating NUL.
    QTest::newRow("title") << "title" << 128;
    QTest::newRow("description") << "description" << 8000;
    QTest::newRow("metadata") << "metadata" << 5000;
}

void TestItemUpdate::overlongValuesAreRefused()
{
    QFETCH(QString, setter);
    QFETCH(int, limit);

    const WorkshopItemId item = createItem(*m_Receiver);
    ISteamUGC* ugc = SteamUGC();
    const UgcUpdateHandle update = ugc->StartItemUpdate(480, item);
    // One call for the three setters. The setter's name doubles as the key in item.json when the
    // stored value is read back at the end.
    const auto set = [&](const QByteArray& value) {
        if (setter == "title")
            return ugc->SetItemTitle(update, value.constData());
        if (setter == "description")
            return ugc->SetItemDescription(update, value.constData());
        return ugc->SetItemMetadata(update, value.constData());
    };
    // The limits count UTF-8 bytes: two-byte letters reach them at half the length.
    const QByteArray fitting = QByteArray("\xc3\xa9").repeated(limit / 2);
    // For the title this is 64 letters of two bytes, 128 bytes in all, and is accepted; with one
    // more byte it is 129 and refused. A limit counted in letters would have let it pass.
    QVERIFY(set(fitting));
    QVERIFY(!set(fitting + "x"));
    QVERIFY(!set(QByteArray(limit + 1, 'y')));
    QVERIFY(set(QByteArray("short")));
    // The last call is a refused one on purpose of the final check: "short" must still be stored,
    // so a refusal neither replaces nor clears nor cuts down the value set before.
    QVERIFY(!set(QByteArray(limit * 3, 'z')));

    m_Receiver->submitResult.Set(ugc->SubmitItemUpdate(update, ""), m_Receiver.get(), &Receiver::onSubmitted);
    QVERIFY(pumpUntil([&] { return !m_Receiver->submitted.empty(); }));
    QCOMPARE(m_Receiver->submitted[0].m_Result, EResultOk);
    QCOMPARE(itemJson(item).value(setter).toString(), QString("short"));
}

void TestItemUpdate::invalidValuesAreRefused()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    ISteamUGC* ugc = SteamUGC();
    const UgcUpdateHandle update = ugc->StartItemUpdate(480, item);
    // The accepted values run from 0 to 2; these two are the nearest ones outside on either side.
    QVERIFY(!ugc->SetItemVisibility(update, ERemoteStoragePublishedFileVisibility(3)));
    QVERIFY(!ugc->SetItemVisibility(update, ERemoteStoragePublishedFileVisibility(-1)));
    QVERIFY(!ugc->SetItemTags(update, nullptr));
    const char* withNull[] = { "Items", nullptr };
    const SteamParamStringArray_t broken { withNull, 2 };
    // One null among the tags refuses the whole list. The final check finds no tags at all, so
    // "Items" must not have been kept on its own.
    QVERIFY(!ugc->SetItemTags(update, &broken));
    const SteamParamStringArray_t negative { withNull, -1 };
    // The count is signed, so it has to be checked before it serves as a length; -1 turned
    // unsigned would be a huge one.
    QVERIFY(!ugc->SetItemTags(update, &negative));
    QVERIFY(!ugc->SetItemTitle(update, nullptr));
    // A handle that was never given out. Setters answer false for it and must not fall back on
    // another update.
    QVERIFY(!ugc->SetItemTitle(update + 1000, "no such update"));
    QVERIFY(ugc->SetItemVisibility(update, k_ERemoteStoragePublishedFileVisibilityPrivate));

    m_Receiver->submitResult.Set(ugc->SubmitItemUpdate(update, ""), m_Receiver.get(), &Receiver::onSubmitted);
    // Submitted values are fixed, and an update is submitted once.
    QVERIFY(!ugc->SetItemTitle(update, "too late"));
    // Zero stands for no call, so there is nothing to register for. The first submission is not
    // disturbed by this attempt and still gets its result.
    QCOMPARE(ugc->SubmitItemUpdate(update, ""), SteamCallHandle(0));
    QVERIFY(pumpUntil([&] { return !m_Receiver->submitted.empty(); }));
    QCOMPARE(itemJson(item).value("visibility").toInt(), 2);
    // None of the refused titles may have reached the store, including the one sent after
    // submission. toString reads the same whether the key is empty or absent.
    QCOMPARE(itemJson(item).value("title").toString(), QString());
    QCOMPARE(itemJson(item).value("tags").toArray(), QJsonArray());
}

void TestItemUpdate::freeCopyReportsProgressUpToTheTotal()
{
    uint64_t processed = 7, total = 7;
    // An unknown handle has no phase, and both counts are set to 0 instead of being left at the 7
    // they started with.
    QCOMPARE(SteamUGC()->GetItemUpdateProgress(424242, &processed, &total), ItemUpdatePhaseNone);
    QCOMPARE(processed + total, uint64_t(0));

    const WorkshopItemId item = createItem(*m_Receiver);
    Update values;
    values.content = m_Work->filePath("mod").toStdString();
    // 32 MiB in four files give the polling below a chance to see the copy half done. The test
    // does not depend on it: a copy that finished between two polls would still satisfy the
    // checks.
    for (int i = 0; i < 4; ++i)
        writeFile(m_Work->filePath("mod/part%1.bin").arg(i), pattern(8 * 1024 * 1024, char(i)));
    values.preview = m_Work->filePath("p.png").toStdString();
    writeFile(QString::fromStdString(values.preview), pattern(1000, 'p'));
    // 33554432 bytes of content and 1000 of preview make 33555432; the preview counts towards the
    // total as well.
    const uint64_t expectedTotal = 4 * 8 * 1024 * 1024 + 1000;

    const UgcUpdateHandle update = submitUpdate(*m_Receiver, item, values);
    // Counts only grow and never pass the total, which is known before the first byte.
    bool consistent = true;
    uint64_t lastProcessed = 0;
    // The progress is read inside the condition, so it is sampled before every pump. A total of 0
    // is allowed for the time before the files have been listed, and then processed must be 0 too.
    QVERIFY(pumpUntil([&] {
        SteamUGC()->GetItemUpdateProgress(update, &processed, &total);
        consistent
            = consistent && processed >= lastProcessed && processed <= total && (total == 0 || total == expectedTotal);
        lastProcessed = processed;
        return !m_Receiver->submitted.empty();
    }));
    QVERIFY(consistent);
    QCOMPARE(m_Receiver->submitted[0].m_Result, EResultOk);
    // A finished update has the same phase as an unknown handle, but its counts stay at the total;
    // the counts are what tells the two apart.
    QCOMPARE(SteamUGC()->GetItemUpdateProgress(update, &processed, &total), ItemUpdatePhaseNone);
    QCOMPARE(processed, expectedTotal);
    QCOMPARE(total, expectedTotal);
}

void TestItemUpdate::stepModeReportsEveryStepBeforeTheResult()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    // 150 content bytes and a 50-byte preview: 200 in all.
    const QString folder = m_Work->filePath("mod");
    writeFile(folder + "/a.bin", pattern(100, 'a'));
    writeFile(folder + "/sub/b.bin", pattern(50, 'b'));
    // An empty file adds nothing to the 200 bytes, so no step of its own reports it, yet it has to
    // be in the copied tree.
    writeFile(folder + "/sub/zero", QByteArray());
    Update values;
    values.content = folder.toStdString();
    values.preview = m_Work->filePath("p.png").toStdString();
    writeFile(QString::fromStdString(values.preview), pattern(50, 'p'));

    // With a step size set, the copy moves on only inside SteamAPI_RunCallbacks and by that many
    // bytes. This makes the counts exact: right after submission 0 of 200 is certain, not a matter
    // of timing.
    LocalWorkshopTest::SetCopyStepBytes(50);
    const UgcUpdateHandle update = submitUpdate(*m_Receiver, item, values);
    uint64_t processed = 1, total = 1;
    QCOMPARE(SteamUGC()->GetItemUpdateProgress(update, &processed, &total), ItemUpdatePhaseCopying);
    QCOMPARE(processed, uint64_t(0));
    QCOMPARE(total, uint64_t(200));
    // Four pumps copy 200 bytes in steps of 50. Even the one that reaches the total must not
    // deliver the result yet, so that a client sees the full count while the update is still open.
    for (uint64_t expected : { 50, 100, 150, 200 }) {
        SteamAPI_RunCallbacks();
        SteamUGC()->GetItemUpdateProgress(update, &processed, &total);
        QCOMPARE(processed, expected);
        QCOMPARE(total, uint64_t(200));
        QVERIFY(m_Receiver->submitted.empty());
    }
    // The fifth pump has no bytes left to copy; it commits the update and delivers its result.
    SteamAPI_RunCallbacks();
    QCOMPARE(m_Receiver->submitted.size(), std::size_t(1));
    QCOMPARE(m_Receiver->submitted[0].m_Result, EResultOk);
    QCOMPARE(SteamUGC()->GetItemUpdateProgress(update, &processed, &total), ItemUpdatePhaseNone);
    QCOMPARE(treeOf(m_Store->itemFolder(item) + "/content"), treeOf(folder));
}

void TestItemUpdate::interruptedCopyLeavesPreviousRevisionWhole()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    Update first;
    first.content = makeModFolder("first", 'a').toStdString();
    first.preview = m_Work->filePath("one.png").toStdString();
    writeFile(QString::fromStdString(first.preview), pattern(64, '1'));
    QCOMPARE(runUpdate(*m_Receiver, item, first), EResultOk);
    const QString folder = m_Store->itemFolder(item);
    // The listing taken next includes hidden names, so the first update's work folder must be gone
    // or it would become part of what is expected later.
    QVERIFY(waitUntilSettled(folder));
    const auto before = treeOf(folder);

    Update second;
    second.title = "Second";
    second.content = makeModFolder("second", 'x').toStdString();
    second.preview = m_Work->filePath("two.png").toStdString();
    writeFile(QString::fromStdString(second.preview), pattern(64, '2'));
    // The second revision has 70369 bytes of files, so one pump of 40000 leaves the copy well
    // under way when the shutdown comes.
    LocalWorkshopTest::SetCopyStepBytes(40000);
    const UgcUpdateHandle update = submitUpdate(*m_Receiver, item, second);
    SteamAPI_RunCallbacks();
    uint64_t processed = 0, total = 0;
    SteamUGC()->GetItemUpdateProgress(update, &processed, &total);
    QCOMPARE(processed, uint64_t(40000));
    QVERIFY(total > processed);

    SteamAPI_Shutdown();
    // Compared without waiting: by the time SteamAPI_Shutdown returns, the half-made copy has to
    // be removed, or its work folder would show up in the tree.
    QCOMPARE(treeOf(folder), before);
    QVERIFY(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    // The one result is that of the first update. The interrupted one is never answered, not even
    // after a new start.
    QVERIFY(m_Receiver->submitted.size() == 1);
}

void TestItemUpdate::failedCopyLeavesPreviousRevisionWhole()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    Update first;
    first.content = makeModFolder("first", 'a').toStdString();
    QCOMPARE(runUpdate(*m_Receiver, item, first), EResultOk);
    const QString folder = m_Store->itemFolder(item);
    QVERIFY(waitUntilSettled(folder));
    const auto before = treeOf(folder);

    // The listing is made at submission; a file gone before its turn fails the copy.
    Update second;
    second.content = makeModFolder("second", 'x').toStdString();
    // The step size keeps the copy still until the first pump, so the file removed below is
    // certain to be gone before a byte has been read.
    LocalWorkshopTest::SetCopyStepBytes(1000);
    submitUpdate(*m_Receiver, item, second);
    QVERIFY(QFile::remove(m_Work->filePath("second/data/deeper/small.txt")));
    QVERIFY(pumpUntil([&] { return m_Receiver->submitted.size() == 2; }));
    // A source that vanishes during the copy is an I/O failure; one already missing at submission
    // is reported as not found, as the table of submit failures shows.
    QCOMPARE(m_Receiver->submitted.back().m_Result, EResultIoFailure);
    // There is no wait before this comparison, so a work folder still present when the failure is
    // reported would make it fail.
    QCOMPARE(treeOf(folder), before);
}

// Stopped by a shutdown at a known point of a free-running copy: before the commit point the
// item keeps its previous revision, after it the new one, and the library tells which.
void TestItemUpdate::stopAtAHeldPointKeepsOneWholeRevision_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<char>("expected");
    QTest::newRow("in the copy") << int(LocalWorkshopTest::CopyHoldPoint::InCopy) << 'A';
    QTest::newRow("copied, not committed") << int(LocalWorkshopTest::CopyHoldPoint::BeforeCommit) << 'A';
    QTest::newRow("committed, result not out") << int(LocalWorkshopTest::CopyHoldPoint::AfterCommit) << 'B';
}

void TestItemUpdate::stopAtAHeldPointKeepsOneWholeRevision()
{
    QFETCH(int, point);
    QFETCH(char, expected);
    Update revisionB;
    const WorkshopItemId item = makeItemWithRevisionA(revisionB);
    QVERIFY(item != 0);

    // Armed after revision A is in place, because the copy of that update would otherwise be the
    // next one and be held instead.
    LocalWorkshopTest::HoldNextCopyAt(LocalWorkshopTest::CopyHoldPoint(point));
    submitUpdate(*m_Receiver, item, revisionB);
    // Until the copy has reached the point, a shutdown could come too early and stop it somewhere
    // else, and the expected revision would no longer be certain.
    QVERIFY(LocalWorkshopTest::WaitForHeldCopy());
    SteamAPI_RunCallbacks();
    // The copy is still held and the test never releases it, so the shutdown itself has to let it
    // go and wait for it to end.
    SteamAPI_Shutdown();

    QCOMPARE(wholeRevision(item, revisionB), expected);
    // The listing includes hidden names: neither a work folder nor the commit journal may outlast
    // the shutdown. It is the same for both revisions because both store their preview as
    // preview.png.
    QCOMPARE(entriesOf(m_Store->itemFolder(item)), QStringList({ "content", "item.json", "preview.png" }));
    // With no result delivered, this is how a client learns whether its update took effect. It
    // answers true only past the commit point, in step with the revision found on disk.
    QCOMPARE(SteamAPI_LocalWorkshop_CommittedUnanswered(m_Receiver->lastSubmitCall), expected == 'B');
    QCOMPARE(m_Receiver->submitted.size(), std::size_t(1));
    QVERIFY(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    QCOMPARE(m_Receiver->submitted.size(), std::size_t(1));
}

// A shutdown from a result handler leaves the results posted behind that one undelivered: an
// update among them that committed counts as unanswered as well, one that failed does not.
void TestItemUpdate::shutdownInAHandlerLeavesAPostedResultUnanswered_data()
{
    QTest::addColumn<bool>("commitFails");
    QTest::newRow("committed") << false;
    QTest::newRow("commit failed") << true;
}

void TestItemUpdate::shutdownInAHandlerLeavesAPostedResultUnanswered()
{
    QFETCH(bool, commitFails);
    Update revisionB;
    const WorkshopItemId item = makeItemWithRevisionA(revisionB);
    QVERIFY(item != 0);
    if (commitFails)
        LocalWorkshopTest::SetCommitFault(6, LocalWorkshopTest::CommitFault::Fail);
    // One step of 1048576 bytes covers the 70385 bytes of revision B, so a single pump copies all
    // of it and the commit falls into the next one.
    LocalWorkshopTest::SetCopyStepBytes(1 << 20);
    submitUpdate(*m_Receiver, item, revisionB);
    SteamAPI_RunCallbacks(); // copies every byte; the next pump commits and posts the result

    struct ShutdownOnCreated
    {
        // Ends the session while the pump still has the update's result to deliver; the update
        // itself has been committed, or has failed, by then.
        void onCreated(CreateItemResult_t*, bool) { SteamAPI_Shutdown(); }
        CCallResult<ShutdownOnCreated, CreateItemResult_t> result;
    } stopper;
    // Its result is posted at once, so it is delivered before the update's.
    stopper.result.Set(SteamUGC()->CreateItem(480, k_EWorkshopFileTypeCommunity), &stopper,
                       &ShutdownOnCreated::onCreated);
    SteamAPI_RunCallbacks();
    QVERIFY(!SteamUGC());
    // Still the result of revision A alone; the one for B was dropped with the session.
    QCOMPARE(m_Receiver->submitted.size(), std::size_t(1));
    // A failed commit left the item as it was, so there is nothing the client would have to be
    // told. The revision found below confirms either answer.
    QCOMPARE(SteamAPI_LocalWorkshop_CommittedUnanswered(m_Receiver->lastSubmitCall), !commitFails);
    QCOMPARE(wholeRevision(item, revisionB), commitFails ? 'A' : 'B');
}

// A step of the commit that fails (as an I/O error would) takes back the steps before it at
// once: the item reads as its previous revision by the time the result is known. Past the
// commit point the new revision stays.
void TestItemUpdate::commitFailingAtAnyStepIsRolledBack_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("expected");
    // The position in this list is the step number that SetCommitFault takes, counted from 1. A
    // commit that gains, loses or reorders a step needs this list and the bound of 6 changed
    // together.
    const char* names[] = { "journal",        "content aside", "new content in",  "preview aside",
                            "new preview in", "item.json",     "journal removal", "beyond the last" };
    // Steps 1 to 6 lead up to and include replacing item.json, so their failure fails the update.
    // Step 7 removes the journal of a commit already made, and step 8 does not exist; both must
    // report success.
    for (int step = 1; step <= 8; ++step)
        QTest::addRow("%d %s", step, names[step - 1]) << step << int(step <= 6 ? EResultIoFailure : EResultOk);
}

void TestItemUpdate::commitFailingAtAnyStepIsRolledBack()
{
    QFETCH(int, step);
    QFETCH(int, expected);
    Update revisionB;
    const WorkshopItemId item = makeItemWithRevisionA(revisionB);
    QVERIFY(item != 0);
    const QString folder = m_Store->itemFolder(item);
    // Work folders are left out of this tree but the journal is not, so a rollback that restored
    // the files and forgot .commit would not match.
    const auto before = itemTreeOf(folder);

    LocalWorkshopTest::SetCommitFault(step, LocalWorkshopTest::CommitFault::Fail);
    // The hold is reached after a failed commit as well, which lets the test look at the item
    // after the rollback and before the cleaning up.
    LocalWorkshopTest::HoldNextCopyAt(LocalWorkshopTest::CopyHoldPoint::AfterCommit);
    submitUpdate(*m_Receiver, item, revisionB);
    QVERIFY(LocalWorkshopTest::WaitForHeldCopy());
    // Held right after the commit returned: nothing has cleared up behind it yet.
    if (expected != EResultOk)
        QCOMPARE(itemTreeOf(folder), before);
    else
        QCOMPARE(wholeRevision(item, revisionB), 'B');
    LocalWorkshopTest::ReleaseHeldCopy();
    QVERIFY(pumpUntil([&] { return m_Receiver->submitted.size() == 2; }));
    QCOMPARE(int(m_Receiver->submitted.back().m_Result), expected);

    // At step 7 the journal could not be removed by the commit itself; settling requires that it
    // is gone in the end all the same.
    QVERIFY(waitUntilSettled(folder));
    // Looked at again because the cleaning up also deletes: it must not take along what the
    // rollback has put back or what the commit has put in.
    QCOMPARE(wholeRevision(item, revisionB), expected == EResultOk ? 'B' : 'A');
    if (expected != EResultOk)
        QCOMPARE(itemTreeOf(folder), before);
}

// A program killed at any step of its commit: whoever comes next finds one whole revision,
// and its own update succeeds on top of it. The steps are counted until the kill no longer
// comes, so a commit that grows a step is covered too.
void TestItemUpdate::killAtAnyCommitStepLeavesOneWholeRevision_data()
{
    QTest::addColumn<QString>("previewSuffix");
    QTest::newRow("same preview name") << "png";
    QTest::newRow("another preview type") << "jpg";
}

void TestItemUpdate::killAtAnyCommitStepLeavesOneWholeRevision()
{
    QFETCH(QString, previewSuffix);
    int kills = 0;
    // The 20 is only a stop for a kill that keeps coming; the loop normally leaves at the first
    // step number that no longer exists. Each round has an item of its own, so no damage carries
    // over to the next.
    for (int step = 1; step <= 20; ++step) {
        Update revisionB;
        const WorkshopItemId item = makeItemWithRevisionA(revisionB, previewSuffix);
        QVERIFY(item != 0);
        const QString folder = m_Store->itemFolder(item);

        // The last argument is the commit step at which the worker dies. It works on the same
        // store because it inherits the environment variable, while the session of this process
        // stays open beside it.
        Worker worker({ "run", QString::number(item), QString::fromStdString(revisionB.content),
                        QString::fromStdString(revisionB.preview), "B", "1", "0", QString::number(step) });
        // A real crash or a timeout gives -1, which matches neither 0 nor the fault's status, so
        // it fails the test and is not counted as a kill.
        const int status = worker.waitForExit();
        if (status == 0) {
            QCOMPARE(worker.lines(), QList<QByteArray>({ "update 1" }));
            break;
        }
        QCOMPARE(status, LocalWorkshopTest::kCommitFaultExitStatus);
        ++kills;

        // Looking the item up settles it: its preview is that of the revision it holds.
        WorkshopItemId ids[] = { item };
        const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(ids, 1);
        m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
        // The wait is for the call to be answered and not for a count, because the results of
        // earlier rounds are still in the receiver.
        QVERIFY(pumpUntil([&] { return !m_Receiver->queryResult.IsActive(); }));
        QVERIFY2(!QFileInfo::exists(folder + "/.commit"), qPrintable(QString("step %1").arg(step)));
        // A kill at a step comes before that step's work is done. At step 6 item.json is still the
        // old one and A must be put back; at step 7 it has been replaced and B must stay.
        const char held = wholeRevision(item, revisionB);
        QVERIFY2(held == 'A' || held == 'B', qPrintable(QString("step %1").arg(step)));
        // The commit point is replacing item.json, step 6.
        QCOMPARE(held, step <= 6 ? 'A' : 'B');
        char url[4096];
        QVERIFY(SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
        const QString previewName = itemJson(item).value("preview").toString();
        QCOMPARE(QUrl(QString::fromUtf8(url)), QUrl::fromLocalFile(folder + "/" + previewName));

        const auto content = treeOf(folder + "/content");
        const QByteArray preview = readFile(folder + "/" + previewName);
        // This still sends a description, tags and metadata from the defaults. What it leaves out
        // is the content, and its empty preview path must leave the stored preview alone, as the
        // comparisons below require.
        Update titleOnly;
        titleOnly.title = "Next";
        QCOMPARE(runUpdate(*m_Receiver, item, titleOnly), EResultOk);
        QVERIFY(waitUntilSettled(folder));
        QCOMPARE(treeOf(folder + "/content"), content);
        QCOMPARE(readFile(folder + "/" + previewName), preview);
        // The update adds one revision to what was found: 1 becomes 2 after a rollback to A, and 2
        // becomes 3 on top of B.
        QCOMPARE(itemJson(item).value("revisions").toArray().size(), held == 'A' ? 2 : 3);
        QCOMPARE(itemJson(item).value("title").toString(), QString("Next"));
        // The dead program's work folder is gone with it.
        QCOMPARE(entriesOf(folder).filter(QRegularExpression("^\\.")), QStringList());
    }
    // Seven steps were interrupted and the eighth run went through. This fails when the commit
    // gains or loses a step, which is the sign to look at the other step numbers in these tests as
    // well.
    QCOMPARE(kills, 7);
}

// Work folders left in an item are told apart by their owners' locks, never by the process id
// in a name: a live program's stays, a dead one's goes. And one that holds the item's only
// content, moved aside by a commit that a kill cut short, gives it back instead of going with it,
// whether the next update commits or ends before its commit.
void TestItemUpdate::leftoversAreJudgedByTheirLock_data()
{
    QTest::addColumn<bool>("nextCommits");
    QTest::newRow("next update commits") << true;
    QTest::newRow("next update fails its copy") << false;
}

void TestItemUpdate::leftoversAreJudgedByTheirLock()
{
    QFETCH(bool, nextCommits);
    Update revisionB;
    const WorkshopItemId item = makeItemWithRevisionA(revisionB);
    QVERIFY(item != 0);
    const QString folder = m_Store->itemFolder(item);
    const auto contentA = treeOf(folder + "/content");

    // Killed right after moving the content aside: the only copy of it is in its work folder.
    Worker killed({ "run", QString::number(item), QString::fromStdString(revisionB.content),
                    QString::fromStdString(revisionB.preview), "B", "1", "0", "3" });
    // Step 2 had moved the content aside and step 3 would have brought in the new one, so the item
    // is left with no content folder and a journal that says so.
    QCOMPARE(killed.waitForExit(), LocalWorkshopTest::kCommitFaultExitStatus);
    QVERIFY(!QFileInfo::exists(folder + "/content"));
    QVERIFY(QFileInfo::exists(folder + "/.commit"));

    // Process 1 always runs, and no process has an id above the kernel's limit.
    QVERIFY(writeFile(folder + "/.staging-1-dead/.lock", QByteArray()));
    // This folder has a lock file that nobody holds, under the id of a process that does run.
    // Judged by the id it would stay for good; judged by the lock it goes.
    QVERIFY(writeFile(folder + "/.staging-1-dead/content/big.bin", pattern(1000, 'd')));
    // A work folder without a lock file counts as abandoned too.
    QVERIFY(writeFile(folder + "/.staging-999999999-abcdef/content/old.bin", pattern(10, 'o')));
    // The reverse case: the id belongs to no process, but the worker below holds the lock, so the
    // folder has to stay.
    QVERIFY(writeFile(folder + "/.staging-999999998-live/.lock", QByteArray()));
    auto owner = std::make_unique<Worker>(QStringList({ "hold", folder + "/.staging-999999998-live/.lock" }));
    // The lock must be held before the next update looks at the folders, or this one would rightly
    // be taken for a dead one.
    QVERIFY(owner->waitForLine("held"));

    Update titleOnly;
    titleOnly.title = "Next";
    if (nextCommits) {
        QCOMPARE(runUpdate(*m_Receiver, item, titleOnly), EResultOk);
    } else {
        // The listing is made at submission; a file gone before its turn fails the copy.
        Update failing;
        failing.content = makeModFolder("failing", 'f').toStdString();
        // As in the failed copy test, nothing is copied before the first pump, so the file removed
        // below is missing in time.
        LocalWorkshopTest::SetCopyStepBytes(1000);
        const std::size_t before = m_Receiver->submitted.size();
        submitUpdate(*m_Receiver, item, failing);
        QVERIFY(QFile::remove(m_Work->filePath("failing/data/deeper/small.txt")));
        QVERIFY(pumpUntil([&] { return m_Receiver->submitted.size() > before; }));
        QCOMPARE(m_Receiver->submitted.back().m_Result, EResultIoFailure);
    }
    // The four are the live work folder, the content, item.json and the preview. waitUntilSettled
    // cannot be used here, since it waits for all work folders to go and this one stays.
    QVERIFY(pumpUntil([&] { return entriesOf(folder).size() == 4; }));
    QCOMPARE(entriesOf(folder), QStringList({ ".staging-999999998-live", "content", "item.json", "preview.png" }));
    // The content is back from the dead program's work folder, in the row whose update fails as
    // well: the recovery does not depend on the next update reaching its commit.
    QCOMPARE(treeOf(folder + "/content"), contentA);
    if (nextCommits) {
        QCOMPARE(wholeRevision(item, revisionB), 0); // two revisions now, the second without content
        // The metadata is the default of the title update, which shows that this update and not
        // revision B of the killed worker became the second revision.
        QCOMPARE(itemJson(item).value("metadata").toString(), QString("<metadata/>"));
    } else {
        QCOMPARE(wholeRevision(item, revisionB), 'A');
    }

    // Once its owner is gone, the next update takes it away.
    owner.reset();
    QCOMPARE(runUpdate(*m_Receiver, item, titleOnly), EResultOk);
    QVERIFY(waitUntilSettled(folder));
    QCOMPARE(entriesOf(folder), QStringList({ "content", "item.json", "preview.png" }));
}

// Names are bytes to the store: a line feed or bytes that are not UTF-8 in a file or folder
// name are copied as they are.
void TestItemUpdate::oddFileNamesAreCopiedAsTheyAre_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("line feed in a file name") << QByteArray("line\nbreak.txt");
    QTest::newRow("bytes not UTF-8 in a file name") << QByteArray("caf\xe9-\xff\xfe.bin");
    QTest::newRow("both in a folder name") << QByteArray("sub\n\x80\xc3/inner.txt");
}

void TestItemUpdate::oddFileNamesAreCopiedAsTheyAre()
{
    QFETCH(QByteArray, name);
    const WorkshopItemId item = createItem(*m_Receiver);
    // The path is built from bytes and not from a QString, which could not carry names that are
    // not valid text through unchanged.
    const std::filesystem::path mod(QFile::encodeName(m_Work->filePath("odd")).toStdString());
    const std::filesystem::path file = mod / name.toStdString();
    // In the row with the odd folder name the slash splits the name, so the parent is a folder
    // below the mod folder and has to be made first.
    std::filesystem::create_directories(file.parent_path());
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        QVERIFY(out);
        std::fputs("odd", out);
        std::fclose(out);
    }
    Update values;
    values.content = mod.string();
    QCOMPARE(runUpdate(*m_Receiver, item, values), EResultOk);
    const auto copied = rawTreeOf(m_Store->itemFolder(item) + "/content");
    // Qt cannot remove names it cannot decode; the test folders go this way instead.
    const auto removeRaw = [](const QString& folder) {
        std::error_code error;
        std::filesystem::remove_all(QFile::encodeName(folder).toStdString(), error);
    };
    // Both trees are read into memory before anything is removed, and compared only afterwards, so
    // a mismatch does not leave behind names that the temporary folders cannot delete.
    const auto source = rawTreeOf(m_Work->filePath("odd"));
    removeRaw(m_Work->filePath("odd"));
    removeRaw(m_Store->itemFolder(item) + "/content");
    QCOMPARE(copied, source);
    // Two trees that both came out empty would be equal as well; this makes sure that the odd name
    // was really read, byte for byte.
    QVERIFY(copied.count(name.toStdString()) == 1);
}

void TestItemUpdate::legalAgreementFileSetsTheFlag()
{
    // The file is added while the session is running, and the very next result already carries the
    // flag.
    QVERIFY(writeFile(m_Store->root() + "/legal-agreement-pending", QByteArray()));
    const WorkshopItemId item = createItem(*m_Receiver);
    QVERIFY(m_Receiver->created.back().m_NeedsLegalAgreement);
    QCOMPARE(runUpdate(*m_Receiver, item, Update()), EResultOk);
    QVERIFY(m_Receiver->submitted.back().m_NeedsLegalAgreement);

    // Removing it works the same way, without a restart: the flag follows the file's presence at
    // each update and is not remembered in the item.
    QVERIFY(QFile::remove(m_Store->root() + "/legal-agreement-pending"));
    QCOMPARE(runUpdate(*m_Receiver, item, Update()), EResultOk);
    QVERIFY(!m_Receiver->submitted.back().m_NeedsLegalAgreement);
}

void TestItemUpdate::previewUrlNeverOverrunsTheBuffer()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    Update values;
    values.preview = m_Work->filePath("shot.png").toStdString();
    writeFile(QString::fromStdString(values.preview), pattern(20, 's'));
    QCOMPARE(runUpdate(*m_Receiver, item, values), EResultOk);

    WorkshopItemId ids[] = { item };
    const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(ids, 1);
    m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
    QVERIFY(pumpUntil([&] { return !m_Receiver->queried.empty(); }));

    const QByteArray full = QUrl::fromLocalFile(m_Store->itemFolder(item) + "/preview.png").toEncoded();
    char exact[4096];
    // The smallest buffer that fits: the address and one byte for the NUL.
    QVERIFY(SteamUGC()->GetQueryUGCPreviewURL(query, 0, exact, uint32_t(full.size() + 1)));
    QCOMPARE(QByteArray(exact), full);

    // One byte short: a NUL-terminated prefix, nothing past the given size, and false.
    char guarded[4096];
    memset(guarded, '#', sizeof guarded);
    const uint32_t size = uint32_t(full.size());
    // For an address of 60 characters the size given is 60: 59 characters and the NUL fill bytes 0
    // to 59, and byte 60 must still be the filler.
    QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, guarded, size));
    QCOMPARE(QByteArray(guarded), full.left(full.size() - 1));
    QCOMPARE(guarded[size], '#');
    char single[2] = { '#', '#' };
    // With room for one byte only the NUL fits, so the caller gets an empty string and false.
    QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, single, 1));
    QCOMPARE(single[0], '\0');
    QCOMPARE(single[1], '#');
    // A size of 0 leaves no room even for the NUL, so the usual promise of a terminated string
    // cannot be kept and false is the whole answer.
    QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, single, 0));
}

void TestItemUpdate::previewUrlMissingCases()
{
    const WorkshopItemId withoutPreview = createItem(*m_Receiver);
    // An item that exists but has no preview, and an id for which there is no item; both have to
    // end the same way for the caller.
    WorkshopItemId ids[] = { withoutPreview, withoutPreview + 50 };
    for (WorkshopItemId& id : ids) {
        const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(&id, 1);
        char url[64] = "unchanged";
        // Not sent yet: no results to read.
        QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
        m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
        QVERIFY(pumpUntil([&] { return m_Receiver->queryResult.IsActive() == false; }));
        // The query has been answered by now, but there is no address. The buffer is emptied, so a
        // caller that ignores the false does not read the old text as an address.
        QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
        QCOMPARE(url[0], '\0');
        // The query asked for one item, so 0 is the only valid index.
        QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 1, url, sizeof url));
    }
    // An empty or missing list gives the invalid handle at once, so there is no query to send.
    QCOMPARE(SteamUGC()->CreateQueryUGCDetailsRequest(ids, 0), kInvalidUgcQueryHandle);
    QCOMPARE(SteamUGC()->CreateQueryUGCDetailsRequest(nullptr, 1), kInvalidUgcQueryHandle);

    // A test server's address instead of the stored file, for every item.
    LocalWorkshopTest::SetPreviewUrlOverride("http://127.0.0.1:1/p.png");
    // Asked for the id that has no item, so the address can only come from the override and not
    // from a stored preview.
    const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(&ids[1], 1);
    m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
    QVERIFY(pumpUntil([&] { return m_Receiver->queryResult.IsActive() == false; }));
    char url[64];
    QVERIFY(SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
    QCOMPARE(QByteArray(url), QByteArray("http://127.0.0.1:1/p.png"));
}

QTEST_GUILESS_MAIN(TestItemUpdate)
#include "tst_itemupdate.moc"
