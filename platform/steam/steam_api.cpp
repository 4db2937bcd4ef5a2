// The API's entry points: one session of the local Workshop between a
// successful SteamAPI_Init and SteamAPI_Shutdown. Every call comes from one
// thread, the one that pumps SteamAPI_RunCallbacks.
#include "steam_api.h"

#include "callresultqueue.h"
#include "localugc.h"
#include "localuser.h"
#include "testsettings.h"
#include "workshopstore.h"

#include <memory>
#include <set>

namespace {

struct Session
{
    LocalUser user;
    std::unique_ptr<LocalUgc> ugc;
};

// The queue outlives sessions: call handles stay unique, and call-result objects may
// unregister after a shutdown.
CallResultQueue& queue()
{
    static CallResultQueue s_Queue;
    return s_Queue;
}

std::unique_ptr<Session>& session()
{
    static std::unique_ptr<Session> s_Session;
    return s_Session;
}

// The submit calls that the last session's end left committed and unanswered.
std::set<SteamCallHandle>& committedUnanswered()
{
    static std::set<SteamCallHandle> s_Calls;
    return s_Calls;
}

bool succeeded(const SubmitItemUpdateResult_t& result)
{
    return result.m_Result == EResultOk;
}

} // namespace

bool SteamAPI_Init()
{
    if (LocalWorkshopTest::settings().failNextInit) {
        LocalWorkshopTest::settings().failNextInit = false;
        return false;
    }
    if (session())
        return true;
    WorkshopStore store;
    if (!store.open(WorkshopStore::rootFromEnvironment()))
        return false;
    auto started = std::make_unique<Session>();
    started->ugc = std::make_unique<LocalUgc>(store, queue());
    session() = std::move(started);
    return true;
}

void SteamAPI_Shutdown()
{
    if (session()) {
        // Ends the copies first, so none posts into the cleared queue. A result that was posted
        // but never delivered is as unanswered as one that never got posted.
        std::set<SteamCallHandle>& unanswered = committedUnanswered();
        unanswered.clear();
        for (SteamCallHandle call : session()->ugc->stopUpdates())
            unanswered.insert(call);
        for (SteamCallHandle call : queue().waitingCalls<SubmitItemUpdateResult_t>(&succeeded))
            unanswered.insert(call);
    }
    session().reset();
    queue().clear();
}

bool SteamAPI_LocalWorkshop_CommittedUnanswered(SteamCallHandle submitCall)
{
    return submitCall != 0 && committedUnanswered().count(submitCall) != 0;
}

void SteamAPI_RunCallbacks()
{
    if (!session())
        return;
    session()->ugc->advanceUpdates();
    queue().deliverPosted();
}

void SteamAPI_RegisterCallResult(SteamCallResultReceiver* receiver, SteamCallHandle call)
{
    queue().registerReceiver(receiver, call);
}

void SteamAPI_UnregisterCallResult(SteamCallResultReceiver* receiver, SteamCallHandle call)
{
    queue().unregisterReceiver(receiver, call);
}

ISteamUser* SteamUser()
{
    return session() ? &session()->user : nullptr;
}

ISteamUGC* SteamUGC()
{
    return session() ? session()->ugc.get() : nullptr;
}
