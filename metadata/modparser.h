#pragma once

#include "metadata/metadatafilestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QDomDocument;

// Validates, reads, normalises and writes a mod's metadata.xml.
class ModParser
{
public:
    // The record of one mod. All but m_FolderPath and m_PreviewPath are stored in metadata.xml.
    struct ModDescriptor
    {
        QString m_Name;
        QString m_Directory;
        QString m_Id;
        QString m_Description;
        QString m_Version;
        QList<QString> m_Tags;
        QString m_FolderPath;
        QString m_PreviewPath;
        QString m_Visibility;

        // Whether metadata.xml was written; a record without a folder writes nothing.
        bool SaveMetadata();
        void IncrementVersion();
        void DecrementVersion();

    private:
        void modify_version(int step);
    };

    ModParser() = delete;

    // The largest metadata.xml that a read accepts. A real one is a few KB; the bound keeps the DOM's memory small.
    // A save does not enforce it: it writes what the record holds.
    static constexpr qint64 s_MaxFileSize = 1024 * 1024;

    static bool ParseMetadata(QString path, ModDescriptor& out);
    static QString GetParseMetadataResult();
    // The bytes that the latest ParseMetadata read from the file (none for a file it did not read: a special one or
    // one larger than s_MaxFileSize), and the stamp of the file it opened, taken from that very descriptor; invalid
    // when it opened none.
    static QByteArray GetLastReadBytes();
    static MetadataFileStamp GetLastReadStamp();
    // The number that the version rule steps: the text after the last '.', or the whole
    // version without one, read as a 32-bit decimal; 0 when it is no such number.
    static int LastVersionNumber(const QString& version);

private:
    static bool validate_metadata_file(QString path, QDomDocument& document);

    static QString s_ParseMetadataResult;
    static QByteArray s_LastReadBytes;
    static MetadataFileStamp s_LastReadStamp;
};
