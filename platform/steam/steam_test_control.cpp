/*
 * Keeps one process-wide set of test requests together with the record of the client's calls. The
 * setters store a request; the take methods hand it out and clear it in one step, so it acts once.
 * The copy step size and the preview address stay until changed or reset. A CopyHold joins two
 * threads: the copy's waits in it, while the test's waits for that arrival and later releases it.
 */
#include "steam_test_control.h"

#include "testsettings.h"
#include "workshopstore.h"

#include <utility>

namespace LocalWorkshopTest {

Settings& settings()
{
    static Settings s_Settings;
    return s_Settings;
}

bool Settings::takeCallFailure(CallKind kind)
{
    // The set keeps a kind once, so asking twice before the call is made still fails one call.
    return failNextCall.erase(kind) != 0;
}

std::optional<ForcedResult> Settings::takeForcedCreateResult()
{
    // Moving from an optional leaves it engaged; exchanging it for nullopt is what stops a second
    // use.
    return std::exchange(nextCreateResult, std::nullopt);
}

std::optional<ForcedResult> Settings::takeForcedSubmitResult()
{
    return std::exchange(nextSubmitResult, std::nullopt);
}

bool Settings::takeIoFailure()
{
    return std::exchange(ioFailureOnNextDelivery, false);
}

CommitFaultSetting Settings::takeCommitFault()
{
    return std::exchange(nextCommitFault, CommitFaultSetting());
}

CopyHoldSetting Settings::takeCopyHold()
{
    return std::exchange(nextCopyHold, CopyHoldSetting());
}

void CopyHold::wait(const std::atomic<bool>& cancel)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Reached = true;
    m_Changed.notify_all();
    // A release that came earlier lets this pass at once. The mutex does not guard cancel, so
    // whoever sets it must call wake() afterwards.
    m_Changed.wait(lock, [&] { return m_Released || cancel.load(std::memory_order_relaxed); });
}

void CopyHold::wake()
{
    // Taken so that a wait that is just checking its condition cannot miss the call.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Changed.notify_all();
}

bool CopyHold::waitUntilReached(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Reached; });
}

void CopyHold::release()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Released = true;
    m_Changed.notify_all();
}

void record(RecordedCall call)
{
    // The application links this library too and never reads the record, so a long run
    // must not let it grow without end.
    constexpr std::size_t kMaxRecordedCalls = 10000;
    std::vector<RecordedCall>& calls = settings().calls;
    // With 10,000 calls kept, the oldest 5,000 go and the new one makes 5,001.
    if (calls.size() >= kMaxRecordedCalls)
        calls.erase(calls.begin(), calls.begin() + kMaxRecordedCalls / 2);
    calls.push_back(std::move(call));
}

void Reset()
{
    // A copy left held would otherwise wait until the library stops.
    ReleaseHeldCopy();
    // Has to follow the release, since it drops lastCopyHold, through which the hold is found.
    settings() = Settings();
}

void FailNextInit()
{
    settings().failNextInit = true;
}

void FailNextCall(CallKind kind)
{
    settings().failNextCall.insert(kind);
}

void ForceNextCreateResult(EResult result, bool needsLegalAgreement)
{
    settings().nextCreateResult = ForcedResult { result, needsLegalAgreement };
}

void ForceNextSubmitResult(EResult result, bool needsLegalAgreement)
{
    settings().nextSubmitResult = ForcedResult { result, needsLegalAgreement };
}

void SetIoFailureOnNextDelivery()
{
    settings().ioFailureOnNextDelivery = true;
}

void SetCopyStepBytes(uint64_t bytesPerRunCallbacks)
{
    settings().copyStepBytes = bytesPerRunCallbacks;
}

void SetPreviewUrlOverride(const std::string& url)
{
    settings().previewUrlOverride = url;
}

void SetCommitFault(int step, CommitFault fault)
{
    settings().nextCommitFault = CommitFaultSetting { step, fault };
}

void HoldNextCopyAt(CopyHoldPoint point)
{
    auto hold = std::make_shared<CopyHold>();
    settings().nextCopyHold = CopyHoldSetting { hold, point };
    // takeCopyHold() empties nextCopyHold, so this second owner keeps the hold within the test's
    // reach.
    settings().lastCopyHold = hold;
}

bool WaitForHeldCopy(int timeoutMs)
{
    const std::shared_ptr<CopyHold> hold = settings().lastCopyHold;
    // False at once when no hold was requested since the last Reset.
    return hold && hold->waitUntilReached(timeoutMs);
}

void ReleaseHeldCopy()
{
    if (const std::shared_ptr<CopyHold> hold = settings().lastCopyHold)
        hold->release();
}

std::vector<RecordedCall> RecordedCalls()
{
    return settings().calls;
}

std::string StoreRoot()
{
    return WorkshopStore::rootFromEnvironment().toStdString();
}

} // namespace LocalWorkshopTest
