// The preview's row of buttons for the stage of the rewrite: Copy, Regenerate and Replace for the
// final text; Cancel with Retry or Upgrade after a failure; "Rewriting..." and Stop before that.
// Each button carries its keyboard shortcut, which the preview triggers.
#pragma once

#include "ui/panels/PreviewContent.h"

#include <QWidget>

namespace tavlen {

class CTButton;
class ThemedLabel;

class PreviewActionRow : public QWidget {
    Q_OBJECT

public:
    explicit PreviewActionRow(const RewritePreviewCallbacks& callbacks, QWidget* parent = nullptr);

    void showFor(const RewriteState& state);

    const QList<CTButton*>& buttons() const { return buttons_; }
    // "Rewriting..." while the rewrite runs, empty otherwise.
    QString caption() const;

private:
    CTButton* add(CTButton* button);

    const RewritePreviewCallbacks& callbacks_;
    QList<CTButton*> buttons_;
    ThemedLabel* caption_ = nullptr;
};

}  // namespace tavlen
