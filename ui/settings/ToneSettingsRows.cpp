/*
 * Lists every tone with a switch and keeps the switches equal to the store. A flipped switch is
 * either refused with a message or passed to the store, and the store's change signal sets all
 * switches again. Programmatic updates are silenced, so they do not come back as if the user had
 * made them.
 */
#include "ui/settings/ToneSettingsRows.h"

#include "stores/RewriteStore.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/ToneIconChip.h"
#include "ui/settings/SettingsFeedbackLabel.h"
#include "ui/settings/SettingsRows.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tavlen {

namespace {

QWidget* toneTitles(RewriteTone tone) {
    QBoxLayout* layout = nullptr;
    auto* titles = settingsColumn(2, &layout);
    layout->addWidget(new ThemedLabel(title(tone), CTTheme::body(), CTTheme::primaryText()));
    layout->addWidget(new ThemedLabel(subtitle(tone), CTTheme::caption(), CTTheme::secondaryText()));
    return titles;
}

}  // namespace

ToneSettingsRows::ToneSettingsRows(RewriteStore& rewrites, QWidget* parent)
    : QWidget(parent), rewrites_(rewrites) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (const RewriteTone tone : allRewriteTones) {
        auto* toggle = new ToggleSwitch;
        toggle->setObjectName("tone-" + rawValue(tone));
        toggle->setAccessibleName(title(tone));
        // The toggled signal also fires when code changes the switch, which is why refresh has to
        // block it.
        connect(toggle, &QAbstractButton::toggled, this,
                [this, tone](bool isOn) { toneToggleChanged(tone, isOn); });
        switches_.insert(tone, toggle);

        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new ToneIconChip(tone, 28, false));
        row->addWidget(toneTitles(tone));
        row->addStretch(1);
        row->addWidget(toggle);
        layout->addLayout(row);
    }
    message_ = new SettingsFeedbackLabel;
    message_->setObjectName("toneMessage");
    layout->addWidget(message_);
    connect(&rewrites_, &RewriteStore::enabledTonesChanged, this, &ToneSettingsRows::refresh);
    refresh();
}

bool ToneSettingsRows::isToneEnabled(RewriteTone tone) const {
    return rewrites_.orderedEnabledTones().contains(tone);
}

void ToneSettingsRows::toneToggleChanged(RewriteTone tone, bool isOn) {
    const QList<RewriteTone> enabled = rewrites_.orderedEnabledTones();
    // Refuses only when this tone is the whole list: with A alone enabled, switching A off is
    // refused; with A and B enabled, it goes through.
    if (!isOn && enabled == QList<RewriteTone>{tone}) {
        message_->setFeedback(
            SettingsFeedback{tr("Keep at least one tone enabled."), SettingsFeedback::Style::warning});
        // The switch has already flipped on screen while the store is unchanged, so it must be set
        // back.
        refresh();
        return;
    }
    rewrites_.setTone(tone, isOn);
    // An accepted change removes the warning left by an earlier refusal.
    message_->setFeedback(std::nullopt);
}

// The switches always show the store's value, also after a refused change.
void ToneSettingsRows::refresh() {
    for (auto it = switches_.cbegin(); it != switches_.cend(); ++it) {
        // Without this, setChecked would emit toggled and run toneToggleChanged from inside the
        // update. The block ends with each turn of the loop.
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(isToneEnabled(it.key()));
    }
}

}  // namespace tavlen
