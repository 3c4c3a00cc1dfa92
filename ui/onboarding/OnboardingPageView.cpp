/*
 * Lays out one setup page from top to bottom: illustration, title and subtitle, then an action
 * area that has content only on the accessibility page. The page and the permission are read once,
 * during construction, so a change in either is shown by building a new view. The button does not
 * ask for access itself but calls the function handed in.
 */
#include "ui/onboarding/OnboardingPageView.h"

#include "ui/kit/AppIcon.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/FittedLabel.h"
#include "ui/kit/StatusBadge.h"
#include "ui/onboarding/OnboardingArt.h"

#include <QVBoxLayout>

namespace tavlen {

namespace {

// The two pages with a picture are laid out tighter.
bool isCompact(OnboardingPage page) {
    return page == OnboardingPage::shortcuts || page == OnboardingPage::ready;
}

QFont pageFont(int pixelSize, QFont::Weight weight) {
    // Family and weight come from the theme; the pixel size alone is set here.
    QFont font = CTTheme::bodyFont(weight);
    font.setPixelSize(pixelSize);
    return font;
}

// The title and subtitle: one line each, shrinking to 82 % of their size before they are cut.
constexpr qreal lineScale = 0.82;

FittedLabel* centredLine(const QString& text, const QFont& font, const ThemeColor& color) {
    // At the lowest scale the 28 pixel title shrinks to about 23 pixels and the 16 pixel subtitle
    // to about 13.
    auto* line = new FittedLabel(text, font, color, lineScale);
    line->setAlignment(Qt::AlignCenter);
    return line;
}

}  // namespace

OnboardingPageView::OnboardingPageView(OnboardingPage page, bool hasAccessibilityPermission,
                                       std::function<void()> onOpenAccessibility, QWidget* parent)
    : QWidget(parent), page_(page) {
    setObjectName("onboardingPage");
    const bool compact = isCompact(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(56, compact ? 12 : 24, 56, compact ? 12 : 24);
    layout->setSpacing(compact ? 16 : 24);
    // This stretch and the equal one at the end share the spare height, which centres the content
    // vertically.
    layout->addStretch(1);
    layout->addWidget(illustration(hasAccessibilityPermission), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = centredLine(onboardingTitle(page), pageFont(28, QFont::DemiBold), CTTheme::primaryText());
    title->setObjectName("onboardingTitle");
    auto* subtitle =
        centredLine(onboardingSubtitle(page), pageFont(16, QFont::Normal), CTTheme::secondaryText());
    subtitle->setObjectName("onboardingSubtitle");
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts);

    QWidget* actionArea = action(hasAccessibilityPermission, std::move(onOpenAccessibility));
    // On the roomier pages the area keeps at least 48 even when empty, so the welcome page
    // reserves the space the accessibility page uses for its button or badge. On the compact pages
    // it may shrink to nothing.
    actionArea->setMinimumHeight(compact ? 0 : 48);
    layout->addWidget(actionArea);
    layout->addStretch(1);
}

// Returns a new widget without a parent; adding it to the page's layout gives it one. The
// permission matters only on the accessibility page.
QWidget* OnboardingPageView::illustration(bool hasAccessibilityPermission) {
    switch (page_) {
        case OnboardingPage::welcome:
            return new AppIcon(96);
        case OnboardingPage::accessibility:
            return hasAccessibilityPermission
                       ? new OnboardingSymbol(QStringLiteral("checkmark.shield.fill"), CTTheme::green())
                       : new OnboardingSymbol(QStringLiteral("accessibility"), CTTheme::primaryText());
        case OnboardingPage::shortcuts:
            return OnboardingImage::shortcut();
        case OnboardingPage::ready:
            return OnboardingImage::trayMenu();
    }
    // Keeps the result non-null for a value outside the enum, as the constructor adds it to the
    // layout unchecked.
    return new QWidget;
}

QWidget* OnboardingPageView::action(bool hasAccessibilityPermission,
                                    std::function<void()> onOpenAccessibility) {
    auto* area = new QWidget;
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    // Other pages get an empty area instead of null, because the constructor sets its minimum
    // height without a check.
    if (page_ != OnboardingPage::accessibility)
        return area;
    if (hasAccessibilityPermission) {
        auto* badge =
            new StatusBadge(tr("Access allowed"), QStringLiteral("checkmark.circle.fill"), CTTheme::green());
        badge->setObjectName("accessAllowed");
        layout->addWidget(badge, 0, Qt::AlignHCenter | Qt::AlignTop);
        return area;
    }
    auto* open =
        CTButton::withText({CTButtonStyle::Variant::primary, std::nullopt, CTButtonStyle::Role::none},
                           tr("Open desktop settings"));
    open->setObjectName("openAccessibility");
    // The function moves into the connection and is called without a test, so on this page it must
    // not be empty.
    connect(open, &QAbstractButton::clicked, this,
            [onOpenAccessibility = std::move(onOpenAccessibility)] { onOpenAccessibility(); });
    // Top alignment, as for the badge, keeps the distance to the subtitle the same whichever of
    // the two is shown.
    layout->addWidget(open, 0, Qt::AlignHCenter | Qt::AlignTop);
    return area;
}

}  // namespace tavlen
