// The road of one rewrite: the guards, the capture, the tone picker or the quick path, the
// streamed rewrite with its throttled preview, and the final state with its events.
#include <QLoggingCategory>

#include "app/AppContainer.h"
#include "app/HUD.h"
#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "app/SelectionService.h"
#include "services/NetworkError.h"
#include "stores/AuthStore.h"
#include "stores/RewriteStore.h"
#include "stores/UsageStatsStore.h"
#include "ui/kit/AccessibilityAnnouncer.h"

Q_DECLARE_LOGGING_CATEGORY(lcContainer)

namespace tavlen {

namespace {

QString messageOf(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
        return localized->errorDescription();
    }
    return QString::fromUtf8(error.what());
}

bool offersUpgrade(const std::exception& error) {
    const auto* network = dynamic_cast<const NetworkError*>(&error);
    return network && network->kind() == NetworkError::Kind::paymentRequired;
}

bool endedSession(const std::exception& error) {
    const auto* refused = dynamic_cast<const RewriteFlowError*>(&error);
    return refused && refused->kind() == RewriteFlowError::Kind::sessionExpired;
}

}  // namespace

void AppContainer::rewriteSelection() {
    QPointer<AppContainer> self(this);
    captureSelection([self](const QString&) {
        if (self) {
            self->presentTonePicker();
        }
    });
}

void AppContainer::quickRewriteSelection() {
    QPointer<AppContainer> self(this);
    captureSelection([self](const QString& text) {
        if (self) {
            self->quickRewrite(text);
        }
    });
}

void AppContainer::captureSelection(std::function<void(const QString&)> then) {
    const auto& user = authStore_->user();
    if (!user) {
        showMainWindow(AppSection::settings());
        // A kept session that could not be checked yet is no reason to sign in again: the store
        // checks it again by itself and signs the user in once the service answers.
        if (authStore_->isOffline()) {
            HUD::shared().show(tr("The service cannot be reached. Retrying..."),
                               QStringLiteral("arrow.triangle.2.circlepath"));
        } else {
            HUD::shared().show(tr("Log in to rewrite text"),
                               QStringLiteral("person.crop.circle.badge.exclamationmark"));
        }
        return;
    }
    if (!user->emailVerified) {
        showMainWindow(AppSection::settings());
        HUD::shared().show(tr("Verify your email first"), QStringLiteral("exclamationmark.triangle.fill"));
        return;
    }
    resetRewrite(true);
    lastReplace_.reset();
    ++captureRequests_;
    clipboardLossShown_ = false;
    previousWindow_ = selectionService_->frontmostWindow();
    runCapture(std::move(then));
}

QCoro::Task<> AppContainer::runCapture(std::function<void(const QString&)> then) {
    QPointer<AppContainer> self(this);
    const quint64 request = captureRequests_;
    QString text;
    std::optional<QString> failure;
    try {
        text = co_await rewriteStore_->captureSelection(true);
    } catch (const std::exception& error) {
        failure = messageOf(error);
    }
    // The shortcut pressed again while this capture ran has started over: what this one found
    // would open a panel (or a rewrite) beside the newer one's.
    if (!self || request != captureRequests_) {
        co_return;
    }
    if (failure) {
        HUD::shared().show(*failure, QStringLiteral("text.cursor"));
        co_return;
    }
    capturedText_ = text;
    currentRewriteSessionId_ = QUuid::createUuid();
    then(text);
}

void AppContainer::resetRewrite(bool clearState) {
    cancelRewrite();
    popupController_->closeAll();
    if (clearState) {
        capturedText_.reset();
        currentTone_.reset();
        currentRewriteSessionId_.reset();
    }
}

void AppContainer::cancelRewrite() {
    rewriteTask_.cancel();
    throttle_.stop();
}

void AppContainer::presentTonePicker() {
    const QList<RewriteTone> tones = rewriteStore_->orderedEnabledTones();
    const qsizetype preferred = tones.indexOf(rewriteStore_->preferredTone());
    QPointer<AppContainer> self(this);
    popupController_->showTonePicker(
        tones, preferred < 0 ? 0 : int(preferred),
        [self](RewriteTone tone) {
            if (!self) {
                return;
            }
            self->roadTrace_.start();
            // The preview takes over the outside-click watch, which then goes on without a pause.
            self->popupController_->tonePickerPanel()->hidePanel();
            self->roadTrace_.mark("picker hidden");
            if (!self->capturedText_) {
                self->popupController_->removeMonitorsIfHidden();
                return;
            }
            self->currentTone_ = tone;
            self->rewriteStore_->selectTone(tone);
            self->roadTrace_.mark("tone selected");
            self->openRewrite(*self->capturedText_, tone);
        },
        [self] {
            if (self) {
                self->popupController_->hideTonePicker();
            }
        });
}

