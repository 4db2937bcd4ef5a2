// The Workshop interface of the local Workshop: item creation, updates with
// their copies, and details queries, all against the store.
#pragma once

#include "callresultqueue.h"
#include "itemvalues.h"
#include "steam_api.h"
#include "updatejob.h"
#include "workshopstore.h"

#include <QString>
#include <map>
#include <memory>
#include <vector>

class LocalUgc final : public ISteamUGC
{
public:
    LocalUgc(const WorkshopStore& store, CallResultQueue& queue);
    LocalUgc(const LocalUgc&) = delete;
    LocalUgc& operator=(const LocalUgc&) = delete;
    // Stops and joins every running copy; their items keep their previous revisions.
    ~LocalUgc() override;

    // The same, for the end of a session: the submit calls of the updates that had committed
    // their revisions but whose results had not gone out yet.
    std::vector<SteamCallHandle> stopUpdates();

    UgcQueryHandle CreateQueryUGCDetailsRequest(WorkshopItemId* itemIds, uint32_t count) override;
    SteamCallHandle SendQueryUGCRequest(UgcQueryHandle query) override;
    bool GetQueryUGCPreviewURL(UgcQueryHandle query, uint32_t index, char* url, uint32_t size) override;

    SteamCallHandle CreateItem(SteamAppId consumerAppId, EWorkshopFileType type) override;
    UgcUpdateHandle StartItemUpdate(SteamAppId consumerAppId, WorkshopItemId itemId) override;
    bool SetItemTitle(UgcUpdateHandle update, const char* title) override;
    bool SetItemDescription(UgcUpdateHandle update, const char* description) override;
    bool SetItemMetadata(UgcUpdateHandle update, const char* metadata) override;
    bool SetItemVisibility(UgcUpdateHandle update, ERemoteStoragePublishedFileVisibility visibility) override;
    bool SetItemTags(UgcUpdateHandle update, const SteamParamStringArray_t* tags) override;
    bool SetItemContent(UgcUpdateHandle update, const char* contentFolder) override;
    bool SetItemPreview(UgcUpdateHandle update, const char* previewFile) override;
    SteamCallHandle SubmitItemUpdate(UgcUpdateHandle update, const char* changeNotes) override;
    EItemUpdatePhase GetItemUpdateProgress(UgcUpdateHandle update, uint64_t* bytesProcessed,
                                           uint64_t* bytesTotal) override;

    // Called first in every SteamAPI_RunCallbacks: moves stepped copies on and posts the
    // results of the copies that have ended. Never waits for a copy's thread to work.
    void advanceUpdates();

private:
    // The byte limits of the real service, UTF-8 without the terminating NUL.
    static constexpr std::size_t kMaxTitleBytes = 128;
    static constexpr std::size_t kMaxDescriptionBytes = 8000;
    static constexpr std::size_t kMaxMetadataBytes = 5000;
    static constexpr uint64_t kMinPreviewBytes = 16;
    static constexpr uint64_t kMaxPreviewBytes = 1024 * 1024;

    struct Update
    {
        ItemValues values;
        SteamCallHandle call = 0; // set once submitted; the values are then fixed
        std::unique_ptr<UpdateJob> job;
        uint64_t stepBytes = 0; // 0: the copy runs in its own thread
        bool posted = false;
        uint64_t finalProcessed = 0; // kept once the job is gone
        uint64_t finalTotal = 0;
    };
    struct Query
    {
        std::vector<WorkshopItemId> items;
        bool sent = false;
        std::vector<QString> previews; // found when the query is sent
    };

    // The update that still takes values, or null.
    Update* openUpdate(UgcUpdateHandle update);
    // Records the call, then keeps the text unless it is longer than maxBytes.
    bool setText(const char* operation, UgcUpdateHandle update, const char* text, std::size_t maxBytes,
                 std::optional<std::string> ItemValues::*field);
    EResult checkSubmission(const ItemValues& values) const;

    WorkshopStore m_Store;
    CallResultQueue& m_Queue;
    std::map<UgcUpdateHandle, Update> m_Updates;
    std::map<UgcQueryHandle, Query> m_Queries;
};
