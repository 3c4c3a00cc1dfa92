/*
 * Works out the per-user data folder from the environment, then the password database, then /tmp;
 * it neither creates the folder nor reports an error.
 */
#include "DideDor/platform/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace didedor {

namespace {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/tmp";
}

}  // namespace

std::filesystem::path userDataHome() {
    // The XDG rules ignore relative values.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/') {
        return dataHome;
    }
    // With HOME=/home/ada and no usable XDG_DATA_HOME this gives /home/ada/.local/share.
    return homeFolder() / ".local" / "share";
}

}  // namespace didedor
