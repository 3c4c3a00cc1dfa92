/*
 * Answers line commands on a local socket with JSON about the running program. openIfRequested()
 * starts the server, serve() cuts a connection's input into lines, and answer() picks the method
 * that builds the reply. Replies are read from the live objects at the moment of asking, and the
 * channel stores none of it. The tray menu is rebuilt before it is listed or triggered. The
 * channel keeps a plain reference to the container, which must therefore outlive it.
 */
#include "app/TestControlChannel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/AppContainer.h"
#include "app/HUD.h"
#include "app/HUDView.h"
#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "app/StatusMenuController.h"
#include "stores/AuthStore.h"
#include "ui/main/HistoryListModel.h"
#include "ui/main/HistorySidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/onboarding/OnboardingView.h"

namespace tavlen {

namespace {

// Walks the menu depth first, a parent before its children, and joins the texts with slashes:
// "Clear History" under "Recent Rewrites" becomes "Recent Rewrites/Clear History". The pointers in
// `out` hold only until the menu is next rebuilt.
void collectActions(const QMenu* menu, const QString& prefix, QList<std::pair<QString, QAction*>>& out) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        const QString title = prefix + action->text();
        out.append({title, action});
        if (const QMenu* submenu = action->menu()) {
            collectActions(submenu, title + QLatin1Char('/'), out);
        }
    }
}

// The items of a menu or menu bar with the centres of their places on the screen.
template <typename MenuOrBar>
QByteArray placedItems(const MenuOrBar* menu) {
    QJsonArray items;
    // A null menu gives an empty item list, not an error.
    for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
        // Hidden items have no place to click. Disabled ones stay in the list.
        if (action->isSeparator() || !action->isVisible()) {
            continue;
        }
        // actionGeometry() is in the menu's own coordinates: an item at (10, 0) of 80 by 20 has
        // its centre at (49, 9), which in a menu placed at (100, 50) maps to (149, 59).
        const QPoint centre = menu->mapToGlobal(menu->actionGeometry(action).center());
        items.append(QJsonObject{{QStringLiteral("title"), action->text()},
                                 {QStringLiteral("x"), centre.x()},
                                 {QStringLiteral("y"), centre.y()}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact);
}

// The switch has no default, so that a compiler can warn about a kind added later; the empty
// string covers a value outside the enumeration.
QString kindName(RewriteState::Kind kind) {
    switch (kind) {
        case RewriteState::Kind::loading:
            return QStringLiteral("loading");
        case RewriteState::Kind::streaming:
            return QStringLiteral("streaming");
        case RewriteState::Kind::success:
            return QStringLiteral("success");
        case RewriteState::Kind::failure:
            return QStringLiteral("failure");
    }
    return {};
}

// The panel whose keyboard grab has landed: a key typed before goes to the user's application.
QString keyboardPanel(const PopupController& popups) {
    // The picker is asked first, so it is the one named if both panels should hold the keyboard.
    if (popups.tonePickerPanel() && popups.tonePickerPanel()->holdsKeyboard()) {
        return QStringLiteral("picker");
    }
    const RewritePreviewView* preview = popups.previewView();
    // The view is only the content; the grab belongs to the top-level window around it. The cast
    // gives null if that window is no KeyablePanel, and the answer is then empty.
    const auto* panel = preview ? qobject_cast<const KeyablePanel*>(preview->window()) : nullptr;
    return panel && panel->holdsKeyboard() ? QStringLiteral("preview") : QString();
}

// Only the kind is told, whatever else the section carries.
QString sectionName(const AppSection& section) {
    switch (section.kind()) {
        case AppSection::Kind::home:
            return QStringLiteral("home");
        case AppSection::Kind::settings:
            return QStringLiteral("settings");
        case AppSection::Kind::history:
            return QStringLiteral("history");
    }
    return {};
}

}  // namespace

