#include "doctypedetector.h"

#include <QRegularExpression>
#include <QString>
#include <QTextCodec>

namespace {

bool is_xml_blank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

QTextCodec* codec_for_document(const QByteArray& document)
{
    // The same choice the DOM parser makes: a byte-order mark, else the pattern of a UTF-16 "<", else the declared
    // encoding when Qt knows it, else UTF-8.
    if (QTextCodec* byUtfHeader = QTextCodec::codecForUtfText(document, nullptr))
        return byUtfHeader;
    if (document.size() >= 2 && document.at(0) == '<' && document.at(1) == '\0')
        return QTextCodec::codecForName("UTF-16LE");
    if (document.size() >= 2 && document.at(0) == '\0' && document.at(1) == '<')
        return QTextCodec::codecForName("UTF-16BE");
    static const QRegularExpression declaredEncoding(
        QStringLiteral("^<\\?xml[^>]*\\sencoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    const QRegularExpressionMatch match = declaredEncoding.match(QString::fromLatin1(document.left(256)));
    if (match.hasMatch()) {
        if (QTextCodec* declared = QTextCodec::codecForName(match.captured(1).toLatin1()))
            return declared;
    }
    return QTextCodec::codecForMib(106);
}

} // namespace

bool DoctypeDetector::FindDeclaration(const QByteArray& document, int& line, int& column)
{
    // The prolog is usually a few dozen bytes, so only as much as the scan needs is decoded. The byte-per-character
    // reading is a second opinion that holds for every encoding that keeps ASCII as it is, whatever the declaration
    // claims.
    for (QTextCodec* codec : { codec_for_document(document), static_cast<QTextCodec*>(nullptr) }) {
        int byteCount = qMin(4096, document.size());
        for (;;) {
            const bool complete = byteCount == document.size();
            const QString text = decode_start(document, byteCount, codec);
            int position = 0;
            const eScan result = scan_prolog(text, complete, position);
            if (result == eScan::Found) {
                const QStringRef before = text.leftRef(position);
                line = 1 + before.count(QLatin1Char('\n'));
                column = position - before.lastIndexOf(QLatin1Char('\n'));
                return true;
            }
            if (result == eScan::Absent || complete)
                break;
            byteCount = byteCount > document.size() / 2 ? document.size() : byteCount * 2;
        }
    }
    return false;
}

QString DoctypeDetector::decode_start(const QByteArray& document, int byteCount, QTextCodec* codec)
{
    const QByteArray start = document.left(byteCount);
    QString text = codec ? codec->toUnicode(start) : QString::fromLatin1(start);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

DoctypeDetector::eScan DoctypeDetector::scan_prolog(const QString& text, bool complete, int& position)
{
    // Only what may stand before a document type declaration is skipped: blanks, the XML declaration, processing
    // instructions and comments. Anything else ends the prolog.
    const eScan atEnd = complete ? eScan::Absent : eScan::NeedMoreText;
    int i = 0;
    static const QString doctype = QStringLiteral("<!DOCTYPE");
    for (;;) {
        while (i < text.size() && is_xml_blank(text.at(i)))
            ++i;
        if (i >= text.size())
            return atEnd;
        const QStringRef rest = text.midRef(i);
        if (rest.startsWith(QLatin1String("<?")) || rest.startsWith(QLatin1String("<!--"))) {
            const bool instruction = rest.startsWith(QLatin1String("<?"));
            const QLatin1String terminator = instruction ? QLatin1String("?>") : QLatin1String("-->");
            const int end = text.indexOf(terminator, i + (instruction ? 2 : 4));
            if (end < 0)
                return atEnd;
            i = end + terminator.size();
            continue;
        }
        if (rest.startsWith(doctype)) {
            position = i;
            return eScan::Found;
        }
        if (doctype.startsWith(rest))
            return atEnd;
        return eScan::Absent;
    }
}
