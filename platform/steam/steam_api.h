// The local Workshop: this project's own implementation of the small part of
// the Steamworks API that the uploader uses. Published items are kept in a
// store folder on this computer instead of on Valve's servers.
#pragma once

#include <cstddef>
#include <cstdint>

using SteamAppId = uint32_t;
using SteamCallHandle = uint64_t; // an asynchronous call; 0 is no call
using UgcQueryHandle = uint64_t;
using UgcUpdateHandle = uint64_t;
using WorkshopItemId = uint64_t;

// What CreateQueryUGCDetailsRequest gives when it cannot make a query.
constexpr UgcQueryHandle kInvalidUgcQueryHandle = ~UgcQueryHandle(0);

// Result codes of Workshop operations; 1 is success, every other value a failure.
// Any 32-bit value may arrive, also one without a name here.
enum EResult : int32_t
{
    EResultNone = 0,
    EResultOk = 1,
    EResultFail = 2,
    EResultNoConnection = 3,
    EResultInvalidPassword = 5,
    EResultLoggedInElsewhere = 6,
    EResultInvalidProtocolVersion = 7,
    EResultInvalidParameter = 8,
    EResultFileNotFound = 9,
    EResultBusy = 10,
    EResultInvalidState = 11,
    EResultInvalidName = 12,
    EResultInvalidEmail = 13,
    EResultDuplicateName = 14,
    EResultAccessDenied = 15,
    EResultTimeout = 16,
    EResultBanned = 17,
    EResultAccountNotFound = 18,
    EResultInvalidSteamId = 19,
    EResultServiceUnavailable = 20,
    EResultNotLoggedOn = 21,
    EResultPending = 22,
    EResultEncryptionFailure = 23,
    EResultInsufficientPrivilege = 24,
    EResultLimitExceeded = 25,
    EResultRevoked = 26,
    EResultExpired = 27,
    EResultAlreadyRedeemed = 28,
    EResultDuplicateRequest = 29,
    EResultAlreadyOwned = 30,
    EResultIpNotFound = 31,
    EResultPersistFailed = 32,
    EResultLockingFailed = 33,
    EResultLogonSessionReplaced = 34,
    EResultConnectFailed = 35,
    EResultHandshakeFailed = 36,
    EResultIoFailure = 37,
    EResultRemoteDisconnect = 38,
    EResultShoppingCartNotFound = 39,
    EResultBlocked = 40,
    EResultIgnored = 41,
    EResultNoMatch = 42,
    EResultAccountDisabled = 43,
    EResultServiceReadOnly = 44,
    EResultFeatureNotAvailable = 45,
    EResultAdministratorOk = 46,
    EResultContentVersionMismatch = 47,
    EResultCannotPerformService = 48,
    EResultCachedLoginFailed = 49,
    EResultPleaseWait = 50,
    EResultSuspended = 51,
    EResultCancelled = 52,
    EResultDataCorruption = 53,
    EResultDiskFull = 54,
    EResultRemoteCallFailed = 55,
    EResultPasswordNotSet = 56,
    EResultExternalAccountUnlinked = 57,
    EResultInvalidPsnTicket = 58,
    EResultExternalAccountAlreadyLinked = 59,
    EResultRemoteFileConflict = 60,
    EResultIllegalPassword = 61,
    EResultSameAsPreviousValue = 62,
    EResultTwoFactorFailed = 63,
    EResultNewPasswordIllegal = 64,
    EResultInvalidAuthorizationCode = 65,
    EResultTwoFactorLoginFailed = 66,
    EResultHardwareIncapableOfIpt = 67,
    EResultIptInitError = 68,
    EResultParentalControlRestricted = 69,
    EResultFacebookQueryError = 70,
    EResultAuthorizationCodeExpired = 71,
    EResultIpLoginRestricted = 72,
    EResultAccountLocked = 73,
    EResultEmailVerificationRequired = 74,
    EResultNoMatchingUrl = 75,
    EResultMissingField = 76,
    EResultPasswordReentryRequired = 77,
    EResultValueOutOfRange = 78,
    EResultUnexpectedError = 79,
    EResultServiceDisabled = 80,
    EResultInvalidCegSubmission = 81,
    EResultDeviceRestricted = 82,
    EResultRegionLocked = 83,
    EResultRateLimited = 84,
    EResultTwoFactorLoginRequired = 85,
    EResultItemDeleted = 86,
    EResultLoginThrottled = 87,
    EResultTwoFactorCodeMismatch = 88,
    EResultTwoFactorActivationMismatch = 89,
    EResultMultiplePartners = 90,
    EResultNotModified = 91,
    EResultNoMobileDevice = 92,
    EResultTimeNotSynced = 93,
    EResultSmsCodeFailed = 94,
    EResultTooManyAccounts = 95,
    EResultTooManyAccountChanges = 96,
    EResultTooManyPhoneChanges = 97,
    EResultRefundFailed = 98,
    EResultEmailSendFailed = 99,
    EResultPaymentNotSettled = 100,
    EResultCaptchaRequired = 101,
    EResultLoginTokenBanned = 102,
    EResultLoginDenied = 103,
    EResultInvalidOperation = 104,
    EResultIpBanned = 105,
    EResultTokenExpired = 106,
};

