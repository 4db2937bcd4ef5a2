// Validating and reading metadata.xml: the four checks and their texts, defaults and normalisation, the tag walk,
// the rewrite that ends every read, and the refusal of document type declarations.
#include "metadata/modparser.h"
#include "metadatatestsupport.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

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
    static const QStringList elements = { "name", "directory", "id", "description", "version", "visibility" };
    QString file = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n");
    for (int i = 0; i < elements.size(); ++i)
        file += QStringLiteral("    <%1>%2</%1>\n").arg(elements.at(i), texts.at(i).toHtmlEscaped());
    for (const QString& tag : tags)
        file += QStringLiteral("    <tag id=\"%1\"/>\n").arg(tag.toHtmlEscaped());
    file += QStringLiteral("</metadata>\n");
    return file.toUtf8();
}

QString parseFailure(int line, int column, const QString& message)
{
    return QStringLiteral("Failed to parse specified metadata file: error at line %1, column %2:\n%3")
        .arg(line)
        .arg(column)
        .arg(message);
}

QString noMetadataTag()
{
    return QStringLiteral("No <metadata> tag found in specified metadata file.") + QString(87, QLatin1Char(' '))
        + QStringLiteral("Please see the sample metadata.xml file for reference");
}

QByteArray billionLaughs()
{
    QByteArray file = "<?xml version=\"1.0\"?>\n<!DOCTYPE metadata [\n <!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        file += " <!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            file += "&lol" + QByteArray::number(level - 1) + ';';
        file += "\">\n";
    }
    return file + "]>\n<metadata><name>&lol9;</name></metadata>\n";
}

// Below every limit of the parser: one entity of 4,000 characters referenced 50,000 times, 200 MB once expanded.
QByteArray quadraticBlowup()
{
    QByteArray file = "<?xml version=\"1.0\"?>\n<!DOCTYPE metadata [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]>\n";
    file += "<metadata><name>";
    for (int i = 0; i < 50000; ++i)
        file += "&a;";
    return file + "</name></metadata>\n";
}

QByteArray utf16(const QString& text, const char* codecName)
{
    return QTextCodec::codecForName(codecName)->fromUnicode(text);
}

// Four bytes a character, least significant first, and no byte-order mark: the parser still reads it as UTF-32.
QByteArray utf32WithoutMark(const QByteArray& ascii)
{
    QByteArray bytes;
    for (const char c : ascii)
        bytes += QByteArray(1, c) + QByteArray(3, '\0');
    return bytes;
}

// The parser takes the encoding from the declaration wherever in it the name stands, and UTF-7 can spell "<!" in
// letters and digits alone.
QByteArray utf7AfterALongDeclaration()
{
    return "<?xml version=\"1.0\"" + QByteArray(400, ' ')
        + "encoding=\"UTF-7\"?>+ADwAIQ-DOCTYPE metadata [+ADwAIQ-ENTITY a \"aaaa\">]><metadata>&a;</metadata>";
}

} // namespace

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
    QString modFolder() const { return m_Folder->filePath(QStringLiteral("MyMod")); }
    QString metadataPath() const { return modFolder() + QStringLiteral("/metadata.xml"); }

    MainWindow* m_Window = nullptr;
    QTemporaryDir* m_Folder = nullptr;
    QString m_WorkingFolder;
};

void MetadataReadingTest::initTestCase()
{
    QCOMPARE(ModParser::GetParseMetadataResult(), QString());
}

void MetadataReadingTest::init()
{
    m_Folder = new QTemporaryDir;
    QVERIFY(m_Folder->isValid());
    QVERIFY(QDir(m_Folder->path()).mkdir(QStringLiteral("MyMod")));
    m_WorkingFolder = QDir::currentPath();
    m_Window = new MainWindow;
}

