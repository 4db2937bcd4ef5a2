// The preview road against the real local Workshop, with downloads from a server on 127.0.0.1
// that the Workshop is told to report as the preview address.
#include "tests/imagefixtures.h"
#include "window/logger.h"
#include "window/loggertextedit.h"
#include "workshop/steamwrapper.h"
#include "workshoptestsupport.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

using namespace WorkshopTest;

namespace {

QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ModParser::ModDescriptor modWithId(const QString& id, const QString& name = QStringLiteral("Lanterns"))
{
    ModParser::ModDescriptor mod;
    mod.m_Name = name;
    mod.m_Id = id;
    return mod;
}

const QString s_PublishedId = QStringLiteral("1000000000000001");

const int s_MiB = 1024 * 1024;

} // namespace

// Each test, and each data row of it, runs between its own init() and cleanup(), so it gets a
// fresh client, log pane and server. A lookup moves in two steps: the client's Update() delivers
// the query's completion with the address, then the event loop carries the download. A test
// therefore picks its helper by the step it needs: Update() alone, both until a condition holds,
// or both a fixed number of times.
class PreviewLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QNetworkReply*>(); }

    // The order matters: the local Workshop is reset before the client starts, and the logger has
    // its pane before Initialize() writes the start line. The default answer is a valid PNG, so a
    // test that sets no response of its own still has a picture to receive.
    void init()
    {
        LocalWorkshopTest::Reset();
        m_Pane = new LoggerTextEdit;
        Logger::Initialize(m_Pane);
        QVERIFY(client()->Initialize());
        // Taken after the start has logged, so later comparisons count only lines the preview road
        // adds.
        m_LinesAfterStart = logLines(m_Pane).size();
        m_Server.reset(new HttpTestServer);
        m_Server->setResponse("200 OK", "image/png", pngBytes());
    }

    // The client goes first, while the logger is still up, then the logger, and only then the pane
    // the logger was given.
    void cleanup()
    {
        client()->Shutdown();
        SteamWrapper::DestroyInstance();
        Logger::Shutdown();
        delete m_Pane;
        m_Pane = nullptr;
        m_Server.reset();
        LocalWorkshopTest::Reset();
    }

    void idsThatAreNoItemSendNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("empty") << QString();
        QTest::newRow("letters") << QStringLiteral("12ab");
        QTest::newRow("negative") << QStringLiteral("-1");
        // The largest unsigned 64-bit value is 18446744073709551615, so this text is all digits
        // and yet does not fit. "0" is the opposite case, a number that fits but names no item.
        QTest::newRow("one past the largest") << QStringLiteral("18446744073709551616");
    }

    // A refused lookup answers through its return value alone. The window function is not called,
    // even after several rounds, and no network manager is made, since the id is turned down
    // before anything is set up.
    void idsThatAreNoItemSendNothing()
    {
        QFETCH(QString, id);
        PreviewOutcome outcome;
        QVERIFY(!client()->RetrieveModPreview(modWithId(id), &PreviewOutcome::received, &outcome));
        pumpTimes(5);
        QCOMPARE(outcome.calls, 0);
        QVERIFY(LocalWorkshopTest::RecordedCalls().empty());
        QVERIFY(!client()->findChild<QNetworkAccessManager*>());
    }

    // An item without any preview completes without an address: the window is told at once,
    // inside the Update() that delivered the completion, that there is no image.
    void largestIdIsLookedUp()
    {
        PreviewOutcome outcome;
        QVERIFY(client()->RetrieveModPreview(modWithId(QStringLiteral("18446744073709551615")),
                                             &PreviewOutcome::received, &outcome));
        QCOMPARE(outcome.calls, 0);

        const auto calls = LocalWorkshopTest::RecordedCalls();
        QCOMPARE(operations(calls), QStringList({ "CreateQueryUGCDetailsRequest", "SendQueryUGCRequest" }));
        QCOMPARE(calls[0].itemId, UINT64_MAX);
        QCOMPARE(calls[0].value, 1);
        // The first lookup makes the network manager that its download will need.
        QVERIFY(client()->findChild<QNetworkAccessManager*>());

        QVERIFY(updateOnlyUntil([&] { return outcome.calls > 0; }));
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.image.isNull());
        pumpTimes(5);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(logLines(m_Pane).size(), m_LinesAfterStart);
    }

    void queryWithoutAddress_data()
    {
        QTest::addColumn<bool>("ioFailure");
        QTest::newRow("item without preview") << false;
        QTest::newRow("I/O failure on the completion") << true;
    }

    void queryWithoutAddress()
    {
        QFETCH(bool, ioFailure);
        if (ioFailure) {
            // In this row there is an address to be had, so zero requests at the server can only
            // mean that the failure flag was heeded and the address left unused. Without the
            // override there would be nothing to download in either case.
            LocalWorkshopTest::SetPreviewUrlOverride(m_Server->url().toStdString());
            LocalWorkshopTest::SetIoFailureOnNextDelivery();
        }
        PreviewOutcome outcome;
        QVERIFY(client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &outcome));
        QVERIFY(updateOnlyUntil([&] { return outcome.calls > 0; }));
        QVERIFY(outcome.image.isNull());

        pumpTimes(10);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(m_Server->requestCount(), 0);
        QCOMPARE(logLines(m_Pane).size(), m_LinesAfterStart);
    }

    void queryThatCannotBeMadeIsRefused_data()
    {
        QTest::addColumn<int>("failingCall");
        QTest::newRow("no query handle") << int(LocalWorkshopTest::CallKind::CreateQueryUGCDetailsRequest);
        QTest::newRow("no call handle") << int(LocalWorkshopTest::CallKind::SendQueryUGCRequest);
    }

    // The enum travels through the data table as an int, a type Qt Test already knows, and is cast
    // back here. Both calls are needed to start a query, so losing either makes
    // RetrieveModPreview() return false, and the window function then stays uncalled.
    void queryThatCannotBeMadeIsRefused()
    {
        QFETCH(int, failingCall);
        LocalWorkshopTest::FailNextCall(LocalWorkshopTest::CallKind(failingCall));
        LocalWorkshopTest::SetPreviewUrlOverride(m_Server->url().toStdString());
        PreviewOutcome outcome;
        QVERIFY(!client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &outcome));
        pumpTimes(10);
        QCOMPARE(outcome.calls, 0);
        QCOMPARE(m_Server->requestCount(), 0);
    }

    void download_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QSize>("shown"); // invalid: a null image
        QTest::addColumn<QString>("errorFragment"); // empty: no log line

        QTest::newRow("png") << QByteArray("200 OK") << QByteArray("image/png") << pngBytes() << false << QSize(8, 6)
                             << QString();
        QTest::newRow("html instead of an image")
            << QByteArray("200 OK") << QByteArray("text/html") << QByteArray("<html><body>No</body></html>") << false
            << QSize() << QString();
        QTest::newRow("not found") << QByteArray("404 Not Found") << QByteArray("text/plain") << QByteArray("missing")
                                   << false << QSize() << QStringLiteral("Not Found");
        QTest::newRow("refused") << QByteArray() << QByteArray() << QByteArray() << true << QSize()
                                 << QStringLiteral("Connection refused");
        // Under 1 MiB of PNG, a gigabyte decoded whole.
        QTest::newRow("16000 x 16000 png, scaled while read")
            << QByteArray("200 OK") << QByteArray("image/png") << ImageFixtures::largePng() << false
            << QSize(1024, 1024) << QString();
        // 4100 x 4000 is 16,400,000 pixels. No log line is expected, so the body has to stay
        // within the 16 MiB that the client reads; it is the decoding that is turned down.
        QTest::newRow("bmp over the pixel budget")
            << QByteArray("200 OK") << QByteArray("image/bmp") << ImageFixtures::greyBmp(4100, 4000) << false << QSize()
            << QString();
        // 16 * 1,048,576 is 16,777,216 bytes, the largest body still read. The bytes are no
        // picture, so the image is null, but the empty error text shows that the transfer was not
        // aborted. One byte more, in oversizedBodyIsAborted(), brings the error line.
        QTest::newRow("body of exactly 16 MiB, read") << QByteArray("200 OK") << QByteArray("application/octet-stream")
                                                      << QByteArray(16 * s_MiB, 'x') << false << QSize() << QString();
    }

    void download()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        QFETCH(QSize, shown);
        QFETCH(QString, errorFragment);
        m_Server->setResponse(status, contentType, body);
        LocalWorkshopTest::SetPreviewUrlOverride((refused ? refusingUrl() : m_Server->url()).toStdString());

        PreviewOutcome outcome;
        QVERIFY(client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &outcome));
        QVERIFY(pumpUntilTrue([&] { return outcome.calls > 0; }));

        QCOMPARE(outcome.image.isNull(), !shown.isValid());
        if (shown.isValid())
            QCOMPARE(outcome.image.size(), shown);
        const QList<LogLine> lines = logLinesFrom(m_Pane, m_LinesAfterStart);
        if (errorFragment.isEmpty()) {
            QVERIFY(lines.isEmpty());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].text.startsWith(QStringLiteral("Failed to download preview image for mod 'Lanterns': ")),
                     qPrintable(lines[0].text));
            QVERIFY2(lines[0].text.contains(errorFragment), qPrintable(lines[0].text));
            QCOMPARE(lines[0].colour, s_ErrorColour);
        }
        QCOMPARE(m_Server->requestCount(), refused ? 0 : 1);

        // The reply is released once handled, and nothing more follows from it.
        auto* manager = client()->findChild<QNetworkAccessManager*>();
        // The manager is the parent of its replies, so an empty list means the reply is deleted.
        // Deletion through deleteLater() needs the event loop, hence the waiting form of the
        // check.
        QTRY_VERIFY(manager->findChildren<QNetworkReply*>().isEmpty());
        pumpTimes(10);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(logLinesFrom(m_Pane, m_LinesAfterStart).size(), lines.size());
    }

    // A body over 16 MiB is never read whole: the download is aborted and ends as a failed one.
    void oversizedBodyIsAborted_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced in the header") << true;
        QTest::newRow("no length, the body just goes on") << false;
    }

    void oversizedBodyIsAborted()
    {
        QFETCH(bool, announced);
        const QByteArray body(16 * s_MiB + 1, 'x');
        // The response is written raw because one row leaves out Content-Length. With the header
        // the client can tell the size, 16,777,217, before the body arrives; without it, the
        // excess shows only as the bytes are counted, and closing the connection is what marks the
        // end of the body.
        m_Server->setRawResponse(
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
            + (announced ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : QByteArray())
            + "Connection: close\r\n\r\n" + body);
        LocalWorkshopTest::SetPreviewUrlOverride(m_Server->url().toStdString());

        PreviewOutcome outcome;
        QVERIFY(client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &outcome));
        QVERIFY(pumpUntilTrue([&] { return outcome.calls > 0; }));

        QVERIFY(outcome.image.isNull());
        const QList<LogLine> lines = logLinesFrom(m_Pane, m_LinesAfterStart);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text,
                 QStringLiteral("Failed to download preview image for mod 'Lanterns': "
                                "the preview image is larger than 16 MiB"));
        QCOMPARE(lines[0].colour, s_ErrorColour);

        auto* manager = client()->findChild<QNetworkAccessManager*>();
        QTRY_VERIFY(manager->findChildren<QNetworkReply*>().isEmpty());
        pumpTimes(10);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(logLinesFrom(m_Pane, m_LinesAfterStart).size(), 1);
    }

    // The download's failure line is the client's own text in the SteamWrapper context.
    void downloadFailureLineIsTranslatable()
    {
        RecordingTranslator translator;
        // The key is the context, a bar and the source text. Only the sentence has an entry; the
        // network error put in for %2 passes through as it is.
        translator.m_Translations.insert(
            QStringLiteral("SteamWrapper|Failed to download preview image for mod '%1': %2"),
            QStringLiteral("Keine Vorschau für '%1': %2"));
        // The translator is a local object: its destructor takes it out of the application again,
        // so later tests see the plain texts.
        QVERIFY(QCoreApplication::installTranslator(&translator));
        LocalWorkshopTest::SetPreviewUrlOverride(refusingUrl().toStdString());

        PreviewOutcome outcome;
        QVERIFY(client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &outcome));
        QVERIFY(pumpUntilTrue([&] { return outcome.calls > 0; }));
        const QList<LogLine> lines = logLinesFrom(m_Pane, m_LinesAfterStart);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, QStringLiteral("Keine Vorschau für 'Lanterns': Connection refused"));
    }

    // Both lookups are made before any Update(), so the first is still a query when the second
    // arrives. One request at the server shows that the first never got as far as a download.
    void secondLookupReplacesPendingQuery()
    {
        LocalWorkshopTest::SetPreviewUrlOverride(m_Server->url().toStdString());
        PreviewOutcome first;
        PreviewOutcome second;
        QVERIFY(client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &first));
        QVERIFY(client()->RetrieveModPreview(modWithId(QStringLiteral("1000000000000002")), &PreviewOutcome::received,
                                             &second));
        QVERIFY(pumpUntilTrue([&] { return second.calls > 0; }));
        QVERIFY(!second.image.isNull());

        pumpTimes(10);
        QCOMPARE(first.calls, 0);
        QCOMPARE(second.calls, 1);
        QCOMPARE(m_Server->requestCount(), 1);
    }

    // A refused lookup still ends the one before it: its query never completes into a download.
    void refusedLookupDropsPendingQuery()
    {
        LocalWorkshopTest::SetPreviewUrlOverride(m_Server->url().toStdString());
        PreviewOutcome first;
        PreviewOutcome second;
        QVERIFY(client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &first));
        QVERIFY(!client()->RetrieveModPreview(modWithId(QStringLiteral("0")), &PreviewOutcome::received, &second));

        pumpTimes(20);
        QCOMPARE(first.calls, 0);
        QCOMPARE(second.calls, 0);
        QCOMPARE(m_Server->requestCount(), 0);
        // No address was even asked for, so the first query's completion was dropped rather than
        // handled and then ignored.
        QVERIFY(!findCall(LocalWorkshopTest::RecordedCalls(), "GetQueryUGCPreviewURL"));
    }

    // A download still on its way when another mod is looked up must never show its image:
    // it is released, and only the new lookup reaches the window.
    void laterLookupReleasesRunningDownload_data()
    {
        QTest::addColumn<QString>("laterId");
        QTest::addColumn<bool>("laterStarts");
        QTest::newRow("mod not yet published") << QStringLiteral("0") << false;
        QTest::newRow("id with letters") << QStringLiteral("abc") << false;
        QTest::newRow("another published mod") << QStringLiteral("1000000000000002") << true;
    }

    // The server holds its answer so that the first download is certain to be running when the
    // second lookup comes.
    void laterLookupReleasesRunningDownload()
    {
        QFETCH(QString, laterId);
        QFETCH(bool, laterStarts);
        LocalWorkshopTest::SetPreviewUrlOverride(m_Server->url().toStdString());
        m_Server->setHolding(true);

        PreviewOutcome first;
        QVERIFY(client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &first));
        QVERIFY(pumpUntilTrue([&] { return m_Server->heldCount() == 1; }));

        PreviewOutcome later;
        QCOMPARE(client()->RetrieveModPreview(modWithId(laterId, QStringLiteral("Other")), &PreviewOutcome::received,
                                              &later),
                 laterStarts);
        // The dropped connection has to be seen while the answer is still held. After the release,
        // a download that had simply finished could not be told from one that was aborted.
        QTRY_COMPARE(m_Server->droppedCount(), 1);
        m_Server->setHolding(false);
        m_Server->releaseHeld();

        if (laterStarts) {
            QVERIFY(pumpUntilTrue([&] { return later.calls > 0; }));
            QVERIFY(!later.image.isNull());
        }
        pumpTimes(20);
        QCOMPARE(first.calls, 0);
        QCOMPARE(later.calls, laterStarts ? 1 : 0);
        // Giving up a download for a newer lookup logs nothing, unlike the abort of an oversized
        // body, which does.
        QCOMPARE(logLinesFrom(m_Pane, m_LinesAfterStart).size(), 0);
        // The abandoned download is released too, not left to the manager until the end.
        auto* manager = client()->findChild<QNetworkAccessManager*>();
        QTRY_VERIFY(manager->findChildren<QNetworkReply*>().isEmpty());
    }

    // Downloads of anybody else through the same manager are none of the preview road's business.
    void replyWithOtherTagIsLeftAlone()
    {
        LocalWorkshopTest::SetPreviewUrlOverride(m_Server->url().toStdString());
        PreviewOutcome outcome;
        QVERIFY(client()->RetrieveModPreview(modWithId(s_PublishedId), &PreviewOutcome::received, &outcome));

        // The lookup above has already made the manager, but no Update() has run, so its query is
        // still pending while the foreign request goes out.
        auto* manager = client()->findChild<QNetworkAccessManager*>();
        QNetworkRequest request { QUrl(m_Server->url(QStringLiteral("/other"))) };
        request.setAttribute(QNetworkRequest::User, 7);
        // A guarded pointer turns null if the client deletes the reply, which a plain pointer
        // would hide.
        QPointer<QNetworkReply> foreign = manager->get(request);
        QSignalSpy finished(foreign.data(), &QNetworkReply::finished);
        // Waiting runs the event loop but never Update(), so the preview query stays pending and
        // the count below is still zero.
        QVERIFY(finished.wait());
        // Carries out a pending deleteLater() at once, so a reply wrongly released would already
        // be gone when it is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(foreign);
        QCOMPARE(outcome.calls, 0);

        // The lookup it passed by is still whole and ends as usual.
        QVERIFY(pumpUntilTrue([&] { return outcome.calls > 0; }));
        QVERIFY(!outcome.image.isNull());
        QVERIFY(foreign);
        delete foreign.data();
    }

private:
    static SteamWrapper* client() { return SteamWrapper::GetInstance(); }

    // The window's timer, compressed: Update() and the event loop, until the condition holds.
    static bool pumpUntilTrue(const std::function<bool()>& done)
    {
        return pumpUntil([] { client()->Update(); }, done);
    }

    // Update() alone, without the event loop: whatever happens, happens inside it.
    static bool updateOnlyUntil(const std::function<bool()>& done)
    {
        // At most 100 rounds, so a call that never comes ends in a failed check and not in an
        // endless loop. The condition is asked once more at the end, so a call made by the last
        // round counts.
        for (int i = 0; i < 100 && !done(); ++i)
            client()->Update();
        return done();
    }

    // For proving that nothing happens: there is no condition to wait for, so a fixed number of
    // rounds gives a late call its chance to appear.
    static void pumpTimes(int count)
    {
        for (int i = 0; i < count; ++i) {
            client()->Update();
            QCoreApplication::processEvents();
        }
    }

    LoggerTextEdit* m_Pane = nullptr;
    int m_LinesAfterStart = 0;
    QScopedPointer<HttpTestServer> m_Server;
};

QTEST_MAIN(PreviewLookupTest)
#include "tst_previewlookup.moc"
