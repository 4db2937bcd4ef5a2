// Streams a folder, and optionally one more file, into a target folder a
// bounded number of bytes at a time, so the same copy can run freely in a
// worker thread or step by step. Files are never read whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

class ContentCopier
{
public:
    enum class Status
    {
        Copying,
        Done,
        Failed,
        Cancelled
    };

    ContentCopier() = default;
    ContentCopier(const ContentCopier&) = delete;
    ContentCopier& operator=(const ContentCopier&) = delete;
    ~ContentCopier();

    // Lists what will be copied: the folder sourceFolder as targetFolder with every folder,
    // file and symbolic link below it (when sourceFolder is not empty), and the file
    // extraSource as extraTarget (when extraSource is not empty). The listing is the
    // snapshot that is copied: a file is copied up to the size it had here.
    // A cancel stops the listing too, as a large tree takes a while to walk.
    bool plan(const std::filesystem::path& sourceFolder, const std::filesystem::path& targetFolder,
              const std::filesystem::path& extraSource, const std::filesystem::path& extraTarget,
              const std::atomic<bool>& cancel);

    // The bytes of all listed files.
    uint64_t totalBytes() const { return m_TotalBytes; }

    // Copies up to maxBytes of file data, and every folder, link and empty file met before
    // the budget runs out. progress gets the bytes done so far as they land.
    Status copy(uint64_t maxBytes, std::atomic<uint64_t>& progress, const std::atomic<bool>& cancel);

    // Frees the listing once the copy has ended.
    void release();

private:
    enum class Kind
    {
        Folder,
        File,
        Link
    };
    struct Entry
    {
        Kind kind;
        // Plain strings: a path object keeps a list of its parts, which makes freeing a
        // listing of many thousand files cost milliseconds.
        std::string source;
        std::string target;
        uint64_t size;
        mode_t mode;
    };

    // followLink: the named folder or file itself may be a symbolic link to what is meant.
    bool addEntry(const std::filesystem::path& source, const std::filesystem::path& target, bool followLink);
    bool openCurrentFile(const Entry& entry);
    bool closeCurrentFile();
    // Moves up to size bytes from the current source to the current target; the number
    // moved, 0 at the source's end, -1 on failure.
    ssize_t transfer(uint64_t size);

    std::vector<Entry> m_Entries;
    std::size_t m_Next = 0;
    uint64_t m_TotalBytes = 0;
    uint64_t m_BytesDone = 0;
    int m_Source = -1;
    int m_Target = -1;
    uint64_t m_Offset = 0;
    bool m_KernelCopy = true; // copy_file_range, until the file system refuses it
    std::vector<char> m_Buffer;
};
