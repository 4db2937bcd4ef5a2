/*
 * Turns a stat result, taken by path or from an open descriptor, into a stamp; when the call
 * fails, the caller gets a default stamp, whose size of -1 makes it invalid.
 */
#include "metadatafilestamp.h"

#include <QFile>
#include <sys/stat.h>

namespace {

MetadataFileStamp stamp_of(const struct stat& status)
{
    MetadataFileStamp stamp;
    // Widened before the multiplication, so that seconds become nanoseconds in 64 bits: 2 s and 5
    // ns give 2000000005.
    stamp.m_ModifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    stamp.m_Size = status.st_size;
    stamp.m_Device = status.st_dev;
    stamp.m_Inode = status.st_ino;
    stamp.m_RegularFile = S_ISREG(status.st_mode);
    return stamp;
}

} // namespace

MetadataFileStamp MetadataFileStamp::Of(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return MetadataFileStamp();
    return stamp_of(status);
}

MetadataFileStamp MetadataFileStamp::OfDescriptor(int descriptor)
{
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        return MetadataFileStamp();
    return stamp_of(status);
}
