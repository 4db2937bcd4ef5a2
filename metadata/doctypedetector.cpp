#include "doctypedetector.h"

#include "metadata/parserposition.h"

bool DoctypeDetector::FindDeclaration(const QString& text, int& line, int& column)
{
    // No scanner of the prolog: every skipped construct (a quoted "?>" in the XML declaration, a comment, an
    // instruction) would be one more way around it. A literal "<!DOCTYPE" can only stand in a declaration, a comment
    // or a CDATA section, and metadata.xml needs none of them to hold one.
    const int start = text.indexOf(QLatin1String("<!DOCTYPE"));
    if (start < 0)
        return false;
    const ParserPosition position = ParserPosition::Of(text, start);
    line = position.m_Line;
    column = position.m_Column;
    return true;
}
