#include "doctypedetector.h"

namespace {

bool is_xml_blank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

bool DoctypeDetector::FindDeclaration(const QString& text, int& line, int& column)
{
    // Only what may stand before a document type declaration is skipped: a byte-order mark, blanks, the XML
    // declaration, processing instructions and comments. Anything else ends the prolog.
    const int start = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    int i = start;
    for (;;) {
        while (i < text.size() && is_xml_blank(text.at(i)))
            ++i;
        const QStringRef rest = text.midRef(i);
        const bool instruction = rest.startsWith(QLatin1String("<?"));
        if (instruction || rest.startsWith(QLatin1String("<!--"))) {
            const QLatin1String terminator = instruction ? QLatin1String("?>") : QLatin1String("-->");
            const int end = text.indexOf(terminator, i + (instruction ? 2 : 4));
            if (end < 0)
                return false;
            i = end + terminator.size();
            continue;
        }
        if (!rest.startsWith(QLatin1String("<!DOCTYPE")))
            return false;

        const QStringRef before = text.midRef(start, i - start);
        line = 1 + before.count(QLatin1Char('\n'));
        column = before.size() - before.lastIndexOf(QLatin1Char('\n'));
        return true;
    }
}
