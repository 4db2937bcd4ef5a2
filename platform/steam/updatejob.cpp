/*
 * Carries one item update from copy to commit, either in a worker thread (start, run,
 * copyAndCommit) or in steps on the caller's thread (prepare, then advance until finished). Both
 * ways share prepareCopy, which makes the work folder and plans the copy, and commit, which stages
 * the new item.json and hands a list of moves to ItemFolder. The item lock is taken to make the
 * work folder, to commit and to settle at the end, and is free during the long copy. finish
 * publishes the result through an atomic flag, and end clears up afterwards.
 */
#include "updatejob.h"

#include "workshopstore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <limits>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path localPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Looks at the entry itself and not at a link's target, so a dangling link counts as there and is
// moved aside too. An error counts as not there.
bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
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
    : m_Item(localPath(itemFolder))
    , m_Values(std::move(values))
    , m_ChangeNotes(std::move(changeNotes))
    , m_NeedsLegalAgreement(needsLegalAgreement)
{
    // Reads m_Values, since the parameter has been moved from. An empty path counts as no preview:
    // m_PreviewName stays empty, which the later preview steps test. Just the last suffix is kept,
    // so "Cover.final.PNG" becomes "preview.png" and "Cover" becomes "preview".
    if (m_Values.previewFile && !m_Values.previewFile->empty()) {
        const QString suffix
            = QFileInfo(QFile::decodeName(QByteArray::fromStdString(*m_Values.previewFile))).suffix().toLower();
        m_PreviewName = suffix.isEmpty() ? QStringLiteral("preview") : QStringLiteral("preview.") + suffix;
    }
}

UpdateJob::~UpdateJob()
{
    // Joins the worker first: destroying a std::thread that is still joinable terminates the
    // program.
    stop();
}

void UpdateJob::setTestFaults(LocalWorkshopTest::CommitFaultSetting fault, LocalWorkshopTest::CopyHoldSetting hold)
{
    m_Fault = fault;
    m_Hold = std::move(hold);
}

void UpdateJob::start()
{
    // Set before the thread exists, because the worker reads it without a lock.
    m_LockWait = StoreLock::kWorkerWait;
    m_Thread = std::thread(&UpdateJob::run, this);
}

void UpdateJob::prepare()
{
    const EResult prepared = prepareCopy();
    if (prepared != EResultOk) {
        finish(prepared);
        end();
    }
}

void UpdateJob::advance(uint64_t bytes)
{
    if (isFinished())
        return;
    if (m_CopyDone) {
        // commit has no value when a stop came while it waited for the lock. A caller that steps
        // the job still needs a result, so that case becomes EResultCancelled.
        finish(commit().value_or(EResultCancelled));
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
        finish(EResultIoFailure);
        end();
        break;
    }
}

void UpdateJob::stop()
{
    // The flag is set before the wake, so a held worker finds it set when it wakes. The worker
    // calls end itself; a job without a thread is ended here, and a second stop finds nothing left
    // to do.
    m_Cancel.store(true, std::memory_order_relaxed);
    if (m_Hold.hold)
        m_Hold.hold->wake();
    if (m_Thread.joinable())
        m_Thread.join();
    else if (!hasEnded())
        end();
}

// m_Result is a plain member, so read it only after isFinished() has returned true.
SubmitItemUpdateResult_t UpdateJob::result() const
{
    SubmitItemUpdateResult_t result {};
    result.m_Result = m_Result;
    result.m_NeedsLegalAgreement = m_NeedsLegalAgreement;
    return result;
}

void UpdateJob::run()
{
    // end runs even when a stop left no result, so hasEnded() can be true while isFinished() stays
    // false.
    copyAndCommit();
    end();
}

