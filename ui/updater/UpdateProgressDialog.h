// The download window: what is being downloaded, a progress bar and Cancel. While the package is
// verified and handed to the installer there is nothing left to cancel.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavlen {

class UpdateProgressDialog : public QDialog {
    Q_OBJECT

public:
    UpdateProgressDialog(const QString& displayVersion, std::function<void()> cancel,
                         QWidget* parent = nullptr);

    void setProgress(qint64 received, qint64 total);
    void showInstalling();

    QLabel* statusLabel() const { return status_; }
    QProgressBar* progressBar() const { return bar_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    void reject() override;

private:
    QLabel* status_;
    QProgressBar* bar_;
    QPushButton* cancelButton_;
    std::function<void()> cancel_;
};

}  // namespace tavlen
