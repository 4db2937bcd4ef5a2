// An exclusive lock on one file of the store, shared by every thread and
// process that uses the store.
//
// It is an open-file-description lock (F_OFD_SETLK) on a descriptor of its own:
// two StoreLock objects conflict whether they live in one thread, in two threads
// of a process or in two processes, and closing some other descriptor of the same
// file never drops it. A mutex beside it is therefore not needed. The kernel
// drops it when its holder dies, however that happens, which is what lets a
// process tell the work of a dead one from work still in progress.
//
// The store's locks and their order: the id counter's (locks/next-item-id.lock),
// each item's (locks/item-N.lock) and each work folder's own (.lock inside it).
// The counter's and an item's are never held together, and no lock is taken
// again while it is held. Both are held only for the short steps that change
// what they guard, never across a copy. A work folder's lock is taken only
// while its item's lock is held and is then kept for the folder's life, also
// during the copy; nobody ever waits for it (others only probe it), so it
// cannot hold anybody up.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

class StoreLock
{
public:
    // How long a caller waits for a lock that somebody else holds. The thread that pumps the
    // callbacks (the program's GUI thread) never waits long: a call that cannot have its lock
    // in time fails with a result instead. A copy's worker thread may wait longer, since the
    // holder is most likely another program's short commit.
    static constexpr std::chrono::milliseconds kCallerWait { 250 };
    static constexpr std::chrono::milliseconds kWorkerWait { 5000 };

    enum class Outcome
    {
        Held,
        Busy, // somebody else held it all the time, or the wait was cancelled
        Failed, // the lock file cannot be made or opened
    };

    enum class Probe
    {
        Held, // somebody holds it
        Free, // the file is there and nobody holds it
        Missing, // there is no such file
    };

    StoreLock() = default;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    StoreLock(StoreLock&& other) noexcept;
    StoreLock& operator=(StoreLock&& other) noexcept;
    ~StoreLock() { release(); }

    // Takes the lock on path, making the file (and the folder it is in) when missing. Tries
    // until wait has passed or cancel (when given) is set.
    Outcome acquire(const std::string& path, std::chrono::milliseconds wait, const std::atomic<bool>* cancel = nullptr);
    void release();
    bool isHeld() const { return m_Descriptor >= 0; }

    // Whether somebody holds the lock on path, found by trying it once without waiting. The
    // file is never made. A lock held by this very object's descriptor cannot be probed.
    static Probe probe(const std::string& path);

private:
    int m_Descriptor = -1;
};
