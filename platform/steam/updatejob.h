// One submitted item update: copies the new content and preview into a work
// folder inside the item, then commits them with the new item.json (see
// ItemFolder). Until the commit point the item keeps its previous revision
// whole, whatever happens to the copy or to the process.
#pragma once

#include "contentcopier.h"
#include "itemfolder.h"
#include "itemvalues.h"
#include "storelock.h"
#include "testsettings.h"

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

class UpdateJob
{
public:
    UpdateJob(const QString& itemFolder, ItemValues values, std::string changeNotes, bool needsLegalAgreement);
    UpdateJob(const UpdateJob&) = delete;
    UpdateJob& operator=(const UpdateJob&) = delete;
    ~UpdateJob();

    // What the test control asked of this update; set before start() or prepare().
    void setTestFaults(LocalWorkshopTest::CommitFaultSetting fault, LocalWorkshopTest::CopyHoldSetting hold);

    // Runs the whole update in a worker thread of its own.
    void start();

    // Step by step instead, on the calling thread: prepare() lists the files at once, and
    // each advance() copies up to the given bytes. The advance after the one that copied the
    // last byte commits, so a caller sees all bytes done before the result. Lock waits are
    // then as short as the calling thread needs them.
    void prepare();
    void advance(uint64_t bytes);

    // Stops a running copy and waits for its thread; an update that has not reached its commit
    // point leaves the item as it was, and its work folder is removed.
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
    EResult prepareCopy();
    // Empty when a stop came before the commit point.
    std::optional<EResult> commit();
    bool commitStep();
    void holdAt(LocalWorkshopTest::CopyHoldPoint point);
    bool cancelled() const { return m_Cancel.load(std::memory_order_relaxed); }
    void finish(EResult result);
    // Clears away the work folder and the leftovers of dead processes; then hasEnded() is true.
    void end();

    const ItemFolder m_Item;
    const ItemValues m_Values;
    const std::string m_ChangeNotes;
    const bool m_NeedsLegalAgreement;
    QString m_PreviewName;
    std::chrono::milliseconds m_LockWait = StoreLock::kCallerWait;
    std::filesystem::path m_Work;
    StoreLock m_WorkOwner; // held for as long as m_Work is in use
    bool m_KeepWork = false; // an unsettled journal names m_Work: it may hold the item's content
    ContentCopier m_Copier;
    bool m_CopyDone = false;
    LocalWorkshopTest::CommitFaultSetting m_Fault;
    LocalWorkshopTest::CopyHoldSetting m_Hold;
    int m_CommitSteps = 0;

    std::atomic<uint64_t> m_BytesProcessed { 0 };
    std::atomic<uint64_t> m_BytesTotal { 0 };
    std::atomic<int> m_Phase { ItemUpdatePhasePreparing };
    std::atomic<bool> m_Cancel { false };
    std::atomic<bool> m_Finished { false };
    std::atomic<bool> m_Ended { false };
    EResult m_Result = EResultNone; // written before m_Finished is set
    std::thread m_Thread;
};
