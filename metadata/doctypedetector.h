#pragma once

#include <QString>

// Finds a document type declaration in the prolog of an XML text, without parsing or expanding anything in it.
// The DOM parser would expand every entity such a declaration defines, which a hostile file can make arbitrarily
// expensive, so this runs on the very text that the parser is then given.
class DoctypeDetector
{
public:
    DoctypeDetector() = delete;

    // True when the text has a "<!DOCTYPE" before its root element; line and column (both counted from 1) then give
    // where that declaration starts.
    static bool FindDeclaration(const QString& text, int& line, int& column);
};
