/*
 * Walks the text once up to the index, counting line ends and remembering where the current line
 * starts.
 */
#include "parserposition.h"

ParserPosition ParserPosition::Of(const QString& text, int index)
{
    ParserPosition position;
    int lineStart = 0;
    const int end = qMin(index, text.size());
    for (int i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        const bool pairedWithTheCarriageReturnBefore
            = c == QLatin1Char('\n') && i > 0 && text.at(i - 1) == QLatin1Char('\r');
        if (c == QLatin1Char('\r') || (c == QLatin1Char('\n') && !pairedWithTheCarriageReturnBefore))
            ++position.m_Line;
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            lineStart = i + 1;
    }
    position.m_Column = end - lineStart + 1;
    return position;
}
