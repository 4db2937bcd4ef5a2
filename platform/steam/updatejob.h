// One submitted item update: copies the new content and preview into a
// staging folder inside the item, then swaps them in and records the new
// revision in item.json. Until that swap the item keeps its previous
// revision whole, whatever happens to the copy.
#pragma once

#include "contentcopier.h"
#include "itemvalues.h"

#include <QString>
#include <atomic>
#include <thread>

class UpdateJob
{
public:
    UpdateJob(const QString& itemFolder, ItemValues values, std::string changeNotes, bool needsLegalAgreement);
    UpdateJob(const UpdateJob&) = delete;
    UpdateJob& operator=(const UpdateJob&) = delete;
    ~UpdateJob();

    // Runs the whole update in a worker thread of its own.
    void start();

    // Step by step instead, on the calling thread: prepare() lists the files at once, and
    // each advance() copies up to the given bytes. The advance after the one that copied the
    // last byte commits, so a caller sees all bytes done before the result.
    void prepare();
    void advance(uint64_t bytes);

    // Stops a running copy and waits for its thread; an update that has not committed yet
    // leaves the item as it was and its staging folder is removed.
    void stop();

    // The result is there once this is true. The thread may still be clearing away the
    // previous revision; hasEnded() tells when it is gone and can be joined at no cost.
    bool isFinished() const { return m_Finished.load(std::memory_order_acquire); }
    bool hasEnded() const { return m_Ended.load(std::memory_order_acquire); }
    SubmitItemUpdateResult_t result() const;

    EItemUpdatePhase phase() const { return EItemUpdatePhase(m_Phase.load(std::memory_order_relaxed)); }
    uint64_t bytesProcessed() const { return m_BytesProcessed.load(std::memory_order_relaxed); }
    uint64_t bytesTotal() const { return m_BytesTotal.load(std::memory_order_relaxed); }

private:
    void run();
    void copyAndCommit();
    bool prepareCopy();
    EResult commit();
    void finish(EResult result);
    // Clears away what the update left behind; then hasEnded() is true.
    void end();
    void removeStaging();
    void removeOldRevision();
    void removeLeftovers();

    const QString m_ItemFolder;
    const ItemValues m_Values;
    const std::string m_ChangeNotes;
    const bool m_NeedsLegalAgreement;
    QString m_PreviewName;
    std::filesystem::path m_Staging;
    std::filesystem::path m_OldRevision; // moved aside by the commit, removed after the result
    ContentCopier m_Copier;
    bool m_CopyDone = false;

    std::atomic<uint64_t> m_BytesProcessed { 0 };
    std::atomic<uint64_t> m_BytesTotal { 0 };
    std::atomic<int> m_Phase { ItemUpdatePhasePreparing };
    std::atomic<bool> m_Cancel { false };
    std::atomic<bool> m_Finished { false };
    std::atomic<bool> m_Ended { false };
    EResult m_Result = EResultNone; // written before m_Finished is set
    std::thread m_Thread;
};
