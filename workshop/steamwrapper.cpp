#include "steamwrapper.h"

#include <QNetworkAccessManager>

SteamWrapper* SteamWrapper::s_Instance = nullptr;

SteamWrapper::CallbackInfo::CallbackInfo(void* callback, void* userData)
    : m_Callback(callback)
    , m_UserData(userData)
{
}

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
{
}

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
    return false;
}

void SteamWrapper::Shutdown() { }
void SteamWrapper::Update() { }
int SteamWrapper::GetUploadModProgress()
{
    return -1;
}
void SteamWrapper::UploadMod(const ModParser::ModDescriptor&, const QString&, UploadResultCallback, void*) { }
bool SteamWrapper::RetrieveModPreview(const ModParser::ModDescriptor&, PreviewImageCallback, void*)
{
    return false;
}
void SteamWrapper::received_network_reply(QNetworkReply*) { }
void SteamWrapper::create_workshop_mod() { }
void SteamWrapper::update_workshop_mod() { }
void SteamWrapper::on_mod_created(CreateItemResult_t*, bool) { }
void SteamWrapper::on_mod_updated(SubmitItemUpdateResult_t*, bool) { }
void SteamWrapper::on_mod_query_complete(SteamUGCQueryCompleted_t*, bool) { }
QString SteamWrapper::convert_eresult_to_string(EResult)
{
    return QString();
}