enum EWorkshopFileType : int32_t
{
    k_EWorkshopFileTypeCommunity = 0,
};

enum ERemoteStoragePublishedFileVisibility : int32_t
{
    k_ERemoteStoragePublishedFileVisibilityPublic = 0,
    k_ERemoteStoragePublishedFileVisibilityFriendsOnly = 1,
    k_ERemoteStoragePublishedFileVisibilityPrivate = 2,
};

// Phase of an item update, as GetItemUpdateProgress reports it.
enum EItemUpdatePhase : int32_t
{
    ItemUpdatePhaseNone = 0, // no such update, or it has ended
    ItemUpdatePhasePreparing = 1,
    ItemUpdatePhaseCopying = 2,
    ItemUpdatePhaseCommitting = 3,
};

struct SteamParamStringArray_t
{
    const char** m_Strings;
    int32_t m_Count;
};

// Call-result records; their layout is part of the interface.
#pragma pack(push, 4)
struct SteamUGCQueryCompleted_t
{
    static constexpr int CallbackId = 3401;
    UgcQueryHandle m_QueryHandle;
    EResult m_Result;
    uint32_t m_ResultCount;
    uint32_t m_TotalMatchingCount;
    bool m_FromCache;
};

struct CreateItemResult_t
{
    static constexpr int CallbackId = 3403;
    EResult m_Result;
    WorkshopItemId m_ItemId;
    bool m_NeedsLegalAgreement;
};

struct SubmitItemUpdateResult_t
{
    static constexpr int CallbackId = 3404;
    EResult m_Result;
    bool m_NeedsLegalAgreement;
};
#pragma pack(pop)

static_assert(sizeof(SteamUGCQueryCompleted_t) == 24, "query result layout");
static_assert(sizeof(CreateItemResult_t) == 16 && offsetof(CreateItemResult_t, m_ItemId) == 4, "create result layout");
static_assert(sizeof(SubmitItemUpdateResult_t) == 8 && offsetof(SubmitItemUpdateResult_t, m_NeedsLegalAgreement) == 4,
              "submit result layout");

class ISteamUser
{
public:
    virtual bool IsLoggedOn() = 0;

protected:
    virtual ~ISteamUser() = default;
};

class ISteamUGC
{
public:
    // Item details: one query for the given ids.
    virtual UgcQueryHandle CreateQueryUGCDetailsRequest(WorkshopItemId* itemIds, uint32_t count) = 0;
    virtual SteamCallHandle SendQueryUGCRequest(UgcQueryHandle query) = 0;
    // Writes a NUL-terminated address of the result's preview into url (never more than size bytes).
    // False when the query was not sent, the item or its preview does not exist, or the address
    // did not fit (url then holds as much of it as fits, still NUL-terminated).
    virtual bool GetQueryUGCPreviewURL(UgcQueryHandle query, uint32_t index, char* url, uint32_t size) = 0;

