/*
 * Maps the sections that the Objective-C 2 walk reads and offers the helpers it uses on them.
 * load_sections fills the shared cache and records the image last, so a recorded image means that
 * its required sections are mapped. holds then tells which section covers an address, and
 * visit_method hands each method found to the walk's visitor.
 */
#include "crashreporter/symbols/objc_walk.h"

namespace klcrash::async::objc {
namespace {

constexpr const char* data_segments[] = {"__DATA", "__DATA_CONST", "__DATA_DIRTY"};

// Sets mapped on failure as well, so a missing section is left marked as unusable and callers may
// ignore the status.
klcrash_error_t map_in(const klcrash_async_macho* image, const char* segment, const char* section,
                       klcrash_async_symbol_section* out) {
    const klcrash_error_t status = klcrash_async_macho_map_section(image, segment, section, &out->mobj);
    out->mapped = status == KLCRASH_ESUCCESS;
    return status;
}

// The first data segment holding the section wins.
klcrash_error_t map_in_data_segments(const klcrash_async_macho* image, const char* section,
                                     klcrash_async_symbol_section* out) {
    klcrash_error_t status = KLCRASH_ENOTFOUND;
    for (const char* segment : data_segments) {
        status = map_in(image, segment, section, out);
        if (status == KLCRASH_ESUCCESS) {
            break;
        }
    }
    return status;
}

}  // namespace

// The flag is tested first because a section that failed to map has no usable memory object.
bool holds(const klcrash_async_symbol_section& section, uint64_t address, uint64_t length) {
    return section.mapped && klcrash_async_mobject_remap(&section.mobj, address, 0, length) != nullptr;
}

// Required: the constant class data, the class list and the class structures. The category
// list and "__data" are optional: most images have no categories, and an image without
// initialised writable data still describes its classes completely.
klcrash_error_t load_sections(const klcrash_async_macho* image, klcrash_async_symbol_cache* cache) {
    // The image is recognised by its pointer, so further walks of the same image map nothing.
    if (cache->image == image) {
        return KLCRASH_ESUCCESS;
    }
    klcrash_async_symbol_cache_release_sections(cache);
    klcrash_error_t status = map_in_data_segments(image, "__objc_const", &cache->objc_const);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // The results of these three are ignored: holds returns false for a section that is absent,
    // and the walk looks elsewhere or uses the address as it is.
    map_in(image, "__DATA", "__objc_const_ax", &cache->objc_const_ax);
    map_in(image, "__TEXT", "__objc_methlist", &cache->objc_methlist);
    map_in(image, "__DATA", "__objc_selrefs", &cache->objc_selrefs);
    status = map_in_data_segments(image, "__objc_classlist", &cache->class_list);
    if (status != KLCRASH_ESUCCESS) {
        // Drops what was mapped so far, so a failed load leaves no partial set behind.
        klcrash_async_symbol_cache_release_sections(cache);
        return status;
    }
    map_in_data_segments(image, "__objc_catlist", &cache->category_list);
    status = map_in(image, "__DATA", "__objc_data", &cache->objc_data);
    if (status != KLCRASH_ESUCCESS) {
        klcrash_async_symbol_cache_release_sections(cache);
        return status;
    }
    map_in(image, "__DATA", "__data", &cache->data);
    // Recorded last, so a load that failed is tried again on the next call.
    cache->image = image;
    return KLCRASH_ESUCCESS;
}

// The name is not read here, just its address stored; it is mapped if the visitor asks for it. The
// class name stays with the caller, which uses it for further methods.
void visit_method(const Walk& walk, bool is_class_method, klcrash_async_macho_string* class_name,
                  uint64_t name_address, uint64_t imp) {
    klcrash_async_macho_string method_name;
    klcrash_async_macho_string_init(&method_name, walk.image, name_address);
    walk.visit(is_class_method, class_name, &method_name, imp, walk.context);
    klcrash_async_macho_string_free(&method_name);
}

}  // namespace klcrash::async::objc
