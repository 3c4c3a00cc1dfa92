// What the rewrite preview shows, and the callbacks through which it reports. The host builds new
// content for every change of the rewrite; the callbacks stay for the preview's lifetime.
#pragma once

#include "model/RewriteTone.h"
#include "ui/panels/RewriteState.h"

#include <QList>
#include <QString>

#include <functional>

namespace tavlen {

struct RewritePreviewContent {
    QString originalText;
    RewriteTone tone;
    RewriteState state;
    QList<RewriteTone> enabledTones;
};

struct RewritePreviewCallbacks {
    std::function<void(const QString&)> onReplace;
    std::function<void()> onRegenerate;
    std::function<void()> onCancel;
    std::function<void(const QString&)> onCopy;
    std::function<void()> onUpgrade;
    std::function<void(RewriteTone)> onRetone;
    // The session ended: sign in again.
    std::function<void()> onLogIn;
};

}  // namespace tavlen
