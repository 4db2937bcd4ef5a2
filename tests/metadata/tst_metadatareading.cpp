// Validating and reading metadata.xml: the four checks and their texts, defaults and normalisation, the tag walk,
// the rewrite that ends every read, and the refusals of files from an unknown source: special and oversized files,
// bytes that are no text in their encoding, and document type declarations.
#include "metadata/modparser.h"
#include "metadatatestsupport.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <sys/socket.h>
#include <sys/un.h>

using namespace MetadataTestSupport;

namespace {

QByteArray inMetadata(const QByteArray& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n" + children + "\n</metadata>\n";
}

// The normal form, built independently of the writer: QString::toHtmlEscaped escapes exactly what the writer
// escapes in element text, and the tags used with it need nothing more.
QByteArray normalForm(const QStringList& texts, const QStringList& tags)
{
    // The order is fixed: texts holds one entry for each of these six names in this same order,
    // and at(i) needs all six to be there. An empty text still gives its element, as in
    // <description></description>.
    static const QStringList elements = { "name", "directory", "id", "description", "version", "visibility" };
    QString file = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n");
    for (int i = 0; i < elements.size(); ++i)
        file += QStringLiteral("    <%1>%2</%1>\n").arg(elements.at(i), texts.at(i).toHtmlEscaped());
    // Tags come after the six elements in the order given, duplicates included, because the read
    // keeps both order and duplicates.
    for (const QString& tag : tags)
        file += QStringLiteral("    <tag id=\"%1\"/>\n").arg(tag.toHtmlEscaped());
    file += QStringLiteral("</metadata>\n");
    return file.toUtf8();
}

// Builds the full result text for a parse error, with line and column both counted from 1. The
// message goes in last, so that a percent sign and digit inside it cannot be taken for a place
// still to be filled.
QString parseFailure(int line, int column, const QString& message)
{
    return QStringLiteral("Failed to parse specified metadata file: error at line %1, column %2:\n%3")
        .arg(line)
        .arg(column)
        .arg(message);
}

// The two sentences are parted by exactly 87 blanks and no line break. The comparison is exact, so
// a change of that padding in the parser's text has to be made here too.
QString noMetadataTag()
{
    return QStringLiteral("No <metadata> tag found in specified metadata file.") + QString(87, QLatin1Char(' '))
        + QStringLiteral("Please see the sample metadata.xml file for reference");
}

QByteArray billionLaughs()
{
    QByteArray file = "<?xml version=\"1.0\"?>\n<!DOCTYPE metadata [\n <!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        // Each level names the one before it, so level 1 is ten times &lol0; and level 9 ten times
        // &lol8;.
        file += " <!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            file += "&lol" + QByteArray::number(level - 1) + ';';
        file += "\">\n";
    }
    return file + "]>\n<metadata><name>&lol9;</name></metadata>\n";
}

// Below every limit of the parser: one entity of 4,000 characters referenced over and over after declaration; 200 MB
// once expanded with 50,000 references.
QByteArray quadraticBlowup(const QByteArray& declaration, int references)
{
    // The entity is declared once and each reference costs 3 bytes, so 50,000 references take
    // about 150 KB and the file stays well under the 1 MiB limit: its size cannot be the reason
    // for a refusal. The declaration is put directly in front, so its length decides the column at
    // which <!DOCTYPE starts.
    QByteArray file = declaration + "<!DOCTYPE metadata [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]>\n";
    file += "<metadata><name>" + QByteArray("&a;").repeated(references);
    return file + "</name></metadata>\n";
}

// A valid metadata.xml of exactly size bytes, its description padded with prefix and then with letters.
QByteArray metadataOfSize(qint64 size, const QByteArray& prefix = QByteArray())
{
    // Head and tail take 23 and 26 bytes, so size must be at least 49 plus the length of prefix
    // for the result to have exactly that size. The prefix is counted in bytes, and it may hold
    // bytes that are not valid UTF-8.
    const QByteArray head = "<metadata><description>" + prefix;
    const QByteArray tail = "</description></metadata>\n";
    return head + QByteArray(int(size - head.size() - tail.size()), 'x') + tail;
}

// The codec name must be one Qt knows, since the pointer is used unchecked. The name in the text's
// own XML declaration plays no part here, so the two can be made to differ.
QByteArray utf16(const QString& text, const char* codecName)
{
    return QTextCodec::codecForName(codecName)->fromUnicode(text);
}

// Qt's UTF-16 encoders write a byte-order mark, whatever the byte order they are named after, unless told not to.
QByteArray utf16WithoutMark(const QString& text, const char* codecName)
{
    // IgnoreHeader is what keeps the mark out. The state is made afresh for each call, because a
    // converter state carries what an earlier conversion left in it.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(codecName)->fromUnicode(text.constData(), text.size(), &state);
}

// Four bytes a character, least significant first, and no byte-order mark: the parser still reads it as UTF-32.
QByteArray utf32WithoutMark(const QByteArray& ascii)
{
    // One input byte becomes one character, so '<' turns into 3C 00 00 00. The input must be
    // ASCII: the bytes of a longer UTF-8 sequence would each become a character of their own.
    QByteArray bytes;
    for (const char c : ascii)
        bytes += QByteArray(1, c) + QByteArray(3, '\0');
    return bytes;
}

// The parser takes the encoding from the declaration wherever in it the name stands, and UTF-7 can spell "<!" in
// letters and digits alone.
QByteArray utf7AfterALongDeclaration()
{
    // The 400 blanks push the encoding name far from the start of the file. In UTF-7, +ADwAIQ-
    // stands for the two characters "<!", so a search of the raw bytes for "<!DOCTYPE" finds
    // nothing here.
    return "<?xml version=\"1.0\"" + QByteArray(400, ' ')
        + "encoding=\"UTF-7\"?>+ADwAIQ-DOCTYPE metadata [+ADwAIQ-ENTITY a \"aaaa\">]><metadata>&a;</metadata>";
}

} // namespace

