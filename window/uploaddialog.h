#pragma once

#include <QDialog>

class Ui_UploadDialog;

// The modal progress dialog shown while an upload runs.
class UploadDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UploadDialog(QWidget* parent = nullptr);
    ~UploadDialog() override;

    void UpdateProgress(int value);

private:
    Ui_UploadDialog* m_Ui;
};
