#pragma once

#include <QString>

// Finds a document type declaration in an XML text without parsing or expanding anything in it. The DOM parser
// would expand every entity such a declaration defines, which a hostile file can make arbitrarily expensive, so this
// runs on the very text that the parser is then given.
class DoctypeDetector
{
public:
    DoctypeDetector() = delete;

    // True when the text holds "<!DOCTYPE" anywhere; line and column (both counted from 1, as the parser counts them)
    // then give where the first one starts.
    static bool FindDeclaration(const QString& text, int& line, int& column);
};