// Each test writes a metadata.xml into a fresh mod folder, reads it with ParseMetadata and then
// looks at four things: the result text, the record, the bytes left on disk and, in two tests, the
// window's log. A slot whose name ends in _data fills the table for the slot of the same name, and
// init() and cleanup() run around each row. The parser's result, bytes and stamp are fetched
// through static calls, so they outlive a test and must be read before the next parse.
class MetadataReadingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failsValidation_data();
    void failsValidation();
    void failsToOpenAnUnreadableFile();
    void refusesDocumentTypeDeclarations_data();
    void refusesDocumentTypeDeclarations();
    void refusesAHugeEntityBehindAQuotedEndQuickly();
    void refusesSpecialAndOversizedFiles_data();
    void refusesSpecialAndOversizedFiles();
    void refusesBytesNotValidInTheirEncoding_data();
    void refusesBytesNotValidInTheirEncoding();
    void remembersTheBytesAndTheStampItRead();
    void readsAndNormalises_data();
    void readsAndNormalises();
    void walksTheTags_data();
    void walksTheTags();
    void writesOtherEncodingsBackAsUtf8_data();
    void writesOtherEncodingsBackAsUtf8();
    void readsAFileAtTheRootWithoutWritingIt();
    void readsABareFileNameFromTheCurrentFolder();
    void keepsTheResultTextUntilTheNextCall();
    void succeedsWhenTheClosingSaveFails();

private:
    // The mixed case of "MyMod" matters: a missing name defaults to the folder's name as it stands
    // and a missing directory to its lower-case form, so the two defaults can be told apart as
    // "MyMod" and "mymod".
    QString modFolder() const { return m_Folder->filePath(QStringLiteral("MyMod")); }
    QString metadataPath() const { return modFolder() + QStringLiteral("/metadata.xml"); }

    // Made before each test and deleted after it, so the log lines a test finds in it come from
    // that test alone.
    MainWindow* m_Window = nullptr;
    // Owned by this object: init() creates it and cleanup() deletes it, and with it the folder on
    // disk.
    QTemporaryDir* m_Folder = nullptr;
    // The process's working folder from before the test, for cleanup() to return to, because a
    // test may change it.
    QString m_WorkingFolder;
};

// Checks the text before the first read. This has to stand in initTestCase(), which runs once
// ahead of the tests: after the first ParseMetadata the result is no longer empty.
void MetadataReadingTest::initTestCase()
{
    QCOMPARE(ModParser::GetParseMetadataResult(), QString());
}

void MetadataReadingTest::init()
{
    m_Folder = new QTemporaryDir;
    QVERIFY(m_Folder->isValid());
    QVERIFY(QDir(m_Folder->path()).mkdir(QStringLiteral("MyMod")));
    // Must be taken before the test body runs, since readsABareFileNameFromTheCurrentFolder()
    // moves the whole process into the mod folder.
    m_WorkingFolder = QDir::currentPath();
    m_Window = new MainWindow;
}

// Runs after a failed or skipped test too, so tests may return early from a check without
// restoring the working folder or the file modes themselves.
void MetadataReadingTest::cleanup()
{
    delete m_Window;
    m_Window = nullptr;
    // Leaves the mod folder before it is deleted; otherwise the process would go on in a working
    // folder that no longer exists, and later relative paths would fail.
    QDir::setCurrent(m_WorkingFolder);
    // Has to come before the delete below, whose destructor removes the folder and cannot empty
    // one that its owner may not write to.
    makeOwnerWritable(m_Folder->path());
    delete m_Folder;
    m_Folder = nullptr;
}

// The rows follow the order of the checks: file name, opening, parsing, root element. The rows
// with a wrong name carry valid content, so that nothing but the name can make them fail.
void MetadataReadingTest::failsValidation_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("result");

    const QByteArray valid = inMetadata("<name>x</name>");
    const QString notNamed = QStringLiteral("Metadata file not named 'metadata.xml'");
    QTest::newRow("capital M") << "Metadata.xml" << valid << notNamed;
    QTest::newRow("other name") << "mod.xml" << valid << notNamed;
    QTest::newRow("name with a suffix") << "metadata.xml.bak" << valid << notNamed;
    // A null byte array means that no file is written at all, while the non-null "" of the next
    // row writes a file of zero bytes. The two give different results, so one must not be replaced
    // by the other.
    QTest::newRow("missing file") << "metadata.xml" << QByteArray() << "Failed to open specified metadata file";
    QTest::newRow("empty file") << "metadata.xml" << QByteArray("") << parseFailure(1, 1, "unexpected end of file");
    QTest::newRow("tag mismatch") << "metadata.xml" << QByteArray("<metadata>\n<name>x</nam>\n</metadata>")
                                  << parseFailure(2, 13, "tag mismatch");
    QTest::newRow("bare ampersand") << "metadata.xml" << inMetadata("<name>a & b</name>")
                                    << parseFailure(3, 10, "letter is expected");
    QTest::newRow("plain text") << "metadata.xml" << QByteArray("just text")
                                << parseFailure(1, 1, "error occurred while parsing element");
    QTest::newRow("other root") << "metadata.xml" << QByteArray("<mod><name>x</name></mod>") << noMetadataTag();
    // The element has to be the root itself: one found deeper in the document does not count,
    // however complete it is.
    QTest::newRow("metadata inside another root")
        << "metadata.xml" << QByteArray("<mods><metadata><name>x</name></metadata></mods>") << noMetadataTag();
}

void MetadataReadingTest::failsValidation()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, result);

    const QString path = modFolder() + QLatin1Char('/') + fileName;
    // Tests for null and not for empty, so that the row with an empty file still gets its file.
    if (!content.isNull())
        QVERIFY(writeFile(path, content));
    // Starts from a filled record, so that a failed read that cleared or half filled a field would
    // show in the comparison below.
    ModParser::ModDescriptor record = previousRecord();

    QVERIFY(!ModParser::ParseMetadata(path, record));

    QCOMPARE(ModParser::GetParseMetadataResult(), result);
    QCOMPARE(fields(record), fields(previousRecord()));
    // A successful read ends by rewriting the file; a failed one must leave its bytes as they
    // were.
    if (!content.isNull())
        QCOMPARE(readFile(path), content);
}

