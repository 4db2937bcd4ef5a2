// How long reading and saving metadata.xml take, for a typical file and for a large one (10,000 tags and a
// description of 1 MB). Reading includes the save that ends every read; validation alone is measured on a twin of
// each file whose root element has another name, which the parser reads in full and then refuses.
// A save ends with the file synced to disk, so its figures depend on the disk under TMPDIR; run with
// TMPDIR=/dev/shm to see the program's own share.
#include "metadata/modparser.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class MetadataBenchmark : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void read_data() { add_sizes(); }
    void read();
    void validateOnly_data() { add_sizes(); }
    void validateOnly();
    void save_data() { add_sizes(); }
    void save();

private:
    static void add_sizes();
    QString folder_for(const QString& size) const { return m_Folder.filePath(size); }

    QTemporaryDir m_Folder;
};

namespace {

ModParser::ModDescriptor record_of_size(const QString& size, const QString& folder)
{
    ModParser::ModDescriptor record;
    record.m_Name = QStringLiteral("Better Lanterns");
    record.m_Directory = QStringLiteral("betterlanterns");
    record.m_Id = QStringLiteral("2847561023");
    record.m_Version = QStringLiteral("1.4.12");
    record.m_Visibility = QStringLiteral("Public");
    record.m_FolderPath = folder;
    if (size == QLatin1String("typical")) {
        record.m_Description = QStringLiteral("Lanterns burn longer & light a wider circle.\n\n"
                                              "Changes:\n- brighter <glow>\n- works with \"Night Roads\"\n")
                                   .repeated(3);
        record.m_Tags = { QStringLiteral("Items"), QStringLiteral("Graphics"), QStringLiteral("Quality of Life") };
    } else {
        const QString line = QStringLiteral("A line of a long description, with <markup> & \"quotes\" in it.\n");
        record.m_Description = line.repeated(1024 * 1024 / line.size() + 1).left(1024 * 1024);
        for (int i = 0; i < 10000; ++i)
            record.m_Tags.append(QStringLiteral("Tag %1").arg(i));
    }
    return record;
}

} // namespace

void MetadataBenchmark::add_sizes()
{
    QTest::addColumn<QString>("size");
    QTest::newRow("typical") << QStringLiteral("typical");
    QTest::newRow("large") << QStringLiteral("large");
}

void MetadataBenchmark::initTestCase()
{
    QVERIFY(m_Folder.isValid());
    for (const QString& size : { QStringLiteral("typical"), QStringLiteral("large") }) {
        QVERIFY(QDir(m_Folder.path()).mkpath(size + QStringLiteral("/refused")));
        record_of_size(size, folder_for(size)).SaveMetadata();
        QFile saved(folder_for(size) + QStringLiteral("/metadata.xml"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QByteArray twin = saved.readAll();
        qInfo("%s file: %lld bytes", qPrintable(size), static_cast<long long>(twin.size()));
        twin.replace("<metadata>", "<metadatum>").replace("</metadata>", "</metadatum>");
        QFile refused(folder_for(size) + QStringLiteral("/refused/metadata.xml"));
        QVERIFY(refused.open(QIODevice::WriteOnly));
        QCOMPARE(refused.write(twin), twin.size());
    }
}

void MetadataBenchmark::read()
{
    QFETCH(QString, size);
    const QString path = folder_for(size) + QStringLiteral("/metadata.xml");
    ModParser::ModDescriptor record;
    QBENCHMARK
    {
        QVERIFY(ModParser::ParseMetadata(path, record));
    }
}

void MetadataBenchmark::validateOnly()
{
    QFETCH(QString, size);
    const QString path = folder_for(size) + QStringLiteral("/refused/metadata.xml");
    ModParser::ModDescriptor record;
    QBENCHMARK
    {
        QVERIFY(!ModParser::ParseMetadata(path, record));
    }
}

void MetadataBenchmark::save()
{
    QFETCH(QString, size);
    ModParser::ModDescriptor record = record_of_size(size, folder_for(size));
    QBENCHMARK
    {
        record.SaveMetadata();
    }
}

QTEST_GUILESS_MAIN(MetadataBenchmark)
#include "bench_metadata.moc"
