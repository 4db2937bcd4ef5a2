#pragma once

#include <QString>
#include <QtGlobal>

// How metadata.xml stood on disk at one moment: modification time, size and which file it is. Two stamps that
// differ tell that the file was written or replaced in between, whatever the file system's clock says.
struct MetadataFileStamp
{
    qint64 m_ModifiedNs = -1;
    qint64 m_Size = -1;
    quint64 m_Device = 0;
    quint64 m_Inode = 0;

    bool m_RegularFile = false;

    bool IsValid() const { return m_Size >= 0; }
    bool IsRegularFile() const { return m_RegularFile; }

    // The kind of file is not part of the comparison: a file that changes kind changes its identity too.
    bool operator==(const MetadataFileStamp& other) const
    {
        return m_ModifiedNs == other.m_ModifiedNs && m_Size == other.m_Size && m_Device == other.m_Device
            && m_Inode == other.m_Inode;
    }
    bool operator!=(const MetadataFileStamp& other) const { return !(*this == other); }

    // The file a path names once links are followed; an invalid stamp when there is none. One stat; nothing is opened
    // or read.
    static MetadataFileStamp Of(const QString& path);
    // The file behind an open descriptor, so that the stamp belongs to the very bytes read or written through it.
    static MetadataFileStamp OfDescriptor(int descriptor);
};
