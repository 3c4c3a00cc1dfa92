// The screen name of a view: a view's type name with the wrappers a view framework puts around it
// removed, so that a screen is reported under the name of the view the host wrote.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace didedor {

// "UIHostingController<ModifiedContent<HomeView, _PaddingLayout>>" gives "HomeView". A name that is
// not wrapped comes back unchanged; nothing when the result is empty, or when the wrappers only
// hid a type-erased "AnyView".
std::optional<std::string> screenName(std::string_view viewTypeName);

}  // namespace didedor
