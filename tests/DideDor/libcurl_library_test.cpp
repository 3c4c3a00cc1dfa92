// libcurl opened on first use: absent from a program that has not asked for it yet, there once
// asked, and a library that cannot be used said plainly rather than half opened.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DideDor/transport/libcurl_library.h"

namespace didedor::testing {
namespace {

bool libcurlInProcess() {
    return dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
}

// In a fresh copy of this program (the "threadsafe" style executes it anew), since any test run
// before this one in the same process may have opened it.
TEST(LibcurlLibrary, IsOpenedByTheFirstUseNotWithTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (libcurlInProcess()) {
                std::exit(1);
            }
            if (libcurl() == nullptr) {
                std::exit(2);
            }
            std::exit(libcurlInProcess() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LibcurlLibrary, OpensOnlyALibraryWithEveryFunction) {
    struct Case {
        const char* soname;
        bool opens;
        std::string errorPart;
    };
    const Case cases[] = {
        {"libcurl.so.4", true, ""},
        {"libtavlen-no-such-library.so.1", false, "cannot open libtavlen-no-such-library.so.1"},
        // A real library, but not libcurl.
        {"libz.so.1", false, "libz.so.1 lacks curl_global_init curl_free curl_easy_init"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.soname);
        const LibcurlOpening opening = openLibcurl(test.soname);
        EXPECT_EQ(opening.functions.has_value(), test.opens);
        if (test.opens) {
            EXPECT_EQ(opening.error, "");
        } else {
            EXPECT_NE(opening.error.find(test.errorPart), std::string::npos) << opening.error;
        }
    }
}

}  // namespace
}  // namespace didedor::testing
