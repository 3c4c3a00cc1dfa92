// What the main window's views need of the program around them: the stores, the shared sidebar
// selection, and the few desktop actions (clipboard, HUD, browser, analytics). The program's
// composition root provides it (app/MainWindowBridge); tests provide their own.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "model/AppSection.h"
#include "platform/UrlOpener.h"

namespace tavlen {

class AuthStore;
class HistoryStore;
class ShortcutStore;
class UsageStatsStore;

class MainWindowHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual AuthStore& authStore() const = 0;
    virtual HistoryStore& historyStore() const = 0;
    virtual UsageStatsStore& usageStatsStore() const = 0;
    virtual ShortcutStore& shortcutStore() const = 0;

    // The page the whole program agrees the window shows; selectedSectionChanged follows it.
    virtual AppSection selectedSection() const = 0;
    virtual void setSelectedSection(const AppSection& section) = 0;

    // Deletes the signed-in user's session, moves a selection of it home and confirms in the HUD.
    virtual void deleteHistorySession(const QUuid& id) = 0;
    // Puts the text on the clipboard; an empty text is ignored.
    virtual void copyToClipboard(const QString& text) = 0;
    virtual void showHud(const QString& message, const QString& systemImage) = 0;
    // Opens a web page in the user's browser; `onFailure` runs later when that did not happen.
    virtual void openUrl(const QUrl& url, UrlOpenFailed onFailure) = 0;
    // Records "upgrade_viewed" for the surface that showed an upgrade offer.
    virtual void upgradeViewed(const QString& placement) = 0;

signals:
    void selectedSectionChanged();
};

}  // namespace tavlen
