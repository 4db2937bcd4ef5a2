#include "mainwindow.h"

#include "ui_mainwindow.h"
#include "window/logger.h"
#include "window/previewimage.h"
#include "window/uploaddialog.h"
#include "workshop/steamwrapper.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMimeData>
#include <QMovie>
#include <QPalette>
#include <QPixmap>
#include <QUrl>

namespace {

// The Workshop's own tag names: the shown text of each entry is what is stored.
const char* const s_ModTags[] = {
    QT_TRANSLATE_NOOP("MainWindow", "Items"),
    QT_TRANSLATE_NOOP("MainWindow", "Active Items"),
    QT_TRANSLATE_NOOP("MainWindow", "Trinkets"),
    QT_TRANSLATE_NOOP("MainWindow", "Pills"),
    QT_TRANSLATE_NOOP("MainWindow", "Cards"),
    QT_TRANSLATE_NOOP("MainWindow", "Pickups"),
    QT_TRANSLATE_NOOP("MainWindow", "Player Characters"),
    QT_TRANSLATE_NOOP("MainWindow", "Familiars"),
    QT_TRANSLATE_NOOP("MainWindow", "Babies"),
    QT_TRANSLATE_NOOP("MainWindow", "Rooms"),
    QT_TRANSLATE_NOOP("MainWindow", "Floors"),
    QT_TRANSLATE_NOOP("MainWindow", "Enemies"),
    QT_TRANSLATE_NOOP("MainWindow", "Bosses"),
    QT_TRANSLATE_NOOP("MainWindow", "Hazards"),
    QT_TRANSLATE_NOOP("MainWindow", "Challenges"),
    QT_TRANSLATE_NOOP("MainWindow", "Tweaks"),
    QT_TRANSLATE_NOOP("MainWindow", "Removals"),
    QT_TRANSLATE_NOOP("MainWindow", "Graphics"),
    QT_TRANSLATE_NOOP("MainWindow", "Shaders"),
    QT_TRANSLATE_NOOP("MainWindow", "Sound Effects"),
    QT_TRANSLATE_NOOP("MainWindow", "Music"),
};

const int s_UpdateIntervalMs = 33;

// The whole URL text is tested, not a file name, so a file manager's file URL
// and a browser's web link are treated alike here; the drop tells them apart.
bool is_metadata_url(const QUrl& url)
{
    return url.toString().endsWith(QLatin1String("metadata.xml"), Qt::CaseSensitive);
}

// "0", an empty text and anything that is not a 64-bit number all mean "not published".
bool has_workshop_item(const ModParser::ModDescriptor& descriptor)
{
    return descriptor.m_Id.toULongLong(nullptr, 10) != 0;
}

// The platform delivers the second press of a double click as a double-click event, which a button takes for a press
// of its own: a double click on "Upload Mod" would publish twice, once the first upload ended in between. Separate
// clicks still arrive as presses, however quick.
class SecondClickFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

MainWindow* MainWindow::s_Window = nullptr;

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_Ui(new Ui_MainWindow)
    , m_UploadDialog(nullptr)
    , m_MetadataWrites(0)
    , m_LoadingMovie(nullptr)
    , m_UploadRaisedVersion(false)
{
    // Set before the form is built: its slots are connected there, and the
    // visibility choice below already runs one of them.
    s_Window = this;
    m_Ui->setupUi(this);
    m_Ui->SubmitButton->installEventFilter(new SecondClickFilter(m_Ui->SubmitButton));

    // The log is bound first so that the Steam start's own line reaches the pane.
    if (Logger::Initialize(m_Ui->OutputLog) && SteamWrapper::GetInstance()->Initialize())
        Logger::LogMessage(QStringLiteral("Please choose a mod to upload..."), Logger::Info);
    else
        enable_all_ui(false);

    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // The hint above fixes the size on Windows alone; the least and largest size fix it for every window
    // manager, which then offers no resize of a form that has no layout to follow one.
    setFixedSize(size());

    m_UpdateTimer.setInterval(s_UpdateIntervalMs);
    m_UpdateTimer.start();
    connect(&m_UpdateTimer, SIGNAL(timeout()), this, SLOT(update()));

    // Told its format, the movie loads the GIF plugin alone instead of probing every image plugin.
    m_LoadingMovie = new QMovie(QStringLiteral(":/resources/images/loading.gif"), QByteArrayLiteral("gif"));
    m_LoadingMovie->setScaledSize(
        QSize(qRound(m_Ui->ModPreview->width() / 2.0), qRound(m_Ui->ModPreview->height() / 2.0)));
    // The animation runs only while the preview shows it: started where it is shown, and stopped at its
    // next frame once the label shows anything else, which the label does not announce.
    connect(m_LoadingMovie, SIGNAL(frameChanged(int)), this, SLOT(stop_hidden_loading_movie()));

    QPalette previewPalette = m_Ui->ModPreview->palette();
    previewPalette.setBrush(QPalette::Window, QBrush(Qt::white));
    m_Ui->ModPreview->setPalette(previewPalette);

    for (const char* tag : s_ModTags) {
        auto* item = new QListWidgetItem(tr(tag));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(Qt::CheckStateRole, Qt::Unchecked);
        m_Ui->ModTags->addItem(item);
    }

    // The first entry makes the empty choice select it, which runs the
    // visibility slot once; with no mod loaded it writes nothing.
    m_Ui->ModVisibility->addItem(QStringLiteral("Public"));
    m_Ui->ModVisibility->addItem(QStringLiteral("Friends Only"));
    m_Ui->ModVisibility->addItem(QStringLiteral("Private"));

    enable_uploading_ui(false);
    enable_information_ui(false);
    m_Ui->ViewButton->setDisabled(true);
}

MainWindow::~MainWindow()
{
    // Hiding a visible window takes the focus from its editors, and the
    // description editor stores its text on focus-out. Left to the QWidget
    // base, that would happen after the record below is gone.
    hide();

    SteamWrapper* steam = SteamWrapper::GetInstance();
    steam->Shutdown();
    // Only once the library has stopped is it settled whether a running upload's revision made it into the Workshop.
    const bool uploadCommitted = steam->UnansweredUploadCommitted();
    SteamWrapper::DestroyInstance();
    // The raised version was saved when the upload started. An upload that ends here without its revision must not
    // leave metadata.xml naming a version that was never published.
    if (m_UploadDialog && m_UploadRaisedVersion && !uploadCommitted) {
        m_ModDescriptor.DecrementVersion();
        m_ModDescriptor.SaveMetadata();
    }
    Logger::Shutdown();
    delete m_Ui;
    // The label only watches the movie, so the movie can go before it.
    delete m_LoadingMovie;

    // The child widgets die after this body; none of them may reach a window
    // that is half gone.
    if (s_Window == this)
        s_Window = nullptr;
}

MainWindow* MainWindow::GetWindow()
{
    return s_Window;
}

ModParser::ModDescriptor* MainWindow::GetModDescriptor()
{
    return &m_ModDescriptor;
}

void MainWindow::NotifyMetadataUpdated(const MetadataFileStamp& written, const QByteArray& bytes)
{
    // A save that wrote nothing leaves the file as the watch knows it: whatever is on disk now is someone else's.
    if (!written.IsValid())
        return;
    m_MetadataWatch.Remember(written, bytes);
    ++m_MetadataWrites;
}

void MainWindow::update()
{
    // The upload result, which deletes the dialog, arrives inside this call.
    SteamWrapper::GetInstance()->Update();

    if (m_UploadDialog) {
        const int progress = SteamWrapper::GetInstance()->GetUploadModProgress();
        if (progress > 0)
            m_UploadDialog->UpdateProgress(progress);
    }

    const QString path = loaded_metadata_path();
    if (!path.isEmpty() && m_MetadataWatch.HasChanged(path))
        process_metadata_file(path, QStringLiteral("Detected metadata change, reprocessing"));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* Event)
{
    const QMimeData* mimeData = Event->mimeData();
    if (!mimeData->hasUrls())
        return;

    // Taken as a copy only: a drag accepted as a move tells a file manager that it may delete its original, and
    // the user's metadata.xml would go with it. A source that offers no copy is refused.
    if (!(Event->possibleActions() & Qt::CopyAction))
        return;

    const QList<QUrl> urls = mimeData->urls();
    for (const QUrl& url : urls) {
        if (is_metadata_url(url)) {
            Event->setDropAction(Qt::CopyAction);
            Event->accept();
            return;
        }
    }
}

void MainWindow::dropEvent(QDropEvent* Event)
{
    const QMimeData* mimeData = Event->mimeData();
    if (!mimeData->hasUrls())
        return;

    const QList<QUrl> urls = mimeData->urls();
    for (const QUrl& url : urls) {
        if (!is_metadata_url(url))
            continue;

        // A web link passes the test above but names no file on this computer.
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            return;
        if (show_running_upload())
            return;
        // Not accepted, so the source learns of no drop at all; should it look at the action all the same, it
        // finds a copy, whatever keys were held.
        Event->setDropAction(Qt::CopyAction);
        process_metadata_file(path, QStringLiteral("Processing"));
        return;
    }
}

void MainWindow::on_SubmitButton_clicked()
{
    if (show_running_upload())
        return;

    // The number decides, not the text: 1.02147483647 becomes 1.2147483647,
    // which is no raise, so a failure must not lower it.
    const int numberBefore = ModParser::LastVersionNumber(m_ModDescriptor.m_Version);
    m_ModDescriptor.IncrementVersion();
    m_UploadRaisedVersion = ModParser::LastVersionNumber(m_ModDescriptor.m_Version) != numberBefore;
    // Saved before the upload starts, so that the folder and its metadata text
    // carry the version being published, not the one before it.
    const bool saved = m_ModDescriptor.SaveMetadata();
    // A new item's id lives only in metadata.xml: created now, it would be lost, and the next upload would create
    // another item. A published mod has its id already and can go on.
    if (!saved && !has_workshop_item(m_ModDescriptor)) {
        Logger::LogMessage(tr("Failed to upload mod '%1': metadata.xml cannot be written, so the new item's id would "
                              "be lost")
                               .arg(m_ModDescriptor.m_Name),
                           Logger::Error);
        if (m_UploadRaisedVersion)
            m_ModDescriptor.DecrementVersion();
        m_UploadRaisedVersion = false;
        return;
    }

    const QString changeNotes = m_Ui->ChangeNotes->GetFinalText();
    SteamWrapper::GetInstance()->UploadMod(m_ModDescriptor, changeNotes, &MainWindow::mod_upload_result_received, this);

    m_UploadDialog = new UploadDialog(this);
    m_UploadDialog->setWindowTitle(tr("Uploading mod '%1'").arg(m_ModDescriptor.m_Name));
    m_UploadDialog->show();
}

void MainWindow::on_ViewButton_clicked()
{
    const QString address
        = tr("https://" HMU_WORKSHOP_WEB_HOST "/sharedfiles/filedetails/?id=%1").arg(m_ModDescriptor.m_Id);
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

void MainWindow::on_ChooseMetadata_clicked()
{
    if (show_running_upload())
        return;

    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Choose Metadata"), QString(),
                                                      QStringLiteral("Metadata (metadata.xml)"));
    if (path.isEmpty())
        return;
    process_metadata_file(path, QStringLiteral("Processing"));
}

void MainWindow::on_ChangePreview_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Choose Preview"), QString(),
                                                      QStringLiteral("Mod Preview Files (*.png *.jpg *.bmp)"));
    if (path.isEmpty())
        return;

    // Only the upload uses the path, so nothing is saved: metadata.xml does not hold it.
    m_ModDescriptor.m_PreviewPath = path;
    m_Ui->ModPreview->setPixmap(PreviewImage::FromFile(path));
}

