#include "steam_api.h"
#include "steam_test_control.h"

bool SteamAPI_Init()
{
    return false;
}
void SteamAPI_Shutdown() { }
void SteamAPI_RunCallbacks() { }
void SteamAPI_RegisterCallResult(SteamCallResultReceiver*, SteamCallHandle) { }
void SteamAPI_UnregisterCallResult(SteamCallResultReceiver*, SteamCallHandle) { }
ISteamUser* SteamUser()
{
    return nullptr;
}
ISteamUGC* SteamUGC()
{
    return nullptr;
}
