#include "modparser.h"

#include "metadata/doctypedetector.h"
#include "metadata/metadatafile.h"
#include "metadata/parserposition.h"
#include "metadata/xmldecoding.h"
#include "window/logger.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QXmlStreamWriter>
#include <fcntl.h>
#include <limits>

QString ModParser::s_ParseMetadataResult;
QByteArray ModParser::s_LastReadBytes;
MetadataFileStamp ModParser::s_LastReadStamp;

namespace {

bool is_xml_character(QChar c)
{
    const ushort code = c.unicode();
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
        || (code >= 0xE000 && code <= 0xFFFD);
}

// A surrogate pair is whole and names a character XML can hold; a lone half is not.
bool is_surrogate_pair_at(const QString& text, int index)
{
    return text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate();
}

// The characters XML 1.0 cannot hold would make QXmlStreamWriter report an error, and a lone surrogate spoils
// everything written after it, so they are left out of the file. The record itself keeps them.
QString xml_writable(const QString& text)
{
    // Nearly every text is writable as it stands, and then shared rather than copied character by character.
    int first = 0;
    while (first < text.size() && (is_xml_character(text.at(first)) || is_surrogate_pair_at(text, first)))
        first += text.at(first).isHighSurrogate() ? 2 : 1;
    if (first == text.size())
        return text;
    QString kept = text.left(first);
    kept.reserve(text.size());
    for (int i = first; i < text.size(); ++i) {
        if (is_surrogate_pair_at(text, i)) {
            kept += text.at(i);
            kept += text.at(++i);
        } else if (is_xml_character(text.at(i))) {
            kept += text.at(i);
        }
    }
    return kept;
}

// The whole file in normal form, or an empty array when the writer reports an error.
QByteArray normal_form(const ModParser::ModDescriptor& record)
{
    QByteArray document;
    QXmlStreamWriter writer(&document);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("metadata"));
    writer.writeTextElement(QStringLiteral("name"), xml_writable(record.m_Name));
    writer.writeTextElement(QStringLiteral("directory"), xml_writable(record.m_Directory));
    writer.writeTextElement(QStringLiteral("id"), xml_writable(record.m_Id));
    writer.writeTextElement(QStringLiteral("description"), xml_writable(record.m_Description));
    writer.writeTextElement(QStringLiteral("version"), xml_writable(record.m_Version));
    writer.writeTextElement(QStringLiteral("visibility"), xml_writable(record.m_Visibility));
    for (const QString& tag : record.m_Tags) {
        writer.writeStartElement(QStringLiteral("tag"));
        writer.writeAttribute(QStringLiteral("id"), xml_writable(tag));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return writer.hasError() ? QByteArray() : document;
}

} // namespace

bool ModParser::ModDescriptor::SaveMetadata()
{
    bool written = false;
    MetadataFileStamp stamp;
    QByteArray content;
    // Only a read gives a record its folder; without one the path would name a file at the root, outside any mod.
    if (!m_FolderPath.isEmpty()) {
        const QString path = m_FolderPath + QStringLiteral("/metadata.xml");
        content = normal_form(*this);
        written = !content.isEmpty() && MetadataFile::Replace(path, content, stamp);
        if (!written)
            Logger::LogMessage(QObject::tr("Failed to save metadata file '%1'").arg(path), Logger::Error);
    }
    // A tool or benchmark that uses the parser without the window has nobody to tell.
    if (MainWindow* window = MainWindow::GetWindow())
        window->NotifyMetadataUpdated(written ? stamp : MetadataFileStamp(), written ? content : QByteArray());
    return written;
}

void ModParser::ModDescriptor::IncrementVersion()
{
    modify_version(+1);
}

void ModParser::ModDescriptor::DecrementVersion()
{
    modify_version(-1);
}

void ModParser::ModDescriptor::modify_version(int step)
{
    // Widened, so that raising the largest number keeps it instead of overflowing.
    const qint64 changed
        = qBound<qint64>(0, qint64(ModParser::LastVersionNumber(m_Version)) + step, std::numeric_limits<int>::max());
    m_Version = m_Version.left(m_Version.lastIndexOf(QLatin1Char('.')) + 1) + QString::number(changed);
}

int ModParser::LastVersionNumber(const QString& version)
{
    // toInt gives 0 for an empty text and for one too large for 32 bits, which is the number wanted then.
    return version.mid(version.lastIndexOf(QLatin1Char('.')) + 1).toInt(nullptr, 10);
}