    // Item creation and update. Strings are NUL-terminated UTF-8, copied during the call.
    virtual SteamCallHandle CreateItem(SteamAppId consumerAppId, EWorkshopFileType type) = 0;
    virtual UgcUpdateHandle StartItemUpdate(SteamAppId consumerAppId, WorkshopItemId itemId) = 0;
    virtual bool SetItemTitle(UgcUpdateHandle update, const char* title) = 0;
    virtual bool SetItemDescription(UgcUpdateHandle update, const char* description) = 0;
    virtual bool SetItemMetadata(UgcUpdateHandle update, const char* metadata) = 0;
    virtual bool SetItemVisibility(UgcUpdateHandle update, ERemoteStoragePublishedFileVisibility visibility) = 0;
    virtual bool SetItemTags(UgcUpdateHandle update, const SteamParamStringArray_t* tags) = 0;
    virtual bool SetItemContent(UgcUpdateHandle update, const char* contentFolder) = 0;
    virtual bool SetItemPreview(UgcUpdateHandle update, const char* previewFile) = 0;
    virtual SteamCallHandle SubmitItemUpdate(UgcUpdateHandle update, const char* changeNotes) = 0;
    // Bytes of content and preview copied so far, and in all (0 of 0 before the copy has
    // listed its files, and for an unknown handle).
    virtual EItemUpdatePhase GetItemUpdateProgress(UgcUpdateHandle update, uint64_t* bytesProcessed,
                                                   uint64_t* bytesTotal)
        = 0;

protected:
    virtual ~ISteamUGC() = default;
};

// Base of the call-result objects that SteamAPI_RunCallbacks delivers to.
class SteamCallResultReceiver
{
public:
    virtual void Deliver(void* result, bool ioFailure) = 0;
    virtual int CallbackId() const = 0;

protected:
    virtual ~SteamCallResultReceiver() = default;
};

bool SteamAPI_Init();
void SteamAPI_Shutdown();
void SteamAPI_RunCallbacks();
void SteamAPI_RegisterCallResult(SteamCallResultReceiver* receiver, SteamCallHandle call);
void SteamAPI_UnregisterCallResult(SteamCallResultReceiver* receiver, SteamCallHandle call);

// The local Workshop's own addition, not part of the Steamworks API. After SteamAPI_Shutdown: true
// when the item update that SubmitItemUpdate answered with this call had committed its revision
// although its result was never delivered, because the shutdown came first; false for any other
// call (its result was delivered, or the update was stopped before it committed). Kept until the
// next SteamAPI_Shutdown that ends a session.
bool SteamAPI_LocalWorkshop_CommittedUnanswered(SteamCallHandle submitCall);

// Both are null outside a successful SteamAPI_Init and the following SteamAPI_Shutdown.
ISteamUser* SteamUser();
ISteamUGC* SteamUGC();

// Delivers the result of one asynchronous call to a member function of an
// object. Setting a new call drops the pending one; destruction drops it too.
template<class Object, class Result> class CCallResult : private SteamCallResultReceiver
{
public:
    using Handler = void (Object::*)(Result*, bool);

    CCallResult() = default;
    CCallResult(const CCallResult&) = delete;
    CCallResult& operator=(const CCallResult&) = delete;
    ~CCallResult() override { Cancel(); }

    void Set(SteamCallHandle call, Object* object, Handler handler)
    {
        Cancel();
        m_Object = object;
        m_Handler = handler;
        if (call != 0) {
            m_Call = call;
            SteamAPI_RegisterCallResult(this, call);
        }
    }

    bool IsActive() const { return m_Call != 0; }

    void Cancel()
    {
        if (m_Call != 0) {
            SteamAPI_UnregisterCallResult(this, m_Call);
            m_Call = 0;
        }
    }

private:
    void Deliver(void* result, bool ioFailure) override
    {
        m_Call = 0;
        if (m_Object && m_Handler)
            (m_Object->*m_Handler)(static_cast<Result*>(result), ioFailure);
    }
    int CallbackId() const override { return Result::CallbackId; }

    SteamCallHandle m_Call = 0;
    Object* m_Object = nullptr;
    Handler m_Handler = nullptr;
};
