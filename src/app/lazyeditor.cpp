/*
 * Forwards each call to the real editor, in one of two ways. Calls that cannot do without it go
 * through made(), which builds it; the others test m_editor and give a closed editor's answer
 * while there is none, so that merely asking never builds a window.
 */
#include "app/lazyeditor.h"

#include "editor/remindereditor.h"

namespace kelvarin {

LazyEditor::LazyEditor(Make make) : m_make(std::move(make)) {}

// Defined here because unique_ptr needs the complete ReminderEditor to delete it, and the header
// only declares the class.
LazyEditor::~LazyEditor() = default;

ReminderEditor *LazyEditor::made() const
{
    // m_editor is set only after m_make returns, so a factory that called made() would start a
    // second editor. It must not return null either: callers use the result unchecked.
    if (!m_editor)
        m_editor = m_make();
    return m_editor.get();
}

QWidget *LazyEditor::editorWindow() const
{
    return made()->editorWindow();
}

bool LazyEditor::isEditorShown() const
{
    return m_editor && m_editor->isEditorShown();
}

bool LazyEditor::isEditorFocused() const
{
    return m_editor && m_editor->isEditorFocused();
}

void LazyEditor::focusEditor()
{
    if (m_editor)
        m_editor->focusEditor();
}

std::optional<qint64> LazyEditor::editorId() const
{
    return m_editor ? m_editor->editorId() : std::nullopt;
}

bool LazyEditor::isEditing() const
{
    return m_editor && m_editor->isEditing();
}

bool LazyEditor::saveCurrent()
{
    // Nothing made, nothing pending.
    return !m_editor || m_editor->saveCurrent();
}

void LazyEditor::cancelAndReload()
{
    // An editor made later reads the table when it opens.
    if (m_editor)
        m_editor->cancelAndReload();
}

void LazyEditor::openEditor()
{
    made()->openEditor();
}

void LazyEditor::closeEditor()
{
    if (m_editor)
        m_editor->closeEditor();
}

bool LazyEditor::editorShown() const
{
    return m_editor && m_editor->editorShown();
}

std::optional<DateTime> LazyEditor::dateFieldValue() const
{
    return m_editor ? m_editor->dateFieldValue() : std::nullopt;
}

QString LazyEditor::dateFieldText() const
{
    return m_editor ? m_editor->dateFieldText() : QString();
}

bool LazyEditor::writeDateField(DateTime value)
{
    // Unlike the reads of the date field, a write builds the editor if needed.
    return made()->writeDateField(value);
}

QRect LazyEditor::dateFieldGlobalRect() const
{
    return m_editor ? m_editor->dateFieldGlobalRect() : QRect();
}

void LazyEditor::startNewReminder()
{
    made()->startNewReminder();
}

} // namespace kelvarin
