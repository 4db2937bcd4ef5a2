/*
 * Matches posted results to receivers by call handle. The receiver is looked up only at delivery,
 * so it may register after its result was posted. Registrations are plain pointers: a receiver
 * that goes away before its delivery must be unregistered first.
 */
#include "callresultqueue.h"

#include "testsettings.h"

#include <atomic>

SteamCallHandle CallResultQueue::newCall()
{
    static std::atomic<SteamCallHandle> s_LastCall { 0 };
    return ++s_LastCall;
}

void CallResultQueue::registerReceiver(SteamCallResultReceiver* receiver, SteamCallHandle call)
{
    if (receiver && call != 0)
        m_Receivers[call] = receiver;
}

void CallResultQueue::unregisterReceiver(SteamCallResultReceiver* receiver, SteamCallHandle call)
{
    // Another receiver may have taken over the handle since; its registration stays.
    const auto found = m_Receivers.find(call);
    if (found != m_Receivers.end() && found->second == receiver)
        m_Receivers.erase(found);
}

void CallResultQueue::deliverPosted()
{
    const unsigned generation = m_Generation;
    std::size_t count = m_Posted.size();
    // After a clear the old count no longer fits the queue, and going on could take the front of
    // an empty one.
    while (count-- > 0 && generation == m_Generation) {
        Posted posted = m_Posted.front();
        m_Posted.pop_front();

        const auto found = m_Receivers.find(posted.call);
        if (found == m_Receivers.end())
            continue;
        SteamCallResultReceiver* receiver = found->second;
        // Unregistered first, so that a handler may set a new call on the same object.
        m_Receivers.erase(found);
        if (receiver->CallbackId() != posted.callbackId)
            continue;
        receiver->Deliver(posted.data, LocalWorkshopTest::settings().takeIoFailure());
    }
}

void CallResultQueue::clear()
{
    m_Posted.clear();
    m_Receivers.clear();
    ++m_Generation;
}
