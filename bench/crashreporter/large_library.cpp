/*
 * Opens Qt Widgets, or Qt Core when that yields no image record, and looks the opened library up
 * in the reporter's own image list, since symbol searches take that list's records rather than
 * dlopen handles.
 */
#include "bench/crashreporter/large_library.h"

#include "crashreporter/platform/loaded_images.h"

#include <dlfcn.h>
#include <string>

LargeLibrary load_large_library() {
    LargeLibrary library;
    for (const char* name : {"libQt6Widgets.so.6", "libQt6Core.so.6"}) {
        library.handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        if (library.handle == nullptr) {
            continue;
        }
        klcrash_async_image_list* list = klcrash_loaded_images();
        klcrash_async_image_list_set_reading(list, true);
        for (klcrash_async_image* image = klcrash_async_image_list_next(list, nullptr); image != nullptr;
             image = klcrash_async_image_list_next(list, image)) {
            // Matches part of the name, so a full path such as /usr/lib/libQt6Core.so.6 is found
            // too.
            if (std::string(klcrash_async_image_name(image)).find(name) != std::string::npos) {
                library.image = image;
            }
        }
        klcrash_async_image_list_set_reading(list, false);
        if (library.image != nullptr) {
            return library;
        }
    }
    return library;
}
