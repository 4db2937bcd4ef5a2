// Shared pieces of the local Workshop's tests: a store of its own for every
// test function, files of given sizes, and a receiver for each call result.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <steam/steam_api.h>
#include <steam/steam_test_control.h>
#include <vector>

namespace LocalWorkshopTestHelpers {

// Points the library at a fresh store folder; the folder goes when this does.
class ScopedStore
{
public:
    ScopedStore()
        : m_Previous(qgetenv("HOLLOWMERE_WORKSHOP_DIR"))
    {
        qputenv("HOLLOWMERE_WORKSHOP_DIR", QFile::encodeName(root()));
    }
    ~ScopedStore() { qputenv("HOLLOWMERE_WORKSHOP_DIR", m_Previous); }

    QString root() const { return m_Dir.path() + QStringLiteral("/store"); }
    QString itemFolder(WorkshopItemId item) const { return root() + QStringLiteral("/items/") + QString::number(item); }

private:
    QTemporaryDir m_Dir;
    QByteArray m_Previous;
};

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Bytes that differ from file to file, so a mixed-up copy shows.
inline QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

// Every file below folder with its bytes, relative paths sorted, for comparing trees.
inline QMap<QString, QByteArray> treeOf(const QString& folder)
{
    QMap<QString, QByteArray> tree;
    QDir root(folder);
    const auto walk = [&](const QString& path, const auto& self) -> void {
        const QFileInfoList entries
            = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            const QString relative = root.relativeFilePath(entry.filePath());
            if (entry.isSymLink())
                tree.insert(
                    relative,
                    "-> "
                        + QByteArray::fromStdString(
                            std::filesystem::read_symlink(QFile::encodeName(entry.filePath()).toStdString()).string()));
            else if (entry.isDir())
                tree.insert(relative + QLatin1Char('/'), QByteArray()), self(entry.filePath(), self);
            else
                tree.insert(relative, readFile(entry.filePath()));
        }
    };
    walk(folder, walk);
    return tree;
}

// Every name below folder (as bytes, so that any name shows as it is) with the bytes of each
// file, for comparing trees whose names need not be text.
inline std::map<std::string, std::string> rawTreeOf(const QString& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    const fs::path root(QFile::encodeName(folder).toStdString());
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = it->path().lexically_relative(root).string();
        std::string& entry = tree[relative];
        if (it->is_directory())
            entry = "<folder>";
        else {
            QFile file(QFile::decodeName(QByteArray::fromStdString(it->path().string())));
            entry = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
        }
    }
    return tree;
}

// The names in an item folder, hidden ones included.
inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The item's own files: everything but the work folders of updates in progress.
inline QMap<QString, QByteArray> itemTreeOf(const QString& folder)
{
    QMap<QString, QByteArray> tree = treeOf(folder);
    for (auto it = tree.begin(); it != tree.end();)
        it = it.key().startsWith(QLatin1String(".staging-")) ? tree.erase(it) : std::next(it);
    return tree;
}

// Collects the results of the three kinds of call. The records are packed, so a test
// copies a 64-bit field out (WorkshopItemId(result.m_ItemId)) before comparing it by reference.
class Receiver
{
public:
    void onCreated(CreateItemResult_t* result, bool ioFailure)
    {
        created.push_back(*result);
        createdIoFailure.push_back(ioFailure);
    }
    void onSubmitted(SubmitItemUpdateResult_t* result, bool ioFailure)
    {
        submitted.push_back(*result);
        submittedIoFailure.push_back(ioFailure);
    }
    void onQueried(SteamUGCQueryCompleted_t* result, bool) { queried.push_back(*result); }

    std::vector<CreateItemResult_t> created;
    std::vector<bool> createdIoFailure;
    std::vector<SubmitItemUpdateResult_t> submitted;
    std::vector<bool> submittedIoFailure;
    std::vector<SteamUGCQueryCompleted_t> queried;

    SteamCallHandle lastSubmitCall = 0;

    CCallResult<Receiver, CreateItemResult_t> createResult;
    CCallResult<Receiver, SubmitItemUpdateResult_t> submitResult;
    CCallResult<Receiver, SteamUGCQueryCompleted_t> queryResult;
};

