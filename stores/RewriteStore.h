// One rewrite at a time and the user's tone preferences: checks the accessibility permission,
// captures the selection, streams the rewrite while publishing the growing text, records each
// finished rewrite in the history, and keeps the enabled tones and the last tone in the settings.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <optional>

#include "model/RewriteHistory.h"
#include "model/RewriteTone.h"
#include "services/AnalyticsTracking.h"
#include "services/Cancellation.h"
#include "services/RewriteClient.h"
#include "stores/RewriteFlowError.h"
#include "stores/SelectionAccess.h"

class QSettings;

namespace tavlen {

class AuthStore;
class HistoryStore;

class RewriteStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
    Q_PROPERTY(QString rewrittenText READ rewrittenText NOTIFY rewrittenTextChanged)
    Q_PROPERTY(tavlen::RewriteTone selectedTone READ selectedTone NOTIFY selectedToneChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY
                   hasAccessibilityPermissionChanged)
    Q_PROPERTY(QList<tavlen::RewriteTone> enabledTones READ orderedEnabledTones NOTIFY enabledTonesChanged)

public:
    static constexpr const char* enabledTonesKey = "rewrite.enabledTones";
    static constexpr const char* lastToneKey = "rewrite.lastTone";

    // Receives the whole text so far and the piece just added.
    using PartialHandler = std::function<void(const QString& textSoFar, const QString& piece)>;

    RewriteStore(AuthStore& auth, HistoryStore& history, RewriteClient client, SelectionAccess& selection,
                 AccessibilityTrust& accessibility, AnalyticsTracking& analytics, QSettings& settings,
                 QObject* parent = nullptr);

    const QString& selectedText() const { return selectedText_; }
    const QString& rewrittenText() const { return rewrittenText_; }
    RewriteTone selectedTone() const { return selectedTone_; }
    bool isStreaming() const { return isStreaming_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool hasAccessibilityPermission() const { return hasAccessibilityPermission_; }

    // The enabled tones in declared order; never empty.
    QList<RewriteTone> orderedEnabledTones() const;
    bool isEnabled(RewriteTone tone) const;
    // The remembered last tone while it is enabled, else the first enabled tone.
    RewriteTone preferredTone() const;
    void selectTone(RewriteTone tone);
    // Disabling the only enabled tone does nothing.
    void setTone(RewriteTone tone, bool enabled);

    // Asks the desktop whether this process may read selections and send keys (with `prompt`, it
    // also asks the user to allow it) and records the permission's analytics events.
    bool checkAccessibilityPermission(bool prompt);

    // Returns the selection as captured; throws RewriteFlowError (accessibilityDenied,
    // emptySelection).
    QCoro::Task<QString> captureSelection(bool promptForAccessibility);

    // Streams the rewrite of `text` and records it as a version of the history session
    // `sessionId`. Returns the trimmed result. Throws RewriteFlowError, the service's
    // NetworkError, TransferError, or TaskCancelled once `cancel` is cancelled (nothing is
    // recorded then).
    QCoro::Task<QString> rewrite(QString text, RewriteTone tone, QUuid sessionId,
                                 RewriteGenerationReason reason, PartialHandler onPartial = {},
                                 CancellationToken cancel = {});

    void copyToPasteboard(const QString& text);
    void sendUndoKeystroke();

signals:
    void selectedTextChanged();
    void rewrittenTextChanged();
    void selectedToneChanged();
    void isStreamingChanged();
    void errorMessageChanged();
    void hasAccessibilityPermissionChanged();
    void enabledTonesChanged();

private:
    [[noreturn]] void fail(RewriteFlowError::Kind kind);
    void loadToneSettings();
    void saveEnabledTones();
    void rememberTone(RewriteTone tone);

    void setSelectedText(QString text);
    void setRewrittenText(QString text);
    void appendRewrittenText(const QString& piece);
    void setIsStreaming(bool value);
    void setErrorMessage(std::optional<QString> message);
    void setHasAccessibilityPermission(bool value);

    AuthStore& auth_;
    HistoryStore& history_;
    RewriteClient client_;
    SelectionAccess& selection_;
    AccessibilityTrust& accessibility_;
    AnalyticsTracking& analytics_;
    QSettings& settings_;

    QString selectedText_;
    QString rewrittenText_;
    RewriteTone selectedTone_ = RewriteTone::improvePrompt;
    bool isStreaming_ = false;
    std::optional<QString> errorMessage_;
    bool hasAccessibilityPermission_ = true;
    // Indexed by tone, in declared order.
    std::array<bool, allRewriteTones.size()> enabled_{};

    std::optional<bool> lastKnownAccessibilityPermission_;
    bool permissionRequestPending_ = false;

    // "rewrite.lastTone" as read at the start and written since.
    std::optional<RewriteTone> rememberedTone_;
    // Writes the remembered tone, one write at a time in the order asked; waits for them when the
    // store goes.
    QThreadPool toneWriter_;
};

}  // namespace tavlen