void MetadataReadingTest::cleanup()
{
    delete m_Window;
    m_Window = nullptr;
    QDir::setCurrent(m_WorkingFolder);
    makeOwnerWritable(m_Folder->path());
    delete m_Folder;
    m_Folder = nullptr;
}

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
    QTest::newRow("missing file") << "metadata.xml" << QByteArray() << "Failed to open specified metadata file";
    QTest::newRow("empty file") << "metadata.xml" << QByteArray("") << parseFailure(1, 1, "unexpected end of file");
    QTest::newRow("tag mismatch") << "metadata.xml" << QByteArray("<metadata>\n<name>x</nam>\n</metadata>")
                                  << parseFailure(2, 13, "tag mismatch");
    QTest::newRow("bare ampersand") << "metadata.xml" << inMetadata("<name>a & b</name>")
                                    << parseFailure(3, 10, "letter is expected");
    QTest::newRow("plain text") << "metadata.xml" << QByteArray("just text")
                                << parseFailure(1, 1, "error occurred while parsing element");
    QTest::newRow("other root") << "metadata.xml" << QByteArray("<mod><name>x</name></mod>") << noMetadataTag();
    QTest::newRow("metadata inside another root")
        << "metadata.xml" << QByteArray("<mods><metadata><name>x</name></metadata></mods>") << noMetadataTag();
}

void MetadataReadingTest::failsValidation()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, result);

    const QString path = modFolder() + QLatin1Char('/') + fileName;
    if (!content.isNull())
        QVERIFY(writeFile(path, content));
    ModParser::ModDescriptor record = previousRecord();

    QVERIFY(!ModParser::ParseMetadata(path, record));

    QCOMPARE(ModParser::GetParseMetadataResult(), result);
    QCOMPARE(fields(record), fields(previousRecord()));
    if (!content.isNull())
        QCOMPARE(readFile(path), content);
}