// Pumps the callbacks until condition holds or a generous time has passed.
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        SteamAPI_RunCallbacks();
        QTest::qWait(1);
    }
    return true;
}

// Pumps until the updates of an item have cleared away what they worked in (they do that after
// their results), so that its folder holds nothing but the item's own files.
inline bool waitUntilSettled(const QString& folder)
{
    return pumpUntil([&] {
        for (const QString& name : entriesOf(folder)) {
            if (name.startsWith(QLatin1String(".staging-")) || name == QLatin1String(".commit"))
                return false;
        }
        return true;
    });
}

// The second program of the tests (workshop_worker), on the store of the test's process.
class Worker
{
public:
    explicit Worker(const QStringList& arguments)
    {
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start(QStringLiteral(HMU_WORKSHOP_WORKER), arguments);
    }
    ~Worker()
    {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }

    bool waitForLine(const QByteArray& line, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_Output.split('\n').contains(line)) {
            if (timer.elapsed() > timeoutMs
                || (!m_Process.waitForReadyRead(100) && m_Process.state() != QProcess::Running))
                return false;
            m_Output += m_Process.readAllStandardOutput();
        }
        return true;
    }
    // The exit status, or -1 when it did not end in time or crashed.
    int waitForExit(int timeoutMs = 30000)
    {
        if (!m_Process.waitForFinished(timeoutMs) || m_Process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_Output += m_Process.readAllStandardOutput();
        return m_Process.exitCode();
    }
    QList<QByteArray> lines() const
    {
        QList<QByteArray> lines = m_Output.split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    qint64 pid() const { return m_Process.processId(); }

private:
    QProcess m_Process;
    QByteArray m_Output;
};

// Creates an item and waits for its id; 0 on failure.
inline WorkshopItemId createItem(Receiver& receiver)
{
    const std::size_t before = receiver.created.size();
    receiver.createResult.Set(SteamUGC()->CreateItem(480, k_EWorkshopFileTypeCommunity), &receiver,
                              &Receiver::onCreated);
    if (!pumpUntil([&] { return receiver.created.size() > before; }))
        return 0;
    return receiver.created.back().m_Result == EResultOk ? receiver.created.back().m_ItemId : 0;
}

struct Update
{
    std::string title = "Title";
    std::string description = "Description";
    std::string content; // empty: not set
    std::string preview; // empty: passed as ""
    std::vector<std::string> tags;
    ERemoteStoragePublishedFileVisibility visibility = k_ERemoteStoragePublishedFileVisibilityPublic;
    std::string metadata = "<metadata/>";
    std::string changeNotes = "Notes";
};

// Starts an update, sets every value the client sets and submits it; the update handle.
inline UgcUpdateHandle submitUpdate(Receiver& receiver, WorkshopItemId item, const Update& values)
{
    ISteamUGC* ugc = SteamUGC();
    const UgcUpdateHandle update = ugc->StartItemUpdate(480, item);
    ugc->SetItemTitle(update, values.title.c_str());
    ugc->SetItemDescription(update, values.description.c_str());
    if (!values.content.empty())
        ugc->SetItemContent(update, values.content.c_str());
    ugc->SetItemPreview(update, values.preview.c_str());
    std::vector<const char*> tags;
    for (const std::string& tag : values.tags)
        tags.push_back(tag.c_str());
    const SteamParamStringArray_t array { tags.data(), int32_t(tags.size()) };
    ugc->SetItemTags(update, &array);
    ugc->SetItemVisibility(update, values.visibility);
    ugc->SetItemMetadata(update, values.metadata.c_str());
    receiver.lastSubmitCall = ugc->SubmitItemUpdate(update, values.changeNotes.c_str());
    receiver.submitResult.Set(receiver.lastSubmitCall, &receiver, &Receiver::onSubmitted);
    return update;
}

// Submits and waits for the result code; EResultNone when none came.
inline EResult runUpdate(Receiver& receiver, WorkshopItemId item, const Update& values)
{
    const std::size_t before = receiver.submitted.size();
    submitUpdate(receiver, item, values);
    if (!pumpUntil([&] { return receiver.submitted.size() > before; }))
        return EResultNone;
    return receiver.submitted.back().m_Result;
}

} // namespace LocalWorkshopTestHelpers
