// The decoding that every check of metadata.xml and the parse read: the same text as the parser's own decoder gives,
// whatever the encoding, and the place of the first bytes that are not valid in it.
#include "metadata/parserposition.h"
#include "metadata/xmldecoding.h"

#include <QDomDocument>
#include <QTest>
#include <QTextCodec>
#include <QXmlInputSource>

namespace {

// Checks XmlDecoding and ParserPosition against Qt's own XML classes, so the expected text and
// error positions come from the parser itself. One test encodes a small document in many ways and
// compares the decoded text with that of QXmlInputSource, and the encoding name with the one in
// the row. The other lets QDomDocument fail on a wrong end tag and compares the line and column.
// In encoded, the IgnoreHeader flag is what keeps the byte-order mark out when mark is false.
QByteArray encoded(const QString& text, const char* codecName, bool mark)
{
    QTextCodec::ConverterState state(mark ? QTextCodec::DefaultConversion : QTextCodec::IgnoreHeader);
    return QTextCodec::codecForName(codecName)->fromUnicode(text.constData(), text.size(), &state);
}

QString decoded_by_the_parser(const QByteArray& bytes)
{
    // QXmlInputSource is deprecated, so the warning is turned off for these lines alone. The pop
    // after the return still counts, as it acts on compilation and not at run time.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QXmlInputSource source;
    source.setData(bytes);
    return source.data();
    QT_WARNING_POP
}

} // namespace

class XmlDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesAsTheParserDoes_data();
    void decodesAsTheParserDoes();
    void countsLinesAsTheParserDoes_data();
    void countsLinesAsTheParserDoes();
};

void XmlDecodingTest::decodesAsTheParserDoes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");

    // Latin-1 and windows-1252 cannot hold the two Japanese characters, which are lost when those
    // rows are encoded. The comparison still holds, because both decoders get the same bytes.
    const QString body = QStringLiteral("<metadata><name>Café Noël 日本</name></metadata>\n");
    const auto declared = [&body](const char* name) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n").arg(QLatin1String(name)) + body;
    };
    QTest::newRow("nothing declared") << body.toUtf8() << "UTF-8";
    QTest::newRow("UTF-8 with a byte-order mark") << "\xef\xbb\xbf" + declared("UTF-8").toUtf8() << "UTF-8";
    QTest::newRow("UTF-16 with a mark") << encoded(declared("UTF-16"), "UTF-16", true) << "UTF-16";
    // The mark settles the byte order, so the expected name is plain "UTF-16"; without mark or
    // declaration, the next row expects the order in the name.
    QTest::newRow("UTF-16 big-endian with a mark and no declaration") << encoded(body, "UTF-16BE", true) << "UTF-16";
    QTest::newRow("UTF-16 little-endian without a mark") << encoded(body, "UTF-16LE", false) << "UTF-16LE";
    QTest::newRow("UTF-16 big-endian without a mark, declared so")
        << encoded(declared("UTF-16BE"), "UTF-16BE", false) << "UTF-16BE";
    QTest::newRow("UTF-16 big-endian without a mark, declared as plain UTF-16")
        << encoded(declared("UTF-16"), "UTF-16BE", false) << "UTF-16";
    QTest::newRow("UTF-32 little-endian without a mark") << encoded(body, "UTF-32LE", false) << "UTF-32LE";
    QTest::newRow("UTF-32 with a mark") << encoded(body, "UTF-32", true) << "UTF-32";
    QTest::newRow("declared ISO-8859-1") << declared("ISO-8859-1").toLatin1() << "ISO-8859-1";
    // The body has no double quotes, so the replacement touches only the declaration.
    QTest::newRow("declared windows-1252 in single quotes")
        << QTextCodec::codecForName("windows-1252")->fromUnicode(declared("windows-1252").replace('"', '\''))
        << "windows-1252";
    // The expected name is the codec's own spelling, not the one written in the declaration.
    QTest::newRow("declared in lower case") << declared("iso-8859-1").toLatin1() << "ISO-8859-1";
    QTest::newRow("unknown name") << declared("bogus").toUtf8() << "UTF-8";
    QTest::newRow("a name after the first '>' is not read")
        << QByteArray("<?xml version=\"1.0\"?><x encoding=\"ISO-8859-1\"/>") << "UTF-8";
    QTest::newRow("a declaration not at the very start is not read")
        << " " + declared("ISO-8859-1").toLatin1() << "UTF-8";
    // The byte 0xE9 starts a longer UTF-8 sequence that "<" cannot continue. The encoding is still
    // UTF-8, and the text must match what the parser makes of the bad byte.
    QTest::newRow("Latin-1 bytes without a declaration")
        << QByteArray("<metadata><name>Caf\xe9</name></metadata>") << "UTF-8";
    QTest::newRow("empty") << QByteArray() << "UTF-8";
}

void XmlDecodingTest::decodesAsTheParserDoes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);

    const XmlDecoding decoding = XmlDecoding::Of(bytes);

    QCOMPARE(decoding.Text(), decoded_by_the_parser(bytes));
    QCOMPARE(decoding.EncodingName(), encoding);
}

// Each text closes <b> with </c> on its last line, so the position reported depends on how the
// line ends before it are counted.
void XmlDecodingTest::countsLinesAsTheParserDoes_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("line feeds") << QStringLiteral("<a>\n\n<b>\n</c>");
    QTest::newRow("carriage returns") << QStringLiteral("<a>\r\r<b>\r</c>");
    QTest::newRow("CR LF pairs") << QStringLiteral("<a>\r\n\r\n<b>\r\n</c>");
    QTest::newRow("LF CR is two line ends") << QStringLiteral("<a>\n\r<b>\n\r</c>");
    QTest::newRow("a character beyond the basic plane") << QStringLiteral("<a>\n\U0001F3AE<b></c>");
}

// A tag mismatch is reported where the parser stands after the mismatched name, which the text gives exactly.
void XmlDecodingTest::countsLinesAsTheParserDoes()
{
    QFETCH(QString, text);

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    QVERIFY(!document.setContent(text, &message, &line, &column));
    // Makes sure the parser stopped for the expected reason, as another error would stand at
    // another place.
    QCOMPARE(message, QStringLiteral("tag mismatch"));

    // The last character is the ">" of </c>, where the parser stands once it has read the name. In
    // the first row that is index 12 of 13 characters, after three line feeds.
    const ParserPosition position = ParserPosition::Of(text, text.size() - 1);
    QCOMPARE(position.m_Line, line);
    QCOMPARE(position.m_Column, column);
}

// Nothing here opens a window, so the tests run with a core application and need no display.
QTEST_GUILESS_MAIN(XmlDecodingTest)
#include "tst_xmldecoding.moc"
