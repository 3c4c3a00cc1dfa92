/*
 * Loads libcurl at run time and fills a table of its function pointers. libcurl() and
 * libcurlError() share one opening, made by whichever is called first and then kept, so a failure
 * is not retried and a soname set afterwards has no effect.
 */
#include "DideDor/transport/libcurl_library.h"

#include <dlfcn.h>

#include <atomic>

namespace didedor {

namespace {

// The soname of libcurl's ABI, unchanged since 2006.
std::atomic<const char*> processLibcurlSoname{"libcurl.so.4"};

// The static's initialisation runs once even when several threads arrive together; the others wait
// for it.
const LibcurlOpening& processLibcurl() {
    static const LibcurlOpening opening = openLibcurl(processLibcurlSoname.load());
    return opening;
}

}  // namespace

LibcurlOpening openLibcurl(const char* soname) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return {std::nullopt, std::string("cannot open ") + soname + ": " + dlerror()};
    }
    LibcurlFunctions functions;
    // Gathers every absent name before giving up, so the error reads like "libcurl.so.4 lacks
    // curl_url curl_url_get".
    std::string missing;
#define DIDEDOR_LIBCURL_RESOLVE(name)                                                           \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, "curl_" #name)); \
    if (functions.name == nullptr) {                                                            \
        missing += " curl_" #name;                                                              \
    }
    DIDEDOR_LIBCURL_FUNCTIONS(DIDEDOR_LIBCURL_RESOLVE)
#undef DIDEDOR_LIBCURL_RESOLVE
    if (!missing.empty()) {
        dlclose(library);
        return {std::nullopt, std::string(soname) + " lacks" + missing};
    }
    // Has to succeed before the table is handed out, since libcurl's other functions rely on it.
    if (const CURLcode result = functions.global_init(CURL_GLOBAL_DEFAULT); result != CURLE_OK) {
        return {std::nullopt,
                std::string(soname) + " failed to initialise: " + functions.easy_strerror(result)};
    }
    return {functions, {}};
}

const LibcurlFunctions* libcurl() {
    const LibcurlOpening& opening = processLibcurl();
    return opening.functions ? &*opening.functions : nullptr;
}

const std::string& libcurlError() {
    return processLibcurl().error;
}

// Stores the pointer, not the text, so the string must live until the library is opened; a literal
// does.
void setLibcurlSoname(const char* soname) {
    processLibcurlSoname.store(soname);
}

}  // namespace didedor
