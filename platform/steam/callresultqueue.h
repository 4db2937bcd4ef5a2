// Call handles, the receivers registered for them, and the results waiting
// for the next SteamAPI_RunCallbacks. Used only from the thread that makes
// the API calls; copies post their results through it on that thread.
#pragma once

#include "steam_api.h"

#include <cstring>
#include <deque>
#include <type_traits>
#include <unordered_map>
#include <vector>

class CallResultQueue
{
public:
    // Non-zero and never the same twice in this process, across restarts of the API too.
    static SteamCallHandle newCall();

    template<class Result> void post(SteamCallHandle call, const Result& result)
    {
        static_assert(std::is_trivially_copyable<Result>::value && sizeof(Result) <= kMaxResultSize,
                      "call results are kept as bytes");
        Posted posted;
        posted.call = call;
        posted.callbackId = Result::CallbackId;
        std::memcpy(posted.data, &result, sizeof(Result));
        m_Posted.push_back(posted);
    }

    void registerReceiver(SteamCallResultReceiver* receiver, SteamCallHandle call);
    void unregisterReceiver(SteamCallResultReceiver* receiver, SteamCallHandle call);

    // Hands every result posted before this call to its receiver, once; a result whose
    // handle has no receiver (or one of another result type) is dropped. Results posted by
    // the handlers wait for the next call. Returns early when a handler ends the session,
    // which clears the queue.
    void deliverPosted();

    // The calls whose results of this type are posted and not yet delivered.
    template<class Result> std::vector<SteamCallHandle> waitingCalls(bool (*matches)(const Result&)) const
    {
        std::vector<SteamCallHandle> calls;
        for (const Posted& posted : m_Posted) {
            Result result;
            std::memcpy(&result, posted.data, sizeof(Result));
            if (posted.callbackId == Result::CallbackId && matches(result))
                calls.push_back(posted.call);
        }
        return calls;
    }

    // Drops every waiting result and registration.
    void clear();

private:
    static constexpr std::size_t kMaxResultSize = 32;

    struct Posted
    {
        SteamCallHandle call = 0;
        int callbackId = 0;
        alignas(8) unsigned char data[kMaxResultSize] = {};
    };

    std::deque<Posted> m_Posted;
    std::unordered_map<SteamCallHandle, SteamCallResultReceiver*> m_Receivers;
    // Lets a delivery loop notice that a handler cleared the queue under it.
    unsigned m_Generation = 0;
};
