// What the user does with a rewrite in the preview (Replace, Regenerate, Cancel, Copy, Upgrade,
// another tone), and Undo Last Replace.
#include "app/AppContainer.h"
#include "app/DesktopActionError.h"
#include "app/HUD.h"
#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "app/SelectionService.h"
#include "stores/AuthStore.h"
#include "stores/RewriteStore.h"

#include <functional>
#include <memory>

namespace tavlen {

RewritePreviewView::Callbacks AppContainer::previewCallbacks() {
    QPointer<AppContainer> self(this);
    auto guarded = [self](auto action) {
        return [self, action](auto&&... arguments) {
            if (self) {
                (self.data()->*action)(arguments...);
            }
        };
    };
    RewritePreviewView::Callbacks callbacks;
    callbacks.onReplace = guarded(&AppContainer::replaceSelection);
    callbacks.onRegenerate = guarded(&AppContainer::regenerate);
    callbacks.onCancel = guarded(&AppContainer::cancelPreview);
    callbacks.onCopy = guarded(&AppContainer::copyResult);
    callbacks.onUpgrade = guarded(&AppContainer::openBillingPage);
    callbacks.onLogIn = guarded(&AppContainer::logInAgain);
    callbacks.onRetone = guarded(&AppContainer::retone);
    return callbacks;
}

void AppContainer::hidePreview() {
    popupController_->previewPanel()->hidePanel();
    popupController_->removeMonitorsIfHidden();
}

void AppContainer::regenerate() {
    if (!capturedText_ || !currentTone_) {
        return;
    }
    updatePreview(RewriteState::streaming({}));
    startRewrite(*capturedText_, *currentTone_, RewriteGenerationReason::regenerate);
}

void AppContainer::retone(RewriteTone tone) {
    if (!capturedText_) {
        return;
    }
    currentTone_ = tone;
    rewriteStore_->selectTone(tone);
    updatePreview(RewriteState::streaming({}));
    startRewrite(*capturedText_, tone, RewriteGenerationReason::toneChange);
}

void AppContainer::cancelPreview() {
    cancelRewrite();
    hidePreview();
}

void AppContainer::copyResult(const QString& text) {
    rewriteStore_->copyToPasteboard(text);
    cancelRewrite();
    hidePreview();
    HUD::shared().show(tr("Copied to clipboard"), QStringLiteral("checkmark.circle.fill"));
}

void AppContainer::replaceSelection(const QString& text) {
    roadTrace_.start();
    cancelRewrite();
    // The paste leaves before the panel is ordered out, which the user's text need not wait for;
    // only the panel's hold on the keyboard must go first, or the paste's keys would come back to it
    // (the paste waits for the keys pressed for the panel to come up, which the grab keeps from the
    // user's application till then).
    popupController_->previewPanel()->releaseKeyboard();
    sendReplace(text, capturedText_, previousWindow_);
    roadTrace_.mark("replace under way");
    hidePreview();
    roadTrace_.mark("preview ordered out");
}

QCoro::Task<> AppContainer::sendReplace(QString text, std::optional<QString> original,
                                        std::optional<X11WindowId> target) {
    QPointer<AppContainer> self(this);
    const quint64 captureRequest = captureRequests_;
    // Only a paste that was sent can be undone: an undo after a paste that never arrived would take
    // back the user's own typing. A capture asked for meanwhile has ended this replace's session.
    // The undo is offered once, as soon as the paste lands; one asked for then waits for the paste.
    const auto offered = std::make_shared<bool>(false);
    const std::function<void()> offerUndo = [self, original, text, target, captureRequest, offered] {
        if (!self || std::exchange(*offered, true)) {
            return;
        }
        self->roadTrace_.mark("paste landed");
        if (original && !text.isEmpty() && captureRequest == self->captureRequests_) {
            self->lastReplace_ = LastReplace{*original, target};
        }
    };
    // The desktop layer pastes only into the window that held the selection, once it is back in
    // front; otherwise the text stays on the clipboard and we say so.
    const std::optional<DesktopActionError> error =
        co_await selectionService_->replaceSelection(text, target, offerUndo);
    if (!self) {
        co_return;
    }
    if (error) {
        roadTrace_.end("paste not sent");
        HUD::shared().show(replaceFailureMessage(*error), QStringLiteral("exclamationmark.triangle.fill"));
        co_return;
    }
    // Also when the target did not confirm the paste in time: it was sent.
    offerUndo();
    roadTrace_.end("paste read");
    HUD::shared().show(tr("Replace sent"), QStringLiteral("checkmark.circle.fill"));
}

void AppContainer::undoLastReplace() {
    if (!lastReplace_) {
        return;
    }
    const std::optional<X11WindowId> target = lastReplace_->target;
    lastReplace_.reset();
    sendUndo(target);
}

QCoro::Task<> AppContainer::sendUndo(std::optional<X11WindowId> target) {
    QPointer<AppContainer> self(this);
    const std::optional<DesktopActionError> error = co_await selectionService_->undo(target);
    if (!self) {
        co_return;
    }
    if (error) {
        HUD::shared().show(desktopActionMessage(*error), QStringLiteral("exclamationmark.triangle.fill"));
    } else {
        HUD::shared().show(tr("Undid last replace"), QStringLiteral("arrow.uturn.backward"));
    }
}

void AppContainer::openBillingPage() {
    const auto& user = authStore_->user();
    const QUrl url = user && user->billing ? QUrl(user->billing->upgradeUrl, QUrl::StrictMode) : QUrl();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        HUD::shared().show(tr("Billing link unavailable"), QStringLiteral("exclamationmark.triangle.fill"));
        return;
    }
    events_.upgradeViewed(QStringLiteral("quota_failure"));
    environment_.openUrl(url, [] {
        HUD::shared().show(tr("Could not open billing page"),
                           QStringLiteral("exclamationmark.triangle.fill"));
    });
    cancelRewrite();
    hidePreview();
}

void AppContainer::logInAgain() {
    cancelRewrite();
    hidePreview();
    showMainWindow();
    authStore_->startBrowserSignIn(QStringLiteral("/login"));
}

}  // namespace tavlen
