// Item creation, updates and their copies, and details queries against a
// real store in a temporary folder.
#include "localworkshoptesthelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

using namespace LocalWorkshopTestHelpers;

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
    void freeCopyEndsWithBothRevisionsWholeOrNeither();
    void leftoversOfADeadProcessAreRemoved();
    void legalAgreementFileSetsTheFlag();
    void previewUrlNeverOverrunsTheBuffer();
    void previewUrlMissingCases();

private:
    QJsonObject itemJson(WorkshopItemId item) const;
    // A mod folder with nested folders, an empty file and a link.
    QString makeModFolder(const QString& name, char seed);

    std::unique_ptr<ScopedStore> m_Store;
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
    m_Receiver.reset();
    SteamAPI_Shutdown();
    LocalWorkshopTest::Reset();
    m_Work.reset();
    m_Store.reset();
}

QJsonObject TestItemUpdate::itemJson(WorkshopItemId item) const
{
    return QJsonDocument::fromJson(readFile(m_Store->itemFolder(item) + "/item.json")).object();
}

QString TestItemUpdate::makeModFolder(const QString& name, char seed)
{
    const QString folder = m_Work->filePath(name);
    writeFile(folder + "/metadata.xml", pattern(300, seed));
    writeFile(folder + "/data/big.bin", pattern(70000, char(seed + 1)));
    writeFile(folder + "/data/deeper/small.txt", pattern(5, char(seed + 2)));
    writeFile(folder + "/empty", QByteArray());
    QDir().mkpath(folder + "/emptyfolder");
    QFile::link("data/deeper/small.txt", folder + "/link");
    return folder;
}

void TestItemUpdate::createUpdateQueryRoundTrip()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    QCOMPARE(item, WorkshopItemId(1000000000000001ULL));
    QCOMPARE(itemJson(item).value("appId").toInt(), 480);
    QVERIFY(itemJson(item).value("revisions").toArray().isEmpty());

    Update values;
    values.title = "Mod \xc3\xa9";
    values.description = "A description";
    values.content = makeModFolder("mod", 'a').toStdString();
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
    QCOMPARE(stored.value("visibility").toInt(), 1);
    QCOMPARE(stored.value("metadata").toString(), QString("<metadata>x</metadata>"));
    QCOMPARE(stored.value("preview").toString(), QString("preview.png"));
    const QJsonArray revisions = stored.value("revisions").toArray();
    QCOMPARE(revisions.size(), 1);
    QCOMPARE(revisions[0].toObject().value("changeNotes").toString(), QString("First"));
    QVERIFY(QDateTime::fromString(revisions[0].toObject().value("time").toString(), Qt::ISODateWithMs).isValid());

    const QString folder = m_Store->itemFolder(item);
    QCOMPARE(treeOf(folder + "/content"), treeOf(QString::fromStdString(values.content)));
    QCOMPARE(readFile(folder + "/preview.png"), pattern(100, 'p'));
    // Nothing of the copy's own is left beside the item's files.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({ "content", "item.json", "preview.png" }));

    WorkshopItemId ids[] = { item };
    const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(ids, 1);
    QVERIFY(query != 0 && query != kInvalidUgcQueryHandle);
    m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
    QVERIFY(pumpUntil([&] { return !m_Receiver->queried.empty(); }));
    QCOMPARE(UgcQueryHandle(m_Receiver->queried[0].m_QueryHandle), query);
    QCOMPARE(m_Receiver->queried[0].m_Result, EResultOk);
    QCOMPARE(m_Receiver->queried[0].m_ResultCount, 1u);
    char url[4096];
    QVERIFY(SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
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
    writeFile(m_Work->filePath("second/only.txt"), "only");
    second.preview = m_Work->filePath("two.png").toStdString();
    writeFile(QString::fromStdString(second.preview), pattern(32, '2'));
    QCOMPARE(runUpdate(*m_Receiver, item, second), EResultOk);
    QCOMPARE(treeOf(m_Store->itemFolder(item) + "/content"), treeOf(m_Work->filePath("second")));
    QCOMPARE(QDir(m_Store->itemFolder(item)).entryList(QDir::Files | QDir::Hidden),
             QStringList({ "item.json", "preview.png" }));
    QCOMPARE(itemJson(item).value("revisions").toArray().size(), 3);
}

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
}

