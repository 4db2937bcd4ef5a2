#pragma once

#include <QString>

class QPlainTextEdit;

// The system's one channel of messages to the user: coloured lines in the log pane.
class Logger
{
public:
    // A fixed underlying type keeps a value outside the four kinds well defined,
    // so LogMessage can turn it into an empty line instead of guessing.
    enum eMessageType : int
    {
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
    static QString line_for(const QString& message, eMessageType type);

    static QPlainTextEdit* s_Edit;
};
