// Start-up, shut-down, the callback pump and the singleton, with the client driven directly
// and its log bound to a pane of its own: none of this needs the window.
#include "window/logger.h"
#include "window/loggertextedit.h"
#include "workshop/steamwrapper.h"
#include "workshoptestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace WorkshopTest;

namespace {

// Registers a call of its own with the local Workshop, to see who delivers it.
class CreationProbe
{
public:
    // Set() ties the pending call to this probe; from then on, whoever runs the library's
    // callbacks delivers it. The request needs a library that is already started, as SteamUGC() is
    // null once it has stopped.
    void request()
    {
        m_Result.Set(SteamUGC()->CreateItem(HMU_CONSUMER_APP_ID, k_EWorkshopFileTypeCommunity), this,
                     &CreationProbe::on_created);
    }
    bool delivered() const { return m_Delivered; }

private:
    // The result and the failure flag are ignored, because the test asks only whether a delivery
    // took place.
    void on_created(CreateItemResult_t*, bool) { m_Delivered = true; }

    CCallResult<CreationProbe, CreateItemResult_t> m_Result;
    bool m_Delivered = false;
};

// This text and the next serve twice, as the expected line and as the key for the translator, so
// they must match the client's source text exactly.
const QString s_StartSuccess = QStringLiteral("Initializing Steam API... Success");
const QString s_StartFailure
    = QStringLiteral("Initializing Steam API... Failed. Please make sure Steam is running and then relaunch this app");

} // namespace