void MainWindow::on_ModVisibility_currentIndexChanged(int Index)
{
    switch (Index) {
    case 0:
        m_ModDescriptor.m_Visibility = tr("Public");
        break;
    case 1:
        m_ModDescriptor.m_Visibility = tr("Friends Only");
        break;
    case 2:
        m_ModDescriptor.m_Visibility = tr("Private");
        break;
    default:
        break;
    }

    // Also reached while the window is built, before any mod has a file to write.
    if (!m_ModDescriptor.m_FolderPath.isEmpty())
        m_ModDescriptor.SaveMetadata();
}

void MainWindow::on_ModTags_clicked(const QModelIndex& Index)
{
    Q_UNUSED(Index)

    // Every click takes the marks over as they stand, so a mark toggled from the
    // keyboard, which emits no click, reaches the record with the next click.
    QList<QString> ticked;
    bool anyMissing = false;
    for (int row = 0; row < m_Ui->ModTags->count(); ++row) {
        const QListWidgetItem* item = m_Ui->ModTags->item(row);
        if (item->data(Qt::CheckStateRole).toInt() != Qt::Checked)
            continue;
        ticked.append(item->text());
        if (!m_ModDescriptor.m_Tags.contains(item->text()))
            anyMissing = true;
    }

    if (anyMissing || ticked.size() != m_ModDescriptor.m_Tags.size()) {
        m_ModDescriptor.m_Tags = ticked;
        m_ModDescriptor.SaveMetadata();
    }
}

