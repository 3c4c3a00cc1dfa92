// What the main window shows of the updater: the launch alert ("Later" / "Update"), window-modal
// on the main window while the update service asks for it, and the sidebar's "Update available"
// row in every signed-in shell while an update is known.
#pragma once

#include <QMessageBox>
#include <QPointer>

namespace tavlen {

class MainShellView;
class MainWindow;
class UpdateService;

class UpdatePresenter : public QObject {
    Q_OBJECT

public:
    UpdatePresenter(UpdateService& updates, MainWindow& window);

    // The launch alert while it is up, else none.
    QMessageBox* alert() const { return alert_; }

private:
    void refreshAlert();
    void showAlert();
    void alertClosed(bool updateChosen);
    void refreshRow(MainShellView* shell);

    UpdateService& updates_;
    MainWindow& window_;
    QPointer<QMessageBox> alert_;
};

}  // namespace tavlen
