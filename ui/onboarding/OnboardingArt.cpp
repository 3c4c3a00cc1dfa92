/*
 * Paints the setup sheet's page bars, symbol tile and illustrations. Colours and the light or dark
 * drawing are looked up during painting, so an appearance change needs nothing more than the
 * repaint that followAppearance connects. The progress row keeps the selected page as its one
 * piece of state; its bars, its page number and the accessible value are all derived from that.
 */
#include "ui/onboarding/OnboardingArt.h"

#include "ui/kit/AccessibleFactory.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/SymbolIcons.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QSvgRenderer>

namespace tavlen {

namespace {

constexpr QSizeF kBar(32, 4);
constexpr qreal kBarSpacing = 4;
constexpr QSize kMaximumImage(430, 264);

// The widget is the connection's context object, so the connection ends when the widget is
// destroyed.
void followAppearance(QWidget* widget) {
    QObject::connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, widget,
                     qOverload<>(&QWidget::update));
}

// The row of page bars as a progress bar whose value is the number of the page shown, of four.
class AccessibleProgress : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleProgress(OnboardingProgress* progress)
        : QAccessibleWidget(progress, QAccessible::ProgressBar) {}

    // Callers get an untyped pointer, so the cast must pick the value interface itself: with two
    // base classes it lies at a different address from the object's start.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text text) const override {
        return text == QAccessible::Value ? currentValue().toString() : QAccessibleWidget::text(text);
    }

    QVariant currentValue() const override {
        // The cast holds because the constructor accepts nothing but an OnboardingProgress.
        return static_cast<const OnboardingProgress*>(object())->pageNumber();
    }
    // Ignored, so assistive technology can read the progress but not turn pages through it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return static_cast<int>(allOnboardingPages.size()); }
    // Zero rather than one, so that the first page of four reads as a quarter done instead of an
    // empty bar.
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

}  // namespace

OnboardingProgress::OnboardingProgress(OnboardingPage selectedPage, QWidget* parent)
    : QWidget(parent), selectedPage_(selectedPage) {
    provideAccessibleInterface<OnboardingProgress, AccessibleProgress>();
    setObjectName("onboardingProgress");
    setAccessibleName(tr("Setup progress"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followAppearance(this);
}

// The page is stored first, because both the event's value and the repaint are computed from it.
// The event is sent even when the page stays the same.
void OnboardingProgress::setSelectedPage(OnboardingPage page) {
    selectedPage_ = page;
    QAccessibleValueChangeEvent changed(this, pageNumber());
    QAccessible::updateAccessibility(&changed);
    update();
}

int OnboardingProgress::pageNumber() const {
    return static_cast<int>(selectedPage_) + 1;
}

bool OnboardingProgress::isFilled(OnboardingPage page) const {
    // Relies on the enum values rising in page order: with shortcuts (2) selected, bars 0, 1 and 2
    // are filled and 3 is faint.
    return static_cast<int>(page) <= static_cast<int>(selectedPage_);
}

QSize OnboardingProgress::sizeHint() const {
    const qreal count = allOnboardingPages.size();
    // Four bars and three gaps: 4 * 32 + 3 * 4 = 140 wide, 4 high.
    return QSizeF(count * kBar.width() + (count - 1) * kBarSpacing, kBar.height()).toSize();
}

void OnboardingProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    qreal x = 0;
    for (const OnboardingPage page : allOnboardingPages) {
        const QColor fill = themed(isFilled(page) ? CTTheme::ink() : CTTheme::subtleFill());
        // Bars are centred vertically if the widget is taller than 4, and a radius of half their
        // height rounds the ends fully.
        paintRounded(painter, QRectF(QPointF(x, (height() - kBar.height()) / 2), kBar), kBar.height() / 2,
                     fill);
        x += kBar.width() + kBarSpacing;
    }
}

OnboardingSymbol::OnboardingSymbol(const QString& systemImage, const ThemeColor& tint, QWidget* parent)
    : QWidget(parent), systemImage_(systemImage), tint_(tint) {
    setFixedSize(96, 96);
    followAppearance(this);
}

void OnboardingSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), 16, themed(CTTheme::insetBackground()),
                 themed(CTTheme::hairline()));
    paintSymbol(painter, QRectF(rect()), systemImage_, tint_.resolve(), 38);
}

OnboardingImage* OnboardingImage::shortcut(QWidget* parent) {
    // The first string is part of a resource file name and must stay untranslated; only the label
    // is for readers.
    return new OnboardingImage(QStringLiteral("ShortcutOnboarding"),
                               tr("Keyboard shortcut: Ctrl, Alt, and R"), parent);
}

OnboardingImage* OnboardingImage::trayMenu(QWidget* parent) {
    return new OnboardingImage(
        QStringLiteral("MenuBarOnboarding"),
        tr("Tavlen Text tray menu with Rewrite Selection, Quick Rewrite, Recent Rewrites, "
           "Settings, and Quit Tavlen Text"),
        parent);
}

OnboardingImage::OnboardingImage(QString name, const QString& label, QWidget* parent)
    : QWidget(parent), name_(std::move(name)) {
    setAccessibleName(label);
    setMaximumSize(kMaximumImage);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    followAppearance(this);
}

QString OnboardingImage::resourcePath() const {
    const QString variant = ThemeAppearance::instance().isDark() ? QStringLiteral("Dark") : QString();
    // In the dark appearance MenuBarOnboarding gives :/onboarding/MenuBarOnboardingDark.svg; in
    // the light one the suffix is empty.
    return QStringLiteral(":/onboarding/%1%2.svg").arg(name_, variant);
}

QSize OnboardingImage::sizeHint() const {
    return kMaximumImage;
}

void OnboardingImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Loaded anew at each paint, so there is no cached drawing to replace when the appearance
    // changes.
    QSvgRenderer art(resourcePath());
    // The smaller of the two scale factors wins: a 400 x 200 drawing in a 430 x 264 widget becomes
    // 430 x 215, with 24.5 left free above and below.
    const QSizeF fitted = QSizeF(art.defaultSize()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF frame(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.save();
    // The clip rounds the drawing's corners. It is lifted again before the outline is painted over
    // the same frame.
    painter.setClipPath(roundedPath(frame, 12));
    art.render(&painter, frame);
    painter.restore();
    paintRounded(painter, frame, 12, Qt::transparent, themed(CTTheme::hairline()));
}

}  // namespace tavlen
