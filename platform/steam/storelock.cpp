/*
 * Takes a file lock by polling a non-blocking try on a freshly opened descriptor. The object owns
 * that descriptor, and owning one means holding the lock; a move hands both over.
 */
#include "storelock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Whole file, exclusive.
bool tryLock(int descriptor)
{
    // Zeroed because l_pid must be 0 for this kind of lock. A length of 0 reaches to the file's
    // end, however long it is.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    while (::fcntl(descriptor, F_OFD_SETLK, &whole) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

StoreLock::StoreLock(StoreLock&& other) noexcept
    : m_Descriptor(std::exchange(other.m_Descriptor, -1))
{ }

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept
{
    if (this != &other) {
        // Without this the old descriptor would leak and its lock stay held.
        release();
        m_Descriptor = std::exchange(other.m_Descriptor, -1);
    }
    return *this;
}

StoreLock::Outcome StoreLock::acquire(const std::string& path, std::chrono::milliseconds wait,
                                      const std::atomic<bool>* cancel)
{
    // The former lock is gone even when the new one cannot be had.
    release();
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno == ENOENT) {
        const std::size_t slash = path.rfind('/');
        // Makes one folder level only; its parent must exist.
        if (slash != std::string::npos && slash > 0 && ::mkdir(path.substr(0, slash).c_str(), 0777) == 0)
            descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (descriptor < 0)
        return Outcome::Failed;
    // Locks are held for milliseconds, so polling finds a free one soon enough, and
    // unlike a blocking wait it can give up at the deadline and on a cancel.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause(1);
    for (;;) {
        if (tryLock(descriptor)) {
            m_Descriptor = descriptor;
            return Outcome::Held;
        }
        // Read before close(), which may change errno.
        const bool busy = errno == EAGAIN || errno == EACCES;
        // Checked after a try, so even a zero wait gets one attempt.
        if (!busy || std::chrono::steady_clock::now() >= deadline
            || (cancel && cancel->load(std::memory_order_relaxed))) {
            ::close(descriptor);
            return busy ? Outcome::Busy : Outcome::Failed;
        }
        std::this_thread::sleep_for(pause);
        // Pauses run 1, 2, 4, 8, then 16 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

void StoreLock::release()
{
    // Closing the lock's only descriptor releases it.
    if (m_Descriptor >= 0)
        ::close(std::exchange(m_Descriptor, -1));
}

StoreLock::Probe StoreLock::probe(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? Probe::Missing : Probe::Held;
    // A successful try holds the lock until the close, so another's try in between finds it busy.
    const bool free = tryLock(descriptor);
    ::close(descriptor);
    return free ? Probe::Free : Probe::Held;
}
