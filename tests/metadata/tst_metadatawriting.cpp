// Writing a mod record to metadata.xml in its normal form, and the version rule.
#include "metadata/modparser.h"
#include "metadatatestsupport.h"
#include "window/mainwindow.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using namespace MetadataTestSupport;

// Saves mod records to a metadata.xml in a temporary folder and checks the exact bytes, what
// ParseMetadata reads back from them, and the lines the window logs. It also checks how the last
// number of a version is raised and lowered. Each test fills a record, often from exampleRecord,
// points it at the folder and calls SaveMetadata. The window must exist before the save, because
// the failure lines are read from it afterwards. Tests about denied access first change
// permissions and then save as an ordinary user.
class MetadataWritingTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of a test that
    // has a matching _data slot, so rows share neither files nor log lines.
    void init();
    void cleanup();

    void writesTheExampleByteForByte();
    void writesAnEmptyRecordAsNineLines();
    void replacesEverythingTheFileHeld();
    void escapesTextsSoTheyReadBack_data();
    void escapesTextsSoTheyReadBack();
    void keepsLineBreaksWithoutIndenting();
    void descriptionOfBlanksReadsBackEmpty();
    void writesTagsInListOrderWithDuplicates();
    void leavesOutCharactersXmlCannotHold_data();
    void leavesOutCharactersXmlCannotHold();
    void writesNothingWithoutAFolder();
    void keepsTheFilePermissions();
    void writesInPlaceWhenTheFolderIsReadOnly();
    void failedSaveKeepsTheOldFileAndLogsOneError_data();
    void failedSaveKeepsTheOldFileAndLogsOneError();
    void writeFailingMidwayLeavesThePreviousBytesWhole_data();
    void writeFailingMidwayLeavesThePreviousBytesWhole();
    void saveNotifiesTheWindowEvenWhenNothingIsWritten_data();
    void saveNotifiesTheWindowEvenWhenNothingIsWritten();
    void versionRule_data();
    void versionRule();

private:
    // Built from the current folder on each call, so it is valid only between init and cleanup.
    QString metadataPath() const { return m_Folder->path() + QStringLiteral("/metadata.xml"); }

    // Both objects are owned by the fixture through raw pointers: init makes them and cleanup
    // deletes them, so a test must not delete either one.
    MainWindow* m_Window = nullptr;
    QTemporaryDir* m_Folder = nullptr;
};

void MetadataWritingTest::init()
{
    m_Folder = new QTemporaryDir;
    QVERIFY(m_Folder->isValid());
    m_Window = new MainWindow;
}

// Runs after a failed or skipped test too, so tests that take permissions away need not give them
// back.
void MetadataWritingTest::cleanup()
{
    delete m_Window;
    m_Window = nullptr;
    // QTemporaryDir removes its folder when it is destroyed, and entries cannot be removed from a
    // folder without write permission. The permission therefore has to come back before the delete
    // below.
    makeOwnerWritable(m_Folder->path());
    delete m_Folder;
    m_Folder = nullptr;
}

void MetadataWritingTest::writesTheExampleByteForByte()
{
    ModParser::ModDescriptor record = exampleRecord(m_Folder->path());
    record.SaveMetadata();

    QCOMPARE(readFile(metadataPath()), exampleFile());
    QVERIFY(saveFailureLines(m_Window).isEmpty());
}

void MetadataWritingTest::writesAnEmptyRecordAsNineLines()
{
    ModParser::ModDescriptor record;
    record.m_FolderPath = m_Folder->path();
    // The preview path is filled in to show that it is not saved: the expected bytes below hold no
    // trace of it.
    record.m_PreviewPath = QStringLiteral("/never/written.png");
    record.SaveMetadata();

    // An empty field keeps its pair of tags instead of being dropped, while an empty tag list adds
    // no line. That makes the XML declaration, the opening root, six fields and the closing root:
    // nine lines.
    QCOMPARE(readFile(metadataPath()),
             QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<metadata>\n"
                               "    <name></name>\n"
                               "    <directory></directory>\n"
                               "    <id></id>\n"
                               "    <description></description>\n"
                               "    <version></version>\n"
                               "    <visibility></visibility>\n"
                               "</metadata>\n"));
}

