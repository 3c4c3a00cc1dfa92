// Waits on the event loop (never sleeping) until a condition holds, and fails the GoogleTest test
// when it does not within twenty seconds (a slow two-core machine). QTRY_* macros report to QTest,
// which GoogleTest never sees.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#define ASSERT_EVENTUALLY(condition)                                                  \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, 20000)) \
        << "never true: " #condition
