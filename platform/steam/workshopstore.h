// The folder that holds the local Workshop's items: where it is, the item id
// counter, and reading and writing each item's item.json. Several programs
// may use one store at once; every change of what they share is made under a
// StoreLock (see ItemFolder for the items themselves).
#pragma once

#include "steam_api.h"

#include <QJsonObject>
#include <QString>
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

    // Makes the root and its items folder when missing and checks that files can be made in
    // it. False when the store cannot be used.
    bool open(const QString& root);

    const QString& root() const { return m_Root; }
    QString itemFolder(WorkshopItemId item) const;
    QString itemFile(WorkshopItemId item) const;
    bool legalAgreementPending() const;

    struct Created
    {
        EResult result = EResultFail;
        WorkshopItemId id = 0; // set on success only
    };
    // Makes a new, empty item under a fresh id. Ids only grow: past the last one there is no
    // new item (EResultLimitExceeded), and while another program holds the counter longer
    // than a caller may wait, the result is EResultBusy. Neither leaves anything behind.
    Created createItem(SteamAppId appId);

    // The stored preview of an item as an absolute path; empty when there is none. Settles a
    // commit that was left half done first, so that the preview is the item's own.
    QString previewPath(WorkshopItemId item) const;

    // The item as stored; empty when item.json is missing or is not a JSON object.
    static std::optional<QJsonObject> readItem(const QString& itemFile);
    static bool writeItem(const QString& itemFile, const QJsonObject& item);

private:
    QString counterFile() const;
    WorkshopItemId highestItemFolder() const;

    QString m_Root;
};