void MetadataReadingTest::failsToOpenAnUnreadableFile()
{
    QVERIFY(writeFile(metadataPath(), inMetadata("<name>x</name>")));
    // Leaves write permission alone, so that the open for reading is what fails. The modes have no
    // effect on root, which is why the read below runs under the guard.
    QVERIFY(QFile::setPermissions(metadataPath(), QFile::WriteOwner));
    ModParser::ModDescriptor record = previousRecord();

    {
        // The block ends the guard before the comparisons and cleanup(). QSKIP returns from the
        // function, and the guard's destructor gives the user back in that case as well.
        const AsOrdinaryUser user(m_Folder->path());
        if (!user.active())
            QSKIP("cannot act as an ordinary user here");
        QVERIFY(!ModParser::ParseMetadata(metadataPath(), record));
    }

    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Failed to open specified metadata file"));
    QCOMPARE(fields(record), fields(previousRecord()));
}

void MetadataReadingTest::refusesDocumentTypeDeclarations_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    QTest::newRow("billion laughs") << billionLaughs() << 2 << 1;
    QTest::newRow("quadratic blowup") << quadraticBlowup("<?xml version=\"1.0\"?>\n", 50000) << 2 << 1;
    // The secret file is made by the test in the mod folder.
    QTest::newRow("external entity naming a local file")
        << QByteArray("<!-- mod --> <!DOCTYPE metadata [<!ENTITY secret SYSTEM \"file://SECRET\">]>\n"
                      "<metadata><name>&secret;</name></metadata>\n")
        << 1 << 14;
    QTest::newRow("after a processing instruction")
        << QByteArray("<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a\"?><!DOCTYPE metadata>\n<metadata/>\n") << 2
        << 28;
    QTest::newRow("after a comment longer than the first look") << "<!--" + QByteArray(10000, '-').replace("--", "- ")
            + "-->\n<!DOCTYPE metadata>\n<metadata/>\n" << 2 << 1;
    // Refused although it declares no entity: the declaration itself is what is not allowed.
    QTest::newRow("no internal subset") << QByteArray("<!DOCTYPE metadata>\n<metadata/>\n") << 1 << 1;
    // An XML version the DOM parser accepts but Qt's stream reader does not.
    QTest::newRow("after a version 1.1 declaration")
        << QByteArray("<?xml version=\"1.1\"?><!DOCTYPE metadata [<!ENTITY a \"aaaa\">]><metadata>&a;</metadata>") << 1
        << 22;
    QTest::newRow("after an unknown encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"bogus\"?>\n\n  <!DOCTYPE metadata><metadata/>") << 3 << 3;
    QTest::newRow("UTF-16 after a comment")
        << utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!-- é -->\n"
                                "<!DOCTYPE metadata [<!ENTITY a \"aaaa\">]>\n<metadata>&a;</metadata>\n"),
                 "UTF-16")
        << 3 << 1;
    // The XML declaration is 21 characters but 42 bytes long; column 22 shows that characters are
    // counted.
    QTest::newRow("UTF-16 without a byte-order mark")
        << utf16WithoutMark(QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE metadata><metadata/>"), "UTF-16LE") << 1
        << 22;
    QTest::newRow("UTF-32 without a byte-order mark")
        << utf32WithoutMark("<!DOCTYPE metadata [<!ENTITY a \"aaaa\">]><metadata>&a;</metadata>") << 1 << 1;
    // The declaration takes 19 characters, then 400 blanks, then 18 for the encoding and the
    // closing "?>", which makes 437. The encoded "<!" therefore starts at column 438.
    QTest::newRow("UTF-7 named late in a long declaration") << utf7AfterALongDeclaration() << 1 << 438;
    // The entity is used in the name, so that a read which let the declaration through would show
    // its value in the record.
    const QByteArray subset = "<!DOCTYPE metadata [<!ENTITY a \"AAAA\">]><metadata><name>&a;</name></metadata>";
    // A search for the first "?>" would end the XML declaration inside the quotes and take what
    // follows for text. The declaration really ends after 20 characters, so the refusal points at
    // column 21.
    QTest::newRow("quoted ?> in the version") << "<?xml version=\"?>\"?>" + subset << 1 << 21;
    QTest::newRow("single-quoted ?> in the version") << "<?xml version='1.0?>'?>" + subset << 1 << 24;
    QTest::newRow("quoted ?> in the encoding") << "<?xml version=\"1.0\" encoding=\"?>\"?>" + subset << 1 << 36;
    QTest::newRow("single-quoted ?> in the encoding") << "<?xml version=\"1.0\" encoding='?>'?>" + subset << 1 << 36;
    QTest::newRow("after a comment and a processing instruction") << "<!-- mod --><?pi x?>\n" + subset << 2 << 1;
    // The parser ends a line at a lone CR, at a lone LF and at a CR LF pair.
    QTest::newRow("carriage returns end lines as they do for the parser")
        << "<?xml version=\"1.0\"?>\r<!-- a -->\r\r\n\n  " + subset << 5 << 3;
    // The text counts even where XML gives it no meaning. Here it follows the 5 characters "<!--
    // ", hence column 6.
    QTest::newRow("inside a comment") << QByteArray("<!-- <!DOCTYPE metadata> -->\n<metadata><name>N</name></metadata>")
                                      << 1 << 6;
    // Also refused as plain character data: 10 characters for the root tag, 13 for <description>
    // and 9 for the CDATA opening put it at column 33. The escaped form &lt;!DOCTYPE is accepted,
    // as a row of readsAndNormalises_data() shows.
    QTest::newRow("inside a CDATA section")
        << QByteArray("<metadata><description><![CDATA[<!DOCTYPE y>]]></description></metadata>") << 1 << 33;
}

void MetadataReadingTest::refusesDocumentTypeDeclarations()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(int, column);

    const QString secret = modFolder() + QStringLiteral("/secret.txt");
    QVERIFY(writeFile(secret, "the secret"));
    // Puts the real path in place of the marker. The match is case-sensitive, so the entity's own
    // name "secret" stays, and rows without the marker are left unchanged.
    content.replace("SECRET", QFile::encodeName(secret));
    QVERIFY(writeFile(metadataPath(), content));
    ModParser::ModDescriptor record = previousRecord();

    QVERIFY(!ModParser::ParseMetadata(metadataPath(), record));

    QCOMPARE(ModParser::GetParseMetadataResult(),
             parseFailure(line, column, QStringLiteral("document type declarations are not allowed")));
    // Besides showing that the record is untouched, this proves that the content of the secret
    // file reached none of its fields.
    QCOMPARE(fields(record), fields(previousRecord()));
    QCOMPARE(readFile(metadataPath()), content);
}