// Returns null both when the channel was not asked for and when the socket cannot listen, so a
// caller must not count on getting one.
TestControlChannel* TestControlChannel::openIfRequested(AppContainer& container, QObject* parent) {
    const QString path = qEnvironmentVariable("TAVLEN_TEST_CONTROL_SOCKET");
    if (path.isEmpty()) {
        return nullptr;
    }
    auto* server = new QLocalServer;
    // Set before listen(), which creates the socket with these rights: other users cannot connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A run that crashed can leave its socket file behind, and listen() would then fail because
    // the name is taken.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning("test control socket could not listen: %s", qPrintable(server->errorString()));
        // The server has no parent yet, so this path must delete it. On success the constructor
        // adopts it.
        delete server;
        return nullptr;
    }
    return new TestControlChannel(container, server, parent);
}

TestControlChannel::TestControlChannel(AppContainer& container, QLocalServer* server, QObject* parent)
    : QObject(parent), container_(container) {
    server->setParent(this);
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        // More than one connection may be waiting when the signal is handled.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            serve(socket);
        }
    });
}

void TestControlChannel::serve(QLocalSocket* socket) {
    // Otherwise the socket would stay until its server is destroyed. Deletion is deferred because
    // the socket is still emitting its signal here.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Data arrives in pieces that need not match the commands: after "state\nme" the first is
        // answered, and "me" waits in the buffer until "nu" and a line end follow.
        while (socket->canReadLine()) {
            const QString command = QString::fromUtf8(socket->readLine()).trimmed();
            // Compact JSON escapes line breaks inside strings, so the one added here is the only
            // one and marks the end of the reply.
            socket->write(answer(command) + '\n');
        }
    });
}

// Commands are matched exactly, case included.
QByteArray TestControlChannel::answer(const QString& command) {
    if (command == QLatin1String("state")) {
        return state();
    }
    if (command == QLatin1String("menu")) {
        return menu();
    }
    if (command == QLatin1String("menuBar")) {
        return menuBar();
    }
    if (command == QLatin1String("popup")) {
        // With no popup open, or one that is not a menu, the cast gives null and the list is
        // empty.
        return placedItems(qobject_cast<const QMenu*>(QApplication::activePopupWidget()));
    }
    if (command.startsWith(QLatin1String("trigger "))) {
        // "trigger " is 8 characters long, so "trigger Settings..." passes on "Settings...". Since
        // serve() trims the line, a bare "trigger" loses its space and is an unknown command.
        return trigger(command.mid(8));
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("unknown command")}})
        .toJson(QJsonDocument::Compact);
}

