// What one item update sets; a value left unset keeps the item's current one.
#pragma once

#include "steam_api.h"

#include <optional>
#include <string>
#include <vector>

struct ItemValues
{
    SteamAppId appId = 0;
    WorkshopItemId itemId = 0;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> metadata;
    std::optional<int32_t> visibility;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> contentFolder;
    // An empty path, as the client passes when no new image was chosen, keeps the preview.
    std::optional<std::string> previewFile;
};