// The 20,000 references would expand to 80 MB. The refusal has to come before any expansion, which
// the time limit below checks and the result text alone could not show.
void MetadataReadingTest::refusesAHugeEntityBehindAQuotedEndQuickly()
{
    // The XML declaration holds "?>" in a quoted value.
    const QByteArray content = quadraticBlowup("<?xml version=\"?>\"?>", 20000);
    QVERIFY(writeFile(metadataPath(), content));
    ModParser::ModDescriptor record = previousRecord();

    QElapsedTimer timer;
    timer.start();
    QVERIFY(!ModParser::ParseMetadata(metadataPath(), record));
    const qint64 elapsed = timer.elapsed();

    QCOMPARE(ModParser::GetParseMetadataResult(),
             parseFailure(1, 21, QStringLiteral("document type declarations are not allowed")));
    // The limit is on the wall clock and covers reading the file, checking it and building the
    // message.
    QVERIFY2(elapsed < 100, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    QCOMPARE(readFile(metadataPath()), content);
}

// The kind selects how the test makes the file. The refusals get a bound of 8 MiB of extra memory,
// far below the 60 MB file, so reading such a file whole before refusing it would break the bound.
// The file that is read gets 64 MiB, since a document tree takes much more room than its text.
void MetadataReadingTest::refusesSpecialAndOversizedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("result");
    // The bytes the read keeps for the window.
    QTest::addColumn<int>("keptBytes");
    QTest::addColumn<qint64>("peakGrowthBoundKiB");

    const QString cannotOpen = QStringLiteral("Failed to open specified metadata file");
    const QString tooLarge = parseFailure(1, 1, QStringLiteral("the file is larger than 1 MiB"));
    QTest::newRow("directory") << "directory" << cannotOpen << 0 << qint64(8 * 1024);
    QTest::newRow("FIFO without a writer") << "fifo" << cannotOpen << 0 << qint64(8 * 1024);
    QTest::newRow("socket") << "socket" << cannotOpen << 0 << qint64(8 * 1024);
    QTest::newRow("link to /dev/zero") << "zero" << cannotOpen << 0 << qint64(8 * 1024);
    QTest::newRow("dangling link") << "dangling" << cannotOpen << 0 << qint64(8 * 1024);
    // The file also holds a declaration and bytes that are no UTF-8: its size is refused before either.
    QTest::newRow("1 MiB and one byte") << "1 MiB + 1" << tooLarge << 0 << qint64(8 * 1024);
    QTest::newRow("60 MB") << "60 MB" << tooLarge << 0 << qint64(8 * 1024);
    // The limit itself is still allowed: 1,048,576 bytes are read and one byte more is refused.
    QTest::newRow("exactly 1 MiB is read")
        << "1 MiB" << QStringLiteral("Success") << int(ModParser::s_MaxFileSize) << qint64(64 * 1024);
}

void MetadataReadingTest::refusesSpecialAndOversizedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, result);
    QFETCH(int, keptBytes);
    QFETCH(qint64, peakGrowthBoundKiB);

    const QByteArray path = QFile::encodeName(metadataPath());
    QByteArray content;
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(modFolder()).mkdir(QStringLiteral("metadata.xml")));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading normally waits until some process opens it for writing, and
        // none ever does here.
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (kind == QLatin1String("socket")) {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Strictly less, because the terminating null byte has to fit into sun_path as well.
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, path.constData());
        // The outcome is kept and checked after the close, since a failing QVERIFY returns at once
        // and would leave the descriptor open. The file that bind() made stays after the close.
        const bool bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(listener);
        QVERIFY(bound);
    } else if (kind == QLatin1String("zero")) {
        // The device gives zero bytes without end, so a read up to the end of the file would never
        // finish.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), metadataPath()));
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(modFolder() + QStringLiteral("/gone.xml"), metadataPath()));
    } else if (kind == QLatin1String("1 MiB + 1")) {
        // The prefix puts a document type declaration and an invalid byte near the start, where a
        // check made before the size check would meet them and report something else.
        content = metadataOfSize(ModParser::s_MaxFileSize + 1, "<!DOCTYPE x>\xff");
    } else if (kind == QLatin1String("60 MB")) {
        content = metadataOfSize(60 * 1000 * 1000);
    } else {
        content = metadataOfSize(ModParser::s_MaxFileSize);
    }
    // Content stays empty for the special files, which exist already. Writing here would go
    // through the link or wait on the FIFO.
    if (!content.isEmpty())
        QVERIFY(writeFile(metadataPath(), content));
    // The System filter includes FIFOs, sockets and dangling links, which a plain listing leaves
    // out. The list is compared after a refusal to show that the read neither added nor removed an
    // entry.
    const QStringList entries = QDir(modFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    // An endless or blocking read must not take the test with it, and each peak is measured from a fresh start.
    const ChildRun run = runInChildProcess([this] {
        // This runs in the forked child, so the parser's result, bytes and stamp change there and
        // not in the test process. All that the test wants to compare has to travel back as
        // strings.
        ModParser::ModDescriptor record = previousRecord();
        ModParser::ParseMetadata(metadataPath(), record);
        const MetadataFileStamp stamp = ModParser::GetLastReadStamp();
        return QStringList { ModParser::GetParseMetadataResult(), QString::number(ModParser::GetLastReadBytes().size()),
                             QString::number(stamp.IsValid() && stamp.IsRegularFile()),
                             QStringList(fields(record)).join(QLatin1Char('|')) };
    });

    // Comes first, because without an answer the list is empty and the comparisons below would
    // only report missing values.
    QVERIFY2(run.m_Answered, "the read did not finish");
    QCOMPARE(run.m_Answer.value(0), result);
    QCOMPARE(run.m_Answer.value(1).toInt(), keptBytes);
    // Only a regular file has the stamp of one.
    QCOMPARE(run.m_Answer.value(2), QString::number(!content.isEmpty()));
    // The file of the allowed size is rewritten and its record filled, so the checks that nothing
    // changed apply to the refusals only.
    if (result != QLatin1String("Success")) {
        QCOMPARE(run.m_Answer.value(3), QStringList(fields(previousRecord())).join(QLatin1Char('|')));
        QCOMPARE(QDir(modFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), entries);
        if (!content.isEmpty())
            QCOMPARE(readFile(metadataPath()), content);
    }
    QVERIFY2(run.m_PeakGrowthKiB < peakGrowthBoundKiB,
             qPrintable(QStringLiteral("peak grew by %1 KiB").arg(run.m_PeakGrowthKiB)));
    // Much tighter than the ten seconds after which the child is killed, so a read that is slow
    // but does finish fails as well.
    QVERIFY2(run.m_Milliseconds < 1000, qPrintable(QStringLiteral("took %1 ms").arg(run.m_Milliseconds)));
}

