#include "modparser.h"

#include "metadata/doctypedetector.h"
#include "window/logger.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>
#include <QXmlInputSource>
#include <QXmlStreamWriter>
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
    QString kept;
    kept.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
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

// Replaces the file as a whole, so that a failed write, a full disk or a crash leaves the previous content as it was.
// The stamp is taken from the written file before it replaces the old one: renaming it keeps its time, size and
// identity, and a stamp looked up by name afterwards could already be somebody else's file.
bool write_whole_file(const QString& path, const QByteArray& content, MetadataFileStamp& written)
{
    QSaveFile file(path);
    // A folder that cannot take the temporary file may still hold a writable metadata.xml: writing that in place is
    // better than not saving at all.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    written = MetadataFileStamp::OfDescriptor(file.handle());
    if (file.commit())
        return true;
    written = MetadataFileStamp();
    return false;
}

// The text exactly as the DOM parser would decode the bytes: a byte-order mark or the pattern of the first bytes, then
// the declared encoding. The check for a document type declaration and the parse both read this one text, so no
// choice of encoding can show the parser a declaration that the check did not see.
QString decoded_as_the_parser_would(const QByteArray& bytes)
{
    // Deprecated, but it is the very decoder that this Qt's DOM parser reads its bytes with.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QXmlInputSource source;
    source.setData(bytes);
    const QString text = source.data();
    QT_WARNING_POP
    return text;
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
        written = !content.isEmpty() && write_whole_file(path, content, stamp);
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

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        s_ParseMetadataResult = QObject::tr("Failed to open specified metadata file");
        return false;
    }
    // The parser reads the bytes as they are (handed the file, it would switch text mode off itself): text mode drops
    // every byte of a carriage return, and with it half of many a UTF-16 character.
    file.setTextModeEnabled(false);
    s_LastReadStamp = MetadataFileStamp::OfDescriptor(file.handle());
    s_LastReadBytes = file.readAll();
    const QString text = decoded_as_the_parser_would(s_LastReadBytes);
    file.close();

    // A mod folder can come from anyone, and the parser would expand whatever entities a document type declaration
    // defines: a few kilobytes of them can cost seconds and gigabytes. Nothing in metadata.xml needs one.
    QString message;
    int line = 0;
    int column = 0;
    bool parsed = false;
    if (DoctypeDetector::FindDeclaration(text, line, column))
        message = QObject::tr("document type declarations are not allowed");
    else
        parsed = document.setContent(text, true, &message, &line, &column);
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
