// How long reading and saving metadata.xml take, for a typical file and for a large one (10,000 tags and a long
// description, one byte under the largest file a read accepts). Reading includes the save that ends every read;
// validation alone is measured on a twin of each file whose root element has another name, which the parser reads in
// full and then refuses. figures() interleaves reads, saves and a plain atomic write of the same bytes (temporary
// file, write, fsync, rename) in one run, and reports the read without its save and the save beside that write.
// A save ends with the file synced to disk, so its figures depend on the disk under TMPDIR; run with
// TMPDIR=/dev/shm to see the program's own share.
#include "metadata/modparser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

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
    void figures_data() { add_sizes(); }
    void figures();

private:
    static void add_sizes();
    QString folder_for(const QString& size) const { return m_Folder.filePath(size); }
    QString metadata_path(const QString& size) const { return folder_for(size) + QStringLiteral("/metadata.xml"); }
    ModParser::ModDescriptor record_of_size(const QString& size) const;

    QTemporaryDir m_Folder;
    // Letters added to the large description so that its file ends one byte under the bound.
    int m_LargePadding = 0;
};

namespace {

QByteArray contents_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the save is measured against: the least an atomic replacement of a file can do.
bool write_atomically_by_hand(const QString& path, const QByteArray& bytes)
{
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        return false;
    const bool written
        = ::write(descriptor, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    if (written && closed && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

double median_ms(std::vector<qint64> nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return nanoseconds.empty() ? 0.0 : nanoseconds[nanoseconds.size() / 2] / 1e6;
}

} // namespace

ModParser::ModDescriptor MetadataBenchmark::record_of_size(const QString& size) const
{
    ModParser::ModDescriptor record;
    record.m_Name = QStringLiteral("Better Lanterns");
    record.m_Directory = QStringLiteral("betterlanterns");
    record.m_Id = QStringLiteral("2847561023");
    record.m_Version = QStringLiteral("1.4.12");
    record.m_Visibility = QStringLiteral("Public");
    record.m_FolderPath = folder_for(size);
    if (size == QLatin1String("typical")) {
        record.m_Description = QStringLiteral("Lanterns burn longer & light a wider circle.\n\n"
                                              "Changes:\n- brighter <glow>\n- works with \"Night Roads\"\n")
                                   .repeated(3);
        record.m_Tags = { QStringLiteral("Items"), QStringLiteral("Graphics"), QStringLiteral("Quality of Life") };
    } else {
        const QString line = QStringLiteral("A line of a long description, with <markup> & \"quotes\" in it.\n");
        record.m_Description = line.repeated(512 * 1024 / line.size()) + QString(m_LargePadding, QLatin1Char('x'));
        for (int i = 0; i < 10000; ++i)
            record.m_Tags.append(QStringLiteral("Tag %1").arg(i));
    }
    return record;
}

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
        QVERIFY(record_of_size(size).SaveMetadata());
        if (size == QLatin1String("large")) {
            m_LargePadding = int(ModParser::s_MaxFileSize - 1 - contents_of(metadata_path(size)).size());
            QVERIFY(m_LargePadding >= 0);
            QVERIFY(record_of_size(size).SaveMetadata());
        }
        QByteArray twin = contents_of(metadata_path(size));
        qInfo("%s file: %lld bytes", qPrintable(size), static_cast<long long>(twin.size()));
        // A name of the same length keeps the large twin within the bound, so that it is parsed and not refused unread.
        twin.replace("<metadata>", "<mod-data>").replace("</metadata>", "</mod-data>");
        QFile refused(folder_for(size) + QStringLiteral("/refused/metadata.xml"));
        QVERIFY(refused.open(QIODevice::WriteOnly));
        QCOMPARE(refused.write(twin), twin.size());
    }
    QCOMPARE(contents_of(metadata_path(QStringLiteral("large"))).size(), int(ModParser::s_MaxFileSize - 1));
}

void MetadataBenchmark::read()
{
    QFETCH(QString, size);
    const QString path = metadata_path(size);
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
    ModParser::ModDescriptor record = record_of_size(size);
    QBENCHMARK
    {
        record.SaveMetadata();
    }
}

// Every read ends with a save of the same bytes, so the read's own share is what is left of it without one. The
// three are taken in turn, round after round, so that the disk's changing pace falls on each of them alike.
void MetadataBenchmark::figures()
{
    QFETCH(QString, size);
    const QString path = metadata_path(size);
    const QString plainPath = folder_for(size) + QStringLiteral("/refused/plain.xml");
    ModParser::ModDescriptor record = record_of_size(size);
    QVERIFY(record.SaveMetadata());
    const QByteArray bytes = contents_of(path);
    const int rounds = size == QLatin1String("typical") ? 300 : 30;
    std::vector<qint64> reads, saves, plainWrites;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        ModParser::ModDescriptor read;
        timer.start();
        QVERIFY(ModParser::ParseMetadata(path, read));
        reads.push_back(timer.nsecsElapsed());
        timer.start();
        QVERIFY(record.SaveMetadata());
        saves.push_back(timer.nsecsElapsed());
        timer.start();
        QVERIFY(write_atomically_by_hand(plainPath, bytes));
        plainWrites.push_back(timer.nsecsElapsed());
    }
    QCOMPARE(contents_of(path), bytes);
    QCOMPARE(contents_of(plainPath), bytes);

    const double read = median_ms(reads);
    const double saved = median_ms(saves);
    const double plain = median_ms(plainWrites);
    qInfo("%s, %lld bytes, medians of %d rounds: read with its save %.3f ms; read and normalise without the save "
          "%.3f ms; save %.3f ms beside a plain atomic write of the same bytes %.3f ms: ratio %.2f",
          qPrintable(size), static_cast<long long>(bytes.size()), rounds, read, read - saved, saved, plain,
          plain > 0 ? saved / plain : 0.0);
}

QTEST_GUILESS_MAIN(MetadataBenchmark)
#include "bench_metadata.moc"