void MainWindow::stop_hidden_loading_movie()
{
    if (m_Ui->ModPreview->movie() != m_LoadingMovie)
        m_LoadingMovie->stop();
}

void MainWindow::mod_upload_result_received(bool success, void* window)
{
    auto* self = static_cast<MainWindow*>(window);
    ModParser::ModDescriptor& descriptor = self->m_ModDescriptor;

    if (success) {
        descriptor.SaveMetadata();
    } else if (self->m_UploadRaisedVersion) {
        // The raise was saved when the upload started; a failure takes it back on disk too.
        descriptor.DecrementVersion();
        descriptor.SaveMetadata();
    }
    // A failed update after a successful creation still leaves a new item to open.
    self->m_Ui->ViewButton->setDisabled(!has_workshop_item(descriptor));

    self->refresh_mod_information_ui();

    if (self->m_UploadDialog) {
        delete self->m_UploadDialog;
        self->m_UploadDialog = nullptr;
    }
}

void MainWindow::preview_image_downloaded(const QPixmap& image, void* window)
{
    auto* self = static_cast<MainWindow*>(window);
    self->m_Ui->ModPreview->setScaledContents(true);
    self->m_Ui->ModPreview->setPixmap(image);
}

void MainWindow::enable_uploading_ui(bool enable)
{
    m_Ui->SubmitButton->setDisabled(!enable);
    m_Ui->ChangeNotes->setDisabled(!enable);
}

