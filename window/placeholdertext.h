#pragma once

class QPlainTextEdit;
class QString;

// The prompt that the two placeholder editors show while empty and unfocused is
// real text in their document, so every reader and both focus handlers must agree
// on when the text is the placeholder: only when the whole of it is exactly that.
namespace PlaceholderText {

// The user's text: empty while the placeholder shows.
QString FinalText(const QPlainTextEdit* editor, const QString& placeholder);
// At focus-in: an editor showing its placeholder is emptied for the user.
void TakeOut(QPlainTextEdit* editor, const QString& placeholder);
// At focus-out: an empty editor shows its placeholder again.
void PutBack(QPlainTextEdit* editor, const QString& placeholder);

} // namespace PlaceholderText