void UpdateJob::copyAndCommit()
{
    const EResult prepared = prepareCopy();
    if (prepared != EResultOk) {
        if (!cancelled())
            finish(prepared);
        return;
    }
    holdAt(LocalWorkshopTest::CopyHoldPoint::InCopy);
    // With no byte limit one call copies everything, so Copying is no expected answer here and
    // counts as a failure.
    switch (m_Copier.copy(std::numeric_limits<uint64_t>::max(), m_BytesProcessed, m_Cancel)) {
    case ContentCopier::Status::Done:
        break;
    case ContentCopier::Status::Cancelled:
        return; // stopped: the result is never delivered
    case ContentCopier::Status::Copying:
    case ContentCopier::Status::Failed:
        finish(EResultIoFailure);
        return;
    }
    holdAt(LocalWorkshopTest::CopyHoldPoint::BeforeCommit);
    if (cancelled())
        return;
    const std::optional<EResult> committed = commit();
    if (!committed)
        return;
    // Past the commit point the revision is in, stop or not, so the result is kept.
    holdAt(LocalWorkshopTest::CopyHoldPoint::AfterCommit);
    finish(*committed);
}

EResult UpdateJob::prepareCopy()
{
    {
        // The inner block drops the item lock once the work folder exists, so others can lock the
        // item during the copy. From then on m_WorkOwner marks the folder as in use.
        StoreLock itemLock;
        switch (m_Item.lock(itemLock, m_LockWait, &m_Cancel)) {
        case StoreLock::Outcome::Held:
            break;
        case StoreLock::Outcome::Busy:
            return EResultBusy;
        case StoreLock::Outcome::Failed:
            return EResultIoFailure;
        }
        m_Work = m_Item.makeWorkFolder(m_WorkOwner);
    }
    if (m_Work.empty())
        return EResultIoFailure;
    fs::path contentSource;
    if (m_Values.contentFolder)
        contentSource = fs::path(*m_Values.contentFolder);
    fs::path previewSource;
    if (!m_PreviewName.isEmpty())
        previewSource = fs::path(*m_Values.previewFile);
    if (!m_Copier.plan(contentSource, m_Work / "content", previewSource, m_Work / localPath(m_PreviewName), m_Cancel))
        return EResultIoFailure;
    // Relaxed order is enough for progress figures, as no other data hangs on them; a reader may
    // see the new phase before the new total.
    m_BytesTotal.store(m_Copier.totalBytes(), std::memory_order_relaxed);
    m_Phase.store(ItemUpdatePhaseCopying, std::memory_order_relaxed);
    return EResultOk;
}

