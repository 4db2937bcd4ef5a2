#pragma once

#include "metadata/modparser.h"
#include "window/metadatawatch.h"

#include <QMainWindow>
#include <QTimer>

class QDragEnterEvent;
class QDropEvent;
class QModelIndex;
class QMovie;
class QPixmap;
class Ui_MainWindow;
class UploadDialog;

// The uploader's one window.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    static MainWindow* GetWindow();
    ModParser::ModDescriptor* GetModDescriptor();
    // Told after every save of the record: the stamp and bytes of the file it wrote, or an invalid stamp and no
    // bytes when it wrote nothing.
    void NotifyMetadataUpdated(const MetadataFileStamp& written, const QByteArray& bytes);

private slots:
    void update();
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void on_SubmitButton_clicked();
    void on_ViewButton_clicked();
    void on_ChooseMetadata_clicked();
    void on_ChangePreview_clicked();
    void on_ModVisibility_currentIndexChanged(int Index);
    void on_ModTags_clicked(const QModelIndex& Index);
    void stop_hidden_loading_movie();

private:
    static void mod_upload_result_received(bool success, void* window);
    static void preview_image_downloaded(const QPixmap& image, void* window);

    void enable_uploading_ui(bool enable);
    void enable_information_ui(bool enable);
    void enable_all_ui(bool enable);
    void refresh_mod_information_ui();
    void process_metadata_file(const QString& path, const QString& action);
    bool show_running_upload();
    // The loaded mod's metadata.xml, or an empty text while no mod is loaded.
    QString loaded_metadata_path() const;
    bool is_loaded_metadata_file(const QString& path) const;

    static MainWindow* s_Window;

    Ui_MainWindow* m_Ui;
    UploadDialog* m_UploadDialog;
    ModParser::ModDescriptor m_ModDescriptor;
    // The loaded mod's metadata.xml as the window last read or wrote it.
    MetadataWatch m_MetadataWatch;
    // Saves that wrote the file, so that a read can tell whether its own save already told the watch.
    quint64 m_MetadataWrites;
    QTimer m_UpdateTimer;
    QMovie* m_LoadingMovie;
    // Whether the running upload's raise changed the version, so that a failure
    // takes back only a raise that happened.
    bool m_UploadRaisedVersion;
};
