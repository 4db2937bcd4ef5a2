#pragma once

#include <QPlainTextEdit>

// The description editor, showing "Enter Mod Description" while empty and
// unfocused; a changed text is written back to the loaded mod at focus-out.
class ModDescriptionTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ModDescriptionTextEdit(QWidget* parent = nullptr);
    ~ModDescriptionTextEdit() override;

    QString GetFinalText();
    // Shows no description: the placeholder, or an empty text while the user is in the editor.
    void ResetToPlaceholder();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private slots:
    void clear_all();

private:
    void write_back_description();
};
