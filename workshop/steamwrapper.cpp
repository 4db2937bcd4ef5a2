#include "steamwrapper.h"

#include "window/logger.h"
#include "window/mainwindow.h"
#include "window/previewimage.h"
#include "workshop/steamresulttexts.h"

#include <QByteArray>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QTextStream>
#include <QUrl>
#include <QVector>

namespace {

constexpr SteamAppId ConsumerAppId = HMU_CONSUMER_APP_ID;

// The text reported for an upload that the Workshop never answered: it is as good as
// an unreachable service from where the user sits.
constexpr EResult s_UnansweredUploadResult = EResultServiceUnavailable;

// Preview downloads carry this tag; replies with any other tag belong to somebody else.
constexpr int s_PreviewDownloadTag = 0;

// The Workshop's limits on the texts of an item, in UTF-8 bytes. A setter refuses a longer text,
// and the update then goes on without it.
constexpr int s_TitleLimitBytes = 128;
constexpr int s_DescriptionLimitBytes = 8000;
constexpr int s_MetadataLimitBytes = 5000;
// Far above any real preview (the Workshop takes 1 MiB), yet a bound on what one reply may hold in memory.
constexpr qint64 s_MaxPreviewBytes = 16 * 1024 * 1024;

WorkshopItemId item_id_of(const ModParser::ModDescriptor& descriptor)
{
    // Anything that is not a plain decimal number reads as 0: not yet published.
    return descriptor.m_Id.toULongLong(nullptr, 10);
}

QString disable_file_path(const ModParser::ModDescriptor& descriptor)
{
    return QStringLiteral("%1/disable.it").arg(descriptor.m_FolderPath);
}

ERemoteStoragePublishedFileVisibility visibility_of(const QString& visibility)
{
    if (visibility.compare(QLatin1String("friends only"), Qt::CaseInsensitive) == 0)
        return k_ERemoteStoragePublishedFileVisibilityFriendsOnly;
    if (visibility.compare(QLatin1String("private"), Qt::CaseInsensitive) == 0)
        return k_ERemoteStoragePublishedFileVisibilityPrivate;
    return k_ERemoteStoragePublishedFileVisibilityPublic;
}

QString read_metadata_text(const QString& folderPath)
{
    // Not in text mode: the Workshop gets the line ends exactly as they are on disk.
    QFile file(folderPath + QLatin1String("/metadata.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The parser always writes UTF-8; the locale's encoding would garble every other letter.
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    return stream.readAll();
}

} // namespace

SteamWrapper* SteamWrapper::s_Instance = nullptr;

SteamWrapper::CallbackInfo::CallbackInfo(void* callback, void* userData)
    : m_Callback(callback)
    , m_UserData(userData)
{ }

void SteamWrapper::CallbackInfo::Reset()
{
    m_Callback = nullptr;
    m_UserData = nullptr;
}

SteamWrapper::SteamWrapper()
    : m_NetworkManager(nullptr)
    , m_QueryHandle(0)
    , m_UpdateHandle(0)
    , m_ModCreated(false)
    , m_DisableFileRemoved(false)
    , m_Started(false)
    , m_UploadEndPending(false)
    , m_PreviewReply(nullptr)
    , m_UpdateCall(0)
    , m_UnansweredUploadCommitted(false)
    , m_PreviewReplyTooLarge(false)
{ }

SteamWrapper::~SteamWrapper() = default;

SteamWrapper* SteamWrapper::GetInstance()
{
    if (!s_Instance)
        s_Instance = new SteamWrapper;
    return s_Instance;
}

void SteamWrapper::DestroyInstance()
{
    delete s_Instance;
    s_Instance = nullptr;
}

bool SteamWrapper::Initialize()
{
    const bool started = SteamAPI_Init();
    if (started) {
        Logger::LogMessage(QObject::tr("Initializing Steam API... Success"), Logger::Success);
        m_Started = true;
    } else {
        Logger::LogMessage(
            QObject::tr(
                "Initializing Steam API... Failed. Please make sure Steam is running and then relaunch this app"),
            Logger::Error);
    }
    return started;
}

void SteamWrapper::Shutdown()
{
    // Asked before the library stops: only an update whose result is still to come can be one
    // that committed unanswered.
    const SteamCallHandle unanswered = m_ModUpdatedResult.IsActive() ? m_UpdateCall : 0;
    SteamAPI_Shutdown();
    // The local Workshop's own question; the Steamworks API has none like it.
    m_UnansweredUploadCommitted = SteamAPI_LocalWorkshop_CommittedUnanswered(unanswered);
    m_Started = false;
    m_UpdateHandle = 0;
    // The update that removed the marker will never answer now, and the mod must not be left
    // without it. Put back only after the library has stopped copying the folder.
    put_back_disable_file();
}

bool SteamWrapper::UnansweredUploadCommitted() const
{
    return m_UnansweredUploadCommitted;
}

void SteamWrapper::Update()
{
    // Reported before pumping, so an unanswered upload always ends in a later tick than the
    // request that failed, never inside UploadMod or inside the handler that made the request.
    if (m_UploadEndPending)
        end_unanswered_upload();
    if (m_Started && SteamUser())
        SteamAPI_RunCallbacks();
}

int SteamWrapper::GetUploadModProgress()
{
    if (m_UpdateHandle == 0)
        return -1;
    ISteamUGC* ugc = SteamUGC();
    if (!ugc)
        return -1;
    uint64_t processed = 0;
    uint64_t total = 0;
    ugc->GetItemUpdateProgress(m_UpdateHandle, &processed, &total);
    if (processed == 0 || total == 0)
        return 0;
    return static_cast<int>(static_cast<float>(processed) / static_cast<float>(total) * 100.0f);
}

void SteamWrapper::UploadMod(const ModParser::ModDescriptor& descriptor, const QString& changeNotes,
                             UploadResultCallback callback, void* userData)
{
    m_ModDescriptorCopy = descriptor;
    m_ChangeNotes = changeNotes;
    m_UploadCallback = CallbackInfo(reinterpret_cast<void*>(callback), userData);
    update_workshop_mod();
}

bool SteamWrapper::RetrieveModPreview(const ModParser::ModDescriptor& descriptor, PreviewImageCallback callback,
                                      void* userData)
{
    // Whatever this call gives, the image of the mod asked for before must not show up now.
    end_preview_lookup();

    ISteamUGC* ugc = m_Started ? SteamUGC() : nullptr;
    if (!ugc)
        return false;
    WorkshopItemId itemId = item_id_of(descriptor);
    if (itemId == 0)
        return false;

    // A lookup that could never complete would leave the window waiting for ever; refuse it instead.
    const UgcQueryHandle query = ugc->CreateQueryUGCDetailsRequest(&itemId, 1);
    if (query == kInvalidUgcQueryHandle)
        return false;
    const SteamCallHandle call = ugc->SendQueryUGCRequest(query);
    if (call == 0)
        return false;

    // Made here rather than at start-up: the first network manager loads the bearer plugins, a cost that
    // the window's start would otherwise pay for a download that may never come.
    if (!m_NetworkManager) {
        m_NetworkManager = new QNetworkAccessManager(this);
        connect(m_NetworkManager, SIGNAL(finished(QNetworkReply*)), this, SLOT(received_network_reply(QNetworkReply*)));
    }

    m_QueryHandle = query;
    m_ModQueryResult.Set(call, this, &SteamWrapper::on_mod_query_complete);
    m_PreviewModName = descriptor.m_Name;
    m_PreviewCallback = CallbackInfo(reinterpret_cast<void*>(callback), userData);
    return true;
}

void SteamWrapper::received_network_reply(QNetworkReply* Reply)
{
    // Qt keeps the tag on the request the reply was made for, not on the reply itself.
    QVariant tag = Reply->attribute(QNetworkRequest::User);
    if (!tag.isValid())
        tag = Reply->request().attribute(QNetworkRequest::User);
    if (tag.toInt() != s_PreviewDownloadTag)
        return;

    if (Reply != m_PreviewReply) {
        // A download of a lookup that has since been replaced: its image is for another mod.
        Reply->deleteLater();
        return;
    }
    m_PreviewReply = nullptr;

    const bool tooLarge = m_PreviewReplyTooLarge;
    m_PreviewReplyTooLarge = false;

    QPixmap image;
    if (Reply->error() == QNetworkReply::NoError) {
        image = PreviewImage::FromData(Reply->readAll());
    } else {
        const QString reason = tooLarge ? tr("the preview image is larger than 16 MiB") : Reply->errorString();
        Logger::LogMessage(tr("Failed to download preview image for mod '%1': %2").arg(m_PreviewModName, reason),
                           Logger::Error);
    }
    call_preview_callback(image);
    Reply->deleteLater();
}

void SteamWrapper::create_workshop_mod()
{
    const SteamCallHandle call = SteamUGC()->CreateItem(ConsumerAppId, k_EWorkshopFileTypeCommunity);
    m_ModCreatedResult.Set(call, this, &SteamWrapper::on_mod_created);
    if (call == 0)
        m_UploadEndPending = true;
}

void SteamWrapper::update_workshop_mod()
{
    ISteamUGC* ugc = m_Started ? SteamUGC() : nullptr;
    if (!ugc) {
        // Nothing can be sent, but the caller still waits for its one answer.
        m_UploadEndPending = true;
        return;
    }

    const WorkshopItemId itemId = item_id_of(m_ModDescriptorCopy);
    if (itemId == 0) {
        create_workshop_mod();
        return;
    }

    // The game skips a mod folder holding this marker; it must not travel with the upload.
    const QString disableFile = disable_file_path(m_ModDescriptorCopy);
    m_DisableFileRemoved = QFile::exists(disableFile);
    if (m_DisableFileRemoved)
        QFile::remove(disableFile);

    m_UpdateHandle = ugc->StartItemUpdate(ConsumerAppId, itemId);
    m_RefusedTexts.clear();
    set_item_text(&ISteamUGC::SetItemTitle, m_ModDescriptorCopy.m_Name, "title", s_TitleLimitBytes);
    set_item_text(&ISteamUGC::SetItemDescription, m_ModDescriptorCopy.m_Description, "description",
                  s_DescriptionLimitBytes);
    ugc->SetItemContent(m_UpdateHandle, m_ModDescriptorCopy.m_FolderPath.toUtf8().constData());
    ugc->SetItemPreview(m_UpdateHandle, m_ModDescriptorCopy.m_PreviewPath.toUtf8().constData());

    QVector<QByteArray> tagTexts;
    tagTexts.reserve(m_ModDescriptorCopy.m_Tags.size());
    for (const QString& tag : qAsConst(m_ModDescriptorCopy.m_Tags))
        tagTexts.append(tag.toUtf8());
    QVector<const char*> tagPointers;
    tagPointers.reserve(tagTexts.size());
    for (const QByteArray& text : qAsConst(tagTexts))
        tagPointers.append(text.constData());
    SteamParamStringArray_t tags;
    tags.m_Strings = tagPointers.data();
    tags.m_Count = static_cast<int32_t>(tagPointers.size());
    ugc->SetItemTags(m_UpdateHandle, &tags);

    ugc->SetItemVisibility(m_UpdateHandle, visibility_of(m_ModDescriptorCopy.m_Visibility));
    set_item_text(&ISteamUGC::SetItemMetadata, read_metadata_text(m_ModDescriptorCopy.m_FolderPath), "metadata",
                  s_MetadataLimitBytes);

    const SteamCallHandle call = ugc->SubmitItemUpdate(m_UpdateHandle, m_ChangeNotes.toUtf8().constData());
    m_UpdateCall = call;
    m_ModUpdatedResult.Set(call, this, &SteamWrapper::on_mod_updated);
    if (call == 0)
        m_UploadEndPending = true;
}

void SteamWrapper::on_mod_created(CreateItemResult_t* result, bool)
{
    if (result->m_Result != EResultOk) {
        fail_upload(result->m_Result);
        return;
    }

    // The item exists from here on, whatever becomes of its id.
    m_ModCreated = true;
    const QString itemId = QString::number(result->m_ItemId);
    m_ModDescriptorCopy.m_Id = itemId;
    if (MainWindow* window = MainWindow::GetWindow()) {
        ModParser::ModDescriptor* windowDescriptor = window->GetModDescriptor();
        windowDescriptor->m_Id = itemId;
        // The id is known nowhere else: an upload that went on without it in metadata.xml would end in success, and
        // the next one would create yet another item. The user is told the id, so that it can be put in by hand.
        if (!windowDescriptor->SaveMetadata()) {
            Logger::LogMessage(QObject::tr("Failed to save the new item id %2 of mod '%1' into metadata.xml")
                                   .arg(m_ModDescriptorCopy.m_Name, itemId),
                               Logger::Error);
            call_upload_callback(false);
            return;
        }
    }
    update_workshop_mod();
}

void SteamWrapper::on_mod_updated(SubmitItemUpdateResult_t* result, bool)
{
    m_UpdateHandle = 0;
    put_back_disable_file();

    if (result->m_Result != EResultOk) {
        fail_upload(result->m_Result);
        return;
    }

    const QString suffix = m_ModCreated ? QObject::tr("(may take a short time to appear publically)") : QString();
    Logger::LogMessage(
        QObject::tr("Successfully uploaded mod '%1' to Steam Workshop %2").arg(m_ModDescriptorCopy.m_Name, suffix),
        Logger::Success);
    if (result->m_NeedsLegalAgreement) {
        Logger::LogMessage(QObject::tr("You need to accept the Steam Workshop EULA before the mod will appear "
                                       "publically, click 'View Mod' for more info"),
                           Logger::Warning);
    }
    // The upload counts, but what the Workshop did not take must not pass for published.
    for (const RefusedText& refused : qAsConst(m_RefusedTexts)) {
        Logger::LogMessage(QObject::tr("The Workshop did not take the mod's %1: it is longer than %2 bytes")
                               .arg(refused.m_Name)
                               .arg(refused.m_LimitBytes),
                           Logger::Warning);
    }
    call_upload_callback(true);
}

void SteamWrapper::on_mod_query_complete(SteamUGCQueryCompleted_t*, bool ioFailure)
{
    static char ModPreviewUrl[4096];

    const UgcQueryHandle query = m_QueryHandle;
    m_QueryHandle = 0;
    if (!m_PreviewCallback.m_Callback)
        return;

    ISteamUGC* ugc = SteamUGC();
    if (!ioFailure && ugc && ugc->GetQueryUGCPreviewURL(query, 0, ModPreviewUrl, sizeof(ModPreviewUrl))) {
        ModPreviewUrl[sizeof(ModPreviewUrl) - 1] = '\0';
        QNetworkRequest request(QUrl(QString::fromUtf8(ModPreviewUrl), QUrl::TolerantMode));
        request.setAttribute(QNetworkRequest::User, s_PreviewDownloadTag);
        m_PreviewReply = m_NetworkManager->get(request);
        // The reply buffers the whole body until it finishes, so its size is watched as it arrives: by the
        // announced length as soon as the headers are in, and by what has come so far with every chunk.
        connect(m_PreviewReply, SIGNAL(metaDataChanged()), this, SLOT(abort_oversized_preview()));
        connect(m_PreviewReply, SIGNAL(readyRead()), this, SLOT(abort_oversized_preview()));
        return;
    }
    // No address will ever come for this item: tell the window now that there is no image.
    call_preview_callback(QPixmap());
}

QString SteamWrapper::convert_eresult_to_string(EResult result)
{
    if (result == EResultOk)
        return QObject::tr("Success");
    if (result == EResultAdministratorOk)
        return QObject::tr("Success (administrator");
    const int32_t code = result;
    if (const char* text = SteamResultTexts::FixedText(code))
        return QObject::tr("Error (%1) - %2").arg(code).arg(QLatin1String(text));
    return QObject::tr("Error (%1) - Unknown error").arg(code);
}

void SteamWrapper::set_item_text(bool (ISteamUGC::*setter)(UgcUpdateHandle, const char*), const QString& text,
                                 const char* name, int limitBytes)
{
    // A refused text does not stop the update; it is reported once the update has succeeded.
    if (!(SteamUGC()->*setter)(m_UpdateHandle, text.toUtf8().constData()))
        m_RefusedTexts.append({ QLatin1String(name), limitBytes });
}

void SteamWrapper::put_back_disable_file()
{
    if (!m_DisableFileRemoved)
        return;
    // Put back empty: its presence is all that matters to the game.
    QFile file(disable_file_path(m_ModDescriptorCopy));
    file.open(QIODevice::WriteOnly);
    file.close();
    m_DisableFileRemoved = false;
}

void SteamWrapper::end_unanswered_upload()
{
    m_UploadEndPending = false;
    m_UpdateHandle = 0;
    put_back_disable_file();
    fail_upload(s_UnansweredUploadResult);
}

void SteamWrapper::fail_upload(EResult result)
{
    Logger::LogMessage(
        QObject::tr("Failed to upload mod '%1': %2").arg(m_ModDescriptorCopy.m_Name, convert_eresult_to_string(result)),
        Logger::Error);
    call_upload_callback(false);
}

void SteamWrapper::call_upload_callback(bool success)
{
    if (!m_UploadCallback.m_Callback)
        return;
    auto callback = reinterpret_cast<UploadResultCallback>(m_UploadCallback.m_Callback);
    callback(success, m_UploadCallback.m_UserData);
}

void SteamWrapper::call_preview_callback(const QPixmap& image)
{
    // Reset before the call, so a lookup started from inside the callback keeps its own.
    const CallbackInfo preview = m_PreviewCallback;
    m_PreviewCallback.Reset();
    if (!preview.m_Callback)
        return;
    auto callback = reinterpret_cast<PreviewImageCallback>(preview.m_Callback);
    callback(image, preview.m_UserData);
}

void SteamWrapper::abort_oversized_preview()
{
    QNetworkReply* reply = m_PreviewReply;
    if (!reply || sender() != reply || !reply->isRunning())
        return;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced <= s_MaxPreviewBytes && reply->bytesAvailable() <= s_MaxPreviewBytes)
        return;
    // Aborting delivers the reply as finished at once, with the reason noted for its failure line.
    m_PreviewReplyTooLarge = true;
    reply->abort();
}

void SteamWrapper::end_preview_lookup()
{
    m_ModQueryResult.Cancel();
    m_QueryHandle = 0;
    m_PreviewCallback.Reset();
    if (QNetworkReply* stale = m_PreviewReply) {
        // Forgotten first: aborting emits finished at once, and the reply must then read as stale.
        m_PreviewReply = nullptr;
        stale->abort();
    }
}
