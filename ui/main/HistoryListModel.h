// The sidebar's history list as a model: the sessions a search returned, in that order. The view
// asks only for the rows it paints, so a long history costs nothing until it scrolls into view.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

#include "model/RewriteHistory.h"

namespace tavlen {

class HistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setSessions(QList<RewriteHistorySession> sessions);
    const QList<RewriteHistorySession>& sessions() const { return sessions_; }
    const RewriteHistorySession& sessionAt(int row) const { return sessions_.at(row); }
    std::optional<int> rowOf(const QUuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<RewriteHistorySession> sessions_;
};

// What one history row shows, worked out from its session.
struct HistoryRowText {
    RewriteTone tone;
    QString toneTitle;
    QString time;
    QString preview;
    QString versionCount;

    static HistoryRowText of(const RewriteHistorySession& session);
};

// The tone a session is shown with: its latest version's, or professional without versions.
RewriteTone displayTone(const RewriteHistorySession& session);
// "1 version", "0 versions", "12 versions" (counts with the locale's digit grouping).
QString versionCountText(qsizetype count);

}  // namespace tavlen
