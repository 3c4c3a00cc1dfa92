/*
 * Holds the sessions as a flat, read-only list and turns one into text only when a view asks for
 * its row. The same text helpers serve the detail pane, so both word a session alike.
 */
#include "ui/main/HistoryListModel.h"

#include <QLocale>

#include "ui/kit/ProgramTranslations.h"
#include "ui/main/LocalDates.h"

namespace tavlen {

void HistoryListModel::setSessions(QList<RewriteHistorySession> sessions) {
    // A full reset makes attached views drop their old indexes, and with them selection and
    // current row.
    beginResetModel();
    sessions_ = std::move(sessions);
    endResetModel();
}

std::optional<int> HistoryListModel::rowOf(const QUuid& id) const {
    for (int row = 0; row < sessions_.size(); ++row) {
        if (sessions_[row].id == id) {
            return row;
        }
    }
    return std::nullopt;
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(sessions_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= sessions_.size()) {
        return {};
    }
    const RewriteHistorySession& session = sessions_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            // The joined text gives a screen reader the whole row as one phrase.
            const HistoryRowText text = HistoryRowText::of(session);
            return QStringList{text.toneTitle, text.time, text.preview, text.versionCount}.join(
                QStringLiteral(", "));
        }
        default:
            return {};
    }
}

RewriteTone displayTone(const RewriteHistorySession& session) {
    const auto latest = session.latestVersion();
    return latest ? latest->tone : RewriteTone::professional;
}

QString versionCountText(qsizetype count) {
    const QString number = QLocale().toString(static_cast<qlonglong>(count));
    // The count only picks the plural form; the number is inserted already formatted, so 1200
    // reads "1,200 versions" in US English.
    return QObject::tr("%1 version(s)", nullptr, pluralCount(count)).arg(number);
}

HistoryRowText HistoryRowText::of(const RewriteHistorySession& session) {
    const RewriteTone tone = displayTone(session);
    return {tone, title(tone), shortTime(session.updatedAt), session.title(),
            versionCountText(session.versions.size())};
}

}  // namespace tavlen
