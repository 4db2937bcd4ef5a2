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
    // Shows the description of the mod in modFolder. Another mod's description always replaces the text; within one
    // mod, a description that has not changed since the editor last showed or stored it leaves the text, the cursor
    // and the focus alone, so that a refresh never wipes what the user is typing.
    void ShowModDescription(const QString& modFolder, const QString& description);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private slots:
    void clear_all();

private:
    void write_back_description();

    QString m_ShownModFolder;
    // The description as the editor and the record last agreed on it.
    QString m_SyncedDescription;
};
