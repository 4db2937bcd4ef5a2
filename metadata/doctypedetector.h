#pragma once

#include <QByteArray>

class QTextCodec;

// Finds a document type declaration in the prolog of an XML document, without parsing or expanding anything in it.
// The DOM parser would expand every entity such a declaration defines, which a hostile file can make arbitrarily
// expensive, so this runs before the parser ever sees the bytes.
class DoctypeDetector
{
public:
    DoctypeDetector() = delete;

    // True when the document has a "<!DOCTYPE" before its root element; line and column (both counted from 1) then
    // give where that declaration starts.
    static bool FindDeclaration(const QByteArray& document, int& line, int& column);

private:
    enum class eScan
    {
        Found,
        Absent,
        NeedMoreText
    };

    // Reads the first byteCount bytes as text, through codec or, when it is null, one character per byte.
    static QString decode_start(const QByteArray& document, int byteCount, QTextCodec* codec);
    static eScan scan_prolog(const QString& text, bool complete, int& position);
};
