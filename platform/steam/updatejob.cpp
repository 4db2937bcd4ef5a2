#include "updatejob.h"

#include "workshopstore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path localPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// A fresh folder inside parent named prefix, this process's id, and a unique part, so
// that a later process can tell the folders of one that died from those in use.
fs::path makeUniqueFolder(const fs::path& parent, const char* prefix)
{
    std::string pattern = (parent / (std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return fs::path();
    return fs::path(pattern);
}

// A staging or old-revision folder left by a process that is gone (killed mid-copy).
bool isLeftover(const std::string& name)
{
    std::size_t digits = 0;
    for (const char* prefix : { ".staging-", ".old-" }) {
        if (name.compare(0, std::strlen(prefix), prefix) == 0)
            digits = std::strlen(prefix);
    }
    if (digits == 0)
        return false;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + digits, &end, 10);
    if (end == name.c_str() + digits || *end != '-' || pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QJsonArray toJsonArray(const std::vector<std::string>& tags)
{
    QJsonArray array;
    for (const std::string& tag : tags)
        array.append(QString::fromStdString(tag));
    return array;
}

} // namespace

UpdateJob::UpdateJob(const QString& itemFolder, ItemValues values, std::string changeNotes, bool needsLegalAgreement)
    : m_ItemFolder(itemFolder)
    , m_Values(std::move(values))
    , m_ChangeNotes(std::move(changeNotes))
    , m_NeedsLegalAgreement(needsLegalAgreement)
{
    if (m_Values.previewFile && !m_Values.previewFile->empty()) {
        const QString suffix
            = QFileInfo(QFile::decodeName(QByteArray::fromStdString(*m_Values.previewFile))).suffix().toLower();
        m_PreviewName = suffix.isEmpty() ? QStringLiteral("preview") : QStringLiteral("preview.") + suffix;
    }
}

UpdateJob::~UpdateJob()
{
    stop();
}

void UpdateJob::start()
{
    m_Thread = std::thread(&UpdateJob::run, this);
}

void UpdateJob::prepare()
{
    if (!prepareCopy()) {
        finish(EResultIoFailure);
        end();
    }
}

void UpdateJob::advance(uint64_t bytes)
{
    if (isFinished())
        return;
    if (m_CopyDone) {
        finish(commit());
        end();
        return;
    }
    switch (m_Copier.copy(bytes, m_BytesProcessed, m_Cancel)) {
    case ContentCopier::Status::Copying:
        break;
    case ContentCopier::Status::Done:
        m_CopyDone = true;
        break;
    case ContentCopier::Status::Failed:
    case ContentCopier::Status::Cancelled:
        removeStaging();
        finish(EResultIoFailure);
        end();
        break;
    }
}

void UpdateJob::stop()
{
    m_Cancel.store(true, std::memory_order_relaxed);
    if (m_Thread.joinable())
        m_Thread.join();
    if (!isFinished())
        removeStaging();
    removeOldRevision();
}

SubmitItemUpdateResult_t UpdateJob::result() const
{
    SubmitItemUpdateResult_t result {};
    result.m_Result = m_Result;
    result.m_NeedsLegalAgreement = m_NeedsLegalAgreement;
    return result;
}

void UpdateJob::run()
{
    copyAndCommit();
    end();
}

void UpdateJob::end()
{
    // The result is out; what remains is housekeeping that nobody waits for.
    removeOldRevision();
    removeLeftovers();
    m_Copier.release();
    m_Ended.store(true, std::memory_order_release);
}

void UpdateJob::copyAndCommit()
{
    if (!prepareCopy()) {
        finish(EResultIoFailure);
        return;
    }
    switch (m_Copier.copy(std::numeric_limits<uint64_t>::max(), m_BytesProcessed, m_Cancel)) {
    case ContentCopier::Status::Done:
        break;
    case ContentCopier::Status::Cancelled:
        return; // stop() clears up; the result is never delivered
    case ContentCopier::Status::Copying:
    case ContentCopier::Status::Failed:
        removeStaging();
        finish(EResultIoFailure);
        return;
    }
    if (m_Cancel.load(std::memory_order_relaxed))
        return;
    finish(commit());
}

bool UpdateJob::prepareCopy()
{
    m_Staging = makeUniqueFolder(localPath(m_ItemFolder), ".staging-");
    if (m_Staging.empty())
        return false;
    fs::path contentSource;
    if (m_Values.contentFolder)
        contentSource = fs::path(*m_Values.contentFolder);
    fs::path previewSource;
    if (!m_PreviewName.isEmpty())
        previewSource = fs::path(*m_Values.previewFile);
    if (!m_Copier.plan(contentSource, m_Staging / "content", previewSource, m_Staging / localPath(m_PreviewName),
                       m_Cancel)) {
        removeStaging();
        return false;
    }
    m_BytesTotal.store(m_Copier.totalBytes(), std::memory_order_relaxed);
    m_Phase.store(ItemUpdatePhaseCopying, std::memory_order_relaxed);
    return true;
}

EResult UpdateJob::commit()
{
    m_Phase.store(ItemUpdatePhaseCommitting, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(WorkshopStore::itemMutex());

    const QString itemFile = m_ItemFolder + QStringLiteral("/item.json");
    std::optional<QJsonObject> item = WorkshopStore::readItem(itemFile);
    if (!item) {
        removeStaging();
        return EResultFileNotFound;
    }

    // The previous content and preview move aside first, so that any failure below can put
    // them back and leave the previous revision as it was.
    const fs::path folder = localPath(m_ItemFolder);
    const fs::path old = makeUniqueFolder(folder, ".old-");
    if (old.empty()) {
        removeStaging();
        return EResultIoFailure;
    }
    const QString oldPreviewName = item->value(QStringLiteral("preview")).toString();
    struct Move
    {
        fs::path from, to;
    };
    std::vector<Move> done;
    auto move = [&done](const fs::path& from, const fs::path& to) {
        std::error_code error;
        fs::rename(from, to, error);
        if (!error)
            done.push_back({ from, to });
        return !error;
    };
    auto exists = [](const fs::path& path) {
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    };

    bool moved = true;
    if (m_Values.contentFolder) {
        if (exists(folder / "content"))
            moved = move(folder / "content", old / "content");
        moved = moved && move(m_Staging / "content", folder / "content");
    }
    if (moved && !m_PreviewName.isEmpty()) {
        if (!oldPreviewName.isEmpty() && !oldPreviewName.contains(QLatin1Char('/'))
            && exists(folder / localPath(oldPreviewName)))
            moved = move(folder / localPath(oldPreviewName), old / localPath(oldPreviewName));
        moved = moved && move(m_Staging / localPath(m_PreviewName), folder / localPath(m_PreviewName));
    }

    bool written = false;
    if (moved) {
        if (m_Values.title)
            item->insert(QStringLiteral("title"), QString::fromStdString(*m_Values.title));
        if (m_Values.description)
            item->insert(QStringLiteral("description"), QString::fromStdString(*m_Values.description));
        if (m_Values.metadata)
            item->insert(QStringLiteral("metadata"), QString::fromStdString(*m_Values.metadata));
        if (m_Values.visibility)
            item->insert(QStringLiteral("visibility"), *m_Values.visibility);
        if (m_Values.tags)
            item->insert(QStringLiteral("tags"), toJsonArray(*m_Values.tags));
        if (!m_PreviewName.isEmpty())
            item->insert(QStringLiteral("preview"), m_PreviewName);
        QJsonObject revision;
        revision.insert(QStringLiteral("changeNotes"), QString::fromStdString(m_ChangeNotes));
        revision.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        QJsonArray revisions = item->value(QStringLiteral("revisions")).toArray();
        revisions.append(revision);
        item->insert(QStringLiteral("revisions"), revisions);
        written = WorkshopStore::writeItem(itemFile, *item);
    }
    if (!written) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code error;
            fs::rename(it->to, it->from, error);
        }
    }
    lock.unlock();

    // Removing a large previous revision takes a while; the result goes out first.
    m_OldRevision = old;
    removeStaging();
    return written ? EResultOk : EResultIoFailure;
}

void UpdateJob::finish(EResult result)
{
    m_Result = result;
    m_Phase.store(ItemUpdatePhaseNone, std::memory_order_relaxed);
    m_Finished.store(true, std::memory_order_release);
}

void UpdateJob::removeOldRevision()
{
    if (m_OldRevision.empty())
        return;
    std::error_code error;
    fs::remove_all(m_OldRevision, error);
    m_OldRevision.clear();
}

void UpdateJob::removeLeftovers()
{
    const fs::path folder = localPath(m_ItemFolder);
    fs::path claimed;
    {
        // Moved into a folder of this process under the lock, so that no two copies work
        // on one leftover; removed outside it, as that may take long.
        std::lock_guard<std::mutex> lock(WorkshopStore::itemMutex());
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (!isLeftover(name))
                continue;
            if (claimed.empty())
                claimed = makeUniqueFolder(folder, ".old-");
            if (claimed.empty())
                return;
            std::error_code moveError;
            fs::rename(it->path(), claimed / name, moveError);
        }
    }
    if (!claimed.empty()) {
        std::error_code error;
        fs::remove_all(claimed, error);
    }
}

void UpdateJob::removeStaging()
{
    if (m_Staging.empty())
        return;
    std::error_code error;
    fs::remove_all(m_Staging, error);
    m_Staging.clear();
}