void MainWindow::enable_information_ui(bool enable)
{
    m_Ui->ModVisibility->setDisabled(!enable);
    m_Ui->ChangePreview->setDisabled(!enable);
    m_Ui->ModDescription->setDisabled(!enable);
    m_Ui->ModTags->setDisabled(!enable);
}

void MainWindow::enable_all_ui(bool enable)
{
    m_Ui->ChooseMetadata->setDisabled(!enable);
    enable_uploading_ui(enable);
    enable_information_ui(enable);
    m_Ui->ViewButton->setDisabled(!enable);
}

void MainWindow::refresh_mod_information_ui()
{
    const ModParser::ModDescriptor& descriptor = m_ModDescriptor;

    m_Ui->ModName->setText(tr("Name: %1").arg(descriptor.m_Name));
    m_Ui->ModName->setToolTip(descriptor.m_Name);
    m_Ui->ModDescription->setToolTip(descriptor.m_Description);
    m_Ui->ModVersion->setText(tr("Version: %1").arg(descriptor.m_Version));
    m_Ui->ModVersion->setToolTip(descriptor.m_Version);

    m_Ui->ModDescription->ShowModDescription(descriptor.m_FolderPath, descriptor.m_Description);

    // Signals stay live: a changed index runs the visibility slot, which
    // stores the entry's own spelling and saves.
    int visibilityIndex = 0;
    if (descriptor.m_Visibility.compare(QLatin1String("friends only"), Qt::CaseInsensitive) == 0)
        visibilityIndex = 1;
    else if (descriptor.m_Visibility.compare(QLatin1String("private"), Qt::CaseInsensitive) == 0)
        visibilityIndex = 2;
    m_Ui->ModVisibility->setCurrentIndex(visibilityIndex);

    for (int row = 0; row < m_Ui->ModTags->count(); ++row) {
        QListWidgetItem* item = m_Ui->ModTags->item(row);
        item->setData(Qt::CheckStateRole, m_ModDescriptor.m_Tags.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
    }
}

void MainWindow::process_metadata_file(const QString& path, const QString& action)
{
    // A bare file name (a relative file URL dropped on the window) has no
    // folder part to show, so it is shown as it came.
    const QStringList parts = path.split(tr("/"));
    const QString shownName
        = parts.size() < 2 ? path : tr("%1/%2").arg(parts.at(parts.size() - 2), parts.at(parts.size() - 1));

    const QString previousId = m_ModDescriptor.m_Id;
    const bool loadedFile = is_loaded_metadata_file(path);
    const quint64 writesBefore = m_MetadataWrites;
    const bool ok = ModParser::ParseMetadata(path, m_ModDescriptor);
    // The watch follows the loaded mod's file: after a read whose save wrote it, the save has told the watch already;
    // otherwise the read is the last the window saw of it. A failed read of the loaded file is remembered too, so its
    // failure is logged once per change of the file and not on every tick; that of another file changes nothing here.
    if ((ok || loadedFile) && m_MetadataWrites == writesBefore) {
        const MetadataFileStamp read = ModParser::GetLastReadStamp();
        if (read.IsValid())
            m_MetadataWatch.Remember(read, ModParser::GetLastReadBytes());
        else
            m_MetadataWatch.RememberWithoutBytes(MetadataFileStamp::Of(path));
    }

    if (ok) {
        Logger::LogMessage(tr("%1 '%2'... Success").arg(action, shownName), Logger::Success);
        Logger::LogMessage(tr("Ready to upload mod '%1'").arg(m_ModDescriptor.m_Name), Logger::Info);
        refresh_mod_information_ui();

        if (m_ModDescriptor.m_Id.compare(previousId, Qt::CaseInsensitive) != 0) {
            if (SteamWrapper::GetInstance()->RetrieveModPreview(m_ModDescriptor, &MainWindow::preview_image_downloaded,
                                                                this)) {
                m_Ui->ModPreview->setScaledContents(false);
                m_Ui->ModPreview->setMovie(m_LoadingMovie);
                m_LoadingMovie->start();
            } else {
                m_Ui->ModPreview->setPixmap(QPixmap());
            }
        }
    } else {
        Logger::LogMessage(tr("%1 '%2'... Failed").arg(action, shownName), Logger::Error);
        Logger::LogMessage(ModParser::GetParseMetadataResult(), Logger::Error);
    }

    enable_uploading_ui(ok);
    enable_information_ui(ok);
    m_Ui->ViewButton->setDisabled(!(ok && has_workshop_item(m_ModDescriptor)));
}

bool MainWindow::show_running_upload()
{
    // The Workshop client runs one upload at a time, and the dialog can be
    // closed (which only hides it), so the dialog's existence is the guard.
    if (!m_UploadDialog)
        return false;
    m_UploadDialog->show();
    m_UploadDialog->raise();
    m_UploadDialog->activateWindow();
    return true;
}

QString MainWindow::loaded_metadata_path() const
{
    // Only a read gives the record its folder.
    if (m_ModDescriptor.m_FolderPath.isEmpty())
        return QString();
    return m_ModDescriptor.m_FolderPath + QStringLiteral("/metadata.xml");
}

bool MainWindow::is_loaded_metadata_file(const QString& path) const
{
    const QString loaded = loaded_metadata_path();
    if (loaded.isEmpty())
        return false;
    return path == loaded || QFileInfo(path).absoluteFilePath() == QFileInfo(loaded).absoluteFilePath();
}
