// The sheet in which the user records a new global shortcut for one action. While it is open
// every hot key is switched off, so pressing the current combination records it instead of
// starting a rewrite; however the sheet goes (Save, Cancel, Escape, the window closed), the hot
// keys are registered again.
#pragma once

#include "model/GlobalShortcut.h"
#include "model/ShortcutAction.h"

#include <QDialog>

#include <optional>

namespace tavlen {

class CTButton;
class ShortcutCaptureField;
class ShortcutStore;
class SettingsFeedbackLabel;
class ThemedLabel;

class ShortcutRecorderSheet : public QDialog {
    Q_OBJECT

public:
    ShortcutRecorderSheet(ShortcutAction action, ShortcutStore& shortcuts, QWidget* parent = nullptr);
    ~ShortcutRecorderSheet() override;

    const std::optional<GlobalShortcut>& candidate() const { return candidate_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool canSave() const { return candidate_ && !errorMessage_; }

    void handleCapture(const GlobalShortcut& shortcut);
    void handleUnsupportedKey();
    void save();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape reaches the field; a close by any other route still ends the recording.
    void done(int result) override;

private:
    void refresh();
    void endRecording();

    ShortcutAction action_;
    ShortcutStore& shortcuts_;
    std::optional<GlobalShortcut> candidate_;
    std::optional<QString> errorMessage_;
    bool recording_ = false;

    ShortcutCaptureField* field_;
    SettingsFeedbackLabel* warning_;
    ThemedLabel* current_;
    CTButton* save_;
};

}  // namespace tavlen
