/*
 * Copies a folder tree and an optional extra entry in resumable steps. plan lists the entries with
 * their sizes and modes; copy works through that list from m_Next and returns Copying when its
 * byte allowance is used up. The open descriptors, m_Offset and m_BytesDone carry the state to the
 * next call, which goes on in the same file. plan closes nothing, so an unfinished copy needs
 * release before a new plan.
 */
#include "contentcopier.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Large enough that the kernel copies at full speed, small enough that progress moves
// and a cancel is seen within milliseconds.
constexpr uint64_t kChunkBytes = 8 * 1024 * 1024;
constexpr std::size_t kBufferBytes = 1024 * 1024;

} // namespace

ContentCopier::~ContentCopier()
{
    closeCurrentFile();
}

bool ContentCopier::plan(const fs::path& sourceFolder, const fs::path& targetFolder, const fs::path& extraSource,
                         const fs::path& extraTarget, const std::atomic<bool>& cancel)
{
    m_Entries.clear();
    m_Next = 0;
    m_TotalBytes = 0;
    m_BytesDone = 0;

    if (!sourceFolder.empty()) {
        // The root is followed if it is a link, while links inside the tree stay links. It is
        // listed before its contents, so that its target exists when they are copied; mkdir makes
        // one level, so the target's parent must exist already.
        if (!addEntry(sourceFolder, targetFolder, true))
            return false;
        std::error_code error;
        fs::recursive_directory_iterator it(sourceFolder, error), end;
        if (error)
            return false;
        for (; it != end; it.increment(error)) {
            if (error || cancel.load(std::memory_order_relaxed))
                return false;
            const fs::path relative = it->path().lexically_relative(sourceFolder);
            if (!addEntry(it->path(), targetFolder / relative, false))
                return false;
        }
        // A failed increment turns the iterator into the end one, which leaves the loop before its
        // own check sees the error.
        if (error)
            return false;
    }
    if (!extraSource.empty() && !addEntry(extraSource, extraTarget, true))
        return false;
    return true;
}

bool ContentCopier::addEntry(const fs::path& source, const fs::path& target, bool followLink)
{
    struct stat info;
    if ((followLink ? ::stat(source.c_str(), &info) : ::lstat(source.c_str(), &info)) != 0)
        return false;
    Entry entry { Kind::File, source.native(), target.native(), 0, mode_t(info.st_mode & 07777) };
    if (S_ISDIR(info.st_mode)) {
        entry.kind = Kind::Folder;
    } else if (S_ISLNK(info.st_mode)) {
        entry.kind = Kind::Link;
    } else if (S_ISREG(info.st_mode)) {
        entry.size = uint64_t(info.st_size);
        // Only regular files count towards the total, as only they move progress in copy.
        m_TotalBytes += entry.size;
    } else {
        return true; // sockets, pipes and devices are no mod content
    }
    m_Entries.push_back(std::move(entry));
    return true;
}

void ContentCopier::release()
{
    closeCurrentFile();
    // Swapping with an empty vector gives the memory back, which clear would not.
    std::vector<Entry>().swap(m_Entries);
    std::vector<char>().swap(m_Buffer);
    m_Next = 0;
}

