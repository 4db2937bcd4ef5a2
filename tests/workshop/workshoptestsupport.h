// Shared pieces of the Workshop client's tests: the log pane read back as lines, the two
// result callbacks, a small HTTP server on 127.0.0.1 and direct calls into the local Workshop.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTranslator>
#include <functional>
#include <steam/steam_api.h>
#include <steam/steam_test_control.h>

namespace WorkshopTest {

struct LogLine
{
    QString text;
    QString colour;
};

// Every paragraph of the pane with the colour its text is shown in.
inline QList<LogLine> logLines(const QPlainTextEdit* pane)
{
    QList<LogLine> lines;
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty() && !block.next().isValid() && lines.isEmpty())
            break; // a pane that has never been written to holds one empty block
        const QTextFragment first = block.begin().fragment();
        lines.append({ block.text(), first.isValid() ? first.charFormat().foreground().color().name() : QString() });
    }
    return lines;
}

inline QList<LogLine> logLinesFrom(const QPlainTextEdit* pane, int first)
{
    return logLines(pane).mid(first);
}

inline QStringList texts(const QList<LogLine>& lines)
{
    QStringList result;
    for (const LogLine& line : lines)
        result.append(line.text);
    return result;
}

const QString s_SuccessColour = QStringLiteral("#008800");
const QString s_WarningColour = QStringLiteral("#888800");
const QString s_ErrorColour = QStringLiteral("#aa0000");

// Notes every text that asks to be translated, as "context|source", and answers those it
// has a translation for, so a test can tell which context a text went through and that a
// catalogue can change it.
class RecordingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        const QString key = QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(sourceText);
        m_Asked.append(key);
        return m_Translations.value(key);
    }
    bool isEmpty() const override { return false; }

    QHash<QString, QString> m_Translations;
    mutable QStringList m_Asked;
};

// What one upload reported to its callback.
struct UploadOutcome
{
    int calls = 0;
    bool success = false;
    int logLinesAtCall = -1;
    const QPlainTextEdit* pane = nullptr;

    static void received(bool success, void* userData)
    {
        auto* outcome = static_cast<UploadOutcome*>(userData);
        ++outcome->calls;
        outcome->success = success;
        if (outcome->pane)
            outcome->logLinesAtCall = logLines(outcome->pane).size();
    }
};

// What one preview lookup delivered.
struct PreviewOutcome
{
    int calls = 0;
    QPixmap image;

    static void received(const QPixmap& image, void* userData)
    {
        auto* outcome = static_cast<PreviewOutcome*>(userData);
        ++outcome->calls;
        outcome->image = image;
    }
};

// Calls step() and lets the event loop run until done() holds or five seconds have passed.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        step();
        QTest::qWait(1);
    }
    return true;
}

// Answers every HTTP request with one fixed response, or holds the requests until released.
class HttpTestServer
{
public:
    HttpTestServer()
    {
        m_Server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_Server, &QTcpServer::newConnection, &m_Server, [this] { accept_pending(); });
    }

    // A connection still open (a client that stopped reading a long answer) would report its
    // end to this object's bookkeeping while the server, declared first, is taken down last.
    ~HttpTestServer()
    {
        const QList<QTcpSocket*> open = m_Server.findChildren<QTcpSocket*>();
        for (QTcpSocket* socket : open) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            delete socket;
        }
    }

    void setResponse(const QByteArray& status, const QByteArray& contentType, const QByteArray& body)
    {
        m_Response = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    // The whole answer as sent, status line and headers included.
    void setRawResponse(const QByteArray& response) { m_Response = response; }

    void setHolding(bool holding) { m_Holding = holding; }

    // Answers the requests held so far; those whose client has gone are skipped.
    void releaseHeld()
    {
        const QList<QPointer<QTcpSocket>> held = m_Held;
        m_Held.clear();
        for (const QPointer<QTcpSocket>& socket : held) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                respond(socket);
        }
    }

    QString url(const QString& path = QStringLiteral("/preview.png")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_Server.serverPort()).arg(path);
    }

    int requestCount() const { return m_Requests; }
    int heldCount() const { return m_Held.size(); }
    // Connections that the client closed before it had its answer.
    int droppedCount() const { return m_Dropped; }

private:
    void accept_pending()
    {
        while (QTcpSocket* socket = m_Server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read_request(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_Partial.remove(socket);
                m_Answered.remove(socket);
                if (!m_Responded.remove(socket))
                    ++m_Dropped;
                socket->deleteLater();
            });
        }
    }

    void read_request(QTcpSocket* socket)
    {
        if (m_Answered.contains(socket)) {
            socket->readAll();
            return;
        }
        QByteArray& request = m_Partial[socket];
        request.append(socket->readAll());
        if (!request.contains("\r\n\r\n"))
            return;
        m_Partial.remove(socket);
        m_Answered.insert(socket);
        ++m_Requests;
        if (m_Holding)
            m_Held.append(socket);
        else
            respond(socket);
    }

    void respond(QTcpSocket* socket)
    {
        m_Responded.insert(socket);
        socket->write(m_Response);
        socket->disconnectFromHost();
    }

    QTcpServer m_Server;
    QByteArray m_Response;
    bool m_Holding = false;
    QList<QPointer<QTcpSocket>> m_Held;
    QHash<QTcpSocket*, QByteArray> m_Partial; // requests whose header has not fully arrived
    QSet<QTcpSocket*> m_Answered;
    QSet<QTcpSocket*> m_Responded;
    int m_Requests = 0;
    int m_Dropped = 0;
};

// An address on 127.0.0.1 where nothing listens.
inline QString refusingUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/preview.png").arg(port);
}

// Creates a Workshop item behind the client's back, so that a run can upload a published
// mod without having created anything itself.
class DirectItemCreator
{
public:
    WorkshopItemId create()
    {
        m_Done = false;
        m_Result.Set(SteamUGC()->CreateItem(HMU_CONSUMER_APP_ID, k_EWorkshopFileTypeCommunity), this,
                     &DirectItemCreator::on_created);
        pumpUntil([] { SteamAPI_RunCallbacks(); }, [this] { return m_Done; });
        return m_ItemId;
    }

private:
    void on_created(CreateItemResult_t* result, bool)
    {
        m_Done = true;
        m_ItemId = result->m_Result == EResultOk ? result->m_ItemId : 0;
    }

    CCallResult<DirectItemCreator, CreateItemResult_t> m_Result;
    bool m_Done = false;
    WorkshopItemId m_ItemId = 0;
};

inline QStringList operations(const std::vector<LocalWorkshopTest::RecordedCall>& calls)
{
    QStringList names;
    for (const LocalWorkshopTest::RecordedCall& call : calls)
        names.append(QString::fromStdString(call.operation));
    return names;
}

inline const LocalWorkshopTest::RecordedCall* findCall(const std::vector<LocalWorkshopTest::RecordedCall>& calls,
                                                       const char* operation)
{
    for (const LocalWorkshopTest::RecordedCall& call : calls) {
        if (call.operation == operation)
            return &call;
    }
    return nullptr;
}

} // namespace WorkshopTest
