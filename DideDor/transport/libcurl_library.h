// libcurl, opened the first time the SDK needs it rather than with the program. Linked the usual
// way, the library and the eighteen it brings (TLS, LDAP, SSH, HTTP/2, IDN…) would be mapped,
// bound and initialised before main() of every program that links the SDK, only to send requests
// later on the SDK's own threads.
//
// The SDK calls libcurl through these pointers only; the package still depends on libcurl, which
// the packaging names by hand since no program records it as needed.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace didedor {

// X(name) for every libcurl function the SDK calls, curl_<name> in the library.
#define DIDEDOR_LIBCURL_FUNCTIONS(X) \
    X(global_init)                   \
    X(free)                          \
    X(easy_init)                     \
    X(easy_setopt)                   \
    X(easy_getinfo)                  \
    X(easy_perform)                  \
    X(easy_strerror)                 \
    X(easy_cleanup)                  \
    X(slist_append)                  \
    X(slist_free_all)                \
    X(multi_init)                    \
    X(multi_add_handle)              \
    X(multi_remove_handle)           \
    X(multi_perform)                 \
    X(multi_poll)                    \
    X(multi_wakeup)                  \
    X(multi_info_read)               \
    X(multi_cleanup)                 \
    X(url)                           \
    X(url_set)                       \
    X(url_get)                       \
    X(url_cleanup)

struct LibcurlFunctions {
#define DIDEDOR_LIBCURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
    DIDEDOR_LIBCURL_FUNCTIONS(DIDEDOR_LIBCURL_POINTER)
#undef DIDEDOR_LIBCURL_POINTER
};

// What opening libcurl gave: every function, globally initialised, or why not.
struct LibcurlOpening {
    std::optional<LibcurlFunctions> functions;
    std::string error;
};

// Opens the shared library `soname` (kept open for the rest of the process), finds every function
// and initialises the library.
LibcurlOpening openLibcurl(const char* soname);

// The process's libcurl, opened by the first call from any thread: nothing when it cannot be, and
// libcurlError() then says why.
const LibcurlFunctions* libcurl();
const std::string& libcurlError();

// The shared library libcurl() opens: libcurl.so.4 unless named otherwise before its first call.
// Tests name one that cannot be opened, to meet a machine without libcurl.
void setLibcurlSoname(const char* soname);

}  // namespace didedor