// maxBytes bounds file data alone; folders, links and empty files cost nothing. With 12 MiB
// allowed for a 20 MiB file, full transfers of 8 and 4 MiB leave m_Offset at 12 MiB, and the next
// call starts there.
ContentCopier::Status ContentCopier::copy(uint64_t maxBytes, std::atomic<uint64_t>& progress,
                                          const std::atomic<bool>& cancel)
{
    while (m_Next < m_Entries.size()) {
        if (cancel.load(std::memory_order_relaxed))
            return Status::Cancelled;
        const Entry& entry = m_Entries[m_Next];
        switch (entry.kind) {
        case Kind::Folder:
            // Owner rights are kept so the store can always fill and later remove it.
            if (::mkdir(entry.target.c_str(), entry.mode | S_IRWXU) != 0 && errno != EEXIST)
                return Status::Failed;
            break;
        case Kind::Link: {
            std::error_code error;
            // The link's text is copied as it stands, so a relative one resolves from its new
            // place. Unlike a folder, a link that already exists at the target fails the copy.
            const fs::path destination = fs::read_symlink(fs::path(entry.source), error);
            if (error)
                return Status::Failed;
            fs::create_symlink(destination, fs::path(entry.target), error);
            if (error)
                return Status::Failed;
            break;
        }
        case Kind::File:
            // A source that is still open means an earlier call stopped inside this file, so it
            // must not be opened and truncated again.
            if (m_Source < 0) {
                if (entry.size > 0 && maxBytes == 0)
                    return Status::Copying;
                if (!openCurrentFile(entry))
                    return Status::Failed;
            }
            // The size from plan is the bound: a file that has grown since is copied only up to
            // it.
            while (m_Offset < entry.size) {
                if (maxBytes == 0)
                    return Status::Copying;
                if (cancel.load(std::memory_order_relaxed))
                    return Status::Cancelled;
                const ssize_t moved = transfer(std::min({ entry.size - m_Offset, maxBytes, kChunkBytes }));
                if (moved < 0)
                    return Status::Failed;
                if (moved == 0)
                    break; // the file shrank since it was listed
                m_Offset += uint64_t(moved);
                maxBytes -= uint64_t(moved);
                progress.store(m_BytesDone + m_Offset, std::memory_order_relaxed);
            }
            if (!closeCurrentFile())
                return Status::Failed;
            // The listed size is added even if the file shrank, so that progress still ends at the
            // planned total.
            m_BytesDone += entry.size;
            progress.store(m_BytesDone, std::memory_order_relaxed);
            break;
        }
        ++m_Next;
    }
    return Status::Done;
}

bool ContentCopier::openCurrentFile(const Entry& entry)
{
    m_Offset = 0;
    m_Source = ::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_Source < 0)
        return false;
    // The mode takes effect only when the file is created, narrowed by the umask; an existing file
    // is emptied and keeps its own.
    m_Target = ::open(entry.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, entry.mode | S_IRUSR | S_IWUSR);
    if (m_Target < 0) {
        closeCurrentFile();
        return false;
    }
    return true;
}

bool ContentCopier::closeCurrentFile()
{
    bool closed = true;
    if (m_Source >= 0)
        ::close(m_Source);
    // A failed close of the copy can mean lost data (NFS, a full disk).
    if (m_Target >= 0 && ::close(m_Target) != 0)
        closed = false;
    m_Source = -1;
    m_Target = -1;
    return closed;
}

// Moves at most size bytes and returns how many, 0 at the end of the source or -1 on an error. It
// may move fewer than asked, so copy calls it in a loop.
ssize_t ContentCopier::transfer(uint64_t size)
{
    for (;;) {
        if (m_KernelCopy) {
            // Null offsets make the kernel use and advance the descriptors' own positions, which
            // read and write share.
            const ssize_t moved = ::copy_file_range(m_Source, nullptr, m_Target, nullptr, size, 0);
            if (moved >= 0)
                return moved;
            if (errno == EINTR)
                continue;
            // These errors can mean that the kernel or file system does not support this copy, so
            // read and write get a try; others, such as a full disk, are final.
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL && errno != EPERM)
                return -1;
            m_KernelCopy = false; // the fallback below continues at the same offsets
        }
        // Allocated only when the fallback is first needed, then kept for later files until
        // release.
        if (m_Buffer.empty())
            m_Buffer.resize(kBufferBytes);
        const ssize_t got = ::read(m_Source, m_Buffer.data(), std::min<uint64_t>(size, m_Buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got;
        ssize_t written = 0;
        // write may take only part of the bytes; the rest must follow before the next read
        // overwrites the buffer.
        while (written < got) {
            const ssize_t put = ::write(m_Target, m_Buffer.data() + written, std::size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return -1;
            written += put;
        }
        return got;
    }
}
