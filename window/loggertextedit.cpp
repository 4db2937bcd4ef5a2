#include "loggertextedit.h"

LoggerTextEdit::LoggerTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

LoggerTextEdit::~LoggerTextEdit() = default;

void LoggerTextEdit::mousePressEvent(QMouseEvent* event)
{
    QPlainTextEdit::mousePressEvent(event);
}

void LoggerTextEdit::clear_all()
{
    clear();
}
