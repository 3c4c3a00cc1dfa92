/*
 * Rebuilds its children for the state it is given: showFor removes the old layout and widgets,
 * then one branch per kind creates the buttons, with label, shortcut and handler set side by side.
 * add() is the shared step that puts a button into the row and into the list the preview reads.
 * The handlers look up callbacks_ when clicked, and callbacks_ is a reference, so the caller's
 * struct must outlive the row and a change to its contents reaches buttons already on screen.
 */
#include "ui/panels/PreviewActionRow.h"

#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemedLabel.h"

#include <QHBoxLayout>

namespace tavlen {
namespace {

using Kind = RewriteState::Kind;
using Variant = CTButtonStyle::Variant;

const CTButtonStyle secondary{Variant::secondary, std::nullopt, CTButtonStyle::Role::none};
const CTButtonStyle primary{Variant::primary, std::nullopt, CTButtonStyle::Role::none};

}  // namespace

PreviewActionRow::PreviewActionRow(const RewritePreviewCallbacks& callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(callbacks) {}

QString PreviewActionRow::caption() const {
    return caption_ ? caption_->text() : QString();
}

// Needs the row layout in place, as layout() would be null otherwise; showFor installs it first.
// Adding to the layout makes this widget the button's parent, so buttons_ holds plain pointers
// without owning them.
CTButton* PreviewActionRow::add(CTButton* button) {
    layout()->addWidget(button);
    buttons_ << button;
    return button;
}

void PreviewActionRow::showFor(const RewriteState& state) {
    // A widget holds one layout at a time, so the old one goes before the new one is installed.
    // Deleting a layout leaves its widgets alive as children, which is why they are deleted
    // separately.
    delete layout();
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    buttons_.clear();
    caption_ = nullptr;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    switch (state.kind()) {
        case Kind::success: {
            row->setSpacing(12);
            row->addStretch(1);
            // Copied into the Copy and Replace handlers, because state is only a reference passed
            // for this call.
            const QString text = state.text();
            auto* copy = add(CTButton::withShortcut(secondary, tr("Copy"), tr("Ctrl+C")));
            copy->setKeyboardShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
            connect(copy, &CTButton::clicked, this, [this, text] { callbacks_.onCopy(text); });
            auto* regenerate = add(CTButton::withShortcut(secondary, tr("Regenerate"), tr("Ctrl+R")));
            regenerate->setKeyboardShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
            connect(regenerate, &CTButton::clicked, this, [this] { callbacks_.onRegenerate(); });
            auto* replace = add(CTButton::withShortcut(primary, tr("Replace"), tr("Ctrl+Return")));
            replace->setKeyboardShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
            connect(replace, &CTButton::clicked, this, [this, text] { callbacks_.onReplace(text); });
            break;
        }
        case Kind::failure: {
            row->setSpacing(12);
            row->addStretch(1);
            auto* cancel = add(CTButton::withShortcut(secondary, tr("Cancel"), tr("Esc")));
            cancel->setKeyboardShortcut(QKeySequence(Qt::Key_Escape));
            connect(cancel, &CTButton::clicked, this, [this] { callbacks_.onCancel(); });
            // The offer decides the primary button next to Cancel; Retry shares its shortcut and
            // its callback with Regenerate.
            switch (state.offer()) {
                case RewriteState::Offer::upgrade: {
                    auto* upgrade = add(CTButton::withSymbol(primary, QStringLiteral("arrow.up.right.square"),
                                                             0, tr("Upgrade")));
                    connect(upgrade, &CTButton::clicked, this, [this] { callbacks_.onUpgrade(); });
                    break;
                }
                case RewriteState::Offer::logIn: {
                    auto* logIn = add(CTButton::withText(primary, tr("Log In")));
                    logIn->setObjectName(QStringLiteral("previewLogIn"));
                    connect(logIn, &CTButton::clicked, this, [this] { callbacks_.onLogIn(); });
                    break;
                }
                case RewriteState::Offer::retry: {
                    auto* retry = add(CTButton::withShortcut(primary, tr("Retry"), tr("Ctrl+R")));
                    retry->setKeyboardShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
                    connect(retry, &CTButton::clicked, this, [this] { callbacks_.onRegenerate(); });
                    break;
                }
            }
            break;
        }
        case Kind::loading:
        case Kind::streaming: {
            row->setSpacing(8);
            // The only branch that sets caption_, so caption() is empty for the other kinds.
            caption_ = new ThemedLabel(tr("Rewriting..."), CTTheme::caption(), CTTheme::secondaryText());
            row->addWidget(caption_);
            row->addStretch(1);
            auto* stop = add(CTButton::withShortcut(secondary, tr("Stop"), tr("Esc")));
            stop->setKeyboardShortcut(QKeySequence(Qt::Key_Escape));
            connect(stop, &CTButton::clicked, this, [this] { callbacks_.onCancel(); });
            break;
        }
    }
    // Widgets added to an already visible parent stay hidden until shown.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->show();
    }
}

}  // namespace tavlen
