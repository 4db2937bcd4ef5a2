#pragma once

#include <QPlainTextEdit>

// The change-notes editor, showing "Enter Change Notes" while empty and unfocused.
class ReleaseNotesTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ReleaseNotesTextEdit(QWidget* parent = nullptr);
    ~ReleaseNotesTextEdit() override;

    QString GetFinalText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private slots:
    void clear_all();
};
