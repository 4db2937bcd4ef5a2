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
    return failNextCall.erase(kind) != 0;
}

std::optional<ForcedResult> Settings::takeForcedCreateResult()
{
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

void record(RecordedCall call)
{
    // The application links this library too and never reads the record, so a long run
    // must not let it grow without end.
    constexpr std::size_t kMaxRecordedCalls = 10000;
    std::vector<RecordedCall>& calls = settings().calls;
    if (calls.size() >= kMaxRecordedCalls)
        calls.erase(calls.begin(), calls.begin() + kMaxRecordedCalls / 2);
    calls.push_back(std::move(call));
}

void Reset()
{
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

std::vector<RecordedCall> RecordedCalls()
{
    return settings().calls;
}

std::string StoreRoot()
{
    return WorkshopStore::rootFromEnvironment().toStdString();
}

} // namespace LocalWorkshopTest
