#pragma once

#include "crashreporter/image/image_list.h"

// The process's image list on Linux. The first call fills it from the loader
// (dl_iterate_phdr); afterwards our dlopen and dlclose, which stand in front of the C
// library's, bring it up to date after every load and unload. Crash-time code only reads the
// list; it never asks the loader.

/// The process-wide list, filled on first use. Normal context; call it before installing
/// crash handlers.
klcrash_async_image_list* klcrash_loaded_images();

/// Compares the list with the loader's view and applies the differences, e.g. after the C
/// library loaded a module by itself. Normal context.
void klcrash_loaded_images_refresh();
