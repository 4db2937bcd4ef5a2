// Test control of the local Workshop: lets a test, within one process, force
// the outcomes that a real Workshop produces only now and then, and read back
// what its client passed in. Not used by the application.
#pragma once

#include <cstdint>
#include <steam/steam_api.h>
#include <string>
#include <vector>

namespace LocalWorkshopTest {

enum class CallKind
{
    CreateItem, // returns call handle 0
    SubmitItemUpdate, // returns call handle 0
    SendQueryUGCRequest, // returns call handle 0
    CreateQueryUGCDetailsRequest, // returns kInvalidUgcQueryHandle
};

// One call the client made, in the order made. GetItemUpdateProgress and the
// SteamAPI_* functions are not recorded.
struct RecordedCall
{
    std::string operation; // the operation's name, e.g. "SetItemTitle"
    uint64_t handle = 0; // the update or query handle passed, where there is one
    uint32_t appId = 0; // CreateItem, StartItemUpdate
    uint64_t itemId = 0; // StartItemUpdate, CreateQueryUGCDetailsRequest (its first id)
    int32_t value = 0; // CreateItem's file type, SetItemVisibility's visibility, the query's id count
    std::string text; // the string of the Set* calls and of SubmitItemUpdate, as bytes received
    bool textIsNull = false; // that string was a null pointer (text is then empty)
    std::vector<std::string> tags; // SetItemTags: the strings received
    int32_t tagCount = -1; // SetItemTags: the count received
};

// Forgets every setting below and the recorded calls. The store is left alone.
void Reset();

// The next SteamAPI_Init fails.
void FailNextInit();

// The next call of the given kind returns a zero call handle (or an invalid query handle).
void FailNextCall(CallKind kind);

// The next CreateItem / SubmitItemUpdate answers with this result code and legal-agreement flag
// without doing its work (a forced 1 on a create still makes the item).
void ForceNextCreateResult(EResult result, bool needsLegalAgreement = false);
void ForceNextSubmitResult(EResult result, bool needsLegalAgreement = false);

// The next delivered call result carries the I/O-failure flag.
void SetIoFailureOnNextDelivery();

// With a non-zero value, a submitted copy advances only inside SteamAPI_RunCallbacks, by this
// many bytes per call; the result comes in the call after the one that reached the total.
// 0 (the default) lets copies run freely in their worker thread. The value is taken at
// SubmitItemUpdate: a copy keeps the mode it was submitted in.
//
// The progress total that GetItemUpdateProgress reports is the size of every regular file in
// the content folder (all levels) plus the size of the preview file when one is set; folders,
// links and empty files count 0. In step mode the total is known right after
// SubmitItemUpdate, and the processed count is exactly min(calls * bytesPerRunCallbacks, total):
// 150 content bytes, a 50-byte preview and 50 bytes a step read 0 of 200 after the submit,
// 50 of 200 (25 %) after the first call, 200 of 200 after the fourth, and the fifth call
// delivers the result. A submit that fails its checks, or whose result is forced, copies
// nothing and reports 0 of 0.
void SetCopyStepBytes(uint64_t bytesPerRunCallbacks);

// GetQueryUGCPreviewURL reports this address for every item instead of the stored preview's
// file URL; an empty text ends the override.
void SetPreviewUrlOverride(const std::string& url);

// A fault in the commit of the next submitted copy, met right before its step `step` (counted
// from 1). Exit ends the process there with _exit(kCommitFaultExitStatus), as a kill would; Fail
// makes the step fail as an I/O error would. A commit that sets content and preview of an item
// that has both takes 7 steps: writing its journal, moving the content aside, moving the new
// content in, the same two for the preview, replacing item.json (the commit point), and
// removing the journal. A step beyond the last is never met.
enum class CommitFault
{
    Exit,
    Fail,
};
constexpr int kCommitFaultExitStatus = 86;
void SetCommitFault(int step, CommitFault fault);

// The next free-running copy stops at this point in its worker thread until ReleaseHeldCopy(),
// or until SteamAPI_Shutdown stops it. Step mode copies ignore it.
enum class CopyHoldPoint
{
    InCopy, // the files are listed, no byte is copied yet
    BeforeCommit, // every byte is copied, nothing is committed
    AfterCommit, // the commit has ended (committed, or failed and undone); no result is there yet
};
void HoldNextCopyAt(CopyHoldPoint point);
// Waits until the copy held last has reached its point; false after timeoutMs.
bool WaitForHeldCopy(int timeoutMs = 10000);
void ReleaseHeldCopy();

// The calls since the last Reset (the latest 5,000 at least, should there ever be 10,000).
std::vector<RecordedCall> RecordedCalls();

// The store folder that SteamAPI_Init uses.
std::string StoreRoot();

} // namespace LocalWorkshopTest
