#include "logger.h"

#include <QObject>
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

void Logger::LogMessage(QString message, eMessageType type)
{
    // Messages logged while no pane is bound are dropped, not kept for later.
    if (!s_Edit)
        return;
    s_Edit->appendHtml(line_for(message, type));
}

QString Logger::line_for(const QString& message, eMessageType type)
{
    QString format;
    switch (type) {
    case Info:
        format = QObject::tr("<font color=\"#000000\">%1</font>");
        break;
    case Success:
        format = QObject::tr("<font color=\"#008800\">%1</font>");
        break;
    case Warning:
        format = QObject::tr("<font color=\"#888800\">%1</font>");
        break;
    case Error:
        format = QObject::tr("<font color=\"#aa0000\">%1</font>");
        break;
    default:
        return QString();
    }
    // Escaped, so that a mod name or a parser text with markup characters shows as written.
    return format.arg(message.toHtmlEscaped());
}
