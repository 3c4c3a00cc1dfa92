/*
 * Builds the recorder sheet and runs it from two optionals, the candidate and the error message.
 * Key signals from the field change them, and refresh then derives the labels, the warning and the
 * Save button from them, so a handler that changes either must call it. Showing the sheet starts a
 * recording in the store, and both closing and destruction end it. Saving hands the candidate to
 * the store and closes the sheet only if the store reports no error.
 */
#include "ui/settings/ShortcutRecorderSheet.h"

#include "stores/ShortcutStore.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/settings/SettingsFeedbackLabel.h"
#include "ui/settings/ShortcutCaptureField.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavlen {

namespace {

constexpr int kWidth = 430;

QFont sheetTitleFont() {
    QFont font = CTTheme::bodyFont(QFont::DemiBold);
    font.setPixelSize(17);
    return font;
}

}  // namespace

ShortcutRecorderSheet::ShortcutRecorderSheet(ShortcutAction action, ShortcutStore& shortcuts, QWidget* parent)
    : QDialog(parent), action_(action), shortcuts_(shortcuts) {
    setObjectName("shortcutRecorderSheet");
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Set %1 shortcut").arg(shortcutActionTitle(action)));
    setFixedWidth(kWidth);

    auto* title = new ThemedLabel(tr("Set %1 shortcut").arg(shortcutActionTitle(action)), sheetTitleFont(),
                                  CTTheme::primaryText());
    title->setObjectName("recorderTitle");
    auto* instructions = new ThemedLabel(tr("Press at least two modifiers and one letter or number."),
                                         CTTheme::callout(), CTTheme::secondaryText());
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(title);
    heading->addWidget(instructions);

    field_ = new ShortcutCaptureField;
    field_->setAccessibleName(tr("Record shortcut for %1").arg(shortcutActionTitle(action)));

    warning_ = new SettingsFeedbackLabel;
    warning_->setObjectName("recorderWarning");
    current_ = new ThemedLabel({}, CTTheme::caption(), CTTheme::secondaryText());
    current_->setObjectName("recorderCurrentShortcut");
    auto* cancel = CTButton::withText({CTButtonStyle::Variant::secondary, {}, {}}, tr("Cancel"));
    cancel->setObjectName("recorderCancel");
    save_ = CTButton::withText({CTButtonStyle::Variant::primary, {}, {}}, tr("Save"));
    save_->setObjectName("recorderSave");
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);

    // Made with the sheet as parent, this is the sheet's own layout; the widgets created above
    // without a parent become the sheet's children through it and the layouts nested in it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    layout->addLayout(heading);
    layout->addWidget(field_);
    layout->addWidget(warning_);
    layout->addWidget(current_);
    layout->addLayout(buttons);

    connect(field_, &ShortcutCaptureField::captured, this, &ShortcutRecorderSheet::handleCapture);
    connect(field_, &ShortcutCaptureField::unsupportedKey, this,
            &ShortcutRecorderSheet::handleUnsupportedKey);
    connect(field_, &ShortcutCaptureField::commit, this, &ShortcutRecorderSheet::save);
    connect(field_, &ShortcutCaptureField::cancel, this, &QDialog::reject);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(save_, &QAbstractButton::clicked, this, &ShortcutRecorderSheet::save);
    // The line with the current shortcut is read from the store, so a change made there while the
    // sheet exists must redraw it.
    connect(&shortcuts_, &ShortcutStore::shortcutsChanged, this, &ShortcutRecorderSheet::refresh);
    // The background colour is looked up at each paint, so a repaint is enough to follow a theme
    // change.
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, qOverload<>(&QWidget::update));
    // Fills the texts for the first time and disables Save, since there is no candidate yet.
    refresh();
}

// A sheet destroyed while open (its window closed under it) must not leave the hot keys off.
ShortcutRecorderSheet::~ShortcutRecorderSheet() {
    // Does nothing if done has already ended the recording. The store is held by reference and may
    // be called here, so it must outlive the sheet.
    endRecording();
}

void ShortcutRecorderSheet::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), themed(CTTheme::windowBackground()));
}

void ShortcutRecorderSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event can come more than once in a window's life, for example after it was minimized;
    // the flag keeps each beginRecording paired with one endRecording.
    if (!recording_) {
        recording_ = true;
        shortcuts_.beginRecording();
    }
    field_->setFocus(Qt::OtherFocusReason);
}

// Accept and reject both pass through here, so Save, Cancel and Escape need no cleanup of their
// own.
void ShortcutRecorderSheet::done(int result) {
    endRecording();
    QDialog::done(result);
}

void ShortcutRecorderSheet::endRecording() {
    if (!recording_)
        return;
    // Cleared before the store is called, so a call that comes back here meanwhile returns at the
    // test above.
    recording_ = false;
    shortcuts_.endRecording();
}

// A combination that fails validation still becomes the candidate: the field shows what was
// pressed beside the warning, while the error keeps Save disabled. A valid one clears an earlier
// error.
void ShortcutRecorderSheet::handleCapture(const GlobalShortcut& shortcut) {
    candidate_ = shortcut;
    const auto error = shortcut.validate();
    errorMessage_ = error ? std::optional(shortcutValidationMessage(*error)) : std::nullopt;
    refresh();
}

void ShortcutRecorderSheet::handleUnsupportedKey() {
    // Drops an earlier capture too, so Save cannot store a combination the field no longer shows.
    candidate_.reset();
    errorMessage_ = shortcutValidationMessage(ShortcutValidationError::unsupportedKey);
    refresh();
}

void ShortcutRecorderSheet::save() {
    // Return in the field comes here without passing the Save button, so it can arrive before
    // anything was captured.
    if (!candidate_)
        return;
    // On an error the sheet stays open with its candidate, and the message stands until the next
    // captured or unsupported key replaces it.
    if (const auto error = shortcuts_.updateShortcut(*candidate_, action_)) {
        errorMessage_ = error->errorDescription();
        refresh();
        return;
    }
    // Closing ends the recording, so the store has taken the new shortcut before it is told to end
    // it.
    accept();
}

void ShortcutRecorderSheet::refresh() {
    const QString candidateText = candidate_ ? candidate_->displayString() : QString();
    field_->setCandidateText(candidateText);
    field_->setWarning(errorMessage_.has_value());
    // The combination is the field's value; until there is one, its description says it listens.
    field_->setAccessibleDescription(candidate_ ? QString() : tr("Waiting for shortcut"));
    warning_->setFeedback(
        errorMessage_ ? std::optional(SettingsFeedback{*errorMessage_, SettingsFeedback::Style::warning})
                      : std::nullopt);
    // The current shortcut and the warning take turns: only one of them is shown at a time.
    current_->setVisible(!errorMessage_);
    current_->setText(tr("Current shortcut: %1").arg(shortcuts_.shortcut(action_).displayString()));
    save_->setEnabled(canSave());
    // The width is fixed, so only the height follows the lines that come and go.
    adjustSize();
    // Tab may move focus to the buttons; the next change of state gives it back to the field.
    if (isVisible())
        field_->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavlen
