#pragma once

#include "metadata/modparser.h"

#include <QObject>
#include <QVector>
#include <steam/steam_api.h>

class QNetworkAccessManager;
class QNetworkReply;
class QPixmap;

typedef void (*UploadResultCallback)(bool success, void* userData);
typedef void (*PreviewImageCallback)(const QPixmap& image, void* userData);

// The system's one client of the Workshop: start-up, the callback pump, the
// upload road and the preview lookup.
class SteamWrapper : public QObject
{
    Q_OBJECT

public:
    struct CallbackInfo
    {
        CallbackInfo(void* callback = nullptr, void* userData = nullptr);
        void Reset();

        void* m_Callback;
        void* m_UserData;
    };

    static SteamWrapper* GetInstance();
    static void DestroyInstance();

    bool Initialize();
    void Shutdown();
    // After Shutdown(): whether an upload that had not yet delivered its result had its revision committed.
    bool UnansweredUploadCommitted() const;
    void Update();

    int GetUploadModProgress();
    void UploadMod(const ModParser::ModDescriptor& descriptor, const QString& changeNotes,
                   UploadResultCallback callback, void* userData);
    bool RetrieveModPreview(const ModParser::ModDescriptor& descriptor, PreviewImageCallback callback, void* userData);

private slots:
    void received_network_reply(QNetworkReply* Reply);
    void abort_oversized_preview();

private:
    SteamWrapper();
    ~SteamWrapper() override;

    void create_workshop_mod();
    void update_workshop_mod();
    void on_mod_created(CreateItemResult_t* result, bool ioFailure);
    void on_mod_updated(SubmitItemUpdateResult_t* result, bool ioFailure);
    void on_mod_query_complete(SteamUGCQueryCompleted_t* result, bool ioFailure);
    QString convert_eresult_to_string(EResult result);

    static SteamWrapper* s_Instance;

    QNetworkAccessManager* m_NetworkManager;
    ModParser::ModDescriptor m_ModDescriptorCopy;
    QString m_ChangeNotes;
    UgcQueryHandle m_QueryHandle;
    UgcUpdateHandle m_UpdateHandle;
    bool m_ModCreated;
    bool m_DisableFileRemoved;
    CallbackInfo m_UploadCallback;
    CallbackInfo m_PreviewCallback;
    CCallResult<SteamWrapper, SteamUGCQueryCompleted_t> m_ModQueryResult;
    CCallResult<SteamWrapper, CreateItemResult_t> m_ModCreatedResult;
    CCallResult<SteamWrapper, SubmitItemUpdateResult_t> m_ModUpdatedResult;

    // Whether Initialize() reached the Workshop; Shutdown() ends it.
    bool m_Started;
    // An upload that the Workshop will never answer (no call handle, or the client never started)
    // still owes its caller one failed result; the next Update() delivers it.
    bool m_UploadEndPending;
    // The preview road keeps its own mod name, so that a lookup never touches the record
    // that a running upload publishes.
    QString m_PreviewModName;
    // The one preview download that may still reach the callback; any other reply is stale.
    QNetworkReply* m_PreviewReply;
    // The running item update's submit call, to ask the library at shut-down what became of it.
    SteamCallHandle m_UpdateCall;
    // Whether Shutdown() stopped an update that had committed before its result was delivered.
    bool m_UnansweredUploadCommitted;
    // The texts of the running item update that the Workshop refused, in the order set.
    struct RefusedText
    {
        QString m_Name;
        int m_LimitBytes;
    };
    QVector<RefusedText> m_RefusedTexts;
    // Whether that download was aborted for a body over the size a preview may have.
    bool m_PreviewReplyTooLarge;

    void set_item_text(bool (ISteamUGC::*setter)(UgcUpdateHandle, const char*), const QString& text, const char* name,
                       int limitBytes);
    void put_back_disable_file();
    void end_unanswered_upload();
    void fail_upload(EResult result);
    void call_upload_callback(bool success);
    void call_preview_callback(const QPixmap& image);
    void end_preview_lookup();

    friend class SteamResultTextsTest;
};