// The position is that of the first invalid sequence, in characters; later ones are not reported.
// In the first row "<metadata><name>Caf" is 19 characters long, so the byte after it stands at
// column 20. The last column is the encoding the message must name.
void MetadataReadingTest::refusesBytesNotValidInTheirEncoding_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("encoding");

    QTest::newRow("Latin-1 without a declaration")
        << QByteArray("<?xml version=\"1.0\"?>\n<metadata><name>Caf\xe9 No\xebl</name></metadata>\n") << 2 << 20
        << "UTF-8";
    QTest::newRow("Latin-1 declared as UTF-8 after CR line ends")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<metadata>\r<name>\xc3\xa9\xe9</name></metadata>")
        << 3 << 8 << "UTF-8";
    // The first two bytes of a three-byte sequence, standing after the root has closed: the check
    // reaches to the very end of the file.
    QTest::newRow("a sequence cut off at the end")
        << QByteArray("<metadata><name>N</name></metadata>\n\xe2\x82") << 2 << 1 << "UTF-8";
    // These three bytes follow the pattern of UTF-8 but spell U+D800, a surrogate, which UTF-8
    // does not allow.
    QTest::newRow("an encoded surrogate")
        << QByteArray("<metadata><name>a\xed\xa0\x80</name></metadata>") << 1 << 18 << "UTF-8";
    // The parser falls back on UTF-8 for a name it does not know, and so does the check.
    QTest::newRow("Latin-1 under an unknown encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"bogus\"?><metadata><name>\xe9</name></metadata>") << 1 << 55
        << "UTF-8";
    QTest::newRow("a lone surrogate in UTF-16")
        << utf16(QStringLiteral("<metadata/>\n<!--") + QChar(0xD800) + QStringLiteral("-->"), "UTF-16") << 2 << 5
        << "UTF-16";
    QTest::newRow("UTF-16 cut in the middle of a character")
        << utf16WithoutMark(QStringLiteral("<metadata/>\n\n"), "UTF-16LE") + 'x' << 3 << 1 << "UTF-16LE";
    // In Shift_JIS the byte 0x81 opens a two-byte character, and 0x20 cannot be its second byte.
    QTest::newRow("bytes Shift_JIS has no character for")
        << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<metadata><name>a\x81\x20</name></metadata>")
        << 2 << 18 << "Shift_JIS";
    QTest::newRow("before a document type declaration")
        << QByteArray("<!DOCTYPE metadata [<!ENTITY a \"AAAA\">]>\n<metadata><name>&a;\xff</name></metadata>") << 2
        << 20 << "UTF-8";
}

void MetadataReadingTest::refusesBytesNotValidInTheirEncoding()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, encoding);

    QVERIFY(writeFile(metadataPath(), content));
    ModParser::ModDescriptor record = previousRecord();

    QVERIFY(!ModParser::ParseMetadata(metadataPath(), record));

    QCOMPARE(ModParser::GetParseMetadataResult(),
             parseFailure(line, column, QStringLiteral("the file holds bytes that are not valid %1").arg(encoding)));
    QCOMPARE(fields(record), fields(previousRecord()));
    QCOMPARE(readFile(metadataPath()), content);
}

void MetadataReadingTest::remembersTheBytesAndTheStampItRead()
{
    const QByteArray content = inMetadata("<name>N</name>");
    QVERIFY(writeFile(metadataPath(), content));
    // Has to be taken before the read, whose closing save puts another file in its place.
    const MetadataFileStamp before = MetadataFileStamp::Of(metadataPath());
    ModParser::ModDescriptor record;

    QVERIFY(ModParser::ParseMetadata(metadataPath(), record));

    // The save that ends the read has replaced the file; what was read is what stood there before it.
    QCOMPARE(ModParser::GetLastReadBytes(), content);
    QVERIFY(ModParser::GetLastReadStamp() == before);
    QVERIFY(ModParser::GetLastReadStamp().IsRegularFile());
    QVERIFY(MetadataFileStamp::Of(metadataPath()) != before);

    // A read that cannot open its file also clears what the previous one remembered, so old bytes
    // and an old stamp cannot pass for those of the new path.
    QVERIFY(!ModParser::ParseMetadata(modFolder() + QStringLiteral("/missing/metadata.xml"), record));
    QCOMPARE(ModParser::GetLastReadBytes(), QByteArray());
    QVERIFY(!ModParser::GetLastReadStamp().IsValid());
}

