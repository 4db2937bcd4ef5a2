// The upload road against the real local Workshop, with the real window holding the record
// (the client writes a new item id into it and saves it).
#include "metadata/modparser.h"
#include "window/mainwindow.h"
#include "workshop/steamwrapper.h"
#include "workshoptestsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QTextDocument>

using namespace WorkshopTest;

namespace {

// The tests compare this list whole with the recorded calls, so an extra, absent or swapped setter
// fails them. They also index by it: after StartItemUpdate at 0 come the title at 1, the
// description at 2 and so on up to SubmitItemUpdate at 8. A change of order here means new indices
// in recordReachesWorkshop() and previewLookupLeavesUploadAlone().
const QStringList s_UpdateOperations
    = { "StartItemUpdate", "SetItemTitle",      "SetItemDescription", "SetItemContent",  "SetItemPreview",
        "SetItemTags",     "SetItemVisibility", "SetItemMetadata",    "SubmitItemUpdate" };

// %1 takes the mod's name and %2 either the new-item suffix or an empty string. With an empty one
// the expected line keeps the space after "Workshop". The unfilled text also serves as the lookup
// key in uploadLinesAreTranslatable(), so it must match the client's source text to the letter.
const QString s_SuccessLine = QStringLiteral("Successfully uploaded mod '%1' to Steam Workshop %2");
const QString s_NewItemSuffix = QStringLiteral("(may take a short time to appear publically)");
const QString s_AgreementWarning = QStringLiteral(
    "You need to accept the Steam Workshop EULA before the mod will appear publically, click 'View Mod' for more info");
// The line for an upload whose request got no call handle. Code and wording are written out here,
// so only the mod's name is filled in.
const QString s_UnansweredLine
    = QStringLiteral("Failed to upload mod '%1': Error (20) - Requested service is unavailable");

// Creates the file or empties an existing one, but does not make its folder, which loadMod() and
// handMadeMod() do beforehand. A short write counts as failure, and the file is closed by the time
// the caller goes on.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An absent or unreadable file gives the same empty array as an empty file. Tests that expect an
// emptied marker therefore also ask whether the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Encodes a real image in memory, so that a later lookup can decode it and be recognised by its
// width and height.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The calls made from the one that started the item update on.
std::vector<LocalWorkshopTest::RecordedCall> updateCalls()
{
    // If no update was started, find_if() returns end() and the result is empty. A caller that
    // indexes into it must first know that the update ran, for example by waiting for a successful
    // upload.
    std::vector<LocalWorkshopTest::RecordedCall> calls = LocalWorkshopTest::RecordedCalls();
    auto start = std::find_if(calls.begin(), calls.end(), [](const LocalWorkshopTest::RecordedCall& call) {
        return call.operation == "StartItemUpdate";
    });
    return std::vector<LocalWorkshopTest::RecordedCall>(start, calls.end());
}

// The folder in which the local Workshop keeps one item. What an upload delivered lies in its
// "content" subfolder, which is where the tests look for files that should or should not have gone
// along.
QString itemFolder(const QString& itemId)
{
    return QString::fromStdString(LocalWorkshopTest::StoreRoot()) + QStringLiteral("/items/") + itemId;
}

} // namespace

