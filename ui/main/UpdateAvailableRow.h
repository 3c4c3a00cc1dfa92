// The sidebar's "Update available" row: a plain button with the download symbol and the version
// on offer. It is not a sidebar selection; clicking it starts the updater's own check.
#pragma once

#include "ui/kit/PressableButton.h"

namespace tavlen {

class ThemedLabel;

class UpdateAvailableRow : public PressableButton {
    Q_OBJECT

public:
    explicit UpdateAvailableRow(const QString& displayVersion, QWidget* parent = nullptr);

    // "v" and the display version, as the row shows it.
    QString versionText() const;

private:
    ThemedLabel* version_;
};

}  // namespace tavlen