void MetadataReadingTest::readsAndNormalises_data()
{
    QTest::addColumn<QByteArray>("content");
    // name, directory, id, description, version, visibility
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("tags");

    // Already in the normal form, so the rewrite gives the same bytes back.
    QTest::newRow("the example") << exampleFile() << QStringList { "My Mod", "mymod", "0", "", "1.2", "Public" }
                                 << QStringList { "Items", "Music" };
    QTest::newRow("empty name and no directory take the folder name")
        << inMetadata("<name></name><id>7</id>") << QStringList { "MyMod", "mymod", "7", "", "1.0", "Public" }
        << QStringList();
    QTest::newRow("nothing but the root")
        << QByteArray("<metadata/>") << QStringList { "MyMod", "mymod", "0", "", "1.0", "Public" } << QStringList();
    // Lowering is not limited to ASCII and applies to a value that was given, not just to the
    // default.
    QTest::newRow("directory read from the file is lowered too")
        << inMetadata("<name>N</name><directory>MyMod ÄÖ</directory>")
        << QStringList { "N", "mymod äö", "0", "", "1.0", "Public" } << QStringList();
    // An element that holds nothing but blanks counts as missing; compare the next row, where
    // blanks around other text are kept.
    QTest::newRow("blank elements take their defaults")
        << inMetadata("<name>  </name><directory>\n</directory><id> </id><version>\t</version><visibility> "
                      "</visibility>")
        << QStringList { "MyMod", "mymod", "0", "", "1.0", "Public" } << QStringList();
    QTest::newRow("surrounding blanks of other texts stay")
        << inMetadata("<name>  My Mod  </name><description>\n  text\n</description>")
        << QStringList { "  My Mod  ", "mymod", "0", "\n  text\n", "1.0", "Public" } << QStringList();
    QTest::newRow("carriage returns stay as the parser gives them")
        << inMetadata("<name>N</name><description>one\r\ntwo\rthree</description>")
        << QStringList { "N", "mymod", "0", "one\r\ntwo\rthree", "1.0", "Public" } << QStringList();
    // What is left of the version is its ASCII digits and dots: from "release 2.1b" the letters
    // and the blank go, and "2.1" remains.
    QTest::newRow("version letters removed")
        << inMetadata("<version>release 2.1b</version>") << QStringList { "MyMod", "mymod", "0", "", "2.1", "Public" }
        << QStringList();
    QTest::newRow("version comma removed")
        << inMetadata("<version>1,5</version>") << QStringList { "MyMod", "mymod", "0", "", "15", "Public" }
        << QStringList();
    // The default 1.0 stands in for a blank or missing version, not for one that becomes empty
    // when its letters are removed.
    QTest::newRow("version without digits becomes empty")
        << inMetadata("<version>beta</version>") << QStringList { "MyMod", "mymod", "0", "", "", "Public" }
        << QStringList();
    // Digits of other scripts are dropped like letters, and the rest is not checked for form, so a
    // version may end in a dot.
    QTest::newRow("version with non-ASCII digits")
        << inMetadata("<version>1.٢3.४</version>") << QStringList { "MyMod", "mymod", "0", "", "1.3.", "Public" }
        << QStringList();
    QTest::newRow("id that is no number stays")
        << inMetadata("<id>abc</id>") << QStringList { "MyMod", "mymod", "abc", "", "1.0", "Public" } << QStringList();
    QTest::newRow("visibility stays as written")
        << inMetadata("<visibility>friends only</visibility>")
        << QStringList { "MyMod", "mymod", "0", "", "1.0", "friends only" } << QStringList();
    // The pieces are "a ", "bold" and "<raw> & "; the single blank between </b> and the CDATA
    // section is lost, which gives "a bold<raw> & ".
    QTest::newRow("nested elements and CDATA count as text, blanks between them do not")
        << inMetadata("<description>a <b>bold</b> <![CDATA[<raw> & ]]></description>")
        << QStringList { "MyMod", "mymod", "0", "a bold<raw> & ", "1.0", "Public" } << QStringList();
    QTest::newRow("only the first element of a name is read")
        << inMetadata("<name>First</name><name>Second</name>")
        << QStringList { "First", "mymod", "0", "", "1.0", "Public" } << QStringList();
    QTest::newRow("only direct children are read")
        << inMetadata("<group><name>Deep</name></group>") << QStringList { "MyMod", "mymod", "0", "", "1.0", "Public" }
        << QStringList();
    QTest::newRow("comments, attributes, extra elements and another order are dropped")
        << QByteArray("<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<metadata author=\"me\">\n"
                      "  <visibility>Private</visibility><!-- hidden -->\n  <extra a=\"1\">x</extra>\n"
                      "  <version>2.0</version><name>N</name>\n  <tag id=\"Items\" extra=\"y\"/>\n</metadata>\n")
        << QStringList { "N", "mymod", "0", "", "2.0", "Private" } << QStringList { "Items" };
    QTest::newRow("an escaped declaration in text is no declaration")
        << QByteArray("<metadata><name>&lt;!DOCTYPE x&gt;</name></metadata>")
        << QStringList { "<!DOCTYPE x>", "mymod", "0", "", "1.0", "Public" } << QStringList();
    // U+FFFD is also what a decoder puts in place of invalid bytes. Finding it in the decoded text
    // is therefore no proof that the file is damaged, and this file must be accepted.
    QTest::newRow("a replacement character the file itself holds")
        << inMetadata("<name>a\xef\xbf\xbd b</name>")
        << QStringList { QStringLiteral("a\uFFFD b"), "mymod", "0", "", "1.0", "Public" } << QStringList();
    QTest::newRow("a comment longer than the first look before the root")
        << "<!--" + QByteArray(10000, 'x') + "-->\n<metadata><name>N</name></metadata>\n"
        << QStringList { "N", "mymod", "0", "", "1.0", "Public" } << QStringList();
    QTest::newRow("non-ASCII text") << inMetadata(
        "<name>Ünïcødé 日本語 🎮</name><description>Ça va? Ω</description><tag id=\"Ärger\"/>")
                                    << QStringList { "Ünïcødé 日本語 🎮", "mymod", "0", "Ça va? Ω", "1.0", "Public" }
                                    << QStringList { "Ärger" };
    // The replacement touches the opening tag alone, as "</metadata>" does not contain
    // "<metadata>". The rewritten root has no namespace.
    QTest::newRow("namespaced root") << inMetadata("").replace("<metadata>", "<metadata xmlns=\"urn:mod\">")
                                     << QStringList { "MyMod", "mymod", "0", "", "1.0", "Public" } << QStringList();
}

