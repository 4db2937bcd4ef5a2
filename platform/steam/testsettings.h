// What the test control has asked for, read by the library's inner parts.
// Only the thread that makes the API calls touches the settings; what a copy's
// worker thread needs is handed to its job at submission.
#pragma once

#include "steam_test_control.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace LocalWorkshopTest {

struct ForcedResult
{
    EResult result = EResultOk;
    bool needsLegalAgreement = false;
};

struct CommitFaultSetting
{
    int step = 0; // 0: none
    CommitFault fault = CommitFault::Fail;
};

// Where a free-running copy waits for the test; shared by the test's thread and the copy's.
class CopyHold
{
public:
    // In the copy's thread: waits until released or cancel is set (then wake() is called).
    void wait(const std::atomic<bool>& cancel);
    void wake();
    bool waitUntilReached(int timeoutMs);
    void release();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Reached = false;
    bool m_Released = false;
};

struct CopyHoldSetting
{
    std::shared_ptr<CopyHold> hold;
    CopyHoldPoint point = CopyHoldPoint::InCopy;
};

struct Settings
{
    bool failNextInit = false;
    std::set<CallKind> failNextCall;
    std::optional<ForcedResult> nextCreateResult;
    std::optional<ForcedResult> nextSubmitResult;
    bool ioFailureOnNextDelivery = false;
    uint64_t copyStepBytes = 0;
    std::string previewUrlOverride;
    std::vector<RecordedCall> calls;
    CommitFaultSetting nextCommitFault;
    CopyHoldSetting nextCopyHold;
    std::shared_ptr<CopyHold> lastCopyHold; // the one that WaitForHeldCopy and ReleaseHeldCopy act on

    // True once for each FailNextCall of this kind.
    bool takeCallFailure(CallKind kind);
    std::optional<ForcedResult> takeForcedCreateResult();
    std::optional<ForcedResult> takeForcedSubmitResult();
    bool takeIoFailure();
    CommitFaultSetting takeCommitFault();
    CopyHoldSetting takeCopyHold();
};

Settings& settings();

void record(RecordedCall call);

} // namespace LocalWorkshopTest
