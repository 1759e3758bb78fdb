#pragma once

#include "alerts/editorpeer.h"
#include "calendar/editordatetarget.h"

#include <functional>
#include <memory>

namespace kelvarin {

class ReminderEditor;

// Stands for the reminder editor until it is first needed. The alert window,
// its cycle, the month calendar and the update check hold this one; the
// editor window is made when one of them opens it. Until then the editor is
// "not shown, not editing", which is what a closed editor answers too.
class LazyEditor final : public EditorPeer, public EditorDateTarget
{
public:
    using Make = std::function<std::unique_ptr<ReminderEditor>()>;

    explicit LazyEditor(Make make);
    ~LazyEditor() override;

    // Null until made.
    ReminderEditor *editor() const { return m_editor.get(); }
    // Made at the first call, then the same one.
    ReminderEditor *made() const;

    // EditorPeer
    QWidget *editorWindow() const override;
    bool isEditorShown() const override;
    bool isEditorFocused() const override;
    void focusEditor() override;
    std::optional<qint64> editorId() const override;
    bool isEditing() const override;
    bool saveCurrent() override;
    void cancelAndReload() override;
    void openEditor() override;
    void closeEditor() override;

    // EditorDateTarget
    bool editorShown() const override;
    std::optional<DateTime> dateFieldValue() const override;
    QString dateFieldText() const override;
    bool writeDateField(DateTime value) override;
    QRect dateFieldGlobalRect() const override;
    void startNewReminder() override;

private:
    Make m_make;
    // Made from const questions (the window to place), hence mutable.
    mutable std::unique_ptr<ReminderEditor> m_editor;
};

} // namespace kelvarin