void MetadataReadingTest::readsAndNormalises()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, tags);

    QVERIFY(writeFile(metadataPath(), content));
    // The old record has all its fields set, including a description, tags and a preview path, so
    // a value that the read failed to replace would show.
    ModParser::ModDescriptor record = previousRecord();

    QVERIFY2(ModParser::ParseMetadata(metadataPath(), record), qPrintable(ModParser::GetParseMetadataResult()));

    ModParser::ModDescriptor expected;
    expected.m_Name = texts.at(0);
    expected.m_Directory = texts.at(1);
    expected.m_Id = texts.at(2);
    expected.m_Description = texts.at(3);
    expected.m_Version = texts.at(4);
    expected.m_Visibility = texts.at(5);
    expected.m_Tags = tags;
    expected.m_FolderPath = modFolder();
    QCOMPARE(fields(record), fields(expected));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Success"));
    // What was defaulted or normalised in the record must also stand in the file, because the read
    // ends by saving that record.
    QCOMPARE(QString::fromUtf8(readFile(metadataPath())), QString::fromUtf8(normalForm(texts, tags)));
}

// The walk starts at the first <tag> child and goes from sibling to sibling until it meets a node
// that is not an element. Each element on the way that has an id adds it, whatever its name.
// Blanks between elements do not stop the walk.
void MetadataReadingTest::walksTheTags_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("no tags") << QByteArray("<name>N</name>") << QStringList();
    // The comment is a node of its own, so B is never reached, and the rewrite then drops it from
    // the file.
    QTest::newRow("a comment ends the walk")
        << QByteArray("<tag id=\"A\"/><!-- c --><tag id=\"B\"/>") << QStringList { "A" };
    QTest::newRow("a processing instruction ends the walk")
        << QByteArray("<tag id=\"A\"/><?pi x?><tag id=\"B\"/>") << QStringList { "A" };
    QTest::newRow("CDATA of blanks ends the walk")
        << QByteArray("<tag id=\"A\"/><![CDATA[ ]]><tag id=\"B\"/>") << QStringList { "A" };
    QTest::newRow("text ends the walk") << QByteArray("<tag id=\"A\"/> text <tag id=\"B\"/>") << QStringList { "A" };
    QTest::newRow("blanks and line breaks do not")
        << QByteArray("<tag id=\"A\"/>\n \t\n<tag id=\"B\"/>") << QStringList { "A", "B" };
    // An element without the attribute is passed over and does not end the walk; compare the later
    // row in which an id that is present but empty is added.
    QTest::newRow("a tag without id adds nothing and goes on")
        << QByteArray("<tag id=\"A\"/><tag/><tag name=\"x\"/><tag id=\"B\"/>") << QStringList { "A", "B" };
    QTest::newRow("any element with an id counts after the first tag")
        << QByteArray("<tag id=\"A\"/><name id=\"X\">N</name><other id=\"Y\"/>") << QStringList { "A", "X", "Y" };
    QTest::newRow("elements before the first tag are not walked")
        << QByteArray("<other id=\"X\"/><name id=\"Y\">N</name><tag id=\"A\"/>") << QStringList { "A" };
    QTest::newRow("an empty id adds an empty tag")
        << QByteArray("<tag id=\"A\"/><tag id=\"\"/>") << QStringList { "A", "" };
    QTest::newRow("duplicates stay") << QByteArray("<tag id=\"A\"/><tag id=\"A\"/>") << QStringList { "A", "A" };
    QTest::newRow("tags inside a tag are not walked")
        << QByteArray("<tag id=\"A\"><tag id=\"In\"/></tag><tag id=\"B\"/>") << QStringList { "A", "B" };
}

void MetadataReadingTest::walksTheTags()
{
    QFETCH(QByteArray, children);
    QFETCH(QStringList, tags);

    // The name comes first, so in each row the walk has to find its start behind another element.
    QVERIFY(writeFile(metadataPath(), inMetadata("<name>N</name>" + children)));
    ModParser::ModDescriptor record;

    QVERIFY2(ModParser::ParseMetadata(metadataPath(), record), qPrintable(ModParser::GetParseMetadataResult()));

    QCOMPARE(record.m_Tags, QList<QString>(tags));
    // What the walk did not reach is gone from the file.
    QCOMPARE(readFile(metadataPath()), normalForm({ "N", "mymod", "0", "", "1.0", "Public" }, tags));
}

void MetadataReadingTest::writesOtherEncodingsBackAsUtf8_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");

    // The three places are filled in one call with several arguments, so that text put in for one
    // place is not searched for another.
    const QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n"
                                            "<metadata><name>%2</name><tag id=\"%3\"/></metadata>\n");
    const QString name = QStringLiteral("Café Noël");
    const QString tag = QStringLiteral("Ärger");
    const auto in = [&document](const char* encoding, const QString& nameText, const QString& tagText) {
        return document.arg(QLatin1String(encoding), nameText, tagText);
    };
    QTest::newRow("declared ISO-8859-1")
        << QTextCodec::codecForName("ISO-8859-1")->fromUnicode(in("ISO-8859-1", name, tag)) << name << tag;
    QTest::newRow("declared windows-1252")
        << QTextCodec::codecForName("windows-1252")->fromUnicode(in("windows-1252", name, tag)) << name << tag;
    QTest::newRow("UTF-16 with a byte-order mark") << utf16(in("UTF-16", name, tag), "UTF-16") << name << tag;
    // Dropping the first line removes the XML declaration, which leaves the byte-order mark as the
    // one sign of the encoding.
    QTest::newRow("UTF-16 with a byte-order mark and no declaration")
        << utf16(in("UTF-16", name, tag).section(QLatin1Char('\n'), 1), "UTF-16") << name << tag;
    // Without a mark the declaration must name the byte order: the parser reads a plain "UTF-16" as little-endian.
    QTest::newRow("UTF-16 big-endian without one")
        << utf16WithoutMark(in("UTF-16BE", name, tag), "UTF-16BE") << name << tag;
    // Each of these characters holds the byte of a carriage return in UTF-16, which must not be taken for one.
    const QString carriageReturnBytes = QStringLiteral("不\u010D\u0D0D");
    // The first character, U+4E0D, is stored as the bytes 0D 4E in little-endian order. Code that
    // looked for line ends byte by byte would see a carriage return in it.
    QTest::newRow("UTF-16 with the bytes of carriage returns")
        << utf16(in("UTF-16", carriageReturnBytes, carriageReturnBytes), "UTF-16LE") << carriageReturnBytes
        << carriageReturnBytes;
    // The mark may stand in front of the declaration and must not come back: the expected file
    // starts directly with "<?xml".
    QTest::newRow("UTF-8 with a byte-order mark") << "\xef\xbb\xbf" + in("UTF-8", name, tag).toUtf8() << name << tag;
}

