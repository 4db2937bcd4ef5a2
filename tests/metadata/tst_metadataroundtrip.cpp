// A property of the normal form: for any record already in it, saving and reading again gives the same record, and
// the save that ends the read gives the same bytes.
#include "metadata/modparser.h"
#include "metadatatestsupport.h"
#include "window/mainwindow.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace MetadataTestSupport;

namespace {

// Carriage returns are left out: parsers may turn them into line feeds.
const QStringList s_Pieces
    = { "a", "Z", "7",    " ",          "  ",  "<",     ">",   "&",    "\"", "'", "\n", "\t",
        "é", "Ω", "日本", "\U0001F3AE", "]]>", "&amp;", "-->", "<!--", "%1", ".", "\\", "\u00A0" };

QString randomText(QRandomGenerator& random, int maxPieces)
{
    QString text;
    const int pieces = random.bounded(maxPieces + 1);
    for (int i = 0; i < pieces; ++i)
        text += s_Pieces.at(random.bounded(s_Pieces.size()));
    return text;
}

// The parser reads a text of white space alone as empty, so the normal form has none.
QString withoutBlankOnly(const QString& text)
{
    return text.trimmed().isEmpty() ? QString() : text;
}

// Read fields are never empty after the defaults, so a generated one always holds more than white space.
QString nonBlank(QRandomGenerator& random, int maxPieces)
{
    const QString text = withoutBlankOnly(randomText(random, maxPieces));
    return text.isEmpty() ? QStringLiteral("x") + text : text;
}

QString randomVersion(QRandomGenerator& random)
{
    QString version;
    const int length = 1 + random.bounded(8);
    for (int i = 0; i < length; ++i)
        version += QLatin1Char("0123456789."[random.bounded(11)]);
    return version;
}

ModParser::ModDescriptor randomRecord(QRandomGenerator& random, const QString& folder)
{
    ModParser::ModDescriptor record;
    record.m_Name = nonBlank(random, 6);
    record.m_Directory = nonBlank(random, 6).toLower();
    record.m_Id = nonBlank(random, 3);
    record.m_Description = withoutBlankOnly(randomText(random, 40));
    record.m_Version = randomVersion(random);
    const int tags = random.bounded(7);
    for (int i = 0; i < tags; ++i)
        record.m_Tags.append(randomText(random, 4));
    record.m_FolderPath = folder;
    record.m_Visibility = nonBlank(random, 3);
    return record;
}

} // namespace

class MetadataRoundTripTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void savedRecordsReadBackUnchanged();

private:
    MainWindow* m_Window = nullptr;
    QTemporaryDir* m_Folder = nullptr;
};

void MetadataRoundTripTest::init()
{
    m_Folder = new QTemporaryDir;
    QVERIFY(m_Folder->isValid());
    m_Window = new MainWindow;
}

void MetadataRoundTripTest::cleanup()
{
    delete m_Window;
    m_Window = nullptr;
    delete m_Folder;
    m_Folder = nullptr;
}

void MetadataRoundTripTest::savedRecordsReadBackUnchanged()
{
    // A fixed seed, so that a failing record can be made again.
    const quint32 seed = 20261219;
    QRandomGenerator random(seed);
    const QString path = m_Folder->path() + QStringLiteral("/metadata.xml");

    for (int i = 0; i < 500; ++i) {
        const ModParser::ModDescriptor record = randomRecord(random, m_Folder->path());
        ModParser::ModDescriptor saved = record;
        saved.SaveMetadata();
        const QByteArray firstSave = readFile(path);

        ModParser::ModDescriptor read;
        const bool parsed = ModParser::ParseMetadata(path, read);

        const QByteArray context
            = "record " + QByteArray::number(i) + " of seed " + QByteArray::number(seed) + ":\n" + firstSave;
        QVERIFY2(parsed, qPrintable(ModParser::GetParseMetadataResult() + QLatin1Char('\n') + context));
        QVERIFY2(fields(read) == fields(record),
                 qPrintable(fields(read).join(QLatin1Char('\n')) + QStringLiteral("\ninstead of\n")
                            + fields(record).join(QLatin1Char('\n')) + QLatin1Char('\n') + context));
        QVERIFY2(readFile(path) == firstSave, context.constData());
    }
    QVERIFY(saveFailureLines(m_Window).isEmpty());
}

QTEST_MAIN(MetadataRoundTripTest)
#include "tst_metadataroundtrip.moc"
