// What the main window shows while a user is signed in: the sidebar and a detail pane with the
// usage dashboard, the settings page or one history session. The shell keeps its own selection
// in step with the host's shared one: a local change reaches the host on a later turn of the
// event loop and only when the two differ, and a host change is taken only when it differs, so
// the round trip ends after one step. Deleting a session asks first.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

#include "model/AccountModels.h"
#include "model/AppSection.h"
#include "model/RewriteHistory.h"
#include "ui/main/ThemedPage.h"

class QStackedWidget;

namespace tavlen {

class HistorySidebar;
class HomeDetailView;
class MainWindowHost;

class MainShellView : public ThemedPage {
    Q_OBJECT

public:
    // Builds the settings page; the settings work provides it. Without one the section is blank.
    using SettingsPageFactory = std::function<QWidget*()>;

    MainShellView(MainWindowHost& host, NativeUser user, SettingsPageFactory settingsPage = {},
                  QWidget* parent = nullptr);

    const NativeUser& user() const { return user_; }
    const AppSection& selectedSection() const { return selectedSection_; }
    const QString& searchText() const { return searchText_; }
    const std::optional<RewriteHistorySession>& pendingDeletionSession() const { return pendingDeletion_; }

    HistorySidebar& sidebar() const { return *sidebar_; }
    QWidget* detail() const;
    QMessageBox* deleteConfirmation() const { return confirmation_; }

    // The user picked a row, or something else moved the selection on this side.
    void selectSection(const AppSection& section);
    // Stores the session as the one waiting for confirmation and asks.
    void requestDeletion(const RewriteHistorySession& session);
    void copyLatest(const RewriteHistorySession& session);

private:
    void takeHostSelection();
    void refreshHistory();
    void showDetail();
    void confirmDeletion(bool confirmed);

    MainWindowHost& host_;
    NativeUser user_;
    SettingsPageFactory settingsPage_;
    HistorySidebar* sidebar_;
    QStackedWidget* detailArea_;
    HomeDetailView* home_;
    QPointer<QWidget> otherDetail_;
    QPointer<QMessageBox> confirmation_;

    AppSection selectedSection_ = AppSection::home();
    QString searchText_;
    std::optional<RewriteHistorySession> pendingDeletion_;
};

}  // namespace tavlen
