#include "workshopstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>

namespace {

QString environmentPath(const char* name)
{
    return QFile::decodeName(qgetenv(name));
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
    if (!probe.open())
        return false;

    WorkshopItemId next = kFirstItemId;
    QFile counter(counterFile());
    if (counter.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const WorkshopItemId stored = counter.readAll().trimmed().toULongLong(&ok);
        if (ok)
            next = std::max(next, stored);
    }
    // A lost or stale counter must still never hand out an id that is in use.
    const WorkshopItemId highest = highestItemFolder();
    if (highest >= next)
        next = highest + 1;
    m_NextId = next;
    return true;
}

QString WorkshopStore::itemFolder(WorkshopItemId item) const
{
    return m_Root + QStringLiteral("/items/") + QString::number(item);
}

QString WorkshopStore::itemFile(WorkshopItemId item) const
{
    return itemFolder(item) + QStringLiteral("/item.json");
}

bool WorkshopStore::itemExists(WorkshopItemId item) const
{
    return item != 0 && QFileInfo(itemFile(item)).isFile();
}

bool WorkshopStore::legalAgreementPending() const
{
    return QFileInfo::exists(m_Root + QStringLiteral("/legal-agreement-pending"));
}

WorkshopItemId WorkshopStore::createItem(SteamAppId appId)
{
    QDir items(m_Root + QStringLiteral("/items"));
    WorkshopItemId id = m_NextId;
    // mkdir fails on a folder that exists, so an id taken behind our back is skipped.
    while (!items.mkdir(QString::number(id))) {
        if (!items.exists() || !items.exists(QString::number(id)))
            return 0;
        ++id;
    }
    if (!writeCounter(id + 1)) {
        items.rmdir(QString::number(id));
        return 0;
    }
    m_NextId = id + 1;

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
    if (!writeItem(itemFile(id), item))
        return 0; // the id stays spent: ids are never reused
    return id;
}

QString WorkshopStore::previewPath(WorkshopItemId item) const
{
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

std::mutex& WorkshopStore::itemMutex()
{
    static std::mutex s_ItemMutex;
    return s_ItemMutex;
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
        bool ok = false;
        const WorkshopItemId id = name.toULongLong(&ok);
        if (ok)
            highest = std::max(highest, id);
    }
    return highest;
}

bool WorkshopStore::writeCounter(WorkshopItemId next) const
{
    QSaveFile file(counterFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(qulonglong(next)) + '\n');
    return file.commit();
}