// The old file holds a comment, a root attribute and an unknown element, none of which a record
// can carry. The save must not merge them into its output.
void MetadataWritingTest::replacesEverythingTheFileHeld()
{
    // Longer than the new content, so that anything left over from it would show.
    QByteArray old = "<?xml version=\"1.0\"?>\n<!-- keep me -->\n<metadata author=\"someone\">\n";
    old += "  <extra>" + QByteArray(4096, 'x') + "</extra>\n</metadata>\n";
    QVERIFY(writeFile(metadataPath(), old));

    exampleRecord(m_Folder->path()).SaveMetadata();

    QCOMPARE(readFile(metadataPath()), exampleFile());
}

// Each row gives one text and its two written forms, as element text and as an attribute value,
// because the two follow different escaping rules.
void MetadataWritingTest::escapesTextsSoTheyReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("nameLine");
    QTest::addColumn<QByteArray>("tagLine");

    QTest::newRow("markup") << QStringLiteral("a < b > c & d") << QByteArray("<name>a &lt; b &gt; c &amp; d</name>")
                            << QByteArray("<tag id=\"a &lt; b &gt; c &amp; d\"/>");
    // Double quotes are escaped in both places, though only the attribute needs it, and
    // apostrophes in neither, since attributes are delimited by double quotes.
    QTest::newRow("quotes") << QStringLiteral("say \"hi\" it's") << QByteArray("<name>say &quot;hi&quot; it's</name>")
                            << QByteArray("<tag id=\"say &quot;hi&quot; it's\"/>");
    // Text that already looks escaped is escaped once more: the ampersand of "&amp;" becomes
    // "&amp;amp;", which reads back as the five characters typed. Leaving it alone would turn it
    // into a single "&".
    QTest::newRow("entity-like text") << QStringLiteral("&amp; &#65;") << QByteArray("<name>&amp;amp; &amp;#65;</name>")
                                      << QByteArray("<tag id=\"&amp;amp; &amp;#65;\"/>");
    // XML forbids a literal "]]>" in element text, so the ">" has to be escaped there.
    QTest::newRow("end of CDATA") << QStringLiteral("x]]>y") << QByteArray("<name>x]]&gt;y</name>")
                                  << QByteArray("<tag id=\"x]]&gt;y\"/>");
    QTest::newRow("surrounding blanks") << QStringLiteral("  padded  ") << QByteArray("<name>  padded  </name>")
                                        << QByteArray("<tag id=\"  padded  \"/>");
    // A parser turns a literal line feed or tab inside an attribute into a space, so the tag uses
    // character references for them. Element text keeps both as they are.
    QTest::newRow("line feed and tab") << QStringLiteral("one\ntwo\tthree")
                                       << QByteArray("<name>one\ntwo\tthree</name>")
                                       << QByteArray("<tag id=\"one&#10;two&#9;three\"/>");
    // The literals are split before "c" and "d" because both are hexadecimal digits: joined up,
    // "\xaf" followed by "c" would be taken as one longer escape.
    QTest::newRow("non-ASCII") << QStringLiteral("Ünïcødé 日本語 \U0001F3AE")
                               << QByteArray("<name>\xc3\x9cn\xc3\xaf"
                                             "c\xc3\xb8"
                                             "d\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x8e\xae</name>")
                               << QByteArray("<tag id=\"\xc3\x9cn\xc3\xaf"
                                             "c\xc3\xb8"
                                             "d\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x8e\xae\"/>");
}

void MetadataWritingTest::escapesTextsSoTheyReadBack()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, nameLine);
    QFETCH(QByteArray, tagLine);

    ModParser::ModDescriptor record = exampleRecord(m_Folder->path());
    record.m_Name = text;
    record.m_Tags = { text };
    record.SaveMetadata();

    const QByteArray written = readFile(metadataPath());
    // The line feed and four spaces in front and the line feed behind pin the element to a line of
    // its own at the right depth, not just somewhere in the file.
    QVERIFY2(written.contains("\n    " + nameLine + "\n"), written.constData());
    QVERIFY2(written.contains("\n    " + tagLine + "\n"), written.constData());

    ModParser::ModDescriptor read;
    QVERIFY(ModParser::ParseMetadata(metadataPath(), read));
    QCOMPARE(read.m_Name, text);
    QCOMPARE(read.m_Tags, QList<QString> { text });
}

