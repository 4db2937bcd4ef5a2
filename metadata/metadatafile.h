#pragma once

#include "metadata/metadatafilestamp.h"

#include <QByteArray>
#include <QString>

class QFile;

// metadata.xml on disk: opened without ever blocking, read within a bound, and replaced so that a failed write never
// leaves anything but the previous bytes.
class MetadataFile
{
public:
    MetadataFile() = delete;

    enum class ReadResult
    {
        Whole,
        TooLarge,
        Failed
    };

    // Opens path for access (O_RDONLY or O_RDWR) with file set to the matching open mode. A FIFO does not wait for its
    // other end and a terminal does not become this process's own, so that what was opened can be looked at (fstat of
    // file.handle()) before a single byte moves.
    static bool OpenWithoutBlocking(QFile& file, const QString& path, int access);
    // Reads the open file from where it stands to its end into bytes, or tells that it holds more than limit bytes.
    // sizeHint (what fstat said) sizes the first buffer; a file that grows while it is read still makes this hold at
    // most limit + 1 bytes.
    static ReadResult ReadAtMost(QFile& file, qint64 sizeHint, qint64 limit, QByteArray& bytes);
    // Replaces the file at path with content. Through a temporary file that is renamed over it when the folder takes
    // one; in place otherwise, with the previous bytes written back when that write fails. written is the stamp of
    // exactly the bytes left in the file, and invalid when this returns false.
    static bool Replace(const QString& path, const QByteArray& content, MetadataFileStamp& written);
};
