#pragma once

#include <QByteArray>
#include <QString>

class QTextCodec;

// The text of an XML file's bytes exactly as this Qt's DOM parser would decode them, and whether those bytes were
// text at all in the encoding it chose. Every check of a file and the parse itself read this one text, so no choice of
// encoding can show the parser something that a check did not see.
class XmlDecoding
{
public:
    static XmlDecoding Of(const QByteArray& bytes);

    const QString& Text() const { return m_Text; }
    // The name of the encoding the bytes were read in, such as "UTF-8" or "windows-1252".
    QString EncodingName() const;
    // The index in Text() of the first character that stands for bytes not valid in that encoding (the end of the
    // text for a sequence cut off there), or -1 when all of them are valid.
    int FirstInvalidIndex() const { return m_FirstInvalid; }

private:
    QString m_Text;
    QTextCodec* m_Codec = nullptr;
    int m_FirstInvalid = -1;
};
