// The ENABLED TONES card's rows: every tone with its chip, title, subtitle and a switch. The last
// enabled tone cannot be switched off; the refusal is said in the message under the rows.
#pragma once

#include "model/RewriteTone.h"

#include <QMap>
#include <QWidget>

namespace tavlen {

class RewriteStore;
class SettingsFeedbackLabel;
class ToggleSwitch;

class ToneSettingsRows : public QWidget {
    Q_OBJECT

public:
    explicit ToneSettingsRows(RewriteStore& rewrites, QWidget* parent = nullptr);

    bool isToneEnabled(RewriteTone tone) const;
    void toneToggleChanged(RewriteTone tone, bool isOn);

    const SettingsFeedbackLabel& message() const { return *message_; }

private:
    void refresh();

    RewriteStore& rewrites_;
    QMap<RewriteTone, ToggleSwitch*> switches_;
    SettingsFeedbackLabel* message_;
};

}  // namespace tavlen
