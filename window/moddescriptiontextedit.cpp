#include "moddescriptiontextedit.h"

#include "metadata/modparser.h"
#include "window/editorcontextmenu.h"
#include "window/mainwindow.h"
#include "window/placeholdertext.h"

#include <QFocusEvent>
#include <QMouseEvent>

// Shown as the editor's real text while it is empty and unfocused.
static const QString s_DefaultText = QStringLiteral("Enter Mod Description");

ModDescriptionTextEdit::ModDescriptionTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    appendPlainText(s_DefaultText);
}

ModDescriptionTextEdit::~ModDescriptionTextEdit() = default;

QString ModDescriptionTextEdit::GetFinalText()
{
    return PlaceholderText::FinalText(this, s_DefaultText);
}

void ModDescriptionTextEdit::ResetToPlaceholder()
{
    clear();
    // While the user is in the editor the placeholder would merge with what they
    // type; their next focus-out brings it back if they leave the editor empty.
    if (!hasFocus())
        PlaceholderText::PutBack(this, s_DefaultText);
}

void ModDescriptionTextEdit::ShowModDescription(const QString& modFolder, const QString& description)
{
    if (modFolder == m_ShownModFolder && description == m_SyncedDescription)
        return;
    m_ShownModFolder = modFolder;
    m_SyncedDescription = description;
    // An empty description must not leave the previous mod's text in the
    // editor: its next focus-out would store that text into this mod.
    if (description.isEmpty())
        ResetToPlaceholder();
    else
        setPlainText(description);
}

void ModDescriptionTextEdit::mousePressEvent(QMouseEvent* event)
{
    ShowEditorContextMenu(this, tr("Context menu"), event);
    QPlainTextEdit::mousePressEvent(event);
}

void ModDescriptionTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    HandleEditorContextMenuEvent(this, tr("Context menu"), event);
}

void ModDescriptionTextEdit::focusInEvent(QFocusEvent* event)
{
    PlaceholderText::TakeOut(this, s_DefaultText);
    QPlainTextEdit::focusInEvent(event);
}

void ModDescriptionTextEdit::focusOutEvent(QFocusEvent* event)
{
    PlaceholderText::PutBack(this, s_DefaultText);
    QPlainTextEdit::focusOutEvent(event);
    // Disabling the focused editor also takes its focus. The window disables it when a read fails, and the file
    // then holds the user's unfinished edit: storing the old record now would overwrite it. The text stays here.
    if (isEnabled())
        write_back_description();
}

void ModDescriptionTextEdit::write_back_description()
{
    // An editor outside the uploader's window has no record to write to.
    MainWindow* window = MainWindow::GetWindow();
    if (!window)
        return;

    // The window keeps this editor disabled until a mod is read, so the record
    // always names the folder of a loaded mod by the time the focus can leave here.
    ModParser::ModDescriptor* descriptor = window->GetModDescriptor();
    const QString text = GetFinalText();
    m_SyncedDescription = text;
    if (QString::compare(text, descriptor->m_Description, Qt::CaseSensitive) == 0)
        return;
    descriptor->m_Description = text;
    descriptor->SaveMetadata();
}

void ModDescriptionTextEdit::clear_all()
{
    clear();
}