void MetadataReadingTest::failsToOpenAnUnreadableFile()
{
    QVERIFY(writeFile(metadataPath(), inMetadata("<name>x</name>")));
    QVERIFY(QFile::setPermissions(metadataPath(), QFile::WriteOwner));
    ModParser::ModDescriptor record = previousRecord();

    {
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
    QTest::newRow("quadratic blowup") << quadraticBlowup() << 2 << 1;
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
    QTest::newRow("UTF-16 without a byte-order mark")
        << utf16(QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE metadata><metadata/>"), "UTF-16LE") << 1 << 22;
    QTest::newRow("UTF-32 without a byte-order mark")
        << utf32WithoutMark("<!DOCTYPE metadata [<!ENTITY a \"aaaa\">]><metadata>&a;</metadata>") << 1 << 1;
    QTest::newRow("UTF-7 named late in a long declaration") << utf7AfterALongDeclaration() << 1 << 438;
}

void MetadataReadingTest::refusesDocumentTypeDeclarations()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(int, column);

    const QString secret = modFolder() + QStringLiteral("/secret.txt");
    QVERIFY(writeFile(secret, "the secret"));
    content.replace("SECRET", QFile::encodeName(secret));
    QVERIFY(writeFile(metadataPath(), content));
    ModParser::ModDescriptor record = previousRecord();

    QVERIFY(!ModParser::ParseMetadata(metadataPath(), record));

    QCOMPARE(ModParser::GetParseMetadataResult(),
             parseFailure(line, column, QStringLiteral("document type declarations are not allowed")));
    QCOMPARE(fields(record), fields(previousRecord()));
    QCOMPARE(readFile(metadataPath()), content);
}

void MetadataReadingTest::readsAndNormalises_data()
{
    QTest::addColumn<QByteArray>("content");
    // name, directory, id, description, version, visibility
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("the example") << exampleFile() << QStringList { "My Mod", "mymod", "0", "", "1.2", "Public" }
                                 << QStringList { "Items", "Music" };
    QTest::newRow("empty name and no directory take the folder name")
        << inMetadata("<name></name><id>7</id>") << QStringList { "MyMod", "mymod", "7", "", "1.0", "Public" }
        << QStringList();
    QTest::newRow("nothing but the root")
        << QByteArray("<metadata/>") << QStringList { "MyMod", "mymod", "0", "", "1.0", "Public" } << QStringList();
    QTest::newRow("directory read from the file is lowered too")
        << inMetadata("<name>N</name><directory>MyMod ÄÖ</directory>")
        << QStringList { "N", "mymod äö", "0", "", "1.0", "Public" } << QStringList();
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
    QTest::newRow("version letters removed")
        << inMetadata("<version>release 2.1b</version>") << QStringList { "MyMod", "mymod", "0", "", "2.1", "Public" }
        << QStringList();
    QTest::newRow("version comma removed")
        << inMetadata("<version>1,5</version>") << QStringList { "MyMod", "mymod", "0", "", "15", "Public" }
        << QStringList();
    QTest::newRow("version without digits becomes empty")
        << inMetadata("<version>beta</version>") << QStringList { "MyMod", "mymod", "0", "", "", "Public" }
        << QStringList();
    QTest::newRow("version with non-ASCII digits")
        << inMetadata("<version>1.٢3.४</version>") << QStringList { "MyMod", "mymod", "0", "", "1.3.", "Public" }
        << QStringList();
    QTest::newRow("id that is no number stays")
        << inMetadata("<id>abc</id>") << QStringList { "MyMod", "mymod", "abc", "", "1.0", "Public" } << QStringList();
    QTest::newRow("visibility stays as written")
        << inMetadata("<visibility>friends only</visibility>")
        << QStringList { "MyMod", "mymod", "0", "", "1.0", "friends only" } << QStringList();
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
    QTest::newRow("a declaration in a comment or in text is no declaration")
        << QByteArray("<!-- <!DOCTYPE metadata> -->\n<metadata><name>&lt;!DOCTYPE x&gt;</name>"
                      "<description><![CDATA[<!DOCTYPE y>]]></description></metadata>")
        << QStringList { "<!DOCTYPE x>", "mymod", "0", "<!DOCTYPE y>", "1.0", "Public" } << QStringList();
    QTest::newRow("a comment longer than the first look before the root")
        << "<!--" + QByteArray(10000, 'x') + "-->\n<metadata><name>N</name></metadata>\n"
        << QStringList { "N", "mymod", "0", "", "1.0", "Public" } << QStringList();
    QTest::newRow("non-ASCII text") << inMetadata(
        "<name>Ünïcødé 日本語 🎮</name><description>Ça va? Ω</description><tag id=\"Ärger\"/>")
                                    << QStringList { "Ünïcødé 日本語 🎮", "mymod", "0", "Ça va? Ω", "1.0", "Public" }
                                    << QStringList { "Ärger" };
    QTest::newRow("namespaced root") << inMetadata("").replace("<metadata>", "<metadata xmlns=\"urn:mod\">")
                                     << QStringList { "MyMod", "mymod", "0", "", "1.0", "Public" } << QStringList();
}

void MetadataReadingTest::readsAndNormalises()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, tags);

    QVERIFY(writeFile(metadataPath(), content));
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
    QCOMPARE(QString::fromUtf8(readFile(metadataPath())), QString::fromUtf8(normalForm(texts, tags)));
}

void MetadataReadingTest::walksTheTags_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("no tags") << QByteArray("<name>N</name>") << QStringList();
    QTest::newRow("a comment ends the walk")
        << QByteArray("<tag id=\"A\"/><!-- c --><tag id=\"B\"/>") << QStringList { "A" };
    QTest::newRow("a processing instruction ends the walk")
        << QByteArray("<tag id=\"A\"/><?pi x?><tag id=\"B\"/>") << QStringList { "A" };
    QTest::newRow("CDATA of blanks ends the walk")
        << QByteArray("<tag id=\"A\"/><![CDATA[ ]]><tag id=\"B\"/>") << QStringList { "A" };
    QTest::newRow("text ends the walk") << QByteArray("<tag id=\"A\"/> text <tag id=\"B\"/>") << QStringList { "A" };
    QTest::newRow("blanks and line breaks do not")
        << QByteArray("<tag id=\"A\"/>\n \t\n<tag id=\"B\"/>") << QStringList { "A", "B" };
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
    QTest::newRow("UTF-16 big-endian without one") << utf16(in("UTF-16", name, tag), "UTF-16BE") << name << tag;
    // Each of these characters holds the byte of a carriage return in UTF-16, which must not be taken for one.
    const QString carriageReturnBytes = QStringLiteral("不\u010D\u0D0D");
    QTest::newRow("UTF-16 with the bytes of carriage returns")
        << utf16(in("UTF-16", carriageReturnBytes, carriageReturnBytes), "UTF-16LE") << carriageReturnBytes
        << carriageReturnBytes;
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
    QCOMPARE(readFile(metadataPath()), normalForm({ name, "mymod", "0", "", "1.0", "Public" }, { tag }));
}

