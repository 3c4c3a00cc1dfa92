/*
 * Checks pure conversions that need no desktop: stored key codes and modifier bits to X11 values,
 * the text of a /proc status file to whether a tracer is attached, and an executable path to the
 * text of a desktop entry. Inputs are literals, so the expected values document the formats.
 */
#include "platform/DesktopEntries.h"
#include "platform/KeyCodeTable.h"
#include "platform/ProcessInfo.h"

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <gtest/gtest.h>

namespace {

TEST(KeyCodeTable, MapsStoredCodesToKeysymsAndBack) {
    struct Case {
        std::uint32_t code;
        std::optional<std::uint32_t> keysym;
    };
    // Codes without a letter or digit in this table give nullopt, including ones inside the range,
    // such as 10 and 24.
    const Case cases[] = {
        {0, XK_a},          {15, XK_r},         {6, XK_z},          {8, XK_c},           {9, XK_v},
        {29, XK_0},         {25, XK_9},         {46, XK_m},         {10, std::nullopt},  {24, std::nullopt},
        {36, std::nullopt}, {41, std::nullopt}, {47, std::nullopt}, {200, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keysymForStoredKeyCode(c.code), c.keysym) << "code " << c.code;
        if (c.keysym) {
            EXPECT_EQ(storedKeyCodeForKeysym(*c.keysym), c.code) << "code " << c.code;
        }
    }
    // The way back is not one to one: XK_R and XK_r both give 15. The keypad's 1 is not taken for
    // the digit key.
    EXPECT_EQ(storedKeyCodeForKeysym(XK_R), 15u);
    EXPECT_EQ(storedKeyCodeForKeysym(XK_F1), std::nullopt);
    EXPECT_EQ(storedKeyCodeForKeysym(XK_KP_1), std::nullopt);
}

TEST(KeyCodeTable, MapsStoredModifiersToXMasks) {
    EXPECT_EQ(xModifierMaskForStoredModifiers(1), XCB_MOD_MASK_CONTROL);
    EXPECT_EQ(xModifierMaskForStoredModifiers(2), XCB_MOD_MASK_1);
    EXPECT_EQ(xModifierMaskForStoredModifiers(4), XCB_MOD_MASK_SHIFT);
    EXPECT_EQ(xModifierMaskForStoredModifiers(8), XCB_MOD_MASK_4);
    // Bits combine: 7 is 1 + 2 + 4, so three masks are joined. Bit 16 has no mask and is ignored.
    EXPECT_EQ(xModifierMaskForStoredModifiers(7), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT);
    EXPECT_EQ(xModifierMaskForStoredModifiers(16 | 1), XCB_MOD_MASK_CONTROL);
}

// Only a TracerPid other than 0 counts. Text without that line, or no text at all, reads as not
// traced.
TEST(PlatformProcessInfo, ReadsTheTracerFromProcStatus) {
    EXPECT_FALSE(statusShowsTracer("Name:\tapp\nTracerPid:\t0\nUid:\t0\n"));
    EXPECT_TRUE(statusShowsTracer("Name:\tapp\nTracerPid:\t4242\nUid:\t0\n"));
    EXPECT_FALSE(statusShowsTracer("Name:\tapp\n"));
    EXPECT_FALSE(statusShowsTracer(""));
}

TEST(DesktopEntries, QuotesTheExecutableAndDeclaresTheScheme) {
    // Without a scheme the Exec line ends right after the path: no %u and no MimeType line.
    const QString plain = DesktopEntries::entryText(QStringLiteral("/opt/tavlen/tavlen-text"));
    EXPECT_TRUE(plain.contains(QStringLiteral("\nExec=/opt/tavlen/tavlen-text\n")));
    EXPECT_FALSE(plain.contains(QStringLiteral("MimeType=")));

    const QString handler = DesktopEntries::entryText(QStringLiteral("/home/a b/$x\"y/tavlen-text"),
                                                      QStringLiteral("vivurevavo"));
    EXPECT_TRUE(handler.contains(QStringLiteral("\nExec=\"/home/a b/\\$x\\\"y/tavlen-text\" %u\n")))
        << qPrintable(handler);
    EXPECT_TRUE(handler.contains(QStringLiteral("\nMimeType=x-scheme-handler/vivurevavo;\n")));
    // TryExec names the file itself: no Exec quoting, only a string value's escapes.
    EXPECT_TRUE(handler.contains(QStringLiteral("\nTryExec=/home/a b/$x\"y/tavlen-text\n")))
        << qPrintable(handler);
    // One backslash in the path becomes two in the entry; the C++ literals double each of them
    // again.
    EXPECT_TRUE(DesktopEntries::entryText(QStringLiteral("/opt/a\\b/tavlen-text"))
                    .contains(QStringLiteral("\nTryExec=/opt/a\\\\b/tavlen-text\n")));
}

}  // namespace
