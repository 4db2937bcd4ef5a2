#include "metadatafile.h"

#include "metadata/modparser.h"

#include <QFile>
#include <QSaveFile>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The stamp is taken from the written file before it replaces the old one: renaming it keeps its time, size and
// identity, and a stamp looked up by name afterwards could already be somebody else's file.
bool write_and_commit(QSaveFile& file, const QByteArray& content, MetadataFileStamp& written)
{
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    written = MetadataFileStamp::OfDescriptor(file.handle());
    return file.commit();
}

// Written over the old bytes before the file is cut to length, so that putting the old bytes back needs no space on
// the disk that the file did not already have.
bool overwrite(QFile& file, const QByteArray& bytes)
{
    return file.seek(0) && file.write(bytes) == bytes.size() && file.resize(bytes.size())
        && ::fsync(file.handle()) == 0;
}

// Not atomic: a crash halfway leaves half a file. A failed write, a full disk or a file size limit puts the previous
// bytes back, as far as the disk still takes them.
bool replace_in_place(const QString& path, const QByteArray& content, MetadataFileStamp& written)
{
    QFile file;
    if (!MetadataFile::OpenWithoutBlocking(file, path, O_RDWR))
        return false;
    const MetadataFileStamp before = MetadataFileStamp::OfDescriptor(file.handle());
    // Only a regular file of a size a read accepts is kept in memory to be put back; nothing else is overwritten.
    QByteArray previous;
    if (!before.IsRegularFile()
        || MetadataFile::ReadAtMost(file, before.m_Size, ModParser::s_MaxFileSize, previous)
            != MetadataFile::ReadResult::Whole)
        return false;
    if (overwrite(file, content)) {
        written = MetadataFileStamp::OfDescriptor(file.handle());
        return true;
    }
    overwrite(file, previous);
    return false;
}

} // namespace

bool MetadataFile::OpenWithoutBlocking(QFile& file, const QString& path, int access)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const QIODevice::OpenMode mode = (access & O_ACCMODE) == O_RDWR ? QIODevice::ReadWrite : QIODevice::ReadOnly;
    if (file.open(descriptor, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return true;
    ::close(descriptor);
    return false;
}

MetadataFile::ReadResult MetadataFile::ReadAtMost(QFile& file, qint64 sizeHint, qint64 limit, QByteArray& bytes)
{
    // One byte more than expected, so that the end of the file shows without a second buffer.
    bytes.resize(int(qBound<qint64>(0, sizeHint, limit) + 1));
    qint64 got = 0;
    for (;;) {
        const qint64 read = file.read(bytes.data() + got, bytes.size() - got);
        if (read < 0) {
            bytes.clear();
            return ReadResult::Failed;
        }
        if (read == 0)
            break;
        got += read;
        if (got == bytes.size()) {
            if (got > limit) {
                bytes.clear();
                return ReadResult::TooLarge;
            }
            bytes.resize(int(qMin(2 * got, limit + 1)));
        }
    }
    bytes.resize(int(got));
    return ReadResult::Whole;
}

bool MetadataFile::Replace(const QString& path, const QByteArray& content, MetadataFileStamp& written)
{
    QSaveFile file(path);
    bool replaced = false;
    if (file.open(QIODevice::WriteOnly))
        replaced = write_and_commit(file, content, written);
    else
        // A folder that cannot take the temporary file may still hold a writable metadata.xml: writing that in
        // place is better than not saving at all.
        replaced = replace_in_place(path, content, written);
    if (!replaced)
        written = MetadataFileStamp();
    return replaced;
}
