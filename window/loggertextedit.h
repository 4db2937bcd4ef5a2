#pragma once

#include <QPlainTextEdit>

// The log pane: light grey, read-only in the form, with a "Clear All" menu.
class LoggerTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LoggerTextEdit(QWidget* parent = nullptr);
    ~LoggerTextEdit() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void clear_all();
};
