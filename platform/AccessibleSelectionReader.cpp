// AT-SPI and GLib come first: Qt's keyword macros would clash with their member names.
#include <atspi/atspi.h>

#include "platform/AccessibleSelectionReader.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

Q_LOGGING_CATEGORY(lcAccessibleSelection, "tavlen.platform.accessibility")

namespace {

// libatspi is not thread-safe: every call goes through this one thread, which also owns the main
// context that libatspi dispatches on (not the UI thread's default context).
QThreadPool& atspiThread() {
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        threads->setExpiryTimeout(-1);
        return threads;
    }();
    return *pool;
}

bool initialiseOnWorker() {
    static const bool ready = [] {
        if (atspi_init() > 1) {
            qCWarning(lcAccessibleSelection) << "The accessibility bus is not available";
            return false;
        }
        atspi_set_main_context(g_main_context_new());
        return true;
    }();
    return ready;
}

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, GObjectUnref>;

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
    std::unique_ptr<AtspiStateSet, GObjectUnref> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

// Depth-first search for the focused object below a visible node; the deadline bounds the walk
// through a large or unresponsive tree.
AccessiblePtr findFocused(AtspiAccessible* node, const QDeadlineTimer& deadline, int depth) {
    constexpr int maximumDepth = 64;
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count && !deadline.hasExpired(); ++i) {
        AccessiblePtr child(atspi_accessible_get_child_at_index(node, i, nullptr));
        if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING))
            continue;
        if (hasState(child.get(), ATSPI_STATE_FOCUSED))
            return child;
        if (depth < maximumDepth) {
            if (AccessiblePtr found = findFocused(child.get(), deadline, depth + 1))
                return found;
        }
    }
    return nullptr;
}

AccessiblePtr applicationWithProcessId(std::uint32_t processId, const QDeadlineTimer& deadline) {
    AccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < count && !deadline.hasExpired(); ++i) {
        AccessiblePtr application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (application && atspi_accessible_get_process_id(application.get(), nullptr) == processId)
            return application;
    }
    return nullptr;
}

std::optional<QString> selectedText(AtspiAccessible* accessible) {
    std::unique_ptr<AtspiText, GObjectUnref> text(atspi_accessible_get_text_iface(accessible));
    if (!text)
        return std::nullopt;
    GError* error = nullptr;
    const gint selections = atspi_text_get_n_selections(text.get(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (selections <= 0)
        return QString();
    AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error);
    if (!range) {
        g_clear_error(&error);
        return std::nullopt;
    }
    gchar* content = atspi_text_get_text(text.get(), range->start_offset, range->end_offset, &error);
    g_free(range);
    if (!content) {
        g_clear_error(&error);
        return std::nullopt;
    }
    QString result = QString::fromUtf8(content);
    g_free(content);
    return result;
}

std::optional<QString> readOnWorker(std::uint32_t processId, std::chrono::milliseconds timeout) {
    if (!initialiseOnWorker())
        return std::nullopt;
    const QDeadlineTimer deadline(timeout);
    const int callTimeout = static_cast<int>(timeout.count());
    atspi_set_timeout(callTimeout, callTimeout);
    AccessiblePtr application = applicationWithProcessId(processId, deadline);
    if (!application)
        return std::nullopt;
    // Cached states may lag behind the application's focus changes.
    atspi_accessible_set_cache_mask(application.get(), ATSPI_CACHE_NONE);
    AccessiblePtr focused = findFocused(application.get(), deadline, 0);
    if (!focused || deadline.hasExpired())
        return std::nullopt;
    return selectedText(focused.get());
}

}  // namespace

QFuture<std::optional<QString>> AccessibleSelectionReader::readSelection(std::uint32_t processId,
                                                                         std::chrono::milliseconds timeout) {
    return QtConcurrent::run(&atspiThread(), readOnWorker, processId, timeout);
}