QByteArray TestControlChannel::state() const {
    PopupController& popups = container_.popupController();
    // QJsonObject keeps its keys sorted, so the order of the inserts does not show in the reply.
    QJsonObject object;
    object.insert(QStringLiteral("picker"),
                  popups.tonePickerPanel() && popups.tonePickerPanel()->isVisible());
    const RewritePreviewView* preview = popups.previewView();
    object.insert(QStringLiteral("preview"), preview && preview->isVisible());
    // These keys are there whenever the view exists, even hidden; without one they are left out.
    if (preview) {
        object.insert(QStringLiteral("previewKind"), kindName(preview->content().state.kind()));
        object.insert(QStringLiteral("previewText"), preview->content().state.text());
    }
    object.insert(QStringLiteral("keyboardPanel"), keyboardPanel(popups));
    const auto* toast = qobject_cast<const HUDView*>(HUD::shared().toast());
    // A toast object alone does not count: its message is given only while the panel is on the
    // screen.
    object.insert(QStringLiteral("hud"), toast && HUD::shared().panel() && HUD::shared().panel()->isVisible()
                                             ? toast->message()
                                             : QString());
    const auto* window = qobject_cast<const MainWindow*>(container_.mainWindow());
    object.insert(QStringLiteral("window"), window && window->isVisible());
    object.insert(QStringLiteral("windowActive"), window && window->isActiveWindow());
    object.insert(QStringLiteral("page"), window ? window->currentPage() : QString());
    object.insert(QStringLiteral("section"), sectionName(container_.selectedSection()));
    const auto* onboarding = window ? window->findChild<const OnboardingView*>() : nullptr;
    object.insert(QStringLiteral("onboarding"),
                  onboarding && onboarding->isVisible() ? onboarding->primaryButtonLabel() : QString());
    // The button's place, the page and the active flag are sent only while onboarding is visible,
    // so a reader must allow for their absence.
    if (onboarding && onboarding->isVisible()) {
        // Found by object name, which must stay the same as the one OnboardingView gives its
        // button.
        const auto* button = onboarding->findChild<const QWidget*>(QStringLiteral("onboardingPrimary"));
        // In the screen's own pixels, which xdotool clicks in, whatever the scale factor.
        const QPoint centre = button->mapToGlobal(button->rect().center()) * button->devicePixelRatioF();
        // At a scale factor of 2, a centre at (200, 100) is sent as [400, 200].
        object.insert(QStringLiteral("onboardingButton"), QJsonArray{centre.x(), centre.y()});
        object.insert(QStringLiteral("onboardingPage"), static_cast<int>(onboarding->selectedPage()));
        object.insert(QStringLiteral("onboardingActive"), onboarding->isActiveWindow());
    }
    QJsonArray notices;
    if (window) {
        // Searches the whole tree below the window. A new notice is reported without a change here
        // if its object name ends in "Notice".
        for (const QWidget* widget : window->findChildren<const QWidget*>()) {
            // isVisible() is false when a parent is hidden, so notices on a page not being shown
            // are left out.
            if (widget->objectName().endsWith(QLatin1String("Notice")) && widget->isVisible()) {
                notices.append(widget->objectName());
            }
        }
    }
    object.insert(QStringLiteral("notices"), notices);
    const AuthStore& auth = container_.authStore();
    object.insert(QStringLiteral("signInPending"), auth.pendingAuthMessage().has_value());
    object.insert(QStringLiteral("signInError"), auth.errorMessage().value_or(QString()));
    const MainShellView* shell = window ? window->shell() : nullptr;
    // Zero can also mean that there is no shell yet; the missing "searchField" key tells the two
    // apart.
    object.insert(QStringLiteral("historyRows"), shell ? shell->sidebar().historyModel()->rowCount() : 0);
    object.insert(QStringLiteral("historyEmpty"), shell ? shell->sidebar().emptyText() : QString());
    if (shell) {
        const QWidget* search = shell->sidebar().searchField();
        const QPoint centre = search->mapToGlobal(search->rect().center());
        object.insert(QStringLiteral("searchField"), QJsonArray{centre.x(), centre.y()});
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray TestControlChannel::menu() const {
    StatusMenuController& status = container_.statusMenuController();
    // The menu otherwise refills when it opens, which does not happen on a desktop without a tray.
    // Before install() there is no menu, and the list is empty.
    status.rebuildMenu();
    QList<std::pair<QString, QAction*>> actions;
    if (status.menu()) {
        collectActions(status.menu(), QString(), actions);
    }
    QJsonArray titles;
    for (const auto& [title, action] : actions) {
        titles.append(title);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("items"), titles}}).toJson(QJsonDocument::Compact);
}

// Takes the full path as menu() lists it, such as "Recent Rewrites/Clear History". If several
// items have the same path, the first in menu order is triggered.
QByteArray TestControlChannel::trigger(const QString& title) {
    StatusMenuController& status = container_.statusMenuController();
    status.rebuildMenu();
    QList<std::pair<QString, QAction*>> actions;
    if (status.menu()) {
        collectActions(status.menu(), QString(), actions);
    }
    for (const auto& [candidate, action] : actions) {
        if (candidate == title) {
            // Directly connected handlers run inside this call, so the reply follows them. One of
            // them may rebuild the menu and invalidate the collected pointers, which is why
            // nothing in the list is touched afterwards. The reply tells that the item was found,
            // not that its handler achieved anything.
            action->trigger();
            return QJsonDocument(QJsonObject{{QStringLiteral("triggered"), true}})
                .toJson(QJsonDocument::Compact);
        }
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("triggered"), false}}).toJson(QJsonDocument::Compact);
}

QByteArray TestControlChannel::menuBar() const {
    // Without a main window the list is empty. QMainWindow::menuBar() creates an empty bar if
    // there is none, so an existing window never gives null.
    const auto* window = qobject_cast<const QMainWindow*>(container_.mainWindow());
    return placedItems(window ? window->menuBar() : nullptr);
}

}  // namespace tavlen