void MetadataReadingTest::writesOtherEncodingsBackAsUtf8()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, tag);

    QVERIFY(writeFile(metadataPath(), content));
    ModParser::ModDescriptor record;

    QVERIFY2(ModParser::ParseMetadata(metadataPath(), record), qPrintable(ModParser::GetParseMetadataResult()));

    QCOMPARE(record.m_Name, name);
    QCOMPARE(record.m_Tags, QList<QString> { tag });
    // The normal form declares UTF-8, so the old encoding name must go together with the old
    // bytes.
    QCOMPARE(readFile(metadataPath()), normalForm({ name, "mymod", "0", "", "1.0", "Public" }, { tag }));
}

void MetadataReadingTest::readsAFileAtTheRootWithoutWritingIt()
{
    const QByteArray content = inMetadata("<id>5</id>");
    QVERIFY(writeFile(modFolder() + QStringLiteral("/metadata.xml"), content));
    ModParser::ModDescriptor record = previousRecord();
    // Kept outside the block, so that the checks run after the real root is back and modFolder()
    // is again a valid path.
    bool parsed = false;

    {
        // The mod folder stands in for the root, so nothing outside the test's own folder is touched.
        const ChangedRoot root(modFolder());
        if (!root.active())
            QSKIP("needs the right to change the root of the file system");
        parsed = ModParser::ParseMetadata(QStringLiteral("/metadata.xml"), record);
    }

    QVERIFY(parsed);
    // For "/metadata.xml" the part before the slash is empty. With no folder name to borrow, the
    // name and the directory stay empty too, instead of taking their usual defaults.
    QCOMPARE(record.m_FolderPath, QString());
    QCOMPARE(record.m_Name, QString());
    QCOMPARE(record.m_Directory, QString());
    QCOMPARE(record.m_Id, QStringLiteral("5"));
    QCOMPARE(readFile(metadataPath()), content);
    // The unchanged content alone would also fit a save that was tried and failed. An empty list
    // shows that no such failure was logged.
    QVERIFY(saveFailureLines(m_Window).isEmpty());
}

void MetadataReadingTest::readsABareFileNameFromTheCurrentFolder()
{
    QVERIFY(writeFile(metadataPath(), inMetadata("<name></name>")));
    QVERIFY(QDir::setCurrent(modFolder()));
    ModParser::ModDescriptor record;

    QVERIFY2(ModParser::ParseMetadata(QStringLiteral("metadata.xml"), record),
             qPrintable(ModParser::GetParseMetadataResult()));

    // Compared with currentPath() and not with modFolder(), since the system reports the working
    // folder with symbolic links resolved, and the two can differ if the temporary folder lies
    // behind a link.
    QCOMPARE(record.m_FolderPath, QDir::currentPath());
    QVERIFY(QDir::isAbsolutePath(record.m_FolderPath));
    // The default name is taken from the resolved folder; the bare file name that was passed in
    // holds no folder to take it from.
    QCOMPARE(record.m_Name, QStringLiteral("MyMod"));
    QCOMPARE(record.m_Directory, QStringLiteral("mymod"));
    QCOMPARE(readFile(metadataPath()), normalForm({ "MyMod", "mymod", "0", "", "1.0", "Public" }, {}));
}

void MetadataReadingTest::keepsTheResultTextUntilTheNextCall()
{
    QVERIFY(writeFile(metadataPath(), exampleFile()));
    ModParser::ModDescriptor record;

    QVERIFY(ModParser::ParseMetadata(metadataPath(), record));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Success"));
    // Asked a second time on purpose: fetching the text must not clear it.
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Success"));

    // No file of this name was made, yet the name is what gets reported, so the name is checked
    // before the file is opened.
    QVERIFY(!ModParser::ParseMetadata(modFolder() + QStringLiteral("/Metadata.xml"), record));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Metadata file not named 'metadata.xml'"));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Metadata file not named 'metadata.xml'"));

    QVERIFY(!ModParser::ParseMetadata(modFolder() + QStringLiteral("/missing/metadata.xml"), record));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Failed to open specified metadata file"));

    // A success after failures must replace their text too.
    QVERIFY(ModParser::ParseMetadata(metadataPath(), record));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Success"));
}

void MetadataReadingTest::succeedsWhenTheClosingSaveFails()
{
    // A rewrite would drop the comment inside the root, so finding it afterwards shows that the
    // file was not written.
    const QByteArray content = inMetadata("<!-- stays, since the file cannot be written --><name>N</name>");
    QVERIFY(writeFile(metadataPath(), content));
    // The file can still be read, and its folder stays writable, so the mode of the file itself is
    // what must make the save fail.
    QVERIFY(QFile::setPermissions(metadataPath(), QFile::ReadOwner));
    ModParser::ModDescriptor record;
    bool parsed = false;

    {
        const AsOrdinaryUser user(m_Folder->path());
        if (!user.active())
            QSKIP("cannot act as an ordinary user here");
        parsed = ModParser::ParseMetadata(metadataPath(), record);
    }

    // The record was read completely before the save was tried, so the call reports success and
    // the failed save appears in the log alone.
    QVERIFY(parsed);
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Success"));
    QCOMPARE(record.m_Name, QStringLiteral("N"));
    QCOMPARE(readFile(metadataPath()), content);
    // Exactly one line is expected. The colour in front is added by logLinesStartingWith() and is
    // not part of the logged text.
    QCOMPARE(saveFailureLines(m_Window),
             QStringList { QStringLiteral("#aa0000 Failed to save metadata file '%1'").arg(metadataPath()) });
}

// The tests create a MainWindow, which needs the application object that this macro sets up before
// it runs them.
QTEST_MAIN(MetadataReadingTest)
#include "tst_metadatareading.moc"
