#pragma once

#include "metadata/metadatafilestamp.h"

#include <QByteArray>
#include <QString>

// Tells whether the loaded mod's metadata.xml changed since the window last read or wrote it. Modification times
// alone cannot tell: a share's clock may run behind, times may be coarse, and a write can land while the window is
// still busy with its own. So the stamp of the file as the window last saw it is kept, and any other stamp on disk
// counts. The one exception is a file that holds exactly the bytes the window last read or wrote: it was only
// rewritten (another copy of the tool saving the same record, a touch), and reading it would change nothing.
class MetadataWatch
{
public:
    // The file as the window has just read or written it, with those bytes.
    void Remember(const MetadataFileStamp& stamp, const QByteArray& bytes);
    // The file as the window has just failed to read any bytes of it.
    void RememberWithoutBytes(const MetadataFileStamp& stamp);

    // Called every tick: one stat. The bytes are read only when the stamp differs and the file is a regular one of
    // the remembered length within the read's size limit, and never in a way that can block. A rewrite with the same
    // bytes is taken over as the new stamp and is no change.
    bool HasChanged(const QString& path);

private:
    MetadataFileStamp m_Stamp;
    QByteArray m_Bytes;
    bool m_HaveBytes = false;
};
