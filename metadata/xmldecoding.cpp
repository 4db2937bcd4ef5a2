#include "xmldecoding.h"

#include <QTextCodec>

namespace {

// The MIB enum values of the codecs the parser picks from the first bytes.
constexpr int s_Utf8 = 106;
constexpr int s_Utf16BigEndian = 1013;
constexpr int s_Utf16LittleEndian = 1014;
constexpr int s_Utf16 = 1015;
constexpr int s_Utf32 = 1017;
constexpr int s_Utf32BigEndian = 1018;
constexpr int s_Utf32LittleEndian = 1019;

// The parser's first guess: a byte-order mark, or the pattern that a leading '<' makes in UTF-32 or UTF-16, and UTF-8
// otherwise (its byte-order mark included).
int first_bytes_encoding(const QByteArray& bytes)
{
    const auto byte = [&bytes](int i) { return uchar(bytes.at(i)); };
    if (bytes.size() >= 4) {
        if ((byte(0) == 0 && byte(1) == 0 && byte(2) == 0xfe && byte(3) == 0xff)
            || (byte(0) == 0xff && byte(1) == 0xfe && byte(2) == 0 && byte(3) == 0))
            return s_Utf32;
        if (byte(0) == '<' && byte(1) == 0 && byte(2) == 0 && byte(3) == 0)
            return s_Utf32LittleEndian;
        if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == '<')
            return s_Utf32BigEndian;
    }
    if (bytes.size() >= 2) {
        if ((byte(0) == 0xfe && byte(1) == 0xff) || (byte(0) == 0xff && byte(1) == 0xfe))
            return s_Utf16;
        if (byte(0) == '<' && byte(1) == 0)
            return s_Utf16LittleEndian;
        if (byte(0) == 0 && byte(1) == '<')
            return s_Utf16BigEndian;
    }
    return s_Utf8;
}

// The encoding an XML declaration names, found where the parser looks for it: in a text that starts with "<?xml",
// before its first '>', the quoted value after the first "encoding". That is not the XML grammar, but it is what
// decides the parser's decoding.
QString declared_encoding(const QString& text)
{
    if (!text.startsWith(QLatin1String("<?xml")))
        return QString();
    const int end = text.indexOf(QLatin1Char('>'));
    int i = end < 0 ? -1 : text.leftRef(end).indexOf(QLatin1String("encoding"));
    if (i < 0)
        return QString();
    const auto isQuote = [](QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); };
    while (i < end && !isQuote(text.at(i)))
        ++i;
    if (i == end)
        return QString();
    const int start = ++i;
    while (i < end && !isQuote(text.at(i)))
        ++i;
    return text.mid(start, i - start);
}

struct Decoded
{
    QString m_Text;
    // Sequences the codec itself reported as invalid, and bytes left over at the end that begin a character no
    // byte completes.
    bool m_ReportedInvalid = false;
    bool m_CutOff = false;
};

// As one decoder of the parser decodes all of the bytes at once: a fresh state with the default flags.
Decoded decode(QTextCodec* codec, const char* bytes, int size)
{
    QTextCodec::ConverterState state;
    Decoded decoded;
    decoded.m_Text = codec->toUnicode(bytes, size, &state);
    decoded.m_ReportedInvalid = state.invalidChars > 0;
    decoded.m_CutOff = state.remainingChars > 0;
    return decoded;
}

// Where the first reported invalid sequence stands in the text. The codec counts invalid sequences but does not say
// where they are, and the replacement character it puts in their place may also stand in the file itself, so the
// shortest prefix of the bytes that holds one is looked for; the text of the prefix one byte shorter is everything
// before it. Runs only for a file about to be refused.
int first_reported_invalid(QTextCodec* codec, const QByteArray& bytes)
{
    int valid = 0;
    int invalid = bytes.size();
    while (invalid - valid > 1) {
        const int middle = valid + (invalid - valid) / 2;
        if (decode(codec, bytes.constData(), middle).m_ReportedInvalid)
            invalid = middle;
        else
            valid = middle;
    }
    return decode(codec, bytes.constData(), invalid - 1).m_Text.size();
}

// No valid bytes decode to half of a surrogate pair, but Qt's UTF-16 and UTF-32 decoders pass such halves on.
int first_unpaired_surrogate(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return i;
    }
    return -1;
}

int first_invalid(QTextCodec* codec, const QByteArray& bytes, const Decoded& decoded)
{
    int first = -1;
    const auto keepEarliest = [&first](int index) {
        if (index >= 0 && (first < 0 || index < first))
            first = index;
    };
    if (decoded.m_CutOff)
        keepEarliest(decoded.m_Text.size());
    if (decoded.m_ReportedInvalid)
        keepEarliest(first_reported_invalid(codec, bytes));
    keepEarliest(first_unpaired_surrogate(decoded.m_Text));
    // The codecs Qt takes from ICU report nothing and put a replacement character in the place of bad bytes; in an
    // encoding that has no replacement character of its own, every one of them stands for such bytes.
    const int replacement = decoded.m_Text.indexOf(QChar::ReplacementCharacter);
    if (replacement >= 0 && !codec->canEncode(QChar::ReplacementCharacter))
        keepEarliest(replacement);
    return first;
}

} // namespace

XmlDecoding XmlDecoding::Of(const QByteArray& bytes)
{
    XmlDecoding decoding;
    decoding.m_Codec = QTextCodec::codecForMib(first_bytes_encoding(bytes));
    Decoded decoded = decode(decoding.m_Codec, bytes.constData(), bytes.size());
    // The first guess reads the declaration; a codec it names that the guess is not reads the bytes once more.
    const QString declared = declared_encoding(decoded.m_Text);
    QTextCodec* named = declared.isEmpty() ? nullptr : QTextCodec::codecForName(declared.toLatin1());
    if (named && named->mibEnum() != decoding.m_Codec->mibEnum()) {
        decoding.m_Codec = named;
        // Dropped first: a file's text can be large, and two of them need not be held at once.
        decoded = Decoded();
        decoded = decode(decoding.m_Codec, bytes.constData(), bytes.size());
    }
    decoding.m_FirstInvalid = first_invalid(decoding.m_Codec, bytes, decoded);
    decoding.m_Text = std::move(decoded.m_Text);
    return decoding;
}

QString XmlDecoding::EncodingName() const
{
    return QString::fromLatin1(m_Codec->name());
}
