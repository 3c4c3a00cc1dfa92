// Owns the two floating panels of the rewrite flow, the tone picker and the preview: creates and
// fills them, places them on the screen under the pointer, closes the flow on a click outside the
// visible panels, and closes everything. The views never close themselves; their callbacks come
// back to the caller, which uses this controller to hide or update the panels.
#pragma once

#include "model/RewriteTone.h"
#include "ui/panels/RewritePreviewView.h"

#include <QObject>

#include <functional>

class PointerPressMonitor;

namespace tavlen {

class KeyablePanel;

class PopupController : public QObject {
    Q_OBJECT

public:
    explicit PopupController(QObject* parent = nullptr);
    ~PopupController() override;

    void showTonePicker(QList<RewriteTone> tones, int initialHighlight,
                        std::function<void(RewriteTone)> onSelect, std::function<void()> onCancel);
    // Orders the picker out (the flow's select and cancel paths) and drops the monitors if nothing
    // else is shown.
    void hideTonePicker();

    // Opens the preview on a new rewrite (its appear animation plays), sized to fit, placed, shown
    // with the keyboard, and a click outside runs `onOutsideClick`.
    void presentPreview(RewritePreviewView::Content content, RewritePreviewView::Callbacks callbacks,
                        std::function<void()> onOutsideClick);
    // Builds the preview's view and window ahead of the first rewrite, with the re-tone row of
    // these tones, so that the first rewrite opens as fast as the ones after it. The view serves
    // every rewrite.
    void preparePreview(const QList<RewriteTone>& tones);
    // Refreshes the preview in place. Streaming updates keep the panel's size and place; a final
    // state (or a preview not yet hosted) refits and re-places it. Never shows or focuses it.
    void updatePreview(RewritePreviewView::Content content);

    void closeAll();
    void installOutsideClickMonitors(std::function<void()> onOutsideClick);
    void removeMonitorsIfHidden();
    // Centres the panel on the visible area of the screen under the pointer, raised by 8 % of that
    // area's height.
    static void position(QWidget* panel);

    KeyablePanel* tonePickerPanel() const { return tonePickerPanel_; }
    KeyablePanel* previewPanel();
    // The preview's view while a rewrite uses it (none once everything is closed).
    RewritePreviewView* previewView() const { return previewInUse_ ? preview_ : nullptr; }
    bool monitorsInstalled() const { return monitor_ != nullptr; }

    // What a mouse press anywhere on the desktop runs while monitors are installed.
    void checkOutsideClick();

private:
    bool anyPanelVisible() const;

    KeyablePanel* tonePickerPanel_ = nullptr;
    KeyablePanel* previewPanel_ = nullptr;
    RewritePreviewView* preview_ = nullptr;  // hosted in previewPanel_
    bool previewInUse_ = false;
    RewritePreviewView::Callbacks previewCallbacks_;
    PointerPressMonitor* monitor_ = nullptr;
    std::function<void()> outsideClickHandler_;
};

}  // namespace tavlen