// The client is left unstarted by init(), because the start itself is under test. A test calls
// Initialize() itself, lets it fail, or leaves it out, and then watches the return values, the
// lines in the pane and the calls the local Workshop recorded.
class SteamWrapperTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        LocalWorkshopTest::Reset();
        m_Pane = new LoggerTextEdit;
        Logger::Initialize(m_Pane);
        m_Dir.reset(new QTemporaryDir);
        QVERIFY(m_Dir->isValid());
    }

    // GetInstance() makes a new client if the test has destroyed its own, so Shutdown() can be
    // called in every case. The logger is shut down before its pane is deleted.
    void cleanup()
    {
        // Whatever a test left behind, the library is stopped and the client gone.
        SteamWrapper::GetInstance()->Shutdown();
        SteamWrapper::DestroyInstance();
        SteamAPI_Shutdown();
        Logger::Shutdown();
        delete m_Pane;
        m_Pane = nullptr;
        m_Dir.reset();
    }

    void singleton()
    {
        // The guarded pointer turns null when the object is deleted, which is the proof that
        // DestroyInstance() deletes at once.
        QPointer<SteamWrapper> first = SteamWrapper::GetInstance();
        QVERIFY(first);
        QCOMPARE(SteamWrapper::GetInstance(), first.data());
        // There is no parent object that would delete the client, so DestroyInstance() decides how
        // long it lives.
        QVERIFY(!first->parent());

        SteamWrapper::DestroyInstance();
        QVERIFY(first.isNull());
        // With no client there is nothing to destroy, and nothing goes wrong.
        SteamWrapper::DestroyInstance();

        QPointer<SteamWrapper> second = SteamWrapper::GetInstance();
        QVERIFY(second);
        QCOMPARE(SteamWrapper::GetInstance(), second.data());
        // -1, not 0, is what a client without an upload reports.
        QCOMPARE(second->GetUploadModProgress(), -1);
    }

    void successfulStart()
    {
        SteamWrapper* client = SteamWrapper::GetInstance();
        QVERIFY(!client->findChild<QNetworkAccessManager*>());
        QVERIFY(client->Initialize());

        const QList<LogLine> lines = logLines(m_Pane);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, s_StartSuccess);
        QCOMPARE(lines[0].colour, s_SuccessColour);
        // The network manager is the first preview lookup's to make, not the start's.
        QVERIFY(!client->findChild<QNetworkAccessManager*>());
        // SteamUser() gives null once the library has stopped, so this checks the start itself and
        // not just what the client says of it.
        QVERIFY(SteamUser());
    }

    void failedStart()
    {
        LocalWorkshopTest::FailNextInit();
        SteamWrapper* client = SteamWrapper::GetInstance();
        QVERIFY(!client->Initialize());

        const QList<LogLine> lines = logLines(m_Pane);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, s_StartFailure);
        QCOMPARE(lines[0].colour, s_ErrorColour);
        QVERIFY(!client->findChild<QNetworkAccessManager*>());
    }

    // Both start lines are the client's texts in the QObject context, so a catalogue can change them.
    void startLinesAreTranslatable_data()
    {
        QTest::addColumn<bool>("failStart");
        QTest::addColumn<QString>("source");
        QTest::newRow("success") << false << s_StartSuccess;
        QTest::newRow("failure") << true << s_StartFailure;
    }

    void startLinesAreTranslatable()
    {
        QFETCH(bool, failStart);
        QFETCH(QString, source);
        RecordingTranslator translator;
        // One word replaces the whole line, so the comparison below shows that the client appends
        // nothing of its own after translating.
        translator.m_Translations.insert(QStringLiteral("QObject|") + source, QStringLiteral("Übersetzt"));
        QVERIFY(QCoreApplication::installTranslator(&translator));
        if (failStart)
            LocalWorkshopTest::FailNextInit();
        QCOMPARE(SteamWrapper::GetInstance()->Initialize(), !failStart);
        QCOMPARE(texts(logLines(m_Pane)), QStringList({ QStringLiteral("Übersetzt") }));
    }

    // A client that has not started pumps nothing, even while somebody else has the library
    // running and a result is waiting; its Shutdown() still stops the library.
    void notStartedPumpsNothing_data()
    {
        QTest::addColumn<bool>("failStart");
        QTest::newRow("before Initialize") << false;
        QTest::newRow("after a failed start") << true;
    }

    // The library is started here behind the client's back, and the probe's creation gives it a
    // result to deliver. The client's twenty Update() calls must leave that result alone; running
    // the callbacks directly then delivers it, which proves that it was there to be had.
    void notStartedPumpsNothing()
    {
        QFETCH(bool, failStart);
        SteamWrapper* client = SteamWrapper::GetInstance();
        if (failStart) {
            LocalWorkshopTest::FailNextInit();
            QVERIFY(!client->Initialize());
        }

        QVERIFY(SteamAPI_Init());
        CreationProbe probe;
        probe.request();
        for (int i = 0; i < 20; ++i)
            client->Update();
        QVERIFY(!probe.delivered());
        QVERIFY(pumpUntil([] { SteamAPI_RunCallbacks(); }, [&] { return probe.delivered(); }));

        client->Shutdown();
        QVERIFY(!SteamUser());
        QVERIFY(!SteamUGC());
    }

    // The refusal is the whole answer: false at once, no call to the window function later, and
    // nothing recorded at the Workshop.
    void previewRefusedWhileNotStarted()
    {
        LocalWorkshopTest::FailNextInit();
        SteamWrapper* client = SteamWrapper::GetInstance();
        QVERIFY(!client->Initialize());

        ModParser::ModDescriptor mod;
        mod.m_Name = QStringLiteral("Lanterns");
        mod.m_Id = QStringLiteral("1000000000000001");
        PreviewOutcome outcome;
        QVERIFY(!client->RetrieveModPreview(mod, &PreviewOutcome::received, &outcome));
        for (int i = 0; i < 5; ++i)
            client->Update();
        QCoreApplication::processEvents();
        QCOMPARE(outcome.calls, 0);
        QVERIFY(LocalWorkshopTest::RecordedCalls().empty());
    }

    // Nothing reaches the Workshop and the marker stays, but the caller still gets its one
    // failed answer, in the next Update() and never inside UploadMod().
    void uploadWhileNotStarted_data()
    {
        QTest::addColumn<bool>("failStart");
        QTest::addColumn<QString>("id");
        QTest::newRow("before Initialize, published") << false << QStringLiteral("1000000000000001");
        QTest::newRow("after a failed start, published") << true << QStringLiteral("1000000000000001");
        QTest::newRow("after a failed start, new") << true << QStringLiteral("0");
    }

    void uploadWhileNotStarted()
    {
        QFETCH(bool, failStart);
        QFETCH(QString, id);
        SteamWrapper* client = SteamWrapper::GetInstance();
        if (failStart) {
            LocalWorkshopTest::FailNextInit();
            QVERIFY(!client->Initialize());
        }
        // A failed start has already written its own line by now, so the count is taken here and
        // the upload's lines are measured from it.
        const int linesBefore = logLines(m_Pane).size();

        QFile marker(m_Dir->filePath(QStringLiteral("disable.it")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        // Seven bytes, which the last check of the test looks for: a deleted or emptied file would
        // report size 0.
        marker.write("keep me");
        marker.close();

        ModParser::ModDescriptor mod;
        mod.m_Name = QStringLiteral("Lanterns");
        mod.m_Id = id;
        mod.m_FolderPath = m_Dir->path();
        UploadOutcome outcome;
        // Set to the opposite of what is expected, so that a false afterwards must have been
        // written by the callback.
        outcome.success = true;
        client->UploadMod(mod, QStringLiteral("notes"), &UploadOutcome::received, &outcome);
        QCOMPARE(outcome.calls, 0);
        QCOMPARE(client->GetUploadModProgress(), -1);

        // A single round has to be enough. The count was zero just before, so UploadMod() leaves
        // the failure unreported and Update() delivers it.
        client->Update();
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.success, false);
        const QList<LogLine> lines = logLinesFrom(m_Pane, linesBefore);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text,
                 QStringLiteral("Failed to upload mod 'Lanterns': Error (20) - Requested service is unavailable"));
        QCOMPARE(lines[0].colour, s_ErrorColour);

        for (int i = 0; i < 5; ++i)
            client->Update();
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(logLines(m_Pane).size(), linesBefore + 1);
        QVERIFY(LocalWorkshopTest::RecordedCalls().empty());
        QCOMPARE(marker.size(), qint64(7));
    }

    // After Shutdown() the client can tell whether an upload still waiting for its result had
    // its revision committed: the window takes back what it saved for an upload that did not.
    void unansweredUploadCommitted_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<int>("revisions");
        QTest::newRow("no upload") << QStringLiteral("none") << false << 1;
        QTest::newRow("result delivered") << QStringLiteral("delivered") << false << 2;
        QTest::newRow("held in the copy") << QStringLiteral("in copy") << false << 1;
        QTest::newRow("committed, result not delivered") << QStringLiteral("committed") << true << 2;
    }

    // The store is brought to one revision holding first.txt, then the file is renamed and a
    // second upload is stopped at the chosen point. The revision count and the file found in the
    // store tell whether the second was committed: 1 and first.txt if not, 2 and second.txt if so.
    // The client's own answer is true only for a commit whose result was never delivered, which is
    // why a delivered upload with 2 revisions still gives false.
    void unansweredUploadCommitted()
    {
        QFETCH(QString, when);
        QFETCH(bool, committed);
        QFETCH(int, revisions);
        SteamWrapper* client = SteamWrapper::GetInstance();
        QVERIFY(client->Initialize());
        // The uploads need an item that exists in the store, so one is made here apart from the
        // client.
        const QString itemId = QString::number(DirectItemCreator().create());
        const QString itemFolder
            = QString::fromStdString(LocalWorkshopTest::StoreRoot()) + QStringLiteral("/items/") + itemId;

        ModParser::ModDescriptor mod;
        mod.m_Name = QStringLiteral("Lanterns");
        mod.m_Id = itemId;
        mod.m_FolderPath = m_Dir->filePath(QStringLiteral("lanterns"));
        QVERIFY(QDir().mkpath(mod.m_FolderPath));
        QFile first(mod.m_FolderPath + QStringLiteral("/first.txt"));
        QVERIFY(first.open(QIODevice::WriteOnly) && first.write("first") == 5);
        first.close();
        UploadOutcome previous;
        client->UploadMod(mod, QStringLiteral("first"), &UploadOutcome::received, &previous);
        QVERIFY(pumpUntil([&] { client->Update(); }, [&] { return previous.calls > 0; }));
        QVERIFY(previous.success);
        QVERIFY(QFile::rename(mod.m_FolderPath + QStringLiteral("/first.txt"),
                              mod.m_FolderPath + QStringLiteral("/second.txt")));

        UploadOutcome outcome;
        if (when != QLatin1String("none")) {
            // The hold has to be in place before UploadMod(), since it applies to the next copy.
            if (when == QLatin1String("in copy"))
                LocalWorkshopTest::HoldNextCopyAt(LocalWorkshopTest::CopyHoldPoint::InCopy);
            else if (when == QLatin1String("committed"))
                LocalWorkshopTest::HoldNextCopyAt(LocalWorkshopTest::CopyHoldPoint::AfterCommit);
            client->UploadMod(mod, QStringLiteral("second"), &UploadOutcome::received, &outcome);
            if (when == QLatin1String("delivered"))
                QVERIFY(pumpUntil([&] { client->Update(); }, [&] { return outcome.calls > 0; }));
            else
                QVERIFY(LocalWorkshopTest::WaitForHeldCopy());
            // Gives the client a chance to collect a result; with the copy held there is none, so
            // the upload is still open at Shutdown().
            client->Update();
        }
        client->Shutdown();
        QCOMPARE(client->UnansweredUploadCommitted(), committed);
        // Shutdown() gives no late answer: an upload still open is dropped without its callback.
        QCOMPARE(outcome.calls, when == QLatin1String("delivered") ? 1 : 0);

        QFile item(itemFolder + QStringLiteral("/item.json"));
        QVERIFY(item.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(item.readAll()).object().value("revisions").toArray().size(), revisions);
        QCOMPARE(QFileInfo::exists(itemFolder + QStringLiteral("/content/first.txt")), revisions == 1);
        QCOMPARE(QFileInfo::exists(itemFolder + QStringLiteral("/content/second.txt")), revisions == 2);
    }

    // The client goes while a result is on its way: the result must find no handler, or it
    // would run on a deleted object.
    void pendingResultNeverReachesDestroyedClient_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::newRow("creation") << QStringLiteral("creation");
        QTest::newRow("item update") << QStringLiteral("update");
        QTest::newRow("preview query") << QStringLiteral("query");
    }

    // DestroyInstance() is called without Shutdown(), so the library keeps running and can still
    // deliver. The callbacks are then run directly, which would enter the destroyed client if its
    // handler were still registered.
    void pendingResultNeverReachesDestroyedClient()
    {
        QFETCH(QString, pending);
        SteamWrapper* client = SteamWrapper::GetInstance();
        QVERIFY(client->Initialize());
        const int linesBefore = logLines(m_Pane).size();

        ModParser::ModDescriptor mod;
        mod.m_Name = QStringLiteral("Lanterns");
        mod.m_FolderPath = m_Dir->path();
        UploadOutcome upload;
        PreviewOutcome preview;
        if (pending == QLatin1String("creation")) {
            mod.m_Id = QStringLiteral("0");
            LocalWorkshopTest::ForceNextCreateResult(EResultAccessDenied);
            client->UploadMod(mod, QString(), &UploadOutcome::received, &upload);
        } else if (pending == QLatin1String("update")) {
            mod.m_Id = QStringLiteral("1000000000000001");
            LocalWorkshopTest::ForceNextSubmitResult(EResultOk);
            client->UploadMod(mod, QString(), &UploadOutcome::received, &upload);
        } else {
            mod.m_Id = QStringLiteral("1000000000000001");
            QVERIFY(client->RetrieveModPreview(mod, &PreviewOutcome::received, &preview));
        }
        // Without a recorded call there would be nothing pending and the test would pass for the
        // wrong reason.
        QVERIFY(!LocalWorkshopTest::RecordedCalls().empty());

        SteamWrapper::DestroyInstance();
        for (int i = 0; i < 20; ++i)
            SteamAPI_RunCallbacks();
        QCoreApplication::processEvents();

        QCOMPARE(upload.calls, 0);
        QCOMPARE(preview.calls, 0);
        // Both the outcomes and the log are checked, as a handler that ran could show itself in
        // either.
        QCOMPARE(logLines(m_Pane).size(), linesBefore);
    }

private:
    LoggerTextEdit* m_Pane = nullptr;
    // Removes the folder and its files when reset, so each test starts with an empty one.
    QScopedPointer<QTemporaryDir> m_Dir;
};

QTEST_MAIN(SteamWrapperTest)
#include "tst_steamwrapper.moc"
