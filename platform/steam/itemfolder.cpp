#include "itemfolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char kLockFile[] = ".lock";
constexpr char kJournalFile[] = ".commit";
constexpr char kWorkPrefix[] = ".staging-";

bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool isWorkFolderName(const std::string& name)
{
    return name.size() > sizeof kWorkPrefix - 1 && name.compare(0, sizeof kWorkPrefix - 1, kWorkPrefix) == 0
        && name.find('/') == std::string::npos;
}

QString text(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string bytes(const QJsonValue& value)
{
    return QFile::encodeName(value.toString()).toStdString();
}

} // namespace

ItemFolder::ItemFolder(fs::path folder)
    : m_Folder(std::move(folder))
    , m_LockFile((m_Folder.parent_path().parent_path() / "locks" / ("item-" + m_Folder.filename().string() + ".lock"))
                     .string())
{ }

StoreLock::Outcome ItemFolder::lock(StoreLock& lock, std::chrono::milliseconds wait,
                                    const std::atomic<bool>* cancel) const
{
    return lock.acquire(m_LockFile, wait, cancel);
}

fs::path ItemFolder::journalPath() const
{
    return m_Folder / kJournalFile;
}

bool ItemFolder::hasUnsettledCommit() const
{
    return isThere(journalPath());
}

bool ItemFolder::settle() const
{
    QFile file(text(journalPath().string()));
    if (!file.open(QIODevice::ReadOnly))
        return !isThere(journalPath());
    const QJsonObject journal = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // A journal that cannot be read names no work folder to trust: leave everything as it is.
    const std::string work = bytes(journal.value(QStringLiteral("work")));
    if (!isWorkFolderName(work))
        return false;
    std::vector<Move> moves;
    for (const QJsonValue& entry : journal.value(QStringLiteral("moves")).toArray()) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() != 2)
            return false;
        moves.push_back({ bytes(pair[0]), bytes(pair[1]) });
    }

    // Before the commit point the prepared item.json is still in the work folder.
    if (isThere(m_Folder / work / kStagedItemFile) && !rollBack(moves))
        return false;
    return ::unlink(journalPath().c_str()) == 0 || errno == ENOENT;
}

bool ItemFolder::rollBack(const std::vector<Move>& moves) const
{
    // Each rename either happened or did not, and they are undone last first: by the time a move
    // is looked at, every later one is undone, so it was made exactly when its target is there
    // and its source is not (a path may be the source of one move and the target of the next).
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const fs::path from = m_Folder / it->from;
        const fs::path to = m_Folder / it->to;
        if (!isThere(to) || isThere(from))
            continue;
        if (::rename(to.c_str(), from.c_str()) != 0)
            return false;
    }
    return true;
}

fs::path ItemFolder::makeWorkFolder(StoreLock& owner) const
{
    std::string pattern = (m_Folder / (std::string(kWorkPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return fs::path();
    const fs::path folder(pattern);
    if (owner.acquire((folder / kLockFile).string(), std::chrono::milliseconds(0)) != StoreLock::Outcome::Held) {
        std::error_code error;
        fs::remove_all(folder, error);
        return fs::path();
    }
    return folder;
}

void ItemFolder::claimLeftovers(const fs::path& into) const
{
    std::error_code error;
    for (fs::directory_iterator it(m_Folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isWorkFolderName(name) || it->path() == into)
            continue;
        std::error_code statusError;
        if (!fs::is_directory(it->symlink_status(statusError)))
            continue;
        if (StoreLock::probe((it->path() / kLockFile).string()) == StoreLock::Probe::Held)
            continue;
        ::rename(it->path().c_str(), (into / name).c_str());
    }
}

bool ItemFolder::commit(const fs::path& work, const std::vector<Move>& moves, const StepHook& beforeStep) const
{
    QJsonArray journalMoves;
    for (const Move& move : moves)
        journalMoves.append(QJsonArray({ text(move.from), text(move.to) }));
    QJsonObject journal;
    journal.insert(QStringLiteral("work"), text(work.filename().string()));
    journal.insert(QStringLiteral("moves"), journalMoves);

    if (!beforeStep())
        return false;
    QSaveFile file(text(journalPath().string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(journal).toJson()) < 0 || !file.commit())
        return false;

    const auto undo = [this, &moves] {
        if (rollBack(moves))
            ::unlink(journalPath().c_str());
        return false;
    };
    for (const Move& move : moves) {
        if (!beforeStep() || ::rename((m_Folder / move.from).c_str(), (m_Folder / move.to).c_str()) != 0)
            return undo();
    }
    // The commit point.
    if (!beforeStep() || ::rename((work / kStagedItemFile).c_str(), (m_Folder / "item.json").c_str()) != 0)
        return undo();
    // Should this fail, the next settle() sees the revision committed and removes the journal.
    if (beforeStep())
        ::unlink(journalPath().c_str());
    return true;
}
