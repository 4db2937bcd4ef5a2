#include "localugc.h"

#include "testsettings.h"

#include <QUrl>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using LocalWorkshopTest::CallKind;
using LocalWorkshopTest::RecordedCall;
using LocalWorkshopTest::settings;

namespace {

// Update and query handles, like call handles, are never the same twice in a process.
UgcUpdateHandle newUpdateHandle()
{
    static std::atomic<UgcUpdateHandle> s_LastUpdate { 0 };
    return ++s_LastUpdate;
}

UgcQueryHandle newQueryHandle()
{
    static std::atomic<UgcQueryHandle> s_LastQuery { 0 };
    return ++s_LastQuery;
}

RecordedCall call(const char* operation, uint64_t handle = 0)
{
    RecordedCall recorded;
    recorded.operation = operation;
    recorded.handle = handle;
    return recorded;
}

std::string textOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

// Writes as much of text as fits, always NUL-terminated; false when not all of it fitted.
bool copyToBuffer(const std::string& text, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return false;
    const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length == text.size();
}

} // namespace

LocalUgc::LocalUgc(const WorkshopStore& store, CallResultQueue& queue)
    : m_Store(store)
    , m_Queue(queue)
{ }

LocalUgc::~LocalUgc()
{
    stopUpdates();
}

std::vector<SteamCallHandle> LocalUgc::stopUpdates()
{
    std::vector<SteamCallHandle> committed;
    for (auto& entry : m_Updates) {
        Update& update = entry.second;
        if (!update.job)
            continue;
        update.job->stop();
        // A stop past the commit point keeps the revision; its result just never goes out.
        if (!update.posted && update.job->isFinished() && update.job->result().m_Result == EResultOk)
            committed.push_back(update.call);
        update.posted = true;
        update.job.reset();
    }
    return committed;
}

UgcQueryHandle LocalUgc::CreateQueryUGCDetailsRequest(WorkshopItemId* itemIds, uint32_t count)
{
    RecordedCall recorded = call("CreateQueryUGCDetailsRequest");
    recorded.itemId = (itemIds && count > 0) ? itemIds[0] : 0;
    recorded.value = int32_t(count);
    LocalWorkshopTest::record(recorded);

    if (settings().takeCallFailure(CallKind::CreateQueryUGCDetailsRequest) || !itemIds || count == 0)
        return kInvalidUgcQueryHandle;
    const UgcQueryHandle handle = newQueryHandle();
    m_Queries[handle].items.assign(itemIds, itemIds + count);
    return handle;
}

SteamCallHandle LocalUgc::SendQueryUGCRequest(UgcQueryHandle query)
{
    LocalWorkshopTest::record(call("SendQueryUGCRequest", query));
    if (settings().takeCallFailure(CallKind::SendQueryUGCRequest))
        return 0;
    const auto found = m_Queries.find(query);
    if (found == m_Queries.end())
        return 0;

    Query& details = found->second;
    details.previews.clear();
    for (WorkshopItemId item : details.items)
        details.previews.push_back(m_Store.previewPath(item));
    details.sent = true;

    const SteamCallHandle handle = CallResultQueue::newCall();
    SteamUGCQueryCompleted_t completed {};
    completed.m_QueryHandle = query;
    completed.m_Result = EResultOk;
    completed.m_ResultCount = uint32_t(details.items.size());
    completed.m_TotalMatchingCount = uint32_t(details.items.size());
    completed.m_FromCache = false;
    m_Queue.post(handle, completed);
    return handle;
}

bool LocalUgc::GetQueryUGCPreviewURL(UgcQueryHandle query, uint32_t index, char* url, uint32_t size)
{
    RecordedCall recorded = call("GetQueryUGCPreviewURL", query);
    recorded.value = int32_t(index);
    LocalWorkshopTest::record(recorded);

    if (url && size > 0)
        url[0] = '\0';
    const auto found = m_Queries.find(query);
    if (found == m_Queries.end() || !found->second.sent || index >= found->second.items.size())
        return false;
    if (!settings().previewUrlOverride.empty())
        return copyToBuffer(settings().previewUrlOverride, url, size);
    const QString& preview = found->second.previews[index];
    if (preview.isEmpty())
        return false;
    return copyToBuffer(QUrl::fromLocalFile(preview).toEncoded().toStdString(), url, size);
}