void MetadataReadingTest::readsAFileAtTheRootWithoutWritingIt()
{
    const QByteArray content = inMetadata("<id>5</id>");
    QVERIFY(writeFile(modFolder() + QStringLiteral("/metadata.xml"), content));
    ModParser::ModDescriptor record = previousRecord();
    bool parsed = false;

    {
        // The mod folder stands in for the root, so nothing outside the test's own folder is touched.
        const ChangedRoot root(modFolder());
        if (!root.active())
            QSKIP("needs the right to change the root of the file system");
        parsed = ModParser::ParseMetadata(QStringLiteral("/metadata.xml"), record);
    }

    QVERIFY(parsed);
    QCOMPARE(record.m_FolderPath, QString());
    QCOMPARE(record.m_Name, QString());
    QCOMPARE(record.m_Directory, QString());
    QCOMPARE(record.m_Id, QStringLiteral("5"));
    QCOMPARE(readFile(metadataPath()), content);
    QVERIFY(saveFailureLines(m_Window).isEmpty());
}

void MetadataReadingTest::readsABareFileNameFromTheCurrentFolder()
{
    QVERIFY(writeFile(metadataPath(), inMetadata("<name></name>")));
    QVERIFY(QDir::setCurrent(modFolder()));
    ModParser::ModDescriptor record;

    QVERIFY2(ModParser::ParseMetadata(QStringLiteral("metadata.xml"), record),
             qPrintable(ModParser::GetParseMetadataResult()));

    QCOMPARE(record.m_FolderPath, QDir::currentPath());
    QVERIFY(QDir::isAbsolutePath(record.m_FolderPath));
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
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Success"));

    QVERIFY(!ModParser::ParseMetadata(modFolder() + QStringLiteral("/Metadata.xml"), record));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Metadata file not named 'metadata.xml'"));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Metadata file not named 'metadata.xml'"));

    QVERIFY(!ModParser::ParseMetadata(modFolder() + QStringLiteral("/missing/metadata.xml"), record));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Failed to open specified metadata file"));

    QVERIFY(ModParser::ParseMetadata(metadataPath(), record));
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Success"));
}

void MetadataReadingTest::succeedsWhenTheClosingSaveFails()
{
    const QByteArray content = inMetadata("<!-- stays, since the file cannot be written --><name>N</name>");
    QVERIFY(writeFile(metadataPath(), content));
    QVERIFY(QFile::setPermissions(metadataPath(), QFile::ReadOwner));
    ModParser::ModDescriptor record;
    bool parsed = false;

    {
        const AsOrdinaryUser user(m_Folder->path());
        if (!user.active())
            QSKIP("cannot act as an ordinary user here");
        parsed = ModParser::ParseMetadata(metadataPath(), record);
    }

    QVERIFY(parsed);
    QCOMPARE(ModParser::GetParseMetadataResult(), QStringLiteral("Success"));
    QCOMPARE(record.m_Name, QStringLiteral("N"));
    QCOMPARE(readFile(metadataPath()), content);
    QCOMPARE(saveFailureLines(m_Window),
             QStringList { QStringLiteral("#aa0000 Failed to save metadata file '%1'").arg(metadataPath()) });
}

QTEST_MAIN(MetadataReadingTest)
#include "tst_metadatareading.moc"
