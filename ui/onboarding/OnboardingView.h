// The setup sheet of the main window. It leads through the four pages, obtains the accessibility
// permission the rewrite flow needs and ends by running the presenter's finish action, closing
// only when that succeeds. First-run mode cannot be closed or finished without the permission and
// reports its start once; review mode can be closed at any time and never gates.
#pragma once

#include "ui/onboarding/OnboardingPage.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <optional>

namespace tavlen {

class CTButton;
class InlineFeedback;
class OnboardingPageView;
class OnboardingProgress;
class RewriteStore;
class SymbolLabel;
class ThemedLabel;
class UiClock;

class OnboardingView : public QDialog {
    Q_OBJECT

public:
    // Throws a LocalizedError (or another exception) when setup could not be completed.
    using FinishAction = std::function<QCoro::Task<>()>;

    OnboardingView(bool requiresCompletion, std::function<void()> onStarted, FinishAction onFinish,
                   RewriteStore& rewrites, std::function<void()> openAccessibilitySettings, UiClock& clock,
                   QWidget* parent = nullptr);

    OnboardingPage selectedPage() const { return selectedPage_; }
    bool hasAccessibilityPermission() const { return hasAccessibilityPermission_; }
    bool isFinishing() const { return isFinishing_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    int currentIndex() const { return static_cast<int>(selectedPage_); }
    bool isLastPage() const { return currentIndex() == static_cast<int>(allOnboardingPages.size()) - 1; }
    bool isAccessibilityGateClosed() const;
    QString primaryButtonLabel() const;

    void refreshAccessibility();
    void requestAccessibility();
    void goBack();
    void primaryAction();

    // Escape and the window's close button close only a review.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Tab follows the reading order, also through a page built after the footer.
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* header();
    QWidget* footer();
    void goForward();
    void finish();
    QCoro::Task<> runFinish();
    void showPage(OnboardingPage page);
    void refresh();

    const bool requiresCompletion_;
    std::function<void()> onStarted_;
    FinishAction onFinish_;
    RewriteStore& rewrites_;
    std::function<void()> openAccessibilitySettings_;
    UiClock& clock_;

    OnboardingPage selectedPage_ = OnboardingPage::welcome;
    bool hasAccessibilityPermission_ = false;
    bool isFinishing_ = false;
    std::optional<QString> errorMessage_;
    bool didReportStarted_ = false;

    ThemedLabel* counter_;
    OnboardingProgress* progress_;
    CTButton* back_;
    CTButton* close_ = nullptr;
    OnboardingPageView* pageView_ = nullptr;
    QWidget* pageHost_;
    InlineFeedback* error_ = nullptr;
    QWidget* errorHost_;
    ThemedLabel* gateHint_;
    CTButton* primary_;
    SymbolLabel* primaryLabel_;
};

}  // namespace tavlen