SteamCallHandle LocalUgc::CreateItem(SteamAppId consumerAppId, EWorkshopFileType type)
{
    RecordedCall recorded = call("CreateItem");
    recorded.appId = consumerAppId;
    recorded.value = type;
    LocalWorkshopTest::record(recorded);

    if (settings().takeCallFailure(CallKind::CreateItem))
        return 0;
    const SteamCallHandle handle = CallResultQueue::newCall();
    CreateItemResult_t created {};
    if (const auto forced = settings().takeForcedCreateResult()) {
        created.m_Result = forced->result;
        created.m_NeedsLegalAgreement = forced->needsLegalAgreement;
        if (forced->result == EResultOk)
            created.m_ItemId = m_Store.createItem(consumerAppId).id;
    } else if (type != k_EWorkshopFileTypeCommunity) {
        created.m_Result = EResultInvalidParameter;
    } else {
        const WorkshopStore::Created item = m_Store.createItem(consumerAppId);
        created.m_ItemId = item.id;
        created.m_Result = item.result;
        created.m_NeedsLegalAgreement = item.result == EResultOk && m_Store.legalAgreementPending();
    }
    m_Queue.post(handle, created);
    return handle;
}

UgcUpdateHandle LocalUgc::StartItemUpdate(SteamAppId consumerAppId, WorkshopItemId itemId)
{
    RecordedCall recorded = call("StartItemUpdate");
    recorded.appId = consumerAppId;
    recorded.itemId = itemId;
    const UgcUpdateHandle handle = newUpdateHandle();
    recorded.handle = handle;
    LocalWorkshopTest::record(recorded);

    // An unknown item is found out at submission, as the real service does.
    Update& update = m_Updates[handle];
    update.values.appId = consumerAppId;
    update.values.itemId = itemId;
    return handle;
}

LocalUgc::Update* LocalUgc::openUpdate(UgcUpdateHandle update)
{
    const auto found = m_Updates.find(update);
    if (found == m_Updates.end() || found->second.call != 0)
        return nullptr;
    return &found->second;
}

bool LocalUgc::setText(const char* operation, UgcUpdateHandle update, const char* text, std::size_t maxBytes,
                       std::optional<std::string> ItemValues::*field)
{
    RecordedCall recorded = call(operation, update);
    recorded.text = textOf(text);
    recorded.textIsNull = !text;
    LocalWorkshopTest::record(recorded);

    Update* open = openUpdate(update);
    if (!open || !text || std::strlen(text) > maxBytes)
        return false;
    open->values.*field = std::string(text);
    return true;
}

bool LocalUgc::SetItemTitle(UgcUpdateHandle update, const char* title)
{
    return setText("SetItemTitle", update, title, kMaxTitleBytes, &ItemValues::title);
}

bool LocalUgc::SetItemDescription(UgcUpdateHandle update, const char* description)
{
    return setText("SetItemDescription", update, description, kMaxDescriptionBytes, &ItemValues::description);
}

bool LocalUgc::SetItemMetadata(UgcUpdateHandle update, const char* metadata)
{
    return setText("SetItemMetadata", update, metadata, kMaxMetadataBytes, &ItemValues::metadata);
}

bool LocalUgc::SetItemContent(UgcUpdateHandle update, const char* contentFolder)
{
    // Whether the folder is there is checked at submission.
    return setText("SetItemContent", update, contentFolder, std::string::npos, &ItemValues::contentFolder);
}

bool LocalUgc::SetItemPreview(UgcUpdateHandle update, const char* previewFile)
{
    return setText("SetItemPreview", update, previewFile, std::string::npos, &ItemValues::previewFile);
}

bool LocalUgc::SetItemVisibility(UgcUpdateHandle update, ERemoteStoragePublishedFileVisibility visibility)
{
    RecordedCall recorded = call("SetItemVisibility", update);
    recorded.value = visibility;
    LocalWorkshopTest::record(recorded);

    Update* open = openUpdate(update);
    if (!open || visibility < k_ERemoteStoragePublishedFileVisibilityPublic
        || visibility > k_ERemoteStoragePublishedFileVisibilityPrivate)
        return false;
    open->values.visibility = visibility;
    return true;
}

bool LocalUgc::SetItemTags(UgcUpdateHandle update, const SteamParamStringArray_t* tags)
{
    RecordedCall recorded = call("SetItemTags", update);
    bool valid = tags && tags->m_Count >= 0 && (tags->m_Count == 0 || tags->m_Strings);
    if (tags) {
        recorded.tagCount = tags->m_Count;
        for (int32_t i = 0; valid && i < tags->m_Count; ++i) {
            if (!tags->m_Strings[i]) {
                valid = false;
                break;
            }
            recorded.tags.emplace_back(tags->m_Strings[i]);
        }
    }
    std::vector<std::string> received = recorded.tags;
    LocalWorkshopTest::record(std::move(recorded));

    Update* open = openUpdate(update);
    if (!open || !valid)
        return false;
    open->values.tags = std::move(received);
    return true;
}

