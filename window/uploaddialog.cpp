#include "uploaddialog.h"

UploadDialog::UploadDialog(QWidget* parent)
    : QDialog(parent)
    , m_Ui(nullptr)
{
}

UploadDialog::~UploadDialog() = default;

void UploadDialog::UpdateProgress(int) { }
