#include "logger.h"

#include <QPlainTextEdit>

QPlainTextEdit* Logger::s_Edit = nullptr;

bool Logger::Initialize(QPlainTextEdit* edit)
{
    s_Edit = edit;
    return true;
}

void Logger::Shutdown()
{
    s_Edit = nullptr;
}

void Logger::LogMessage(QString, eMessageType) { }