EResult LocalUgc::checkSubmission(const ItemValues& values) const
{
    // A damaged item.json would fail the commit; found now, before a long copy for nothing.
    if (values.itemId == 0 || !WorkshopStore::readItem(m_Store.itemFile(values.itemId)))
        return EResultFileNotFound;
    // The paths are the client's bytes, checked as the copy will use them, with no text
    // conversion between.
    struct stat info;
    if (values.contentFolder && (::stat(values.contentFolder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return EResultFileNotFound;
    if (values.previewFile && !values.previewFile->empty()) {
        if (::stat(values.previewFile->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return EResultFileNotFound;
        const int readable = ::open(values.previewFile->c_str(), O_RDONLY | O_CLOEXEC);
        if (readable < 0)
            return EResultFileNotFound;
        ::close(readable);
        if (uint64_t(info.st_size) < kMinPreviewBytes)
            return EResultInvalidParameter;
        if (uint64_t(info.st_size) > kMaxPreviewBytes)
            return EResultLimitExceeded;
    }
    return EResultOk;
}

SteamCallHandle LocalUgc::SubmitItemUpdate(UgcUpdateHandle update, const char* changeNotes)
{
    RecordedCall recorded = call("SubmitItemUpdate", update);
    recorded.text = textOf(changeNotes);
    recorded.textIsNull = !changeNotes;
    LocalWorkshopTest::record(recorded);

    if (settings().takeCallFailure(CallKind::SubmitItemUpdate))
        return 0;
    Update* open = openUpdate(update);
    if (!open)
        return 0;
    open->call = CallResultQueue::newCall();

    SubmitItemUpdateResult_t answer {};
    const auto forced = settings().takeForcedSubmitResult();
    if (forced) {
        answer.m_Result = forced->result;
        answer.m_NeedsLegalAgreement = forced->needsLegalAgreement;
    } else {
        answer.m_Result = checkSubmission(open->values);
        answer.m_NeedsLegalAgreement = m_Store.legalAgreementPending();
    }
    if (forced || answer.m_Result != EResultOk) {
        open->posted = true;
        m_Queue.post(open->call, answer);
        return open->call;
    }

    open->job = std::make_unique<UpdateJob>(m_Store.itemFolder(open->values.itemId), open->values, textOf(changeNotes),
                                            answer.m_NeedsLegalAgreement);
    open->stepBytes = settings().copyStepBytes;
    open->job->setTestFaults(settings().takeCommitFault(),
                             open->stepBytes > 0 ? LocalWorkshopTest::CopyHoldSetting() : settings().takeCopyHold());
    if (open->stepBytes > 0)
        open->job->prepare();
    else
        open->job->start();
    return open->call;
}

EItemUpdatePhase LocalUgc::GetItemUpdateProgress(UgcUpdateHandle update, uint64_t* bytesProcessed, uint64_t* bytesTotal)
{
    uint64_t processed = 0;
    uint64_t total = 0;
    EItemUpdatePhase phase = ItemUpdatePhaseNone;
    const auto found = m_Updates.find(update);
    if (found != m_Updates.end()) {
        const Update& known = found->second;
        if (known.job) {
            processed = known.job->bytesProcessed();
            total = known.job->bytesTotal();
            phase = known.job->phase();
        } else {
            processed = known.finalProcessed;
            total = known.finalTotal;
        }
    }
    if (bytesProcessed)
        *bytesProcessed = processed;
    if (bytesTotal)
        *bytesTotal = total;
    return phase;
}

void LocalUgc::advanceUpdates()
{
    for (auto& entry : m_Updates) {
        Update& update = entry.second;
        if (!update.job)
            continue;
        if (!update.posted) {
            if (update.stepBytes > 0)
                update.job->advance(update.stepBytes);
            if (!update.job->isFinished())
                continue;
            update.posted = true;
            m_Queue.post(update.call, update.job->result());
        }
        // Joined only once its thread has ended, so this never waits.
        if (update.job->hasEnded()) {
            update.finalProcessed = update.job->bytesProcessed();
            update.finalTotal = update.job->bytesTotal();
            update.job->stop();
            update.job.reset();
        }
    }
}
