// Image tracking on Linux. dl_iterate_phdr takes the loader's lock, so it is called only
// here, in normal context: once at start and again after each dlopen and dlclose that passes
// through the definitions below. They stand in front of the C library's, which they find with
// dlsym(RTLD_NEXT) (a sanitizer's interceptor, when one is loaded, sits in between).

#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/platform/process_info.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct LoadedObject {
    uint64_t header_address;
    std::string name;
};

klcrash_async_image_list process_images;
std::once_flag images_started;
std::atomic<bool> tracking{false};
std::mutex refresh_lock;

int collect_object(dl_phdr_info* info, size_t, void* context) {
    // The ELF header sits at the start of the segment that maps file offset 0.
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
        if (phdr.p_type == PT_LOAD && phdr.p_offset == 0) {
            auto* objects = static_cast<std::vector<LoadedObject>*>(context);
            const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            objects->push_back({info->dlpi_addr + phdr.p_vaddr, name});
            break;
        }
    }
    return 0;
}

std::vector<LoadedObject> loader_objects() {
    std::vector<LoadedObject> objects;
    dl_iterate_phdr(collect_object, &objects);
    // The loader names the main program "".
    for (LoadedObject& object : objects) {
        if (object.name.empty()) {
            object.name = KLCrashProcessInfo::executablePath();
            break;
        }
    }
    return objects;
}

bool same(const klcrash_async_image* image, const LoadedObject& object) {
    return klcrash_async_image_header_address(image) == object.header_address &&
           object.name == klcrash_async_image_name(image);
}

void refresh() {
    const std::lock_guard guard(refresh_lock);
    const std::vector<LoadedObject> objects = loader_objects();
    std::vector<uint64_t> gone;
    std::vector<const LoadedObject*> known;
    klcrash_async_image_list_set_reading(&process_images, true);
    for (klcrash_async_image* image = klcrash_async_image_list_next(&process_images, nullptr);
         image != nullptr; image = klcrash_async_image_list_next(&process_images, image)) {
        bool present = false;
        for (const LoadedObject& object : objects) {
            if (same(image, object)) {
                present = true;
                known.push_back(&object);
            }
        }
        if (!present) {
            gone.push_back(klcrash_async_image_header_address(image));
        }
    }
    klcrash_async_image_list_set_reading(&process_images, false);
    for (const uint64_t header_address : gone) {
        klcrash_async_image_list_remove(&process_images, header_address);
    }
    for (const LoadedObject& object : objects) {
        bool listed = false;
        for (const LoadedObject* seen : known) {
            listed = listed || seen == &object;
        }
        if (!listed) {
            klcrash_async_image_list_append(&process_images, object.header_address, object.name.c_str());
        }
    }
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

klcrash_async_image_list* klcrash_loaded_images() {
    std::call_once(images_started, [] {
        klcrash_async_image_list_init(&process_images, klcrash_async_task_self());
        // Tracking starts before the first fill: a dlopen on another thread meanwhile then
        // refreshes too (refreshes take turns), instead of slipping in between unseen.
        tracking.store(true);
        refresh();
    });
    return &process_images;
}

void klcrash_loaded_images_refresh() {
    if (tracking.load()) {
        refresh();
    }
}

extern "C" {

__attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    static const auto real = next_definition<void* (*)(const char*, int)>("dlopen");
    void* handle = real(file, mode);
    if (handle != nullptr) {
        klcrash_loaded_images_refresh();
    }
    return handle;
}

__attribute__((visibility("default"))) int dlclose(void* handle) {
    static const auto real = next_definition<int (*)(void*)>("dlclose");
    const int result = real(handle);
    klcrash_loaded_images_refresh();
    return result;
}
}