void TestItemUpdate::submitFailures()
{
    QFETCH(QString, failure);
    QFETCH(int, expected);

    WorkshopItemId item = createItem(*m_Receiver);
    Update first;
    first.content = makeModFolder("first", 'a').toStdString();
    QCOMPARE(runUpdate(*m_Receiver, item, first), EResultOk);
    const QByteArray itemBefore = readFile(m_Store->itemFolder(item) + "/item.json");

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
    else {
        values.preview = m_Work->filePath("preview.png").toStdString();
        writeFile(QString::fromStdString(values.preview), pattern(failure.toInt(), 'p'));
    }

    QCOMPARE(int(runUpdate(*m_Receiver, item, values)), expected);
    if (expected != EResultOk) {
        QCOMPARE(readFile(m_Store->itemFolder(item - (failure == "unknown item" ? 1000 : 0)) + "/item.json"),
                 itemBefore);
        QVERIFY(!QFileInfo::exists(m_Store->itemFolder(item) + "/preview.png"));
    }
}

void TestItemUpdate::overlongValuesAreRefused_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("limit");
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
    const auto set = [&](const QByteArray& value) {
        if (setter == "title")
            return ugc->SetItemTitle(update, value.constData());
        if (setter == "description")
            return ugc->SetItemDescription(update, value.constData());
        return ugc->SetItemMetadata(update, value.constData());
    };
    // The limits count UTF-8 bytes: two-byte letters reach them at half the length.
    const QByteArray fitting = QByteArray("\xc3\xa9").repeated(limit / 2);
    QVERIFY(set(fitting));
    QVERIFY(!set(fitting + "x"));
    QVERIFY(!set(QByteArray(limit + 1, 'y')));
    QVERIFY(set(QByteArray("short")));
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
    QVERIFY(!ugc->SetItemVisibility(update, ERemoteStoragePublishedFileVisibility(3)));
    QVERIFY(!ugc->SetItemVisibility(update, ERemoteStoragePublishedFileVisibility(-1)));
    QVERIFY(!ugc->SetItemTags(update, nullptr));
    const char* withNull[] = { "Items", nullptr };
    const SteamParamStringArray_t broken { withNull, 2 };
    QVERIFY(!ugc->SetItemTags(update, &broken));
    const SteamParamStringArray_t negative { withNull, -1 };
    QVERIFY(!ugc->SetItemTags(update, &negative));
    QVERIFY(!ugc->SetItemTitle(update, nullptr));
    QVERIFY(!ugc->SetItemTitle(update + 1000, "no such update"));
    QVERIFY(ugc->SetItemVisibility(update, k_ERemoteStoragePublishedFileVisibilityPrivate));

    m_Receiver->submitResult.Set(ugc->SubmitItemUpdate(update, ""), m_Receiver.get(), &Receiver::onSubmitted);
    // Submitted values are fixed, and an update is submitted once.
    QVERIFY(!ugc->SetItemTitle(update, "too late"));
    QCOMPARE(ugc->SubmitItemUpdate(update, ""), SteamCallHandle(0));
    QVERIFY(pumpUntil([&] { return !m_Receiver->submitted.empty(); }));
    QCOMPARE(itemJson(item).value("visibility").toInt(), 2);
    QCOMPARE(itemJson(item).value("title").toString(), QString());
    QCOMPARE(itemJson(item).value("tags").toArray(), QJsonArray());
}

