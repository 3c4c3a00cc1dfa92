// "A new version of Tavlen Text is available": the versions, the release notes and the three
// answers. Closing the window answers "Remind Me Later".
#pragma once

#include <QDialog>

#include "platform/updater/Appcast.h"
#include "platform/updater/UpdateUserDriver.h"

class QPushButton;
class QTextBrowser;

namespace tavlen {

class UpdateAvailableDialog : public QDialog {
    Q_OBJECT

public:
    UpdateAvailableDialog(const updater::AppcastItem& item, const QString& currentVersion,
                          QWidget* parent = nullptr);

    QPushButton* skipButton() const { return skip_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* installButton() const { return install_; }
    QTextBrowser* releaseNotes() const { return notes_; }

signals:
    // Exactly once, whichever way the window ends.
    void chosen(tavlen::updater::UpdateChoice choice);

protected:
    void done(int result) override;

private:
    void choose(updater::UpdateChoice choice);

    QPushButton* skip_;
    QPushButton* later_;
    QPushButton* install_;
    QTextBrowser* notes_;
    bool answered_ = false;
};

}  // namespace tavlen
