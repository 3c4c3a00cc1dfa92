// One history session in the detail pane: a header with its tone, number of versions, last change
// and "Delete"; the source text; and every version, last recorded first, each with a copy button.
// Without a session it says the session is unavailable and offers "Go Home". The view changes no
// history itself: deleting is its owner's, after a confirmation.
#pragma once

#include <functional>
#include <optional>

#include "model/RewriteHistory.h"
#include "ui/main/ThemedPage.h"

namespace tavlen {

class MainWindowHost;
class TextPanel;

class HistoryDetailView : public ThemedPage {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 820;

    using OnDelete = std::function<void(const RewriteHistorySession&)>;

    HistoryDetailView(MainWindowHost& host, std::optional<RewriteHistorySession> session, OnDelete onDelete,
                      QWidget* parent = nullptr);

    // "History" without a session, else the shown tone's title.
    QString navigationTitle() const;
    // The source text's panel first, then the versions' panels in the order shown.
    QList<TextPanel*> panels() const;

    // "Copied original", "Copied version 2": copies a text that is not empty and confirms it.
    void copy(const QString& text, const QString& message);

private:
    void buildSession(QVBoxLayout* column, const RewriteHistorySession& session);
    void buildUnavailable(QVBoxLayout* column);

    MainWindowHost& host_;
    std::optional<RewriteHistorySession> session_;
    OnDelete onDelete_;
};

// The pairs (position in the array, version) in reverse array order.
QList<std::pair<qsizetype, RewriteVersion>> versionRows(const RewriteHistorySession& session);

}  // namespace tavlen
