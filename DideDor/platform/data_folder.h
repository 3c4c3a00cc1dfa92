// Where per-user application data lives: $XDG_DATA_HOME, else ~/.local/share.
#pragma once

#include <filesystem>

namespace didedor {

std::filesystem::path userDataHome();

}  // namespace didedor
