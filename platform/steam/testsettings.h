// What the test control has asked for, read by the library's inner parts.
// Only the thread that makes the API calls touches it.
#pragma once

#include "steam_test_control.h"

#include <optional>
#include <set>

namespace LocalWorkshopTest {

struct ForcedResult
{
    EResult result = EResultOk;
    bool needsLegalAgreement = false;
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

    // True once for each FailNextCall of this kind.
    bool takeCallFailure(CallKind kind);
    std::optional<ForcedResult> takeForcedCreateResult();
    std::optional<ForcedResult> takeForcedSubmitResult();
    bool takeIoFailure();
};

Settings& settings();

void record(RecordedCall call);

} // namespace LocalWorkshopTest