// Indentation goes between elements only. Indenting the later lines of a field would add blanks to
// its text, and the description would grow on the way through the file.
void MetadataWritingTest::keepsLineBreaksWithoutIndenting()
{
    const QString description = QStringLiteral("First line\n  indented second\n\nlast <b>bold</b>");
    ModParser::ModDescriptor record = exampleRecord(m_Folder->path());
    record.m_Description = description;
    record.SaveMetadata();

    // The match runs on into the next element, which shows that nothing is added between the end
    // of the text and its closing tag.
    QVERIFY(
        readFile(metadataPath())
            .contains("\n    <description>First line\n  indented second\n\nlast &lt;b&gt;bold&lt;/b&gt;</description>\n"
                      "    <version>"));
    ModParser::ModDescriptor read;
    QVERIFY(ModParser::ParseMetadata(metadataPath(), read));
    QCOMPARE(read.m_Description, description);
}

// A text of white space alone is the one kind of description here that does not survive the trip:
// it comes back empty. Only the value read is checked, not what the file holds.
void MetadataWritingTest::descriptionOfBlanksReadsBackEmpty()
{
    ModParser::ModDescriptor record = exampleRecord(m_Folder->path());
    record.m_Description = QStringLiteral(" \n\t \n ");
    record.SaveMetadata();

    ModParser::ModDescriptor read;
    QVERIFY(ModParser::ParseMetadata(metadataPath(), read));
    QCOMPARE(read.m_Description, QString());
}

// Tags are neither sorted nor made unique, and they follow the last field. The repeated "Music" on
// both sides of "Items" would reveal either change.
void MetadataWritingTest::writesTagsInListOrderWithDuplicates()
{
    ModParser::ModDescriptor record = exampleRecord(m_Folder->path());
    record.m_Tags = { QStringLiteral("Music"), QStringLiteral("Items"), QStringLiteral("Music") };
    record.SaveMetadata();

    QVERIFY(readFile(metadataPath())
                .endsWith("    <visibility>Public</visibility>\n"
                          "    <tag id=\"Music\"/>\n"
                          "    <tag id=\"Items\"/>\n"
                          "    <tag id=\"Music\"/>\n"
                          "</metadata>\n"));
}

void MetadataWritingTest::leavesOutCharactersXmlCannotHold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    QTest::newRow("lone high surrogate") << QString(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"))
                                         << QStringLiteral("ab");
    QTest::newRow("lone low surrogate at the end")
        << QString(QStringLiteral("ab") + QChar(0xDC00)) << QStringLiteral("ab");
    // Both halves are present but low comes before high, so they form no pair and both must go. A
    // check that merely looked for a neighbouring surrogate would keep them.
    QTest::newRow("swapped surrogate halves")
        << QString(QStringLiteral("a") + QChar(0xDC00) + QChar(0xD800) + QStringLiteral("b")) << QStringLiteral("ab");
    // The space after \x1f ends the escape, since "b" would otherwise be read as another
    // hexadecimal digit. It is an allowed character and stays, hence "a b".
    QTest::newRow("control characters") << QStringLiteral("a\x01\x0b\x0c\x1f b") << QStringLiteral("a b");
    QTest::newRow("U+FFFE and U+FFFF") << QString(QStringLiteral("a") + QChar(0xFFFE) + QChar(0xFFFF)
                                                  + QStringLiteral("b"))
                                       << QStringLiteral("ab");
    // These sit right at the borders of what XML 1.0 allows: the last character before the
    // surrogates, the first after them, the last before U+FFFE, and the first and last that need a
    // surrogate pair. A limit that is off by one would lose one of them.
    QTest::newRow("allowed edges kept") << QStringLiteral("\uD7FF\uE000\uFFFD\U00010000\U0010FFFF")
                                        << QStringLiteral("\uD7FF\uE000\uFFFD\U00010000\U0010FFFF");
}

