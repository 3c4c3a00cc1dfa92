/*
 * Drives a rewrite from the selected text to a recorded history version, and keeps the tone
 * preferences. captureSelection() checks the permission and reads the selection; rewrite() checks
 * the account and the input, streams the pieces into rewrittenText_, then passes the trimmed
 * result to the history. Both are coroutines that may resume after the store is gone, so they test
 * a QPointer before touching members again. State changes go through setters that emit the
 * matching signal, and refusals go through fail(), which publishes the message and throws.
 */
#include "stores/RewriteStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

#include "platform/CrossThread.h"
#include "services/NetworkError.h"
#include "stores/AuthStore.h"
#include "stores/ErrorText.h"
#include "stores/HistoryStore.h"
#include "stores/SettingsLists.h"

namespace tavlen {

namespace {

Q_LOGGING_CATEGORY(lcRewrite, "tavlen.rewrite")

size_t indexOf(RewriteTone tone) {
    return static_cast<size_t>(tone);
}

}  // namespace

RewriteStore::RewriteStore(AuthStore& auth, HistoryStore& history, RewriteClient client,
                           SelectionAccess& selection, AccessibilityTrust& accessibility,
                           AnalyticsTracking& analytics, QSettings& settings, QObject* parent)
    : QObject(parent),
      auth_(auth),
      history_(history),
      client_(std::move(client)),
      selection_(selection),
      accessibility_(accessibility),
      analytics_(analytics),
      settings_(settings) {
    // A single thread keeps the tone writes in order, so the tone chosen last is the one left in
    // the file.
    toneWriter_.setMaxThreadCount(1);
    loadToneSettings();
}

void RewriteStore::loadToneSettings() {
    const std::optional<QStringList> stored = readStringList(settings_, QLatin1String(enabledTonesKey));
    for (const QString& raw : stored.value_or(QStringList())) {
        // Names that match no tone are skipped, and the rest of the list still counts.
        if (const std::optional<RewriteTone> tone = rewriteToneFromRawValue(raw)) {
            enabled_[indexOf(*tone)] = true;
        }
    }
    // With no list stored, or none of its names known, all tones are enabled. This establishes the
    // rule that setTone() keeps: at least one tone is on.
    if (std::none_of(enabled_.cbegin(), enabled_.cend(), [](bool on) { return on; })) {
        enabled_.fill(true);
    }
    const QVariant lastTone = settings_.value(QLatin1String(lastToneKey));
    if (lastTone.typeId() == QMetaType::QString) {
        rememberedTone_ = rewriteToneFromRawValue(lastTone.toString());
    }
    // The remembered tone is selected even if it is disabled; callers that need an enabled one use
    // preferredTone().
    selectedTone_ = rememberedTone_.value_or(RewriteTone::improvePrompt);
}

QList<RewriteTone> RewriteStore::orderedEnabledTones() const {
    QList<RewriteTone> tones;
    for (RewriteTone tone : allRewriteTones) {
        if (enabled_[indexOf(tone)]) {
            tones.append(tone);
        }
    }
    return tones;
}

bool RewriteStore::isEnabled(RewriteTone tone) const {
    return enabled_[indexOf(tone)];
}

RewriteTone RewriteStore::preferredTone() const {
    if (rememberedTone_ && isEnabled(*rememberedTone_)) {
        return *rememberedTone_;
    }
    const QList<RewriteTone> tones = orderedEnabledTones();
    return tones.isEmpty() ? RewriteTone::improvePrompt : tones.first();
}

void RewriteStore::selectTone(RewriteTone tone) {
    selectedTone_ = tone;
    emit selectedToneChanged();
    rememberTone(tone);
}

// Choosing a tone starts a rewrite, and a settings write locks the file and flushes it to the
// disk, which a busy disk can hold up for a long time: the tone is written on a thread of its
// own, through a QSettings of that thread on the same file (every QSettings of this process sees
// the value once it is set there).
void RewriteStore::rememberTone(RewriteTone tone) {
    // Choosing the remembered tone again costs no file write.
    if (rememberedTone_ == tone) {
        return;
    }
    rememberedTone_ = tone;
    toneWriter_.start(
        crossThread([file = settings_.fileName(), format = settings_.format(), raw = rawValue(tone)] {
            QSettings settings(file, format);
            settings.setValue(QLatin1String(lastToneKey), raw);
            settings.sync();
        }));
}

// A disabled remembered tone stays remembered: preferredTone() skips it until it is enabled again.
void RewriteStore::setTone(RewriteTone tone, bool enabled) {
    // Counted before the change: with two tones on, one can be switched off, and with one left the
    // call returns without a signal or a save.
    if (!enabled && orderedEnabledTones().size() < 2) {
        return;
    }
    enabled_[indexOf(tone)] = enabled;
    emit enabledTonesChanged();
    saveEnabledTones();
}

void RewriteStore::saveEnabledTones() {
    QStringList raw;
    for (RewriteTone tone : orderedEnabledTones()) {
        raw.append(rawValue(tone));
    }
    settings_.setValue(QLatin1String(enabledTonesKey), raw);
}

bool RewriteStore::checkAccessibilityPermission(bool prompt) {
    // The request is recorded unless the last check found the permission granted, so a very first
    // check with a prompt counts too. For example, a prompting check that finds no trust records
    // "requested" and leaves the request pending; a later check without a prompt then records
    // "denied" if trust is still missing, or "granted" if it has arrived.
    if (prompt && lastKnownAccessibilityPermission_ != true) {
        analytics_.capture(QStringLiteral("accessibility_permission_requested"));
        permissionRequestPending_ = true;
    }
    const bool trusted = accessibility_.isProcessTrusted(prompt);
    if (trusted) {
        // Trust found by a first check without a prompt records nothing, since it was neither
        // missing before nor asked for.
        if (lastKnownAccessibilityPermission_ == false || permissionRequestPending_) {
            analytics_.capture(QStringLiteral("accessibility_permission_granted"));
        }
        permissionRequestPending_ = false;
    } else if (!prompt && permissionRequestPending_) {
        analytics_.capture(QStringLiteral("accessibility_permission_denied"));
        permissionRequestPending_ = false;
    }
    lastKnownAccessibilityPermission_ = trusted;
    return trusted;
}

// The message is published before the throw, so the interface shows it even if the caller drops
// the exception.
void RewriteStore::fail(RewriteFlowError::Kind kind) {
    const RewriteFlowError error(kind);
    setErrorMessage(error.errorDescription());
    throw error;
}

QCoro::Task<QString> RewriteStore::captureSelection(bool promptForAccessibility) {
    setRewrittenText(QString());
    setErrorMessage(std::nullopt);
    setHasAccessibilityPermission(checkAccessibilityPermission(promptForAccessibility));
    if (!hasAccessibilityPermission_) {
        setSelectedText(QString());
        fail(RewriteFlowError::Kind::accessibilityDenied);
    }
    // The store can be destroyed while the capture is suspended; after that, no member may be
    // used, not even to report an error.
    const QPointer<RewriteStore> self(this);
    const std::optional<QString> captured = co_await selection_.captureSelectedText();
    if (!self) {
        throw TaskCancelled();
    }
    // An unreadable selection becomes an empty string and ends in emptySelection, as one of blanks
    // alone does. Trimming serves only this test: " hi " is returned with its spaces.
    setSelectedText(captured.value_or(QString()));
    if (selectedText_.trimmed().isEmpty()) {
        fail(RewriteFlowError::Kind::emptySelection);
    }
    const QString result = selectedText_;  // g++ 12 would move from a member named in co_return
    co_return result;
}

// The text, handler and cancellation token are taken by value so that they live in the coroutine's
// frame across the suspension.
QCoro::Task<QString> RewriteStore::rewrite(QString text, RewriteTone tone, QUuid sessionId,
                                           RewriteGenerationReason reason, PartialHandler onPartial,
                                           CancellationToken cancel) {
    // Copies taken before streaming: whatever happens to the session meanwhile, a refusal ends the
    // session of the token that was sent, and the version is recorded for the user who started the
    // rewrite.
    const std::optional<QString> token = auth_.token();
    const std::optional<NativeUser> user = auth_.user();
    if (!token || !user) {
        fail(RewriteFlowError::Kind::notSignedIn);
    }
    if (!user->emailVerified) {
        fail(RewriteFlowError::Kind::emailUnverified);
    }
    const QString input = text.trimmed();
    if (input.isEmpty()) {
        fail(RewriteFlowError::Kind::emptySelection);
    }

    // From here on the call counts as a rewrite; a call refused above leaves the selected tone and
    // the previous rewritten text as they were.
    selectTone(tone);
    setRewrittenText(QString());
    setErrorMessage(std::nullopt);
    setIsStreaming(true);
    const QPointer<RewriteStore> self(this);
    // Built here rather than inside the co_await: g++ 12 destroys temporaries of an awaited call twice.
    const std::function<void(const QString&)> onChunk = [self, onPartial](const QString& piece) {
        if (self) {
            self->appendRewrittenText(piece);
            if (onPartial) {
                onPartial(self->rewrittenText_, piece);
            }
        }
    };
    try {
        co_await client_.streamRewrite(input, tone, *token, onChunk, cancel);
    } catch (const TaskCancelled&) {
        if (self) {
            setIsStreaming(false);  // a cancelled rewrite shows and records nothing further
        }
        throw;
    } catch (const std::exception& error) {
        if (!self) {
            throw;
        }
        setIsStreaming(false);
        const auto* refused = dynamic_cast<const NetworkError*>(&error);
        // A 401 means the service refused the token. fail() throws out of this handler, so the
        // caller gets RewriteFlowError instead of the NetworkError; streaming was already switched
        // off above.
        if (refused && refused->statusCode() == 401) {
            auth_.endExpiredSession(*token);
            fail(RewriteFlowError::Kind::sessionExpired);
        }
        setErrorMessage(errorText(error));
        throw;
    }
    if (!self) {
        throw TaskCancelled();
    }
    setIsStreaming(false);
    // The trimmed text is recorded and returned, while rewrittenText_ keeps the text as streamed.
    // A reply of line breaks alone counts as empty and is not recorded.
    const QString result = rewrittenText_.trimmed();
    if (result.isEmpty()) {
        fail(RewriteFlowError::Kind::emptyRewrite);
    }
    // Not awaited: the file is written on the history's worker, and a failed save is the history's
    // to report; the rewrite itself has succeeded.
    history_.recordVersion(result, tone, reason, sessionId, user->id, input);
    qCDebug(lcRewrite) << "Rewrite finished with" << result.size() << "characters";
    co_return result;
}

void RewriteStore::copyToPasteboard(const QString& text) {
    // An empty text leaves the clipboard's content in place.
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void RewriteStore::sendUndoKeystroke() {
    selection_.sendUndoKeystroke();
}

void RewriteStore::setSelectedText(QString text) {
    selectedText_ = std::move(text);
    emit selectedTextChanged();
}

void RewriteStore::setRewrittenText(QString text) {
    rewrittenText_ = std::move(text);
    emit rewrittenTextChanged();
}

// In place: a long rewrite arrives in thousands of pieces, and a copy of the text so far for each
// would cost more with every piece.
void RewriteStore::appendRewrittenText(const QString& piece) {
    rewrittenText_ += piece;
    emit rewrittenTextChanged();
}

void RewriteStore::setIsStreaming(bool value) {
    isStreaming_ = value;
    emit isStreamingChanged();
}

void RewriteStore::setErrorMessage(std::optional<QString> message) {
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void RewriteStore::setHasAccessibilityPermission(bool value) {
    hasAccessibilityPermission_ = value;
    emit hasAccessibilityPermissionChanged();
}

}  // namespace tavlen
