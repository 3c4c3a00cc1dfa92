/*
 * Runs the setup sheet: it steps through the pages, holds the user at the accessibility gate when
 * setup is mandatory, and awaits the finish action at the end. Page changes and permission checks
 * go through showPage, which rebuilds the page and then calls refresh to bring the header, footer
 * and error into line with the state. While isFinishing_ is set, navigation and closing are
 * blocked. A failed finish clears it and shows the error, so the user can try again.
 */
#include "ui/onboarding/OnboardingView.h"

#include "model/LocalizedError.h"
#include "stores/RewriteStore.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/InlineFeedback.h"
#include "ui/kit/LayoutContents.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ReadingOrder.h"
#include "ui/kit/ScaleFadeEffect.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/onboarding/OnboardingArt.h"
#include "ui/onboarding/OnboardingPageView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tavlen {

namespace {

constexpr QSize kSheetSize(660, 560);

CTButton* iconButton(const QString& symbol, const QString& name) {
    auto* button = CTButton::withSymbol(
        {CTButtonStyle::Variant::icon, std::nullopt, CTButtonStyle::Role::none}, symbol, 14);
    button->setFixedSize(28, 28);
    // The button shows only a symbol, so this name is what a screen reader has to announce.
    button->setAccessibleName(name);
    return button;
}

}  // namespace

OnboardingView::OnboardingView(bool requiresCompletion, std::function<void()> onStarted,
                               FinishAction onFinish, RewriteStore& rewrites,
                               std::function<void()> openAccessibilitySettings, UiClock& clock,
                               QWidget* parent)
    : QDialog(parent),
      requiresCompletion_(requiresCompletion),
      onStarted_(std::move(onStarted)),
      onFinish_(std::move(onFinish)),
      rewrites_(rewrites),
      openAccessibilitySettings_(std::move(openAccessibilitySettings)),
      clock_(clock) {
    setObjectName("onboardingView");
    setWindowTitle(tr("Set Up Tavlen Text"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSheetSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    pageHost_ = new QWidget;
    auto* pageLayout = new QVBoxLayout(pageHost_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageHost_, 1);
    layout->addWidget(footer());
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, qOverload<>(&QWidget::update));
    // Access granted in the desktop's settings shows when the user comes back to the program.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshAccessibility();
    });
    // Must come after header, pageHost_ and footer are built: showPage fills pageHost_, and the
    // refresh it ends with uses the labels and buttons of both.
    showPage(selectedPage_);
}

QWidget* OnboardingView::header() {
    auto* header = new QWidget;
    auto* stack = new QGridLayout(header);
    stack->setContentsMargins(24, 24, 24, 0);

    auto* centre = new QHBoxLayout;
    centre->setSpacing(8);
    counter_ = new ThemedLabel({}, CTTheme::caption(), CTTheme::secondaryText());
    counter_->setObjectName("onboardingCounter");
    progress_ = new OnboardingProgress(selectedPage_);
    centre->addWidget(counter_);
    centre->addWidget(progress_, 0, Qt::AlignVCenter);
    // Counter and bars share cell 0, 0 with the edge buttons added below. Overlapping them keeps
    // the counter centred on the whole sheet, whether or not there is a close button on the right.
    stack->addLayout(centre, 0, 0, Qt::AlignCenter);

    auto* edges = new QHBoxLayout;
    back_ = iconButton(QStringLiteral("chevron.left"), tr("Back"));
    back_->setObjectName("onboardingBack");
    // Invisible on the first page but keeping its place, so the header does not shift.
    QSizePolicy keepPlace = back_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    back_->setSizePolicy(keepPlace);
    connect(back_, &QAbstractButton::clicked, this, &OnboardingView::goBack);
    edges->addWidget(back_);
    edges->addStretch(1);
    // Mandatory setup gets no close button, which is why refresh tests close_ before using it.
    if (!requiresCompletion_) {
        close_ = iconButton(QStringLiteral("xmark"), tr("Close"));
        close_->setObjectName("onboardingClose");
        connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
        edges->addWidget(close_);
    }
    stack->addLayout(edges, 0, 0);
    return header;
}