void MetadataWritingTest::leavesOutCharactersXmlCannotHold()
{
    QFETCH(QString, text);
    QFETCH(QString, written);

    // Each text goes into the first field and into a tag, so that a spoilt writer would lose what follows them.
    ModParser::ModDescriptor record = exampleRecord(m_Folder->path());
    record.m_Name = text;
    record.m_Description = text;
    record.m_Tags = { text, QStringLiteral("After") };
    // The copy is taken before the save to show that characters are dropped from the file only and
    // the record in memory keeps them.
    const ModParser::ModDescriptor saved = record;
    record.SaveMetadata();

    QCOMPARE(fields(record), fields(saved));
    QVERIFY(saveFailureLines(m_Window).isEmpty());
    ModParser::ModDescriptor read;
    QVERIFY2(ModParser::ParseMetadata(metadataPath(), read), qPrintable(ModParser::GetParseMetadataResult()));
    QCOMPARE(read.m_Name, written);
    QCOMPARE(read.m_Directory, QStringLiteral("mymod"));
    QCOMPARE(read.m_Description, written);
    QCOMPARE(read.m_Visibility, QStringLiteral("Public"));
    // "After" follows the troublesome tag, so its arrival proves that writing went on past it.
    QCOMPARE(read.m_Tags, (QList<QString> { written, QStringLiteral("After") }));
}

// With an empty folder, simply joining the path would give /metadata.xml at the root of the file
// system. The test notes whether that file exists and when it changed, so it works on a machine
// that has one.
void MetadataWritingTest::writesNothingWithoutAFolder()
{
    const QFileInfo atRoot(QStringLiteral("/metadata.xml"));
    const bool existed = atRoot.exists();
    const QDateTime modified = atRoot.lastModified();

    ModParser::ModDescriptor record = exampleRecord(QString());
    record.SaveMetadata();

    // A new QFileInfo is needed because the first one may answer from the values it cached before
    // the save.
    QFileInfo after(QStringLiteral("/metadata.xml"));
    QCOMPARE(after.exists(), existed);
    QCOMPARE(after.lastModified(), modified);
    QVERIFY(saveFailureLines(m_Window).isEmpty());
}

void MetadataWritingTest::keepsTheFilePermissions()
{
    QVERIFY(writeFile(metadataPath(), "<metadata/>\n"));
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(metadataPath(), permissions));
    // The permissions are read back instead of using the requested set, because Qt also reports
    // flags for the current user and the two values can differ.
    const QFile::Permissions before = QFile::permissions(metadataPath());

    exampleRecord(m_Folder->path()).SaveMetadata();

    QCOMPARE(readFile(metadataPath()), exampleFile());
    QCOMPARE(QFile::permissions(metadataPath()), before);
}

void MetadataWritingTest::writesInPlaceWhenTheFolderIsReadOnly()
{
    // The blanks lengthen the old content, so a write in place that did not cut the file to its
    // new length could leave some of them behind.
    QVERIFY(writeFile(metadataPath(), QByteArray(2048, ' ') + "<metadata/>\n"));
    // The folder can be listed and entered but takes no new entry, so a temporary file cannot be
    // made beside the old one. The file itself stays writable, which leaves writing into it
    // directly.
    QVERIFY(QFile::setPermissions(m_Folder->path(), QFile::ReadOwner | QFile::ExeOwner));

    {
        // Root passes permission checks, so the read-only folder would stop nothing without this.
        // The block ends the change of user before the results are read.
        const AsOrdinaryUser user(m_Folder->path());
        if (!user.active())
            QSKIP("cannot act as an ordinary user here");
        exampleRecord(m_Folder->path()).SaveMetadata();
    }

    QCOMPARE(readFile(metadataPath()), exampleFile());
    QVERIFY(saveFailureLines(m_Window).isEmpty());
}

// An empty folder column stands for the temporary folder itself; any other value names a subfolder
// of it, which no step creates.
void MetadataWritingTest::failedSaveKeepsTheOldFileAndLogsOneError_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("fileWritable");
    QTest::addColumn<bool>("folderWritable");

    // Renaming a new file over the old one needs write permission on the folder only, so it could
    // succeed here. The row shows that a save respects the permission of the file itself.
    QTest::newRow("read-only file") << QString() << false << true;
    QTest::newRow("read-only file in a read-only folder") << QString() << false << false;
    QTest::newRow("missing folder") << QStringLiteral("gone") << true << true;
}

