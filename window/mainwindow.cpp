#include "mainwindow.h"

MainWindow* MainWindow::s_Window = nullptr;

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_Ui(nullptr)
    , m_UploadDialog(nullptr)
    , m_LoadingMovie(nullptr)
{
    s_Window = this;
}

MainWindow::~MainWindow() = default;

MainWindow* MainWindow::GetWindow()
{
    return s_Window;
}

ModParser::ModDescriptor* MainWindow::GetModDescriptor()
{
    return &m_ModDescriptor;
}

void MainWindow::NotifyMetadataUpdated()
{
    m_LastMetadataUpdate = QDateTime::currentDateTime();
}

void MainWindow::update() { }
void MainWindow::dragEnterEvent(QDragEnterEvent*) { }
void MainWindow::dropEvent(QDropEvent*) { }
void MainWindow::on_SubmitButton_clicked() { }
void MainWindow::on_ViewButton_clicked() { }
void MainWindow::on_ChooseMetadata_clicked() { }
void MainWindow::on_ChangePreview_clicked() { }
void MainWindow::on_ModVisibility_currentIndexChanged(int) { }
void MainWindow::on_ModTags_clicked(const QModelIndex&) { }
void MainWindow::mod_upload_result_received(bool, void*) { }
void MainWindow::preview_image_downloaded(const QPixmap&, void*) { }
void MainWindow::enable_uploading_ui(bool) { }
void MainWindow::enable_information_ui(bool) { }
void MainWindow::enable_all_ui(bool) { }
void MainWindow::refresh_mod_information_ui() { }
void MainWindow::process_metadata_file(const QString&, const QString&) { }