// Each test gets a fresh window, temporary folder and Workshop state from init(). It then loads a
// mod into the window's record or builds one by hand, hands it to the client, and pumps Update()
// until the callback has filled an UploadOutcome. Checks made before the first pump see what
// UploadMod() does at once; checks after it see what the answers from the Workshop bring about.
// The log pane is read from m_LinesBefore on, so that only the lines of the current upload count.
class WorkshopUploadTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again for every data row. The Workshop is
    // reset before the window is made, because making the window is what starts the Workshop side
    // and writes the first log lines.
    void init()
    {
        LocalWorkshopTest::Reset();
        m_Dir.reset(new QTemporaryDir);
        QVERIFY(m_Dir->isValid());
        m_Window = new MainWindow;
        m_Pane = m_Window->findChild<QPlainTextEdit*>(QStringLiteral("OutputLog"));
        QVERIFY(m_Pane);
        QVERIFY2(SteamUGC(), "the window starts the Workshop side");
    }

    void cleanup()
    {
        // The window goes first, since its shutdown may still put a marker file back into a mod
        // folder inside m_Dir. After shutdownPutsMarkerBack() the pointer is already null, and
        // deleting null does nothing.
        delete m_Window;
        m_Window = nullptr;
        m_Pane = nullptr;
        m_Dir.reset();
        LocalWorkshopTest::Reset();
    }

    // The window binds the log before it starts the Workshop side, so the start line comes first.
    void startLineComesBeforeWindowPrompt()
    {
        const QList<LogLine> lines = logLines(m_Pane);
        // Guards the two index accesses below; further lines after the prompt are allowed.
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines[0].text, QStringLiteral("Initializing Steam API... Success"));
        QCOMPARE(lines[0].colour, s_SuccessColour);
        QCOMPARE(lines[1].text, QStringLiteral("Please choose a mod to upload..."));
    }

    void newModIsCreatedThenUpdated_data()
    {
        // Three ids that must count as "no item yet". "12ab" starts with digits, so a conversion
        // that took the leading number would update item 12 instead of creating a new one.
        QTest::addColumn<QString>("id");
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("empty") << QString();
        QTest::newRow("letters") << QStringLiteral("12ab");
    }

    void newModIsCreatedThenUpdated()
    {
        QFETCH(QString, id);
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), QStringLiteral("0")));
        // Only the record gets the row's id, while metadata.xml still says 0. The upload must go
        // by the record.
        record()->m_Id = id;
        const QString marker = folder() + QStringLiteral("/disable.it");
        QVERIFY(writeFile(marker, "skip me"));

        UploadOutcome outcome;
        upload(outcome, QStringLiteral("First release"));
        QCOMPARE(outcome.calls, 0);
        auto calls = LocalWorkshopTest::RecordedCalls();
        // The update needs the id that the answer to CreateItem brings, so before the first pump
        // nothing else is recorded. Until the update starts there is also no progress to tell
        // (-1), and the marker file is still in place with its content.
        QCOMPARE(operations(calls), QStringList({ "CreateItem" }));
        QCOMPARE(calls[0].appId, uint32_t(HMU_CONSUMER_APP_ID));
        QCOMPARE(calls[0].value, int32_t(k_EWorkshopFileTypeCommunity));
        QCOMPARE(client()->GetUploadModProgress(), -1);
        QCOMPARE(readFile(marker), QByteArray("skip me"));

        QVERIFY(waitFor(outcome));
        QVERIFY(outcome.success);

        calls = LocalWorkshopTest::RecordedCalls();
        // mid(1) drops CreateItem, so calls[1] is StartItemUpdate, and the id it carries is the
        // one just created.
        QCOMPARE(operations(calls).mid(1), s_UpdateOperations);
        const QString newId = QString::number(calls[1].itemId);
        QVERIFY(calls[1].itemId != 0);
        QCOMPARE(calls[1].appId, uint32_t(HMU_CONSUMER_APP_ID));
        QCOMPARE(record()->m_Id, newId);
        // The new id has to be saved to metadata.xml before the file is read for SetItemMetadata.
        // In the other order the Workshop's copy would still hold the old id, and the two texts
        // compared here would differ.
        const QByteArray onDisk = readFile(folder() + QStringLiteral("/metadata.xml"));
        QVERIFY(onDisk.contains("<id>" + newId.toUtf8() + "</id>"));
        QCOMPARE(QByteArray::fromStdString(findCall(calls, "SetItemMetadata")->text), onDisk);
        QCOMPARE(QByteArray::fromStdString(findCall(calls, "SubmitItemUpdate")->text), QByteArray("First release"));

        const QList<LogLine> lines = newLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, s_SuccessLine.arg(QStringLiteral("Lanterns"), s_NewItemSuffix));
        QCOMPARE(lines[0].colour, s_SuccessColour);
        // The marker is taken away for the upload and made again as an empty file, so its old text
        // is gone. readFile() gives the same empty result for a file that is not there, which is
        // why the next check asks for its existence.
        QCOMPARE(readFile(marker), QByteArray());
        QVERIFY(QFileInfo::exists(marker));
        QVERIFY(QFileInfo::exists(itemFolder(newId) + QStringLiteral("/content/metadata.xml")));
        QVERIFY(!QFileInfo::exists(itemFolder(newId) + QStringLiteral("/content/disable.it")));
        QCOMPARE(client()->GetUploadModProgress(), -1);

        // More pumping after the end shows that the callback comes once and is not repeated.
        pumpTimes(5);
        QCOMPARE(outcome.calls, 1);
    }

    void publishedModIsUpdatedInPlace()
    {
        // Makes a real item in the local Workshop without the client, so that the update has
        // something to update. The Reset() below clears the calls recorded for it, so that
        // calls[0] is the client's first one; it must come before the upload.
        const QString itemId = QString::number(DirectItemCreator().create());
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), itemId));
        const QByteArray metadataBefore = readFile(folder() + QStringLiteral("/metadata.xml"));
        LocalWorkshopTest::Reset();

        UploadOutcome outcome;
        upload(outcome, QStringLiteral("Second release"));
        QCOMPARE(outcome.calls, 0);
        const auto calls = LocalWorkshopTest::RecordedCalls();
        // No CreateItem in front: with a usable id the whole update is sent within UploadMod(),
        // before any pump.
        QCOMPARE(operations(calls), s_UpdateOperations);
        QCOMPARE(QString::number(calls[0].itemId), itemId);
        QCOMPARE(calls[0].appId, uint32_t(HMU_CONSUMER_APP_ID));

        QVERIFY(waitFor(outcome));
        QVERIFY(outcome.success);
        QCOMPARE(record()->m_Id, itemId);
        // The id has not changed, so the file must stay the same byte for byte.
        QCOMPARE(readFile(folder() + QStringLiteral("/metadata.xml")), metadataBefore);
        QCOMPARE(texts(newLines()), QStringList({ s_SuccessLine.arg(QStringLiteral("Lanterns"), QString()) }));
    }

    void visibilityValue_data()
    {
        QTest::addColumn<QString>("visibility");
        QTest::addColumn<int>("expected");
        // The match ignores case but needs the whole text: "FRIENDS ONLY" gives 1, while "Friends"
        // alone gives 0. An empty or unknown word ends up with 0, the same value as "Public".
        QTest::newRow("Friends Only") << QStringLiteral("Friends Only") << 1;
        QTest::newRow("FRIENDS ONLY") << QStringLiteral("FRIENDS ONLY") << 1;
        QTest::newRow("friends only") << QStringLiteral("friends only") << 1;
        QTest::newRow("Private") << QStringLiteral("Private") << 2;
        QTest::newRow("pRIVATE") << QStringLiteral("pRIVATE") << 2;
        QTest::newRow("Public") << QStringLiteral("Public") << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("other word") << QStringLiteral("Hidden") << 0;
        QTest::newRow("friends") << QStringLiteral("Friends") << 0;
    }

    void visibilityValue()
    {
        QFETCH(QString, visibility);
        QFETCH(int, expected);
        ModParser::ModDescriptor mod = handMadeMod();
        mod.m_Visibility = visibility;
        // The id from handMadeMod() belongs to no item created here, so the result of the
        // submission is forced instead of left to the store.
        LocalWorkshopTest::ForceNextSubmitResult(EResultOk);
        UploadOutcome outcome;
        client()->UploadMod(mod, QString(), &UploadOutcome::received, &outcome);
        // The id counts as published, so the setters have already run inside UploadMod() and can
        // be read without pumping. The wait at the end only lets the upload finish before
        // cleanup().
        const std::vector<LocalWorkshopTest::RecordedCall> calls = LocalWorkshopTest::RecordedCalls();
        const LocalWorkshopTest::RecordedCall* call = findCall(calls, "SetItemVisibility");
        QVERIFY(call);
        QCOMPARE(call->value, expected);
        QVERIFY(waitFor(outcome));
    }

    // Every value as the Workshop received it, in the order of the setters, the metadata read
    // as UTF-8 even under a Latin-1 locale and with its line ends untouched.
    void recordReachesWorkshop_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("notes");
        QTest::newRow("no tags, no preview, no notes") << QStringList() << QString() << QString();
        QTest::newRow("non-ASCII tags, preview, notes")
            << QStringList({ QStringLiteral("Items"), QStringLiteral("Äpfel & Birnen"), QStringLiteral("音楽") })
            << QStringLiteral("/somewhere/préview.png") << QStringLiteral("Fixed the lantern glow\nand the fog");
    }

    void recordReachesWorkshop()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, preview);
        QFETCH(QString, notes);
        ModParser::ModDescriptor mod = handMadeMod();
        mod.m_Tags = tags;
        mod.m_PreviewPath = preview;
        // CR LF within the text and a lone LF at its end, so that a line-end conversion in either
        // direction would change the bytes. The umlaut does the same for a wrong text encoding.
        const QByteArray metadata = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<metadata>\r\n"
                                    "    <name>Laternen für Nebelmoor</name>\r\n</metadata>\n";
        QVERIFY(writeFile(mod.m_FolderPath + QStringLiteral("/metadata.xml"), metadata));

        // The locale codec is global to the process. It is put back straight after UploadMod(),
        // before the first check, because a failing QCOMPARE leaves the function and later tests
        // would then run under Latin-1. That span is long enough, as the texts are sent within the
        // call.
        QTextCodec* localeCodec = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        LocalWorkshopTest::ForceNextSubmitResult(EResultOk);
        UploadOutcome outcome;
        client()->UploadMod(mod, notes, &UploadOutcome::received, &outcome);
        QTextCodec::setCodecForLocale(localeCodec);

        const auto calls = LocalWorkshopTest::RecordedCalls();
        QCOMPARE(operations(calls), s_UpdateOperations);
        QCOMPARE(calls[0].itemId, uint64_t(1000000000000777));
        // Every call after StartItemUpdate must carry one and the same handle, and a nonzero one.
        // The loop compares the StartItemUpdate entry with itself, which leaves it out of that
        // rule.
        const uint64_t handle = calls[1].handle;
        QVERIFY(handle != 0);
        for (const auto& call : calls)
            QCOMPARE(call.handle, call.operation == "StartItemUpdate" ? call.handle : handle);
        // From here the indices follow s_UpdateOperations: 1 title, 2 description, 3 content
        // folder, 4 preview, 5 tags, 6 visibility, 7 metadata, 8 change notes.
        QCOMPARE(QString::fromStdString(calls[1].text), mod.m_Name);
        QCOMPARE(QString::fromStdString(calls[2].text), mod.m_Description);
        QCOMPARE(QString::fromStdString(calls[3].text), mod.m_FolderPath);
        QCOMPARE(QByteArray::fromStdString(calls[4].text), preview.toUtf8());
        // The count that was sent and the number of tags recorded are compared separately, and in
        // the row without tags both must be 0.
        QCOMPARE(calls[5].tagCount, int32_t(tags.size()));
        QCOMPARE(int(calls[5].tags.size()), tags.size());
        for (int i = 0; i < tags.size(); ++i)
            QCOMPARE(QByteArray::fromStdString(calls[5].tags[size_t(i)]), tags[i].toUtf8());
        // handMadeMod() sets "Private", which is sent as 2.
        QCOMPARE(calls[6].value, 2);
        QCOMPARE(QByteArray::fromStdString(calls[7].text), metadata);
        QCOMPARE(QByteArray::fromStdString(calls[8].text), notes.toUtf8());
        QVERIFY(waitFor(outcome));
    }

    void markerFile_data()
    {
        QTest::addColumn<bool>("withMarker");
        QTest::addColumn<bool>("fail");
        QTest::newRow("marker, success") << true << false;
        QTest::newRow("marker, failure") << true << true;
        QTest::newRow("no marker") << false << false;
    }

    void markerFile()
    {
        QFETCH(bool, withMarker);
        QFETCH(bool, fail);
        const QString itemId = QString::number(DirectItemCreator().create());
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), itemId));
        const QString marker = folder() + QStringLiteral("/disable.it");
        if (withMarker)
            QVERIFY(writeFile(marker, "the game skips this mod"));
        // Without a forced result the store judges the update itself and accepts it, since the
        // item was really created above.
        if (fail)
            LocalWorkshopTest::ForceNextSubmitResult(EResultAccessDenied);

        UploadOutcome outcome;
        upload(outcome);
        // For a published item the update starts inside upload(), so the marker is gone before the
        // first pump. It has to be, or it would be copied along with the mod's folder.
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(waitFor(outcome));
        QCOMPARE(outcome.success, !fail);
        // The marker comes back after success and failure alike, but only where there was one: a
        // mod without it must not gain it. The restored file has size 0, whatever it held before.
        QCOMPARE(QFileInfo::exists(marker), withMarker);
        if (withMarker)
            QCOMPARE(QFileInfo(marker).size(), qint64(0));
        QVERIFY(!QFileInfo::exists(itemFolder(itemId) + QStringLiteral("/content/disable.it")));
        if (fail) {
            QCOMPARE(texts(newLines()),
                     QStringList({ QStringLiteral("Failed to upload mod 'Lanterns': Error (15) - Access is denied") }));
            QCOMPARE(newLines()[0].colour, s_ErrorColour);
        }
    }

    // The marker is back before anything tells of the result: before its first log line, and so
    // before the callback too.
    void markerIsBackBeforeTheResultIsTold_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }

    void markerIsBackBeforeTheResultIsTold()
    {
        QFETCH(bool, fail);
        const QString itemId = QString::number(DirectItemCreator().create());
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), itemId));
        const QString marker = folder() + QStringLiteral("/disable.it");
        QVERIFY(writeFile(marker, "skip me"));
        if (fail)
            LocalWorkshopTest::ForceNextSubmitResult(EResultAccessDenied);

        UploadOutcome outcome;
        upload(outcome);
        QVERIFY(!QFileInfo::exists(marker));
        // The lambda runs at the very moment the log text changes, so each entry tells whether the
        // marker was there when a line was written. A look after waitFor() could not show the
        // order.
        QList<bool> markerAtEachChange;
        const QMetaObject::Connection watch = connect(m_Pane->document(), &QTextDocument::contentsChanged, this,
                                                      [&] { markerAtEachChange.append(QFileInfo::exists(marker)); });
        QVERIFY(waitFor(outcome));
        disconnect(watch);
        QCOMPARE(outcome.success, !fail);
        // The second check alone would pass on an empty list, so at least one change of the log
        // must have been seen.
        QVERIFY(!markerAtEachChange.isEmpty());
        QVERIFY(!markerAtEachChange.contains(false));
    }

    // An empty text goes to the Workshop as an empty string, never as a null pointer.
    void emptyTextsReachTheWorkshopAsEmptyStrings()
    {
        ModParser::ModDescriptor mod = handMadeMod();
        // All three texts are null strings now, the case in which a null pointer could most easily
        // slip through to the Workshop.
        mod.m_Name.clear();
        mod.m_Description = QString();
        mod.m_PreviewPath = QString();
        // No metadata.xml in the folder: its text is empty.
        LocalWorkshopTest::ForceNextSubmitResult(EResultOk);
        UploadOutcome outcome;
        client()->UploadMod(mod, QString(), &UploadOutcome::received, &outcome);

        const auto calls = LocalWorkshopTest::RecordedCalls();
        for (const char* operation :
             { "SetItemTitle", "SetItemDescription", "SetItemPreview", "SetItemMetadata", "SubmitItemUpdate" }) {
            const LocalWorkshopTest::RecordedCall* call = findCall(calls, operation);
            QVERIFY2(call, operation);
            // textIsNull is checked apart from the text, because an empty std::string by itself
            // does not tell a null pointer from an empty string.
            QVERIFY2(!call->textIsNull, operation);
            QCOMPARE(call->text, std::string());
        }
        QVERIFY(waitFor(outcome));
        QVERIFY(outcome.success);
    }

    // Texts over the Workshop's limits are refused by it while the upload goes on; a successful
    // upload then says so for each, after its success line and agreement warning and before the
    // callback. Texts at their limits are taken.
    void refusedTextsAreReported_data()
    {
        QTest::addColumn<int>("titleBytes");
        QTest::addColumn<int>("descriptionBytes");
        QTest::addColumn<int>("metadataBytes"); // -1: metadata.xml as saved from the record
        QTest::addColumn<QString>("outcome"); // "success", "agreement" or "failure"
        QTest::addColumn<QStringList>("warnings");
        const QString title = QStringLiteral("The Workshop did not take the mod's title: it is longer than 128 bytes");
        const QString description
            = QStringLiteral("The Workshop did not take the mod's description: it is longer than 8000 bytes");
        const QString metadata
            = QStringLiteral("The Workshop did not take the mod's metadata: it is longer than 5000 bytes");
        // 128, 8000 and 5000 bytes are still taken, and one byte more of each is refused, so these
        // rows pin both sides of each limit.
        QTest::newRow("all at their limits") << 128 << 8000 << 5000 << "success" << QStringList();
        // The description is within its own limit of 8000 bytes, but metadata.xml contains it too
        // and so grows past 5000. One long text can thus bring a warning about another.
        QTest::newRow("6000-character description") << 20 << 6000 << -1 << "success" << QStringList({ metadata });
        QTest::newRow("each one byte over")
            << 129 << 8001 << 5001 << "success" << QStringList({ title, description, metadata });
        QTest::newRow("over, agreement pending") << 20 << 100 << 5001 << "agreement" << QStringList({ metadata });
        // The title is one byte too long, yet no warning is expected: a failed upload tells only
        // of its failure.
        QTest::newRow("over, update failed") << 129 << 100 << 100 << "failure" << QStringList();
    }

    void refusedTextsAreReported()
    {
        // The title is made of two-byte letters with one ASCII letter for an odd count. For 129
        // that is 64 letters of two bytes and one "t", which makes 129 bytes but only 65
        // characters, so a limit counted in characters would not refuse it.
        QFETCH(int, titleBytes);
        QFETCH(int, descriptionBytes);
        QFETCH(int, metadataBytes);
        QFETCH(QString, outcome);
        QFETCH(QStringList, warnings);
        ModParser::ModDescriptor mod = handMadeMod();
        // A real item this time, so that in the success and agreement rows the answer comes from
        // the store without a forced result.
        mod.m_Id = QString::number(DirectItemCreator().create());
        // Two-byte letters: the limits count UTF-8 bytes, not characters.
        mod.m_Name = QString(titleBytes / 2, QChar(0xe9)) + QString(titleBytes % 2, QLatin1Char('t'));
        mod.m_Description = QString(descriptionBytes, QLatin1Char('d'));
        const QString metadataFile = mod.m_FolderPath + QStringLiteral("/metadata.xml");
        // Here the record goes through the window and its own SaveMetadata(), to get the file a
        // user would have. The copy at the end replaces the hand-made mod, so the title of this
        // row is "Lanterns" and titleBytes plays no part. The size check makes sure that the
        // description really landed in the file.
        if (metadataBytes < 0) {
            QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), mod.m_Id));
            record()->m_Description = mod.m_Description;
            QVERIFY(record()->SaveMetadata());
            QVERIFY(QFileInfo(folder() + QStringLiteral("/metadata.xml")).size() > 6000);
            mod = *record();
        } else {
            // The filler makes up the exact size: for 5001 bytes it is 5001 - 10 - 11 = 4980
            // letters between the two tags.
            const QByteArray head = "<metadata>", tail = "</metadata>";
            QVERIFY(writeFile(metadataFile, head + QByteArray(metadataBytes - head.size() - tail.size(), 'm') + tail));
        }
        // While this file lies in the store's root, the local Workshop answers that the agreement
        // is still to be accepted.
        const QString flagFile = QString::fromStdString(LocalWorkshopTest::StoreRoot()) + "/legal-agreement-pending";
        if (outcome == QLatin1String("agreement"))
            QVERIFY(writeFile(flagFile, QByteArray()));
        if (outcome == QLatin1String("failure"))
            LocalWorkshopTest::ForceNextSubmitResult(EResultAccessDenied);

        // The mod is not always the window's record, so upload() cannot be used. The line mark and
        // the pane are set here as it would do, and both before UploadMod().
        m_LinesBefore = logLines(m_Pane).size();
        UploadOutcome result;
        result.pane = m_Pane;
        client()->UploadMod(mod, QString(), &UploadOutcome::received, &result);
        // The result is kept and judged only after the flag file is removed. A failing QVERIFY
        // would return at once and leave the flag in the store for the tests that follow.
        const bool done = waitFor(result);
        QFile::remove(flagFile);
        QVERIFY(done);
        QCOMPARE(result.success, outcome != QLatin1String("failure"));

        QStringList expected;
        if (outcome == QLatin1String("failure")) {
            expected << QStringLiteral("Failed to upload mod '%1': Error (15) - Access is denied").arg(mod.m_Name);
        } else {
            expected << s_SuccessLine.arg(mod.m_Name, QString());
            if (outcome == QLatin1String("agreement"))
                expected << s_AgreementWarning;
            expected << warnings;
        }
        const QList<LogLine> lines = newLines();
        QCOMPARE(texts(lines), expected);
        for (int i = 1; i < lines.size(); ++i)
            QCOMPARE(lines[i].colour, s_WarningColour);
        // The callback counted the log lines when it was called. Equality with the full number
        // shows that it came after the last warning.
        QCOMPARE(result.logLinesAtCall, m_LinesBefore + expected.size());

        // Told for the upload that had them only: the next one, with texts the Workshop takes, is plain.
        ModParser::ModDescriptor next = handMadeMod();
        // The same item again, but with short texts. The line mark is moved first, so that the
        // earlier warnings do not count as new ones.
        next.m_Id = mod.m_Id;
        QVERIFY(writeFile(next.m_FolderPath + QStringLiteral("/metadata.xml"), "<metadata/>"));
        m_LinesBefore = logLines(m_Pane).size();
        UploadOutcome again;
        client()->UploadMod(next, QString(), &UploadOutcome::received, &again);
        QVERIFY(waitFor(again));
        QCOMPARE(texts(newLines()), QStringList({ s_SuccessLine.arg(next.m_Name, QString()) }));
    }

    // The copy moves only when the client pumps, so every value can be read in turn.
    void progress_data()
    {
        QTest::addColumn<int>("totalBytes");
        QTest::addColumn<QList<int>>("expected");
        // Both rows copy 100 bytes a step. Of 300 bytes, 100 are 33.3 percent and 200 are 66.7,
        // which must read 33 and 66: the value is cut, not rounded.
        QTest::newRow("quarters") << 400 << QList<int>({ 0, 25, 50, 75, 100 });
        QTest::newRow("thirds, truncated") << 300 << QList<int>({ 0, 33, 66, 100 });
    }

    void progress()
    {
        QFETCH(int, totalBytes);
        QFETCH(QList<int>, expected);
        const QString itemId = QString::number(DirectItemCreator().create());
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), itemId));
        // The mod's folder has to hold exactly totalBytes, so data.bin fills up what metadata.xml
        // leaves. The XML from loadMod() must therefore stay under 300 bytes, the smaller total.
        const qint64 metadataSize = QFileInfo(folder() + QStringLiteral("/metadata.xml")).size();
        QVERIFY(metadataSize < totalBytes);
        QVERIFY(writeFile(folder() + QStringLiteral("/data.bin"), QByteArray(int(totalBytes - metadataSize), 'x')));
        // One step fewer than there are expected values, because the first value, 0, is read
        // before anything is copied: 400 bytes and five values give steps of 100.
        LocalWorkshopTest::SetCopyStepBytes(uint64_t(totalBytes / (expected.size() - 1)));
        QCOMPARE(client()->GetUploadModProgress(), -1);

        UploadOutcome outcome;
        upload(outcome);
        // The first value is read before any Update(), and each Update() then moves the copy by
        // one step.
        QList<int> seen = { client()->GetUploadModProgress() };
        for (int i = 1; i < expected.size(); ++i) {
            client()->Update();
            seen.append(client()->GetUploadModProgress());
        }
        QCOMPARE(seen, expected);
        QCOMPARE(outcome.calls, 0);

        // Reaching 100 is not yet the end: it takes one more Update() to bring the result. After
        // that there is no upload to tell of, and the progress is -1 again.
        client()->Update();
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.success);
        QCOMPARE(client()->GetUploadModProgress(), -1);
    }

    // The suffix tells of an item created in this run, and stays for the rest of the run.
    void successSuffixAcrossRun()
    {
        // Each upload() moves m_LinesBefore, so this test keeps its own mark to read the lines of
        // all three uploads together.
        const int linesAtStart = logLines(m_Pane).size();
        const QString published = QString::number(DirectItemCreator().create());
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), published));
        UploadOutcome first;
        upload(first);
        QVERIFY(waitFor(first));

        QVERIFY(loadMod(QStringLiteral("fog"), QStringLiteral("Fog"), QStringLiteral("0")));
        UploadOutcome second;
        upload(second);
        QVERIFY(waitFor(second));

        // This item existed before the run and its first upload had no suffix. Now it gets one,
        // because the client has created the item for "Fog" in the meantime.
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), published));
        UploadOutcome third;
        upload(third);
        QVERIFY(waitFor(third));

        QCOMPARE(texts(logLinesFrom(m_Pane, linesAtStart)),
                 QStringList({ s_SuccessLine.arg(QStringLiteral("Lanterns"), QString()),
                               s_SuccessLine.arg(QStringLiteral("Fog"), s_NewItemSuffix),
                               s_SuccessLine.arg(QStringLiteral("Lanterns"), s_NewItemSuffix) }));
    }

    void legalAgreementWarning_data()
    {
        QTest::addColumn<bool>("storeAsks");
        QTest::newRow("forced flag") << false;
        QTest::newRow("store asks for it") << true;
    }

    void legalAgreementWarning()
    {
        QFETCH(bool, storeAsks);
        const QString itemId = QString::number(DirectItemCreator().create());
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), itemId));
        const QString flagFile = QString::fromStdString(LocalWorkshopTest::StoreRoot()) + "/legal-agreement-pending";
        // Two ways to the same warning: the store finds the flag file and asks by itself, or the
        // flag is forced along with a successful result.
        if (storeAsks)
            QVERIFY(writeFile(flagFile, QByteArray()));
        else
            LocalWorkshopTest::ForceNextSubmitResult(EResultOk, true);

        UploadOutcome outcome;
        upload(outcome);
        const bool done = waitFor(outcome);
        QFile::remove(flagFile);
        QVERIFY(done);
        QVERIFY(outcome.success);

        const QList<LogLine> lines = newLines();
        QCOMPARE(texts(lines),
                 QStringList({ s_SuccessLine.arg(QStringLiteral("Lanterns"), QString()), s_AgreementWarning }));
        QCOMPARE(lines[0].colour, s_SuccessColour);
        QCOMPARE(lines[1].colour, s_WarningColour);
        // Two lines at the time of the callback, so both the success line and the warning were
        // written before it.
        QCOMPARE(outcome.logLinesAtCall, m_LinesBefore + 2);
    }

    // Every line of an upload, the suffix and the result text's form included, is the
    // client's text in the QObject context; the Workshop's own wording stays as it is.
    void uploadLinesAreTranslatable()
    {
        // The id "0" makes this an upload of a new item, without which the suffix would not
        // appear.
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), QStringLiteral("0")));
        RecordingTranslator translator;
        // The keys are the context and the source text with its place markers still unfilled,
        // because translation comes before the values are put in. A failure line is built from two
        // of them: the result text, itself made from "Error (%1) - %2", fills the second place of
        // the outer line.
        translator.m_Translations = {
            { QStringLiteral("QObject|") + s_SuccessLine, QStringLiteral("'%1' hochgeladen %2") },
            { QStringLiteral("QObject|") + s_NewItemSuffix, QStringLiteral("(bald sichtbar)") },
            { QStringLiteral("QObject|") + s_AgreementWarning, QStringLiteral("Erst die EULA annehmen") },
            { QStringLiteral("QObject|Failed to upload mod '%1': %2"), QStringLiteral("'%1' nicht hochgeladen: %2") },
            { QStringLiteral("QObject|Error (%1) - %2"), QStringLiteral("Fehler %1: %2") },
        };
        // The translator takes itself out of the application when it is destroyed at the end of
        // this function, so later tests read English lines again.
        QVERIFY(QCoreApplication::installTranslator(&translator));

        LocalWorkshopTest::ForceNextSubmitResult(EResultOk, true);
        UploadOutcome published;
        upload(published);
        QVERIFY(waitFor(published));
        QCOMPARE(texts(newLines()),
                 QStringList({ QStringLiteral("'Lanterns' hochgeladen (bald sichtbar)"),
                               QStringLiteral("Erst die EULA annehmen") }));

        // The first upload gave the record its id, so this one goes straight to the update.
        // "Access is denied" stays in English in the expected line, as it is the Workshop's own
        // text.
        LocalWorkshopTest::ForceNextSubmitResult(EResultAccessDenied);
        UploadOutcome refused;
        upload(refused);
        QVERIFY(waitFor(refused));
        QCOMPARE(texts(newLines()),
                 QStringList({ QStringLiteral("'Lanterns' nicht hochgeladen: Fehler 15: Access is denied") }));
    }

    void creationFails()
    {
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), QStringLiteral("0")));
        const QString marker = folder() + QStringLiteral("/disable.it");
        QVERIFY(writeFile(marker, "skip me"));
        const QByteArray metadataBefore = readFile(folder() + QStringLiteral("/metadata.xml"));
        LocalWorkshopTest::ForceNextCreateResult(EResultAccessDenied);

        UploadOutcome outcome;
        upload(outcome);
        QVERIFY(waitFor(outcome));
        QVERIFY(!outcome.success);
        const QList<LogLine> lines = newLines();
        QCOMPARE(texts(lines),
                 QStringList({ QStringLiteral("Failed to upload mod 'Lanterns': Error (15) - Access is denied") }));
        QCOMPARE(lines[0].colour, s_ErrorColour);
        // After a failed creation nothing may have been touched: no update was started, the record
        // and its file keep the id 0, and the marker still has its text because it is removed only
        // for an update.
        QCOMPARE(operations(LocalWorkshopTest::RecordedCalls()), QStringList({ "CreateItem" }));
        QCOMPARE(record()->m_Id, QStringLiteral("0"));
        QCOMPARE(readFile(folder() + QStringLiteral("/metadata.xml")), metadataBefore);
        QCOMPARE(readFile(marker), QByteArray("skip me"));
        QCOMPARE(client()->GetUploadModProgress(), -1);
        pumpTimes(5);
        QCOMPARE(outcome.calls, 1);
    }

    // The Workshop refuses a preview under 16 bytes; the item made before stays, and the next
    // upload updates it instead of making another.
    void updateFailsAfterCreation()
    {
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), QStringLiteral("0")));
        // Four bytes, well under the smallest size the Workshop takes, so the update fails by the
        // store's own rule with no forced result.
        const QString tinyPreview = m_Dir->filePath(QStringLiteral("tiny.png"));
        QVERIFY(writeFile(tinyPreview, "PNG!"));
        record()->m_PreviewPath = tinyPreview;

        UploadOutcome outcome;
        upload(outcome);
        QVERIFY(waitFor(outcome));
        QVERIFY(!outcome.success);
        QCOMPARE(texts(newLines()),
                 QStringList({ QStringLiteral("Failed to upload mod 'Lanterns': Error (8) - Incorrect parameter") }));
        // The id was written into the record and the file when the item was created, before the
        // update failed. If it were lost, every new try would create one more item.
        const QString newId = record()->m_Id;
        QVERIFY(newId.toULongLong() != 0);
        QVERIFY(readFile(folder() + QStringLiteral("/metadata.xml")).contains("<id>" + newId.toUtf8() + "</id>"));
        pumpTimes(5);
        QCOMPARE(outcome.calls, 1);

        // Without the tiny preview the second try can succeed. Reset() clears the recorded calls,
        // so that calls[0] below belongs to this try.
        record()->m_PreviewPath.clear();
        LocalWorkshopTest::Reset();
        UploadOutcome again;
        upload(again);
        QVERIFY(waitFor(again));
        QVERIFY(again.success);
        const auto calls = LocalWorkshopTest::RecordedCalls();
        QCOMPARE(operations(calls), s_UpdateOperations);
        QCOMPARE(QString::number(calls[0].itemId), newId);
    }

    // Results are judged by their code alone, whatever the I/O-failure flag says.
    void ioFailureFlagIgnored()
    {
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), QStringLiteral("0")));
        // 2^40 bytes a step is far more than the mod holds, so the copy is done in one step and
        // the few updates below are enough.
        LocalWorkshopTest::SetCopyStepBytes(uint64_t(1) << 40);
        LocalWorkshopTest::SetIoFailureOnNextDelivery();
        UploadOutcome outcome;
        upload(outcome);

        client()->Update();
        // The flag was set on the answer to CreateItem. That the update calls follow shows that
        // the creation was still taken as a success.
        QCOMPARE(operations(LocalWorkshopTest::RecordedCalls()).mid(1), s_UpdateOperations);
        // The flag holds for a single delivery, so it is set again for the answer to the
        // submission.
        LocalWorkshopTest::SetIoFailureOnNextDelivery();
        for (int i = 0; i < 10 && outcome.calls == 0; ++i)
            client()->Update();
        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.success);
        QCOMPARE(texts(newLines()), QStringList({ s_SuccessLine.arg(QStringLiteral("Lanterns"), s_NewItemSuffix) }));
    }

    void noCallbackGiven_data()
    {
        QTest::addColumn<bool>("failCreation");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("success") << false << s_SuccessLine.arg(QStringLiteral("Lanterns"), s_NewItemSuffix);
        QTest::newRow("failure") << true
                                 << QStringLiteral("Failed to upload mod 'Lanterns': Error (2) - Unknown error");
    }

    void noCallbackGiven()
    {
        QFETCH(bool, failCreation);
        QFETCH(QString, expectedLine);
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), QStringLiteral("0")));
        if (failCreation)
            LocalWorkshopTest::ForceNextCreateResult(EResultFail);
        // Both the callback and its context are null, and the result is told in the log alone.
        // upload() cannot be used here, since it always passes a callback.
        client()->UploadMod(*record(), QString(), nullptr, nullptr);
        QVERIFY(pumpUntil([] { client()->Update(); }, [this] { return !newLines().isEmpty(); }));
        QCOMPARE(texts(newLines()), QStringList({ expectedLine }));
    }

    // A request that the Workshop gives no call handle for would never be answered; the
    // upload ends as a failure in the next Update() instead, with the marker put back.
    void unansweredUpload_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("failingCall");
        QTest::addColumn<int>("updatesUntilEnd");
        // When the creation itself gets no handle, one Update() ends the upload. When the
        // submission after a creation gets none, it takes two: the first brings the new item and
        // starts the update, the second ends it.
        QTest::newRow("creation") << QStringLiteral("0") << int(LocalWorkshopTest::CallKind::CreateItem) << 1;
        QTest::newRow("update of a published mod")
            << QStringLiteral("published") << int(LocalWorkshopTest::CallKind::SubmitItemUpdate) << 1;
        QTest::newRow("update after creation")
            << QStringLiteral("0") << int(LocalWorkshopTest::CallKind::SubmitItemUpdate) << 2;
    }

    void unansweredUpload()
    {
        QFETCH(QString, id);
        QFETCH(int, failingCall);
        QFETCH(int, updatesUntilEnd);
        // The rows are built before init() has run, so "published" only stands in for an id and
        // the item is made here, in the Workshop state of this test.
        if (id == QLatin1String("published"))
            id = QString::number(DirectItemCreator().create());
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), id));
        const QString marker = folder() + QStringLiteral("/disable.it");
        QVERIFY(writeFile(marker, "skip me"));
        LocalWorkshopTest::FailNextCall(LocalWorkshopTest::CallKind(failingCall));

        UploadOutcome outcome;
        upload(outcome);
        // Even though the request has already failed, the callback must not be called from within
        // UploadMod(). The loop then checks before each Update() that the end has not come early,
        // so it has to fall in exactly the last one.
        QCOMPARE(outcome.calls, 0);
        for (int i = 0; i < updatesUntilEnd; ++i) {
            QCOMPARE(outcome.calls, 0);
            client()->Update();
        }
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.success);
        const QList<LogLine> lines = newLines();
        QCOMPARE(texts(lines), QStringList({ s_UnansweredLine.arg(QStringLiteral("Lanterns")) }));
        QCOMPARE(lines[0].colour, s_ErrorColour);
        QCOMPARE(outcome.logLinesAtCall, m_LinesBefore + 1);
        QCOMPARE(client()->GetUploadModProgress(), -1);
        // Whether the marker still has its text depends on how far the upload got. If the creation
        // failed, it was never touched and reads "skip me"; once an update had started, it was
        // removed and made again empty.
        const bool updateStarted = findCall(LocalWorkshopTest::RecordedCalls(), "StartItemUpdate");
        QVERIFY(QFileInfo::exists(marker));
        QCOMPARE(readFile(marker), updateStarted ? QByteArray() : QByteArray("skip me"));

        // An upload that was ended this way must stay ended: no second callback and no second log
        // line.
        pumpTimes(10);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(newLines().size(), 1);
    }

    // Closing the window while an update runs must not leave the mod without its marker.
    void shutdownPutsMarkerBack()
    {
        const QString itemId = QString::number(DirectItemCreator().create());
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), itemId));
        const QString marker = folder() + QStringLiteral("/disable.it");
        QVERIFY(writeFile(marker, "skip me"));
        // One byte per step keeps the copy far from its end, so the window closes in the middle of
        // the update.
        LocalWorkshopTest::SetCopyStepBytes(1);

        UploadOutcome outcome;
        upload(outcome);
        QVERIFY(!QFileInfo::exists(marker));
        // The pane and the record go with the window, so from here on only the marker and the
        // outcome may be looked at. The pointer is set to null for cleanup(), which deletes it
        // again.
        delete m_Window;
        m_Window = nullptr;
        QVERIFY(QFileInfo::exists(marker));
        QCOMPARE(QFileInfo(marker).size(), qint64(0));
        // Closing ends the upload without a result, so the callback is not called.
        QCOMPARE(outcome.calls, 0);
    }

    // A lookup for another mod while an upload waits for its new item: the upload still
    // publishes the record it was given, under that record's name.
    void previewLookupLeavesUploadAlone()
    {
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), QStringLiteral("0")));
        const QString uploadFolder = folder();
        UploadOutcome outcome;
        upload(outcome);

        // The upload is now waiting for the answer to CreateItem and has sent none of its texts.
        // If the lookup replaced the record that the client keeps for it, these other values would
        // turn up in the update calls.
        ModParser::ModDescriptor other;
        other.m_Name = QStringLiteral("Other");
        other.m_Id = QStringLiteral("1000000000999999");
        other.m_FolderPath = m_Dir->filePath(QStringLiteral("other"));
        other.m_Description = QStringLiteral("not this one");
        PreviewOutcome preview;
        QVERIFY(client()->RetrieveModPreview(other, &PreviewOutcome::received, &preview));

        QVERIFY(waitFor(outcome));
        QVERIFY(outcome.success);
        QVERIFY(pumpUntil([] { client()->Update(); }, [&] { return preview.calls > 0; }));

        // The lookup was asked for before the first pump, so updateCalls() leaves its calls out
        // along with CreateItem, and the indices follow s_UpdateOperations again.
        const auto calls = updateCalls();
        QCOMPARE(QString::fromStdString(calls[1].text), QStringLiteral("Lanterns"));
        QCOMPARE(QString::fromStdString(calls[2].text), record()->m_Description);
        QCOMPARE(QString::fromStdString(calls[3].text), uploadFolder);
        QCOMPARE(QString::number(calls[0].itemId), record()->m_Id);
        QCOMPARE(texts(newLines()), QStringList({ s_SuccessLine.arg(QStringLiteral("Lanterns"), s_NewItemSuffix) }));
    }

    // The whole road: the preview uploaded with a new item is what a later lookup shows.
    void uploadedPreviewIsLookedUp()
    {
        QVERIFY(loadMod(QStringLiteral("lanterns"), QStringLiteral("Lanterns"), QStringLiteral("0")));
        const QString previewFile = m_Dir->filePath(QStringLiteral("preview.png"));
        // A real image whose unusual size of 20 by 10 can be recognised after the lookup.
        QVERIFY(writeFile(previewFile, pngBytes(20, 10)));
        record()->m_PreviewPath = previewFile;
        UploadOutcome outcome;
        upload(outcome);
        QVERIFY(waitFor(outcome));
        QVERIFY(outcome.success);

        PreviewOutcome preview;
        QVERIFY(client()->RetrieveModPreview(*record(), &PreviewOutcome::received, &preview));
        QVERIFY(pumpUntil([] { client()->Update(); }, [&] { return preview.calls > 0; }));
        QCOMPARE(preview.image.size(), QSize(20, 10));
    }