void TestItemUpdate::freeCopyReportsProgressUpToTheTotal()
{
    uint64_t processed = 7, total = 7;
    QCOMPARE(SteamUGC()->GetItemUpdateProgress(424242, &processed, &total), ItemUpdatePhaseNone);
    QCOMPARE(processed + total, uint64_t(0));

    const WorkshopItemId item = createItem(*m_Receiver);
    Update values;
    values.content = m_Work->filePath("mod").toStdString();
    for (int i = 0; i < 4; ++i)
        writeFile(m_Work->filePath("mod/part%1.bin").arg(i), pattern(8 * 1024 * 1024, char(i)));
    values.preview = m_Work->filePath("p.png").toStdString();
    writeFile(QString::fromStdString(values.preview), pattern(1000, 'p'));
    const uint64_t expectedTotal = 4 * 8 * 1024 * 1024 + 1000;

    const UgcUpdateHandle update = submitUpdate(*m_Receiver, item, values);
    // Counts only grow and never pass the total, which is known before the first byte.
    bool consistent = true;
    uint64_t lastProcessed = 0;
    QVERIFY(pumpUntil([&] {
        SteamUGC()->GetItemUpdateProgress(update, &processed, &total);
        consistent
            = consistent && processed >= lastProcessed && processed <= total && (total == 0 || total == expectedTotal);
        lastProcessed = processed;
        return !m_Receiver->submitted.empty();
    }));
    QVERIFY(consistent);
    QCOMPARE(m_Receiver->submitted[0].m_Result, EResultOk);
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
    writeFile(folder + "/sub/zero", QByteArray());
    Update values;
    values.content = folder.toStdString();
    values.preview = m_Work->filePath("p.png").toStdString();
    writeFile(QString::fromStdString(values.preview), pattern(50, 'p'));

    LocalWorkshopTest::SetCopyStepBytes(50);
    const UgcUpdateHandle update = submitUpdate(*m_Receiver, item, values);
    uint64_t processed = 1, total = 1;
    QCOMPARE(SteamUGC()->GetItemUpdateProgress(update, &processed, &total), ItemUpdatePhaseCopying);
    QCOMPARE(processed, uint64_t(0));
    QCOMPARE(total, uint64_t(200));
    for (uint64_t expected : { 50, 100, 150, 200 }) {
        SteamAPI_RunCallbacks();
        SteamUGC()->GetItemUpdateProgress(update, &processed, &total);
        QCOMPARE(processed, expected);
        QCOMPARE(total, uint64_t(200));
        QVERIFY(m_Receiver->submitted.empty());
    }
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
    const auto before = treeOf(folder);

    Update second;
    second.title = "Second";
    second.content = makeModFolder("second", 'x').toStdString();
    second.preview = m_Work->filePath("two.png").toStdString();
    writeFile(QString::fromStdString(second.preview), pattern(64, '2'));
    LocalWorkshopTest::SetCopyStepBytes(40000);
    const UgcUpdateHandle update = submitUpdate(*m_Receiver, item, second);
    SteamAPI_RunCallbacks();
    uint64_t processed = 0, total = 0;
    SteamUGC()->GetItemUpdateProgress(update, &processed, &total);
    QCOMPARE(processed, uint64_t(40000));
    QVERIFY(total > processed);

    SteamAPI_Shutdown();
    QCOMPARE(treeOf(folder), before);
    QVERIFY(SteamAPI_Init());
    SteamAPI_RunCallbacks();
    QVERIFY(m_Receiver->submitted.size() == 1);
}

void TestItemUpdate::failedCopyLeavesPreviousRevisionWhole()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    Update first;
    first.content = makeModFolder("first", 'a').toStdString();
    QCOMPARE(runUpdate(*m_Receiver, item, first), EResultOk);
    const QString folder = m_Store->itemFolder(item);
    const auto before = treeOf(folder);

    // The listing is made at submission; a file gone before its turn fails the copy.
    Update second;
    second.content = makeModFolder("second", 'x').toStdString();
    LocalWorkshopTest::SetCopyStepBytes(1000);
    submitUpdate(*m_Receiver, item, second);
    QVERIFY(QFile::remove(m_Work->filePath("second/data/deeper/small.txt")));
    QVERIFY(pumpUntil([&] { return m_Receiver->submitted.size() == 2; }));
    QCOMPARE(m_Receiver->submitted.back().m_Result, EResultIoFailure);
    QCOMPARE(treeOf(folder), before);
}

void TestItemUpdate::freeCopyEndsWithBothRevisionsWholeOrNeither()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    Update first;
    first.content = makeModFolder("first", 'a').toStdString();
    QCOMPARE(runUpdate(*m_Receiver, item, first), EResultOk);
    const QString folder = m_Store->itemFolder(item);
    const auto before = treeOf(folder + "/content");

    // Large enough that the shutdown usually lands inside the copy; either way the item
    // must hold one whole revision afterwards and nothing of the copy's own.
    Update second;
    second.content = m_Work->filePath("large").toStdString();
    for (int i = 0; i < 8; ++i)
        writeFile(m_Work->filePath("large/part%1.bin").arg(i), QByteArray(16 * 1024 * 1024, char('0' + i)));
    const UgcUpdateHandle update = submitUpdate(*m_Receiver, item, second);
    uint64_t processed = 0, total = 0;
    QTRY_VERIFY((SteamUGC()->GetItemUpdateProgress(update, &processed, &total), processed > 0));
    SteamAPI_Shutdown();

    const auto after = treeOf(folder + "/content");
    QVERIFY(after == before || after == treeOf(m_Work->filePath("large")));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({ "content", "item.json" }));
    QVERIFY(SteamAPI_Init());
}

