#include "metadatawatch.h"

#include "metadata/modparser.h"

#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether the file at path, still exactly as stamped, holds these bytes. Opened without blocking, so that whatever
// took the file's place between the stat and the open (a FIFO, a device) cannot stall the tick.
bool holds_bytes(const QString& path, const MetadataFileStamp& stamp, const QByteArray& bytes)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool same = false;
    const MetadataFileStamp opened = MetadataFileStamp::OfDescriptor(descriptor);
    if (opened.IsRegularFile() && opened == stamp) {
        // One byte more than expected, so that a file that grew since the stat does not compare equal.
        QByteArray content(bytes.size() + 1, Qt::Uninitialized);
        qint64 filled = 0;
        while (filled < content.size()) {
            const ssize_t got = ::read(descriptor, content.data() + filled, size_t(content.size() - filled));
            if (got <= 0)
                break;
            filled += got;
        }
        same = filled == bytes.size() && std::memcmp(content.constData(), bytes.constData(), size_t(filled)) == 0;
    }
    ::close(descriptor);
    return same;
}

} // namespace

void MetadataWatch::Remember(const MetadataFileStamp& stamp, const QByteArray& bytes)
{
    m_Stamp = stamp;
    m_Bytes = bytes;
    m_HaveBytes = true;
}

void MetadataWatch::RememberWithoutBytes(const MetadataFileStamp& stamp)
{
    m_Stamp = stamp;
    m_Bytes.clear();
    m_HaveBytes = false;
}

bool MetadataWatch::HasChanged(const QString& path)
{
    const MetadataFileStamp current = MetadataFileStamp::Of(path);
    // A file that is gone or cannot be examined has nothing to read. When it comes back, its stamp is judged like any
    // other.
    if (!current.IsValid() || current == m_Stamp)
        return false;
    if (m_HaveBytes && current.IsRegularFile() && current.m_Size == m_Bytes.size()
        && current.m_Size <= ModParser::s_MaxFileSize && holds_bytes(path, current, m_Bytes)) {
        m_Stamp = current;
        return false;
    }
    return true;
}