void MetadataWritingTest::failedSaveKeepsTheOldFileAndLogsOneError()
{
    QFETCH(QString, folder);
    QFETCH(bool, fileWritable);
    QFETCH(bool, folderWritable);

    const QByteArray old = "<?xml version=\"1.0\"?>\n<metadata><name>Old</name></metadata>\n";
    QVERIFY(writeFile(metadataPath(), old));
    if (!fileWritable)
        QVERIFY(QFile::setPermissions(metadataPath(), QFile::ReadOwner));
    if (!folderWritable)
        QVERIFY(QFile::setPermissions(m_Folder->path(), QFile::ReadOwner | QFile::ExeOwner));
    const QString saveFolder = folder.isEmpty() ? m_Folder->path() : m_Folder->filePath(folder);

    {
        const AsOrdinaryUser user(m_Folder->path());
        if (!user.active())
            QSKIP("cannot act as an ordinary user here");
        exampleRecord(saveFolder).SaveMetadata();
    }

    QCOMPARE(readFile(metadataPath()), old);
    // Hidden entries are listed as well, so a leftover temporary file would show. For the missing
    // folder, this also proves that the save did not create it.
    QCOMPARE(QDir(m_Folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList { QStringLiteral("metadata.xml") });
    // Comparing the whole list demands exactly one failure line, with the full path of the file
    // that could not be saved.
    QCOMPARE(saveFailureLines(m_Window),
             QStringList { QStringLiteral("#aa0000 Failed to save metadata file '%1/metadata.xml'").arg(saveFolder) });
}

// The two rows take the two ways of writing. With a temporary file the old one is simply not
// replaced; in place, the old bytes must be whole again after part of the new text failed.
void MetadataWritingTest::writeFailingMidwayLeavesThePreviousBytesWhole_data()
{
    QTest::addColumn<bool>("folderWritable");

    QTest::newRow("through a temporary file") << true;
    QTest::newRow("in place, in a folder that takes no new file") << false;
}

void MetadataWritingTest::writeFailingMidwayLeavesThePreviousBytesWhole()
{
    QFETCH(bool, folderWritable);

    const QByteArray previous = "<?xml version=\"1.0\"?>\n<metadata><name>Old</name></metadata>\n";
    QVERIFY(writeFile(metadataPath(), previous));
    if (!folderWritable)
        QVERIFY(QFile::setPermissions(m_Folder->path(), QFile::ReadOwner | QFile::ExeOwner));

    // A file size limit makes the write fail halfway through the description, as a full disk would; the limit and the
    // user stay in the child.
    const ChildRun run = runInChildProcess([this] {
        const AsOrdinaryUser user(m_Folder->path());
        // Inside the child a missing precondition is sent back as the answer, so it shows up as a
        // mismatch in the comparison below and not as a skipped test.
        if (!user.active())
            return QStringList { QStringLiteral("no ordinary user") };
        const rlimit fileSize { 50000, 50000 };
        // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error instead and the save can report it.
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
            return QStringList { QStringLiteral("no file size limit") };
        ModParser::ModDescriptor record = exampleRecord(m_Folder->path());
        // Each "d" takes one byte in the file, so 100000 of them are certain to cross the limit of
        // 50000 bytes partway through this field.
        record.m_Description = QString(100000, QLatin1Char('d'));
        const bool saved = record.SaveMetadata();
        // The result comes first, "0" for a save that returned false, and then the failure lines,
        // which are gathered here because the save logs in the child.
        return QStringList { QString::number(saved) } + saveFailureLines(m_Window);
    });

    QVERIFY2(run.m_Answered, "the save did not finish");
    QCOMPARE(run.m_Answer,
             (QStringList { QStringLiteral("0"),
                            QStringLiteral("#aa0000 Failed to save metadata file '%1'").arg(metadataPath()) }));
    QCOMPARE(readFile(metadataPath()), previous);
    QCOMPARE(QDir(m_Folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList { QStringLiteral("metadata.xml") });
}

void MetadataWritingTest::saveNotifiesTheWindowEvenWhenNothingIsWritten_data()
{
    QTest::addColumn<QString>("save");

    // A save that wrote nothing tells the window nothing about the file, so the edit is still read.
    QTest::newRow("no save: the edit is read") << "none";
    QTest::newRow("a record without a folder") << "no folder";
    QTest::newRow("a read-only file") << "read-only";
}

void MetadataWritingTest::saveNotifiesTheWindowEvenWhenNothingIsWritten()
{
    QFETCH(QString, save);

    QVERIFY(writeFile(metadataPath(), exampleFile()));
    // This is the window's own record, not a copy, so the parse below changes what the window
    // holds.
    ModParser::ModDescriptor* loaded = m_Window->GetModDescriptor();
    QVERIFY(ModParser::ParseMetadata(metadataPath(), *loaded));
    // An outside edit after the read, which the failed save below must not hide.
    QByteArray edit = exampleFile();
    edit.replace("<name>My Mod</name>", "<name>Edited Outside</name>");
    QVERIFY(writeFile(metadataPath(), edit));
    const QByteArray onDisk = readFile(metadataPath());

    if (save == QLatin1String("no folder")) {
        // A copy loses its folder here, so the window's record still points at the file when
        // update runs.
        ModParser::ModDescriptor unplaced = *loaded;
        unplaced.m_FolderPath.clear();
        unplaced.SaveMetadata();
    } else if (save == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(metadataPath(), QFile::ReadOwner));
        const AsOrdinaryUser user(m_Folder->path());
        if (!user.active())
            QSKIP("cannot act as an ordinary user here");
        loaded->SaveMetadata();
    }
    QCOMPARE(readFile(metadataPath()), onDisk);

    // The slot is called by name through the meta-object, and QVERIFY catches a name that no
    // longer matches. The "none" row comes here without any save and gives the result the other
    // rows must equal.
    QVERIFY(QMetaObject::invokeMethod(m_Window, "update"));
    QCOMPARE(logLinesStartingWith(m_Window, QStringLiteral("Detected metadata change")).size(), 1);
}

// Only the number after the last dot changes, and both results start from the same version.
// Lowering stops at zero, which is why "1.0" stays as it is.
void MetadataWritingTest::versionRule_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("raised");
    QTest::addColumn<QString>("lowered");

    QTest::newRow("1.0") << "1.0"
                         << "1.1"
                         << "1.0";
    // The last part counts as a whole number, not as a decimal digit: 9 becomes 10 and the 1 in
    // front is untouched.
    QTest::newRow("1.9 carries no further") << "1.9"
                                            << "1.10"
                                            << "1.8";
    QTest::newRow("three numbers") << "2.0.3"
                                   << "2.0.4"
                                   << "2.0.2";
    QTest::newRow("leading zeros dropped") << "1.007"
                                           << "1.8"
                                           << "1.6";
    QTest::newRow("nothing after the dot") << "1."
                                           << "1.1"
                                           << "1.0";
    QTest::newRow("no dot") << "3"
                            << "4"
                            << "2";
    // An empty text counts as zero, so raising gives "1" and lowering stays at "0", with no dot
    // added.
    QTest::newRow("empty") << ""
                           << "1"
                           << "0";
    // The last number does not fit in 32 bits and counts as zero, so raising gives 1 and not a
    // value near the old one.
    QTest::newRow("too large for 32 bits") << "1.99999999999"
                                           << "1.1"
                                           << "1.0";
    // Raising stops at the largest value instead of wrapping round to a negative number; lowering
    // still takes one off.
    QTest::newRow("largest 32-bit number") << "1.2147483647"
                                           << "1.2147483647"
                                           << "1.2147483646";
    QTest::newRow("largest 32-bit number without a dot") << "2147483647"
                                                         << "2147483647"
                                                         << "2147483646";
    // The number is read as -5 and the result is held at zero: -4 and -6 both become 0. Had it
    // counted as zero from the start, as "x" does in the next row, raising would give 1.
    QTest::newRow("negative last number") << "1.-5"
                                          << "1.0"
                                          << "1.0";
    QTest::newRow("not a number") << "1.x"
                                  << "1.1"
                                  << "1.0";
}

void MetadataWritingTest::versionRule()
{
    QFETCH(QString, version);
    QFETCH(QString, raised);
    QFETCH(QString, lowered);

    ModParser::ModDescriptor record = exampleRecord(m_Folder->path());
    record.m_Version = version;
    record.IncrementVersion();
    QCOMPARE(record.m_Version, raised);

    // The version is set again so that lowering starts from the row's text and not from the raised
    // one.
    record.m_Version = version;
    record.DecrementVersion();
    QCOMPARE(record.m_Version, lowered);

    // The rule changes the record only; the file learns of it with the next save.
    QVERIFY(!QFile::exists(metadataPath()));
}

QTEST_MAIN(MetadataWritingTest)
#include "tst_metadatawriting.moc"