void TestItemUpdate::leftoversOfADeadProcessAreRemoved()
{
    const WorkshopItemId item = createItem(*m_Receiver);
    const QString folder = m_Store->itemFolder(item);
    // No process has an id above the kernel's limit; process 1 always runs.
    QVERIFY(writeFile(folder + "/.staging-999999999-abcdef/content/big.bin", pattern(1000, 'd')));
    QVERIFY(QDir().mkpath(folder + "/.old-999999998-abcdef/content"));
    QVERIFY(QDir().mkpath(folder + "/.staging-1-abcdef"));
    QVERIFY(QDir().mkpath(folder + "/.staging-x-abcdef"));

    QCOMPARE(runUpdate(*m_Receiver, item, Update()), EResultOk);
    QTRY_COMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({ ".staging-1-abcdef", ".staging-x-abcdef", "item.json" }));
}

void TestItemUpdate::legalAgreementFileSetsTheFlag()
{
    QVERIFY(writeFile(m_Store->root() + "/legal-agreement-pending", QByteArray()));
    const WorkshopItemId item = createItem(*m_Receiver);
    QVERIFY(m_Receiver->created.back().m_NeedsLegalAgreement);
    QCOMPARE(runUpdate(*m_Receiver, item, Update()), EResultOk);
    QVERIFY(m_Receiver->submitted.back().m_NeedsLegalAgreement);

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
    QVERIFY(SteamUGC()->GetQueryUGCPreviewURL(query, 0, exact, uint32_t(full.size() + 1)));
    QCOMPARE(QByteArray(exact), full);

    // One byte short: a NUL-terminated prefix, nothing past the given size, and false.
    char guarded[4096];
    memset(guarded, '#', sizeof guarded);
    const uint32_t size = uint32_t(full.size());
    QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, guarded, size));
    QCOMPARE(QByteArray(guarded), full.left(full.size() - 1));
    QCOMPARE(guarded[size], '#');
    char single[2] = { '#', '#' };
    QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, single, 1));
    QCOMPARE(single[0], '\0');
    QCOMPARE(single[1], '#');
    QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, single, 0));
}

void TestItemUpdate::previewUrlMissingCases()
{
    const WorkshopItemId withoutPreview = createItem(*m_Receiver);
    WorkshopItemId ids[] = { withoutPreview, withoutPreview + 50 };
    for (WorkshopItemId& id : ids) {
        const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(&id, 1);
        char url[64] = "unchanged";
        // Not sent yet: no results to read.
        QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
        m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
        QVERIFY(pumpUntil([&] { return m_Receiver->queryResult.IsActive() == false; }));
        QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
        QCOMPARE(url[0], '\0');
        QVERIFY(!SteamUGC()->GetQueryUGCPreviewURL(query, 1, url, sizeof url));
    }
    QCOMPARE(SteamUGC()->CreateQueryUGCDetailsRequest(ids, 0), kInvalidUgcQueryHandle);
    QCOMPARE(SteamUGC()->CreateQueryUGCDetailsRequest(nullptr, 1), kInvalidUgcQueryHandle);

    // A test server's address instead of the stored file, for every item.
    LocalWorkshopTest::SetPreviewUrlOverride("http://127.0.0.1:1/p.png");
    const UgcQueryHandle query = SteamUGC()->CreateQueryUGCDetailsRequest(&ids[1], 1);
    m_Receiver->queryResult.Set(SteamUGC()->SendQueryUGCRequest(query), m_Receiver.get(), &Receiver::onQueried);
    QVERIFY(pumpUntil([&] { return m_Receiver->queryResult.IsActive() == false; }));
    char url[64];
    QVERIFY(SteamUGC()->GetQueryUGCPreviewURL(query, 0, url, sizeof url));
    QCOMPARE(QByteArray(url), QByteArray("http://127.0.0.1:1/p.png"));
}

QTEST_GUILESS_MAIN(TestItemUpdate)
#include "tst_itemupdate.moc"
