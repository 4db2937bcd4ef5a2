#pragma once

#include <QString>

class QPlainTextEdit;

// The system's one channel of messages to the user: coloured lines in the log pane.
class Logger
{
public:
    enum eMessageType {
        Info = 0,
        Success = 1,
        Warning = 2,
        Error = 3,
    };

    Logger() = delete;

    static bool Initialize(QPlainTextEdit* edit);
    static void Shutdown();
    static void LogMessage(QString message, eMessageType type);

private:
    static QPlainTextEdit* s_Edit;
};
