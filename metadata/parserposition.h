#pragma once

#include <QString>

// A place in a text as the XML parser reports places in its errors, so that a refusal made before the parse points
// where the parser itself would.
struct ParserPosition
{
    int m_Line = 1;
    int m_Column = 1;

    // Both counted from 1, the column in UTF-16 units. A CR, an LF and a CR LF pair each end one line, as they do for
    // the parser; an index at the end of the text names the place just after its last character.
    static ParserPosition Of(const QString& text, int index);
};