std::optional<EResult> UpdateJob::commit()
{
    m_Phase.store(ItemUpdatePhaseCommitting, std::memory_order_relaxed);
    StoreLock itemLock;
    switch (m_Item.lock(itemLock, m_LockWait, &m_Cancel)) {
    case StoreLock::Outcome::Held:
        break;
    case StoreLock::Outcome::Busy:
        // Busy can mean a timeout or a stop during the wait; the flag tells which.
        if (cancelled())
            return std::nullopt;
        return EResultBusy;
    case StoreLock::Outcome::Failed:
        return EResultIoFailure;
    }
    // A commit that somebody left half done is finished or undone first, so this one starts
    // from one whole revision.
    if (!m_Item.settle())
        return EResultIoFailure;

    const fs::path folder = m_Item.path();
    // Read under the lock and after settling, so revisions that others committed during the copy
    // are kept.
    std::optional<QJsonObject> item = WorkshopStore::readItem(QFile::decodeName((folder / "item.json").c_str()));
    if (!item)
        return EResultFileNotFound;

    // A value that is not set keeps what is stored, while one set to an empty string clears it.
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
    // Must be read before the new name replaces it; the old file is moved aside by this name
    // below.
    const QString oldPreviewName = item->value(QStringLiteral("preview")).toString();
    if (!m_PreviewName.isEmpty())
        item->insert(QStringLiteral("preview"), m_PreviewName);
    QJsonObject revision;
    revision.insert(QStringLiteral("changeNotes"), QString::fromStdString(m_ChangeNotes));
    revision.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    QJsonArray revisions = item->value(QStringLiteral("revisions")).toArray();
    revisions.append(revision);
    item->insert(QStringLiteral("revisions"), revisions);
    // Staged in the work folder, so a failure up to here leaves the item's own item.json as it
    // was.
    if (!WorkshopStore::writeItem(QFile::decodeName((m_Work / ItemFolder::kStagedItemFile).c_str()), *item))
        return EResultIoFailure;

    // The previous content and preview go into the work folder, to be removed with it.
    const std::string work = m_Work.filename().string();
    std::error_code error;
    fs::create_directory(m_Work / "old", error);
    if (error)
        return EResultIoFailure;
    // Paths are relative to the item folder, and the order matters: the old entry must leave a
    // name before the new one takes it. With work folder "w" and preview.jpg replaced by
    // preview.png, the moves are content to w/old/content, w/content to content, preview.jpg to
    // w/old/preview.jpg, and w/preview.png to preview.png.
    std::vector<ItemFolder::Move> moves;
    if (m_Values.contentFolder) {
        if (isThere(folder / "content"))
            moves.push_back({ "content", work + "/old/content" });
        moves.push_back({ work + "/content", "content" });
    }
    if (!m_PreviewName.isEmpty()) {
        // Only a name this store gives a preview is moved, whatever a damaged item.json says.
        const std::string previous = QFile::encodeName(oldPreviewName).toStdString();
        if (previous.compare(0, 7, "preview") == 0 && previous.find('/') == std::string::npos
            && isThere(folder / previous))
            moves.push_back({ previous, work + "/old/" + previous });
        moves.push_back({ work + "/" + localPath(m_PreviewName).string(), localPath(m_PreviewName).string() });
    }

    if (m_Item.commit(m_Work, moves, [this] { return commitStep(); }))
        return EResultOk;
    // Tells end to keep the work folder unless it manages to settle the commit.
    m_KeepWork = m_Item.hasUnsettledCommit();
    return EResultIoFailure;
}

bool UpdateJob::commitStep()
{
    // Steps count from 1: with a fault at step 3, two calls return true and the third fails or
    // exits. _exit runs no destructors, so the disk stays as a crash would leave it.
    if (++m_CommitSteps != m_Fault.step)
        return true;
    if (m_Fault.fault == LocalWorkshopTest::CommitFault::Exit)
        ::_exit(LocalWorkshopTest::kCommitFaultExitStatus);
    return false;
}

void UpdateJob::holdAt(LocalWorkshopTest::CopyHoldPoint point)
{
    if (m_Hold.hold && m_Hold.point == point)
        m_Hold.hold->wait(m_Cancel);
}

void UpdateJob::finish(EResult result)
{
    m_Result = result;
    m_Phase.store(ItemUpdatePhaseNone, std::memory_order_relaxed);
    // Stored last: the release makes m_Result visible to a thread that sees the flag set.
    m_Finished.store(true, std::memory_order_release);
}

void UpdateJob::end()
{
    // The result is out; what remains is housekeeping that nobody waits for.
    if (!m_Work.empty()) {
        bool settled = false;
        {
            StoreLock itemLock;
            // After a stop the lock is not even tried, so stopping does not wait for other
            // programs.
            if (!cancelled() && m_Item.lock(itemLock, m_LockWait, &m_Cancel) == StoreLock::Outcome::Held
                && m_Item.settle()) {
                settled = true;
                m_Item.claimLeftovers(m_Work);
            }
        }
        // Once settled, no journal needs the folder any more; without settling it goes only if no
        // unsettled commit was noted.
        if (settled || !m_KeepWork) {
            std::error_code error;
            fs::remove_all(m_Work, error);
        }
        // Released after the removal, so nobody takes the folder for a leftover half way.
        m_WorkOwner.release();
        m_Work.clear();
    }
    m_Copier.release();
    m_Ended.store(true, std::memory_order_release);
}