bool ModParser::ParseMetadata(QString path, ModDescriptor& out)
{
    QDomDocument document;
    if (!validate_metadata_file(path, document))
        return false;

    QString folderName;
    const int lastSlash = path.lastIndexOf(QLatin1Char('/'));
    if (lastSlash < 0) {
        // A bare file name, as a dropped relative file URL gives, names a file in the current directory.
        const QDir current = QDir::current();
        out.m_FolderPath = current.absolutePath();
        if (out.m_FolderPath.endsWith(QLatin1Char('/')))
            out.m_FolderPath.chop(1);
        folderName = current.dirName();
    } else {
        out.m_FolderPath = path.left(lastSlash);
        const QStringList parts = path.split(QLatin1Char('/'));
        folderName = parts.at(parts.size() - 2);
    }

    const QDomElement root = document.firstChildElement(QStringLiteral("metadata"));
    const auto textOf = [&root](const QString& name) { return root.firstChildElement(name).text(); };
    out.m_Name = textOf(QStringLiteral("name"));
    out.m_Directory = textOf(QStringLiteral("directory"));
    out.m_Id = textOf(QStringLiteral("id"));
    out.m_Description = textOf(QStringLiteral("description"));
    out.m_Version = textOf(QStringLiteral("version"));
    out.m_PreviewPath.clear();
    out.m_Visibility = textOf(QStringLiteral("visibility"));

    // The tags run from the first tag element to the first node that is not an element; the parser keeps no text
    // node of white space alone, so the layout between elements does not end the run.
    out.m_Tags.clear();
    for (QDomNode node = root.firstChildElement(QStringLiteral("tag")); node.isElement(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        if (element.hasAttribute(QStringLiteral("id")))
            out.m_Tags.append(element.attribute(QStringLiteral("id")));
    }

    if (out.m_Name.isEmpty())
        out.m_Name = folderName;
    if (out.m_Directory.isEmpty())
        out.m_Directory = folderName;
    if (out.m_Version.isEmpty())
        out.m_Version = QStringLiteral("1.0");
    if (out.m_Id.isEmpty())
        out.m_Id = QStringLiteral("0");
    if (out.m_Visibility.isEmpty())
        out.m_Visibility = QStringLiteral("Public");

    out.m_Directory = out.m_Directory.toLower();

    QString version;
    for (const QChar c : qAsConst(out.m_Version)) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            version += c;
    }
    out.m_Version = version;

    out.SaveMetadata();

    s_ParseMetadataResult = QStringLiteral("Success");
    return true;
}

QString ModParser::GetParseMetadataResult()
{
    return s_ParseMetadataResult;
}

QByteArray ModParser::GetLastReadBytes()
{
    return s_LastReadBytes;
}

MetadataFileStamp ModParser::GetLastReadStamp()
{
    return s_LastReadStamp;
}

bool ModParser::validate_metadata_file(QString path, QDomDocument& document)
{
    s_LastReadBytes.clear();
    s_LastReadStamp = MetadataFileStamp();

    if (QFileInfo(path).fileName() != QLatin1String("metadata.xml")) {
        s_ParseMetadataResult = QObject::tr("Metadata file not named 'metadata.xml'");
        return false;
    }

    // Opened without blocking and looked at before anything is read: a FIFO would wait for a writer forever, and a
    // device such as /dev/zero never ends.
    QFile file;
    if (MetadataFile::OpenWithoutBlocking(file, path, O_RDONLY))
        s_LastReadStamp = MetadataFileStamp::OfDescriptor(file.handle());
    if (!s_LastReadStamp.IsRegularFile()) {
        s_ParseMetadataResult = QObject::tr("Failed to open specified metadata file");
        return false;
    }

    // A mod folder can come from anyone. The size bounds the DOM's memory, which is many times the file's; bytes that
    // are no text would come back from the normalising save as replacement characters, the user's text gone; and the
    // parser would expand whatever entities a document type declaration defines, where a few kilobytes can cost
    // seconds and gigabytes. A real metadata.xml is a few kilobytes of text and needs no declaration.
    static_assert(s_MaxFileSize == 1024 * 1024, "the refusal names the bound");
    QString message;
    int line = 1;
    int column = 1;
    bool parsed = false;
    MetadataFile::ReadResult read = MetadataFile::ReadResult::TooLarge;
    if (s_LastReadStamp.m_Size <= s_MaxFileSize)
        read = MetadataFile::ReadAtMost(file, s_LastReadStamp.m_Size, s_MaxFileSize, s_LastReadBytes);
    file.close();
    if (read == MetadataFile::ReadResult::Failed) {
        s_ParseMetadataResult = QObject::tr("Failed to open specified metadata file");
        return false;
    }
    if (read == MetadataFile::ReadResult::TooLarge) {
        message = QObject::tr("the file is larger than 1 MiB");
    } else {
        const XmlDecoding decoding = XmlDecoding::Of(s_LastReadBytes);
        if (decoding.FirstInvalidIndex() >= 0) {
            const ParserPosition position = ParserPosition::Of(decoding.Text(), decoding.FirstInvalidIndex());
            line = position.m_Line;
            column = position.m_Column;
            message = QObject::tr("the file holds bytes that are not valid %1").arg(decoding.EncodingName());
        } else if (DoctypeDetector::FindDeclaration(decoding.Text(), line, column)) {
            message = QObject::tr("document type declarations are not allowed");
        } else {
            parsed = document.setContent(decoding.Text(), true, &message, &line, &column);
        }
    }
    if (!parsed) {
        s_ParseMetadataResult = QObject::tr("Failed to parse specified metadata file: error at line %1, column %2:\n%3")
                                    .arg(QString::number(line), QString::number(column), message);
        return false;
    }

    if (document.firstChildElement(QStringLiteral("metadata")).isNull()) {
        // Users and translators have always seen the two sentences 87 blanks apart; the middle literal is those
        // blanks alone, so that they can be counted.
        // clang-format off
        s_ParseMetadataResult = QObject::tr("No <%1> tag found in specified metadata file."
                                            "                                                                                       "
                                            "Please see the sample metadata.xml file for reference")
                                    .arg(QStringLiteral("metadata"));
        // clang-format on
        return false;
    }
    return true;
}