private:
    static SteamWrapper* client() { return SteamWrapper::GetInstance(); }
    // Points to the window's own record, not to a copy, so tests see the id that the client writes
    // into it. It may not be used once the window is deleted.
    ModParser::ModDescriptor* record() { return m_Window->GetModDescriptor(); }
    QString folder() { return record()->m_FolderPath; }

    // Writes a mod folder and reads it into the window's record, as loading a mod does.
    bool loadMod(const QString& directory, const QString& name, const QString& id)
    {
        // The file is written only if the folder has none yet. Loading the same directory again
        // thus keeps what an earlier upload saved there, and the name given is then not used.
        const QString modFolder = m_Dir->filePath(directory);
        QDir().mkpath(modFolder);
        const QString path = modFolder + QStringLiteral("/metadata.xml");
        if (!QFileInfo::exists(path)) {
            // The name and the id go into the XML as they are, so they must not contain characters
            // that have a meaning there.
            const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n"
                                               "    <name>%1</name>\n    <id>%2</id>\n"
                                               "    <description>Lights along the bog road</description>\n"
                                               "    <version>1.2</version>\n    <tag id=\"Items\"/>\n</metadata>\n")
                                    .arg(name, id);
            if (!writeFile(path, xml.toUtf8()))
                return false;
        }
        if (!ModParser::ParseMetadata(path, *record()))
            return false;
        // Sets the id once more in the record, since an existing file may hold another one. The
        // file itself is left as it is.
        record()->m_Id = id;
        return true;
    }

    // A record of a published mod that never passes through the parser, for exact values.
    ModParser::ModDescriptor handMadeMod()
    {
        // The folder is made, but without a metadata.xml; a test that needs one writes it itself.
        // The texts hold umlauts and a line break, so a wrong encoding shows up in the
        // comparisons.
        ModParser::ModDescriptor mod;
        mod.m_Name = QStringLiteral("Laternen für Nebelmoor");
        mod.m_Directory = QStringLiteral("laternen");
        mod.m_Id = QStringLiteral("1000000000000777");
        mod.m_Description = QStringLiteral("Zwölf Laternen\nentlang des Moorpfads");
        mod.m_Version = QStringLiteral("2.0");
        mod.m_FolderPath = m_Dir->filePath(QStringLiteral("laternen"));
        mod.m_Visibility = QStringLiteral("Private");
        QDir().mkpath(mod.m_FolderPath);
        return mod;
    }

    // Uploads the window's record. The line mark is taken before UploadMod(), so that a line
    // written at once is also counted as new, and the pane is set so that the callback can count
    // the lines. The client keeps the address of the outcome, which must stay alive until the
    // callback has come.
    void upload(UploadOutcome& outcome, const QString& notes = QStringLiteral("notes"))
    {
        m_LinesBefore = logLines(m_Pane).size();
        outcome.pane = m_Pane;
        client()->UploadMod(*record(), notes, &UploadOutcome::received, &outcome);
    }

    // Pumps the client until the callback has been called at least once. Success and failure both
    // end the wait, so the caller still has to check outcome.success.
    static bool waitFor(const UploadOutcome& outcome)
    {
        return pumpUntil([] { client()->Update(); }, [&] { return outcome.calls > 0; });
    }

    // The lines since the last mark. Each upload() moves the mark, so the lines of one upload must
    // be read before the next begins.
    QList<LogLine> newLines() const { return logLinesFrom(m_Pane, m_LinesBefore); }

    // Pumps a fixed number of times with no condition to stop at, to show that nothing more
    // happens after a result. Qt's own events are handled too, so that queued work would come to
    // light.
    static void pumpTimes(int count)
    {
        for (int i = 0; i < count; ++i) {
            client()->Update();
            QCoreApplication::processEvents();
        }
    }

    // Owned by the test and deleted by hand, as the order in cleanup() matters and one test closes
    // the window early.
    MainWindow* m_Window = nullptr;
    // Belongs to the window and dies with it.
    QPlainTextEdit* m_Pane = nullptr;
    // Resetting the pointer deletes the folder with all the mods written into it.
    QScopedPointer<QTemporaryDir> m_Dir;
    int m_LinesBefore = 0;
};

// The macro sets up the application object that the widgets of MainWindow need before they can be
// made, and then runs the slots of the class as tests.
QTEST_MAIN(WorkshopUploadTest)
#include "tst_workshopupload.moc"
