#include "workshopstore.h"

#include "itemfolder.h"
#include "storelock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr WorkshopItemId kLastItemId = std::numeric_limits<WorkshopItemId>::max();
// What the counter holds once the last id is given out: the number after it.
constexpr char kBeyondTheLastId[] = "18446744073709551616";

QString environmentPath(const char* name)
{
    return QFile::decodeName(qgetenv(name));
}

std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A decimal number of the id range, told apart from a larger one and from anything else.
enum class Number
{
    None,
    InRange,
    BeyondTheRange,
};

Number readNumber(const QByteArray& text, WorkshopItemId& value)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Number::None;
    bool ok = false;
    value = text.toULongLong(&ok, 10);
    return ok ? Number::InRange : Number::BeyondTheRange;
}

} // namespace

QString WorkshopStore::rootFromEnvironment()
{
    const QString explicitRoot = environmentPath("HOLLOWMERE_WORKSHOP_DIR");
    if (!explicitRoot.isEmpty())
        return QDir::cleanPath(QDir(explicitRoot).absolutePath());
    // The XDG rules ignore a relative data home.
    QString dataHome = environmentPath("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/hollowmere-workshop"));
}

bool WorkshopStore::open(const QString& root)
{
    m_Root = root;
    if (!QDir().mkpath(m_Root + QStringLiteral("/items")))
        return false;
    // Permission bits say little (root ignores them, a read-only mount keeps them), so
    // try what the store will do: make a file.
    QTemporaryFile probe(m_Root + QStringLiteral("/.write-probe-XXXXXX"));
    return probe.open();
}

QString WorkshopStore::itemFolder(WorkshopItemId item) const
{
    return m_Root + QStringLiteral("/items/") + QString::number(item);
}

QString WorkshopStore::itemFile(WorkshopItemId item) const
{
    return itemFolder(item) + QStringLiteral("/item.json");
}

bool WorkshopStore::legalAgreementPending() const
{
    return QFileInfo::exists(m_Root + QStringLiteral("/legal-agreement-pending"));
}

WorkshopStore::Created WorkshopStore::createItem(SteamAppId appId)
{
    Created created;
    WorkshopItemId id = kFirstItemId;
    {
        // Other programs give out ids from the same counter, so it is read afresh under the
        // lock every time.
        StoreLock counterLock;
        switch (counterLock.acquire(localPath(m_Root + QStringLiteral("/locks/next-item-id.lock")),
                                    StoreLock::kCallerWait)) {
        case StoreLock::Outcome::Held:
            break;
        case StoreLock::Outcome::Busy:
            created.result = EResultBusy;
            return created;
        case StoreLock::Outcome::Failed:
            created.result = EResultIoFailure;
            return created;
        }

        bool exhausted = false;
        QFile counter(counterFile());
        if (counter.open(QIODevice::ReadOnly)) {
            WorkshopItemId stored = 0;
            switch (readNumber(counter.read(64).trimmed(), stored)) {
            case Number::InRange:
                id = std::max(id, stored);
                break;
            case Number::BeyondTheRange:
                exhausted = true;
                break;
            case Number::None:
                break; // the folders below still tell which ids are taken
            }
        }
        // A lost or stale counter must still never hand out an id that is in use, nor one
        // below the highest: ids only grow.
        const WorkshopItemId highest = highestItemFolder();
        if (highest == kLastItemId)
            exhausted = true;
        else if (highest >= id)
            id = highest + 1;

        // mkdir fails on a folder that exists, so an id taken behind the counter's back is skipped.
        const std::string items = localPath(m_Root + QStringLiteral("/items/"));
        while (!exhausted && ::mkdir((items + std::to_string(id)).c_str(), 0777) != 0) {
            if (errno != EEXIST) {
                created.result = EResultIoFailure;
                return created;
            }
            if (id == kLastItemId)
                exhausted = true;
            else
                ++id;
        }
        if (exhausted) {
            created.result = EResultLimitExceeded;
            return created;
        }

        QSaveFile next(counterFile());
        const QByteArray nextText
            = id == kLastItemId ? QByteArray(kBeyondTheLastId) : QByteArray::number(qulonglong(id + 1));
        if (!next.open(QIODevice::WriteOnly) || next.write(nextText + '\n') < 0 || !next.commit()) {
            ::rmdir((items + std::to_string(id)).c_str());
            created.result = EResultIoFailure;
            return created;
        }
    }

    // Nobody else knows the new id yet, so its item.json needs no lock.
    QJsonObject item;
    item.insert(QStringLiteral("appId"), qint64(appId));
    item.insert(QStringLiteral("title"), QString());
    item.insert(QStringLiteral("description"), QString());
    item.insert(QStringLiteral("tags"), QJsonArray());
    item.insert(QStringLiteral("visibility"), 0);
    item.insert(QStringLiteral("metadata"), QString());
    item.insert(QStringLiteral("preview"), QString());
    item.insert(QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    item.insert(QStringLiteral("revisions"), QJsonArray());
    if (!writeItem(itemFile(id), item)) {
        created.result = EResultIoFailure; // the id stays spent: ids are never reused
        return created;
    }
    created.result = EResultOk;
    created.id = id;
    return created;
}

QString WorkshopStore::previewPath(WorkshopItemId item) const
{
    const ItemFolder folder(localPath(itemFolder(item)));
    if (folder.hasUnsettledCommit()) {
        StoreLock itemLock;
        if (folder.lock(itemLock, StoreLock::kCallerWait) == StoreLock::Outcome::Held)
            folder.settle();
    }
    const std::optional<QJsonObject> stored = readItem(itemFile(item));
    if (!stored)
        return QString();
    const QString name = stored->value(QStringLiteral("preview")).toString();
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QString();
    const QString path = itemFolder(item) + QLatin1Char('/') + name;
    return QFileInfo(path).isFile() ? path : QString();
}

std::optional<QJsonObject> WorkshopStore::readItem(const QString& itemFile)
{
    QFile file(itemFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

bool WorkshopStore::writeItem(const QString& itemFile, const QJsonObject& item)
{
    QSaveFile file(itemFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(item).toJson(QJsonDocument::Indented));
    return file.commit();
}

QString WorkshopStore::counterFile() const
{
    return m_Root + QStringLiteral("/next-item-id");
}

WorkshopItemId WorkshopStore::highestItemFolder() const
{
    WorkshopItemId highest = 0;
    const QStringList names = QDir(m_Root + QStringLiteral("/items")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        WorkshopItemId id = 0;
        if (readNumber(name.toLatin1(), id) == Number::InRange)
            highest = std::max(highest, id);
    }
    return highest;
}
