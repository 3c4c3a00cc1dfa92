/*
 * Finds the method that covers a program counter by walking an image's Objective-C metadata twice
 * with different visitors. The first pass keeps the highest implementation address not above the
 * counter, and the second reports the names stored with that address. Both passes share the symbol
 * cache, so the second can reuse sections and class data from the first.
 */
#include "crashreporter/symbols/objc_metadata.h"

#include "crashreporter/symbols/objc_walk.h"

namespace klcrash::async::objc {
namespace {

// A legacy result other than KLCRASH_ENOTFOUND is final, even a failure. Once a modern walk has
// completed, the legacy probe is skipped.
klcrash_error_t enumerate(const Walk& walk) {
    if (!walk.cache->objc2_seen) {
        const klcrash_error_t status = enumerate_legacy(walk);
        if (status != KLCRASH_ENOTFOUND) {
            return status;
        }
    }
    return enumerate_modern(walk);
}

struct Nearest {
    uint64_t pc;
    uint64_t best;
    bool found;
};

// For pc 0x1500 and implementations 0x1400, 0x1600 and 0x1480, this keeps 0x1480. It never touches
// the names, so the first pass maps no strings.
void keep_nearest(bool, klcrash_async_macho_string*, klcrash_async_macho_string*, uint64_t imp,
                  void* context) {
    auto* nearest = static_cast<Nearest*>(context);
    if (imp <= nearest->pc && (!nearest->found || imp > nearest->best)) {
        nearest->best = imp;
        nearest->found = true;
    }
}

struct FirstMatch {
    uint64_t imp;
    bool reported;
    klcrash_async_objc_found_method_cb callback;
    void* context;
};

// Several methods can share one implementation, and a visitor cannot stop the walk, so the flag
// limits the callback to the first match.
void report_first(bool is_class_method, klcrash_async_macho_string* class_name,
                  klcrash_async_macho_string* method_name, uint64_t imp, void* context) {
    auto* report = static_cast<FirstMatch*>(context);
    if (!report->reported && imp == report->imp) {
        report->reported = true;
        report->callback(is_class_method, class_name, method_name, imp, report->context);
    }
}

}  // namespace
}  // namespace klcrash::async::objc

klcrash_error_t klcrash_async_objc_find_method(const klcrash_async_macho* image,
                                               klcrash_async_symbol_cache* cache, uint64_t pc,
                                               klcrash_async_objc_found_method_cb callback, void* context) {
    using namespace klcrash::async::objc;
    // Two passes keep crash time free of buffers: the first finds the address, the second the
    // names that belong to it.
    Nearest nearest{pc, 0, false};
    klcrash_error_t status = enumerate({image, cache, keep_nearest, &nearest});
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    if (!nearest.found) {
        return KLCRASH_ENOTFOUND;
    }
    FirstMatch report{nearest.best, false, callback, context};
    return enumerate({image, cache, report_first, &report});
}