QWidget* OnboardingView::footer() {
    auto* footer = new QWidget;
    auto* layout = new QVBoxLayout(footer);
    layout->setContentsMargins(24, 0, 24, 24);
    layout->setSpacing(12);
    errorHost_ = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorHost_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(errorHost_);

    auto* row = new QHBoxLayout;
    gateHint_ = new ThemedLabel(tr("Accessibility is required to continue"), CTTheme::caption(),
                                CTTheme::secondaryText());
    gateHint_->setObjectName("onboardingGateHint");
    primaryLabel_ = new SymbolLabel(QString(), QString());
    primary_ = new CTButton({CTButtonStyle::Variant::primary, std::nullopt, CTButtonStyle::Role::none},
                            primaryLabel_);
    primary_->setObjectName("onboardingPrimary");
    connect(primary_, &QAbstractButton::clicked, this, &OnboardingView::primaryAction);
    row->addWidget(gateHint_);
    row->addStretch(1);
    row->addWidget(primary_);
    layout->addLayout(row);
    return footer;
}

bool OnboardingView::isAccessibilityGateClosed() const {
    // With mandatory setup and no permission, the gate is closed on the accessibility page and on
    // the last page, and open on welcome and shortcuts. The last page is included because access
    // can be withdrawn after the user has passed the accessibility page. Optional setup is never
    // held back.
    return requiresCompletion_ && !hasAccessibilityPermission_ &&
           (selectedPage_ == OnboardingPage::accessibility || isLastPage());
}

QString OnboardingView::primaryButtonLabel() const {
    // Tested first, since finishing happens on the last page and would otherwise show that page's
    // usual label.
    if (isFinishing_)
        return tr("Finishing…");
    if (!isLastPage())
        return tr("Continue");
    return requiresCompletion_ ? tr("Finish Setup") : tr("Done");
}

bool OnboardingView::focusNextPrevChild(bool next) {
    return ReadingOrder::moveFocus(*this, next);
}

void OnboardingView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    primary_->setFocus(Qt::OtherFocusReason);
    if (requiresCompletion_ && !didReportStarted_) {
        // Set before the call, so showing the sheet again, even from within the callback, does not
        // report a second start.
        didReportStarted_ = true;
        if (onStarted_)
            onStarted_();
    }
    // The permission may have changed since the sheet was built or last shown.
    refreshAccessibility();
}

void OnboardingView::reject() {
    // Covers the Escape key and the close button. A successful finish goes through accept instead,
    // so mandatory setup can still end.
    if (requiresCompletion_ || isFinishing_)
        return;
    QDialog::reject();
}

void OnboardingView::closeEvent(QCloseEvent* event) {
    // The same condition as in reject, for a close request from the window system.
    if (requiresCompletion_ || isFinishing_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Return is the primary button; QDialog would otherwise look for a default push button.
void OnboardingView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key is consumed even when the button is disabled, so it never reaches QDialog's own
        // handling of Return.
        if (primary_->isEnabled())
            primaryAction();
        return;
    }
    QDialog::keyPressEvent(event);
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), 16, themed(CTTheme::elevatedBackground()),
                 themed(CTTheme::strongHairline()));
}

// Runs when the sheet is shown and when the program becomes active. The page is rebuilt even if
// the answer is the same, but without a fade, because the page itself has not changed.
void OnboardingView::refreshAccessibility() {
    hasAccessibilityPermission_ = rewrites_.checkAccessibilityPermission(false);
    showPage(selectedPage_);
}

void OnboardingView::requestAccessibility() {
    hasAccessibilityPermission_ = rewrites_.checkAccessibilityPermission(true);
    // The settings are opened only if access is still missing after the check. If it is already
    // there, the rebuilt page shows the badge at once.
    if (!hasAccessibilityPermission_ && openAccessibilitySettings_)
        openAccessibilitySettings_();
    showPage(selectedPage_);
}

void OnboardingView::goBack() {
    // Also keeps the index below from going to -1 on the first page.
    if (currentIndex() == 0 || isFinishing_)
        return;
    showPage(allOnboardingPages[static_cast<size_t>(currentIndex() - 1)]);
}

void OnboardingView::primaryAction() {
    if (isLastPage())
        finish();
    else
        goForward();
}

void OnboardingView::goForward() {
    // Checked here as well as through the disabled button. Otherwise the index moves up by one,
    // for example from accessibility (1) to shortcuts (2).
    if (isLastPage() || isAccessibilityGateClosed())
        return;
    showPage(allOnboardingPages[static_cast<size_t>(currentIndex() + 1)]);
}

