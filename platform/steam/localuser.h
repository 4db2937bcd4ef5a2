// The user of the local Workshop: whoever runs the program, always logged on.
#pragma once

#include "steam_api.h"

class LocalUser final : public ISteamUser
{
public:
    bool IsLoggedOn() override { return true; }
};
