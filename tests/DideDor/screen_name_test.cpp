// Screen names from view type names.
#include <gtest/gtest.h>

#include "DideDor/integrations/screen_name.h"

namespace didedor {
namespace {

TEST(ScreenNameTest, WrappersAreRemovedDownToTheHostsView) {
    struct Case {
        const char* typeName;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"UIHostingController<ModifiedContent<ModifiedContent<HomeView, _PaddingLayout>, _FrameLayout>>",
         "HomeView"},
        {"ModifiedContent<AnyView, _PaddingLayout>", std::nullopt},
        {"UIHostingController<AnyView>", std::nullopt},
        {"AnyView", "AnyView"},
        {"Settings", "Settings"},
        {"", std::nullopt},
        {"Dictionary<String, Array<Int>>", "Dictionary<String, Array<Int>>"},
        {"UIHostingController<HomeView>", "HomeView"},
        // The content's own type arguments stay, commas inside them included.
        {"ModifiedContent<Pair<A, B>, _FrameLayout>", "Pair<A, B>"},
        {"ModifiedContent< \tHomeView\t , _PaddingLayout>", "HomeView"},
        // An empty first argument ends the unwrapping with an empty name.
        {"ModifiedContent<, _PaddingLayout>", std::nullopt},
        // Nothing inside the wrapper: it stays as it is.
        {"ModifiedContent< >", "ModifiedContent< >"},
        {"UIHostingController<>", std::nullopt},
        {"UIHostingControllerX<HomeView>", "UIHostingControllerX<HomeView>"},
        {"UIHostingController<HomeView", "UIHostingController<HomeView"},
        {"UIHostingController", "UIHostingController"},
        // Only the outermost wrapper may be the hosting controller.
        {"ModifiedContent<UIHostingController<HomeView>, _FrameLayout>", "UIHostingController<HomeView>"},
        // A newline is not padding.
        {"ModifiedContent<HomeView\n, _PaddingLayout>", "HomeView\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName);
        EXPECT_EQ(screenName(c.typeName), c.name);
    }
}

}  // namespace
}  // namespace didedor
