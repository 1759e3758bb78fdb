#pragma once

#include <QtGlobal>
#include <optional>

class QWidget;

namespace kelvarin {

// What the alert window and its cycle ask of the reminder editor. Until a
// peer is set the commands that need it are disabled. A peer may make the
// editor's window only when it is first asked for it (editorWindow(),
// openEditor()): the questions about its state must not make it.
class EditorPeer
{
public:
    virtual ~EditorPeer() = default;

    virtual QWidget *editorWindow() const = 0;
    // The editor's window is on screen.
    virtual bool isEditorShown() const = 0;
    // ... and has the keyboard.
    virtual bool isEditorFocused() const = 0;
    // Gives the editor's window the keyboard back (after the alert window
    // came up over it).
    virtual void focusEditor() = 0;
    // ID of the reminder open in the editor (its hidden ID box); nothing when
    // the box is empty or not a number.
    virtual std::optional<qint64> editorId() const = 0;
    // A row is being edited or inserted and not yet saved.
    virtual bool isEditing() const = 0;
    // Saves the current row and any pending change; false when that failed.
    virtual bool saveCurrent() = 0;
    // Drops the pending change and re-reads the table (the reminder was moved
    // by a tick or marked seen under the editor's feet).
    virtual void cancelAndReload() = 0;
    // Shows the editor and opens its table (its place is set by the caller).
    virtual void openEditor() = 0;
    // Closes the editor; closing saves its current row.
    virtual void closeEditor() = 0;
};

} // namespace kelvarin
