#pragma once

#include "crashreporter/image/image.h"

// A library of the size the app loads (Qt Widgets, else Qt Core), loaded for benchmarks that
// search its tables.
struct LargeLibrary {
    void* handle = nullptr;
    const klcrash_async_image* image = nullptr;
};

/// Loads the first Qt library present and finds its record in the process image list; the
/// image is null when neither is installed.
LargeLibrary load_large_library();