void AppContainer::quickRewrite(const QString& text) {
    const RewriteTone tone = rewriteStore_->preferredTone();
    currentTone_ = tone;
    // Losing the user's clipboard while capturing matters more than naming the tone.
    if (!clipboardLossShown_) {
        HUD::shared().show(tr("Quick rewrite: ") + title(tone), QStringLiteral("bolt.fill"));
    }
    openRewrite(text, tone);
}

// The request leaves before the preview is built and drawn; the preview then opens on the state
// the rewrite is in (one refused before any request opens it on its failure).
void AppContainer::openRewrite(const QString& text, RewriteTone tone) {
    startRewrite(text, tone, RewriteGenerationReason::initial);
    roadTrace_.mark("request handed over");
    presentPreview(previewState_);
    roadTrace_.mark("preview shown");
}

void AppContainer::startRewrite(const QString& text, RewriteTone tone, RewriteGenerationReason reason) {
    throttle_.stop();
    previewState_ = RewriteState::streaming({});
    rewriteTask_.start([this, text, tone, reason](CancellationToken cancel) {
        return runRewrite(text, tone, reason, std::move(cancel));
    });
}

QCoro::Task<> AppContainer::runRewrite(QString text, RewriteTone tone, RewriteGenerationReason reason,
                                       CancellationToken cancel) {
    throttle_.restart();
    const RewriteEventContext context = events_.started(tone, text);
    if (!currentRewriteSessionId_) {
        co_return;
    }
    QPointer<AppContainer> self(this);
    auto onPartial = [self, cancel](const QString&, const QString& piece) {
        if (self && !cancel.isCancelled()) {
            self->handleStreamedText(piece);
        }
    };
    QString finalText;
    std::optional<QString> failure;
    bool canUpgrade = false;
    bool sessionEnded = false;
    try {
        finalText =
            co_await rewriteStore_->rewrite(text, tone, *currentRewriteSessionId_, reason, onPartial, cancel);
    } catch (const TaskCancelled&) {
        co_return;
    } catch (const std::exception& error) {
        failure = messageOf(error);
        canUpgrade = offersUpgrade(error);
        sessionEnded = endedSession(error);
    }
    // A cancelled rewrite can also end with a transfer error: it shows and records nothing.
    if (!self || cancel.isCancelled()) {
        co_return;
    }
    throttle_.stop();
    if (failure) {
        events_.failed(context);
        if (canUpgrade) {
            events_.upgradeViewed(QStringLiteral("quota_failure"));
        }
        const RewriteState state =
            sessionEnded ? RewriteState::sessionEnded(*failure) : RewriteState::failure(*failure, canUpgrade);
        updatePreview(state);
        AccessibilityAnnouncer::instance().announce(tr("Rewrite failed. ") + *failure);
        emit rewriteFinished(state);
        co_return;
    }
    const qint64 responseTime = events_.completed(context);
    const RewriteState state = RewriteState::success(finalText);
    updatePreview(state);
    usageStatsStore_->refresh(true, false);
    AccessibilityAnnouncer::instance().announce(tr("Rewrite ready"));
    emit rewriteFinished(state);
    co_await claimFirstRewrite(context, responseTime);
}

// The rewrite has completed by now, so Replace or Copy (which end the rewrite task) must not cut
// the claim short: the claim runs to its answer whatever happens to the task.
QCoro::Task<> AppContainer::claimFirstRewrite(RewriteEventContext context, qint64 responseTime) {
    const std::optional<QString> token = authStore_->token();
    if (!token) {
        co_return;
    }
    QPointer<AppContainer> self(this);
    bool isFirst = false;
    try {
        isFirst = co_await authStore_->client().claimFirstRewrite(*token, context.completionId);
    } catch (const std::exception& error) {
        qCDebug(lcContainer) << "first-rewrite claim failed:" << error.what();
        co_return;
    }
    if (isFirst && self) {
        events_.firstCompleted(context, responseTime);
    }
}

void AppContainer::handleStreamedText(const QString& piece) {
    throttle_.offer(piece);
}

RewritePreviewView::Content AppContainer::previewContent(const RewriteState& state) const {
    return {*capturedText_, *currentTone_, state, rewriteStore_->orderedEnabledTones()};
}

void AppContainer::presentPreview(const RewriteState& state) {
    previewState_ = state;
    if (!capturedText_ || !currentTone_) {
        return;
    }
    QPointer<AppContainer> self(this);
    popupController_->presentPreview(previewContent(state), previewCallbacks(), [self] {
        if (self) {
            self->cancelPreview();
        }
    });
}

void AppContainer::updatePreview(const RewriteState& state) {
    previewState_ = state;
    if (!capturedText_ || !currentTone_) {
        return;
    }
    popupController_->updatePreview(previewContent(state));
}

}  // namespace tavlen
