// The folder that holds the local Workshop's items: where it is, the item id
// counter, and reading and writing each item's item.json.
#pragma once

#include "steam_api.h"

#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>

class WorkshopStore
{
public:
    // The first id ever given out, far above the public Workshop's ids, so that a local item
    // can never name somebody else's real item.
    static constexpr WorkshopItemId kFirstItemId = 1000000000000001ULL;

    // $HOLLOWMERE_WORKSHOP_DIR, else $XDG_DATA_HOME/hollowmere-workshop, else
    // ~/.local/share/hollowmere-workshop.
    static QString rootFromEnvironment();

    // Makes the root and its items folder when missing, checks that files can be made in
    // it, and reads the id counter. False when the store cannot be used.
    bool open(const QString& root);

    const QString& root() const { return m_Root; }
    QString itemFolder(WorkshopItemId item) const;
    QString itemFile(WorkshopItemId item) const;
    bool itemExists(WorkshopItemId item) const;
    bool legalAgreementPending() const;

    // Makes a new, empty item and returns its id; 0 when the store could not be written.
    WorkshopItemId createItem(SteamAppId appId);

    // The stored preview of an item as an absolute path; empty when there is none.
    QString previewPath(WorkshopItemId item) const;

    static std::optional<QJsonObject> readItem(const QString& itemFile);
    static bool writeItem(const QString& itemFile, const QJsonObject& item);

    // Held around every change of an existing item's item.json: copies commit from their
    // worker threads. Readers need no lock, since item.json is always replaced whole.
    static std::mutex& itemMutex();

private:
    QString counterFile() const;
    WorkshopItemId highestItemFolder() const;
    bool writeCounter(WorkshopItemId next) const;

    QString m_Root;
    WorkshopItemId m_NextId = kFirstItemId;
};