void OnboardingView::finish() {
    if (isFinishing_ || isAccessibilityGateClosed())
        return;
    // The flag has to be set before runFinish starts. If the action fails without suspending,
    // runFinish clears the flag before it returns, and setting it afterwards would leave the sheet
    // stuck on "Finishing…".
    isFinishing_ = true;
    errorMessage_.reset();
    refresh();
    runFinish();
}

QCoro::Task<> OnboardingView::runFinish() {
    // The sheet can be destroyed while the action is awaited. The failure is therefore kept in a
    // local variable, and no member is touched after the wait until this pointer has been checked.
    QPointer self(this);
    std::optional<QString> failure;
    try {
        co_await onFinish_();
    } catch (const LocalizedError& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failure) {
        // Still "Finishing…": the sheet is going away.
        accept();
        co_return;
    }
    errorMessage_ = failure;
    // Unlocks the sheet on the same page; the refresh then shows the error and enables the primary
    // button for another try, if the gate is open.
    isFinishing_ = false;
    refresh();
}

// A page change replaces the page as a whole and fades the new one in, unless the desktop asks
// for reduced motion.
void OnboardingView::showPage(OnboardingPage page) {
    // Compared before selectedPage_ is overwritten. The first call counts as a change because
    // there is no page view yet, so the first page fades in too.
    const bool changed = !pageView_ || page != selectedPage_;
    selectedPage_ = page;
    // The old page may be the sender of the click that led here: it goes later.
    removeLayoutContents(*pageHost_->layout());
    pageView_ = new OnboardingPageView(page, hasAccessibilityPermission_, [this] { requestAccessibility(); });
    pageHost_->layout()->addWidget(pageView_);
    if (changed && !ThemeAppearance::instance().reduceMotion()) {
        auto* fade = new ScaleFadeEffect(pageView_);
        fade->setOpacity(0);
        // The page takes ownership of the effect, so fade may be used only while the page exists;
        // both callbacks test shown for that reason.
        pageView_->setGraphicsEffect(fade);
        // Has no parent and deletes itself in the finish callback, even if its page was replaced
        // during the fade.
        auto* motion = new Motion(clock_);
        QPointer<OnboardingPageView> shown(pageView_);
        motion->start(
            CTTheme::pageAnimation,
            [fade, shown](double progress) {
                if (shown)
                    fade->setOpacity(progress);
            },
            [motion, shown] {
                if (shown)
                    shown->setGraphicsEffect(nullptr);
                delete motion;
            });
    }
    // Comes before the focus step, because a disabled button cannot take the focus and this call
    // decides whether it is enabled.
    refresh();
    // The focus was on the old page's button, which is gone: the primary button takes it.
    if (isVisible() && !isAncestorOf(QApplication::focusWidget())) {
        primary_->setFocus(Qt::OtherFocusReason);
    }
}

// Derives the controls from selectedPage_, the permission, isFinishing_ and errorMessage_, so code
// that changes one of these calls it afterwards, directly or through showPage.
void OnboardingView::refresh() {
    // The index counts from 0, so the accessibility page reads "2 of 4".
    counter_->setText(tr("%1 of %2").arg(currentIndex() + 1).arg(allOnboardingPages.size()));
    progress_->setSelectedPage(selectedPage_);
    back_->setVisible(currentIndex() > 0);
    back_->setEnabled(currentIndex() > 0 && !isFinishing_);
    if (close_)
        close_->setEnabled(!isFinishing_);
    // Narrower than the gate: on the last page the button can be disabled without this hint.
    gateHint_->setVisible(requiresCompletion_ && !hasAccessibilityPermission_ &&
                          selectedPage_ == OnboardingPage::accessibility);
    primaryLabel_->setTitle(primaryButtonLabel());
    // The new title can change the width the button needs, so the layout is told to measure it
    // again.
    primary_->updateGeometry();
    primary_->setEnabled(!isFinishing_ && !isAccessibilityGateClosed());
    // The error is rebuilt at each refresh, and deleting the old widget also takes it out of its
    // layout. Resetting the pointer lets the next refresh delete again without harm when there was
    // no new error.
    delete error_;
    error_ = nullptr;
    if (errorMessage_) {
        error_ = new InlineFeedback(*errorMessage_, QStringLiteral("exclamationmark.triangle.fill"),
                                    CTTheme::danger());
        error_->setObjectName("onboardingError");
        errorHost_->layout()->addWidget(error_);
    }
}

}  // namespace tavlen
