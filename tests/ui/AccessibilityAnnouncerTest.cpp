// Announcements reach assistive technology as alerts; needs the desktop's accessibility bridge.
#include "ui/kit/AccessibilityAnnouncer.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QWidget>

namespace tavlen {
namespace {

// At namespace scope because the update handler is a plain function pointer, so the lambda passed
// as one cannot capture anything.
std::vector<std::pair<QAccessible::Event, QString>> announced;

TEST(AccessibilityAnnouncer, RaisesAnAlertCarryingTheMessage) {
    announced.clear();
    // The desktop's accessibility bridge connects to its bus after start-up.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000));
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        // Other accessibility events are skipped so that they don't upset the count of two. A
        // missing element is recorded with an empty text and fails the role check.
        if (event->type() == QAccessible::Alert) {
            QAccessibleInterface* element = event->accessibleInterface();
            announced.emplace_back(event->type(), element ? element->text(QAccessible::Name) : QString());
            EXPECT_EQ(element ? element->role() : QAccessible::NoRole, QAccessible::AlertMessage);
        }
    });
    AccessibilityAnnouncer::instance().announce("Rewrite ready");
    AccessibilityAnnouncer::instance().announce("Rewrite failed. The service is busy.");
    // Uninstalled before the checks, without running the event loop, so both alerts must arrive
    // inside announce().
    QAccessible::installUpdateHandler(nullptr);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].second, "Rewrite ready");
    EXPECT_EQ(announced[1].second, "Rewrite failed. The service is busy.");
}

}  // namespace
}  // namespace tavlen
