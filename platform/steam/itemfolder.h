// One item's folder in the store, as every process that shares the store
// sees it: the item's lock, the work folders in which updates prepare their
// copies, and the commit that swaps a prepared revision in.
//
// The item's revision is item.json with the content/ folder and the preview
// file it names. A commit changes them by renames alone, after writing a
// journal of those renames; the moment the prepared item.json replaces the
// current one is the commit point. A process killed half way leaves the
// journal behind, and whoever takes the item's lock next undoes the renames
// (before the commit point) or finishes the commit (after it), so the item
// always reads as one whole revision, its previous one or its new one.
#pragma once

#include "storelock.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class ItemFolder
{
public:
    // Called before each step that changes the item on disk; false makes that step fail
    // as an I/O error would. Lets tests interrupt a commit at any step.
    using StepHook = std::function<bool()>;

    struct Move
    {
        std::string from; // relative to the item folder
        std::string to;
    };

    explicit ItemFolder(std::filesystem::path folder);

    const std::filesystem::path& path() const { return m_Folder; }

    // The item's own lock, kept as locks/item-N.lock in the store, outside the item's folder.
    // Every change of the item's files is made while holding it, and nothing else is locked while
    // it is held except a new work folder's own lock.
    StoreLock::Outcome lock(StoreLock& lock, std::chrono::milliseconds wait,
                            const std::atomic<bool>* cancel = nullptr) const;

    // Whether a commit was left half done; one look at the disk, no lock.
    bool hasUnsettledCommit() const;

    // The rest needs the item's lock held.

    // Finishes or undoes a commit that a dead process left half done. False when that could
    // not be done (the journal then stays for the next try, and so does every work folder).
    bool settle() const;

    // A fresh work folder in the item folder, owned through owner's lock for as long as that is
    // held. Made under the item's lock, so that nobody ever sees it without its owner.
    std::filesystem::path makeWorkFolder(StoreLock& owner) const;

    // Moves every work folder whose owner is gone (its lock is free, or it never got one) into
    // into, to be removed with it outside the item's lock. Call after a successful settle():
    // a work folder that an unsettled journal names may hold the item's only content.
    void claimLeftovers(const std::filesystem::path& into) const;

    // Swaps a prepared revision in: makes each move in order, then replaces item.json with
    // work/item.json. On a failure the moves are undone and false comes back; when even that
    // fails, the journal stays and the next settle() does it.
    bool commit(const std::filesystem::path& work, const std::vector<Move>& moves, const StepHook& beforeStep) const;

    static constexpr const char* kStagedItemFile = "item.json"; // inside a work folder

private:
    std::filesystem::path journalPath() const;
    bool rollBack(const std::vector<Move>& moves) const;

    std::filesystem::path m_Folder;
    std::string m_LockFile;
};
