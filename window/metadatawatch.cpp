#include "metadatawatch.h"

#include "metadata/metadatafile.h"
#include "metadata/modparser.h"

#include <QFile>
#include <fcntl.h>

namespace {

// Whether the file at path, still exactly as stamped, holds these bytes. Opened without blocking, so that whatever
// took the file's place between the stat and the open (a FIFO, a device) cannot stall the tick.
bool holds_bytes(const QString& path, const MetadataFileStamp& stamp, const QByteArray& bytes)
{
    QFile file;
    if (!MetadataFile::OpenWithoutBlocking(file, path, O_RDONLY))
        return false;
    const MetadataFileStamp opened = MetadataFileStamp::OfDescriptor(file.handle());
    if (!opened.IsRegularFile() || opened != stamp)
        return false;
    // Bounded by the remembered length, so that a file that grew since the stat reads as too large, not as equal.
    QByteArray content;
    return MetadataFile::ReadAtMost(file, bytes.size(), bytes.size(), content) == MetadataFile::ReadResult::Whole
        && content == bytes;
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
