#include "uploaddialog.h"

#include "ui_uploaddialog.h"

UploadDialog::UploadDialog(QWidget* parent)
    : QDialog(parent)
    , m_Ui(new Ui_UploadDialog)
{
    m_Ui->setupUi(this);
    // Only the range is set here: the form's starting value of 24 stays on the
    // bar until the first progress report moves it.
    m_Ui->UploadProgress->setMinimum(0);
    m_Ui->UploadProgress->setMaximum(100);
}

UploadDialog::~UploadDialog()
{
    delete m_Ui;
}

void UploadDialog::UpdateProgress(int value)
{
    m_Ui->UploadProgress->setValue(value);
}
