/*
 * Parses a Mach-O image out of task memory, checking load-command structures against the mapped
 * range before copying them. klcrash_async_macho_init must succeed first: it picks the byte order
 * and width, maps the load commands and derives the slide that segment and section lookups add to
 * file addresses. Those lookups walk the commands through klcrash_async_macho_next_command, with
 * m64 choosing the template instance. Segment and section mappings belong to the caller, while
 * command pointers refer to the image's own mapping and must not outlive it.
 */
#include "crashreporter/image/macho_image.h"

#include "crashreporter/memory/async_bytes.h"

#include <cstdlib>
#include <cstring>

using namespace klcrash::async;

namespace {

// Mach-O segment and section names fill a fixed 16-byte field and have no NUL when all 16 are
// used, so comparisons must stop at this length.
constexpr size_t segment_name_size = 16;

// Copies a structure out of the load commands, or fails when it does not lie wholly inside.
template <typename T>
bool copy_command(const klcrash_async_macho* image, const void* command, T* out) {
    const auto local = reinterpret_cast<uintptr_t>(command);
    if (!klcrash_async_mobject_verify(&image->load_commands, local, 0, sizeof(T))) {
        return false;
    }
    klcrash_async_copy_bytes(out, command, sizeof(T));
    return true;
}

// Returns a pointer into the mapped commands and, when out is not null, a copy still in the
// image's byte order. The first match wins.
template <typename Traits>
void* find_segment_cmd(const klcrash_async_macho* image, const char* segname, typename Traits::segment* out) {
    void* command = nullptr;
    while ((command = klcrash_async_macho_next_command_type(image, command, Traits::segment_command)) !=
           nullptr) {
        typename Traits::segment segment;
        // The walk vouches for a command's own cmdsize, which may be smaller than the segment
        // struct, so the struct's full size is checked here. One that overruns is passed over and
        // the search goes on.
        if (!copy_command(image, command, &segment)) {
            continue;
        }
        if (klcrash_async_compare_strings_n(segment.segname, segname, segment_name_size) == 0) {
            if (out != nullptr) {
                *out = segment;
            }
            return command;
        }
    }
    return nullptr;
}

// Finds __TEXT for init, where a segment command that overruns the commands is an error.
template <typename Traits>
klcrash_error_t read_text_segment(klcrash_async_macho* image) {
    void* command = nullptr;
    while ((command = klcrash_async_macho_next_command_type(image, command, Traits::segment_command)) !=
           nullptr) {
        typename Traits::segment segment;
        if (!copy_command(image, command, &segment)) {
            return KLCRASH_EINVAL;
        }
        if (klcrash_async_compare_strings_n(segment.segname, "__TEXT", segment_name_size) == 0) {
            image->text_vmaddr = klcrash_async_swap(image->byteorder, segment.vmaddr);
            image->text_size = klcrash_async_swap(image->byteorder, segment.vmsize);
            // The header sits at the start of __TEXT, so the difference is how far the image
            // moved. The subtraction may wrap, and the cast then gives a negative slide: header
            // 0x1000 with vmaddr 0x4000 yields -0x3000.
            image->vmaddr_slide = static_cast<int64_t>(image->header_address - image->text_vmaddr);
            return KLCRASH_ESUCCESS;
        }
    }
    return KLCRASH_EINVAL;
}

// Maps a segment at its slid address. On success the caller owns out->mobj and releases it with
// klcrash_async_macho_segment_free; on failure fileoff and filesize are left unwritten.
template <typename Traits>
klcrash_error_t map_segment(const klcrash_async_macho* image, const char* segname,
                            klcrash_async_macho_segment* out) {
    typename Traits::segment segment;
    if (find_segment_cmd<Traits>(image, segname, &segment) == nullptr) {
        return KLCRASH_ENOTFOUND;
    }
    const klcrash_async_byteorder* order = image->byteorder;
    // Unsigned addition wraps, so a negative slide works too: vmaddr 0x5000 with slide -0x3000
    // gives 0x2000.
    const uint64_t address =
        klcrash_async_swap(order, segment.vmaddr) + static_cast<uint64_t>(image->vmaddr_slide);
    const klcrash_error_t status = klcrash_async_mobject_init(
        &out->mobj, image->task, address, klcrash_async_swap(order, segment.vmsize), false);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    out->fileoff = klcrash_async_swap(order, segment.fileoff);
    out->filesize = klcrash_async_swap(order, segment.filesize);
    return KLCRASH_ESUCCESS;
}

template <typename Traits>
klcrash_error_t map_section(const klcrash_async_macho* image, const char* segname, const char* sectname,
                            klcrash_async_mobject* object) {
    typename Traits::segment segment;
    auto* command = static_cast<unsigned char*>(find_segment_cmd<Traits>(image, segname, &segment));
    if (command == nullptr) {
        return KLCRASH_ENOTFOUND;
    }
    const klcrash_async_byteorder* order = image->byteorder;
    const uint32_t nsects = order->swap32(segment.nsects);
    // Section records follow the segment command directly, so in a 64-bit image record 2 starts at
    // 72 + 2 * 80 = 232 bytes. nsects comes from the image, and checking each record ends an
    // inflated count with KLCRASH_EINVAL once it leaves the load commands.
    for (uint32_t i = 0; i < nsects; ++i) {
        const unsigned char* entry =
            command + sizeof(segment) + static_cast<uint64_t>(i) * sizeof(typename Traits::section);
        typename Traits::section section;
        if (!copy_command(image, entry, &section)) {
            return KLCRASH_EINVAL;
        }
        if (klcrash_async_compare_strings_n(section.sectname, sectname, segment_name_size) == 0) {
            const uint64_t address =
                klcrash_async_swap(order, section.addr) + static_cast<uint64_t>(image->vmaddr_slide);
            return klcrash_async_mobject_init(object, image->task, address,
                                              klcrash_async_swap(order, section.size), true);
        }
    }
    return KLCRASH_ENOTFOUND;
}

// Clearing the pointer makes a second release harmless, as free accepts null.
void release_name(klcrash_async_macho* image) {
    std::free(image->name);
    image->name = nullptr;
}

}  // namespace

// Each step relies on the one before: the magic fixes the byte order, which is needed to read
// sizeofcmds, which bounds the mapping searched for __TEXT. Every failure path gives back what was
// acquired so far, so a failed init leaves name null and no load-command mapping held.
klcrash_error_t klcrash_async_macho_init(klcrash_async_macho* image, klcrash_async_task_t task,
                                         const char* name, uint64_t header_address) {
    klcrash_async_fill_bytes(image, 0, sizeof(*image));
    image->task = task;
    image->header_address = header_address;
    // A null name is stored as an empty string, so name is non-null after a successful init.
    image->name = strdup(name != nullptr ? name : "");
    if (image->name == nullptr) {
        return KLCRASH_ENOMEM;
    }
    if (klcrash_async_task_read(task, header_address, 0, &image->header, sizeof(image->header)) !=
        KLCRASH_ESUCCESS) {
        release_name(image);
        return KLCRASH_EINTERNAL;
    }
    // The magic is compared before any swap, because which constant it matches is what tells
    // whether swapping is needed.
    switch (image->header.magic) {
        case macho_magic_32:
        case macho_magic_64:
            image->byteorder = klcrash_async_byteorder_native();
            break;
        case macho_cigam_32:
        case macho_cigam_64:
            image->byteorder = klcrash_async_byteorder_reversed();
            break;
        default:
            release_name(image);
            return KLCRASH_EINVAL;
    }
    image->m64 = image->header.magic == macho_magic_64 || image->header.magic == macho_cigam_64;
    image->header_size = image->m64 ? 32 : 28;
    image->ncmds = image->byteorder->swap32(image->header.ncmds);

    const uint32_t sizeofcmds = image->byteorder->swap32(image->header.sizeofcmds);
    klcrash_error_t status = klcrash_async_mobject_init(
        &image->load_commands, task, header_address + image->header_size, sizeofcmds, true);
    if (status != KLCRASH_ESUCCESS) {
        release_name(image);
        return status;
    }
    status =
        image->m64 ? read_text_segment<macho_traits_64>(image) : read_text_segment<macho_traits_32>(image);
    if (status != KLCRASH_ESUCCESS) {
        // From this point the load commands are mapped as well, so they must be released along
        // with the name.
        klcrash_async_mobject_free(&image->load_commands);
        release_name(image);
    }
    return status;
}

// Frees heap memory, so it belongs in normal context. Command pointers obtained from this image
// are invalid afterwards.
void klcrash_async_macho_free(klcrash_async_macho* image) {
    release_name(image);
    klcrash_async_mobject_free(&image->load_commands);
}

const klcrash_async_byteorder* klcrash_async_macho_byteorder(const klcrash_async_macho* image) {
    return image->byteorder;
}

const macho_header* klcrash_async_macho_header(const klcrash_async_macho* image) {
    return &image->header;
}

uint32_t klcrash_async_macho_header_size(const klcrash_async_macho* image) {
    return image->header_size;
}

int32_t klcrash_async_macho_cpu_type(const klcrash_async_macho* image) {
    return static_cast<int32_t>(image->byteorder->swap32(static_cast<uint32_t>(image->header.cputype)));
}

// The casts carry the bits through the unsigned swap unchanged. The capability byte at the top is
// kept, so callers comparing plain subtypes must mask it.
int32_t klcrash_async_macho_cpu_subtype(const klcrash_async_macho* image) {
    return static_cast<int32_t>(image->byteorder->swap32(static_cast<uint32_t>(image->header.cpusubtype)));
}

bool klcrash_async_macho_contains_address(const klcrash_async_macho* image, uint64_t address) {
    // Subtracting after the lower-bound test avoids computing an end address that could overflow.
    // With header 0x1000 and size 0x200, 0x11FF is inside and 0x1200 is not.
    return address >= image->header_address && address - image->header_address < image->text_size;
}

// The walk is bounded by the mapped command bytes, not by ncmds. previous must be null or a
// pointer this walk returned; null means either the end or a malformed command.
void* klcrash_async_macho_next_command(const klcrash_async_macho* image, void* previous) {
    const klcrash_async_mobject* commands = &image->load_commands;
    const uint64_t head = sizeof(load_command);
    if (previous == nullptr) {
        if (image->byteorder->swap32(image->header.sizeofcmds) < head) {
            return nullptr;
        }
        auto* first = reinterpret_cast<void*>(commands->address);
        return klcrash_async_mobject_verify(commands, commands->address, 0, head) ? first : nullptr;
    }
    const auto current = reinterpret_cast<uintptr_t>(previous);
    if (!klcrash_async_mobject_verify(commands, current, 0, head)) {
        return nullptr;
    }
    load_command command;
    klcrash_async_copy_bytes(&command, previous, sizeof(command));
    const uint32_t cmdsize = image->byteorder->swap32(command.cmdsize);
    uint64_t next = 0;
    // A cmdsize below the 8-byte head would let the walk stand still or step into the same
    // command. Refusing it makes each step advance by at least 8 bytes, so the walk must end.
    if (cmdsize < head || !klcrash_async_add_offset(current, cmdsize, &next)) {
        return nullptr;
    }
    if (!klcrash_async_mobject_verify(commands, next, 0, head)) {
        return nullptr;
    }
    load_command following;
    klcrash_async_copy_bytes(&following, reinterpret_cast<void*>(next), sizeof(following));
    // The next command is handed out only if its whole declared size lies inside the commands; its
    // head had to be checked first so that cmdsize could be read.
    if (!klcrash_async_mobject_verify(commands, next, 0, image->byteorder->swap32(following.cmdsize))) {
        return nullptr;
    }
    return reinterpret_cast<void*>(next);
}

// The search starts after previous, so passing the last match back in finds the next one of the
// same type.
void* klcrash_async_macho_next_command_type(const klcrash_async_macho* image, void* previous, uint32_t type) {
    void* command = previous;
    while ((command = klcrash_async_macho_next_command(image, command)) != nullptr) {
        load_command head;
        klcrash_async_copy_bytes(&head, command, sizeof(head));
        if (image->byteorder->swap32(head.cmd) == type) {
            return command;
        }
    }
    return nullptr;
}

void* klcrash_async_macho_find_command(const klcrash_async_macho* image, uint32_t type) {
    return klcrash_async_macho_next_command_type(image, nullptr, type);
}

void* klcrash_async_macho_find_segment_cmd(const klcrash_async_macho* image, const char* segname) {
    return image->m64 ? find_segment_cmd<macho_traits_64>(image, segname, nullptr)
                      : find_segment_cmd<macho_traits_32>(image, segname, nullptr);
}

klcrash_error_t klcrash_async_macho_map_segment(const klcrash_async_macho* image, const char* segname,
                                                klcrash_async_macho_segment* segment) {
    return image->m64 ? map_segment<macho_traits_64>(image, segname, segment)
                      : map_segment<macho_traits_32>(image, segname, segment);
}

void klcrash_async_macho_segment_free(klcrash_async_macho_segment* segment) {
    klcrash_async_mobject_free(&segment->mobj);
}

// On success the caller owns the mapping in object. A missing segment or section gives
// KLCRASH_ENOTFOUND, and a section record outside the load commands gives KLCRASH_EINVAL.
klcrash_error_t klcrash_async_macho_map_section(const klcrash_async_macho* image, const char* segname,
                                                const char* sectname, klcrash_async_mobject* object) {
    return image->m64 ? map_section<macho_traits_64>(image, segname, sectname, object)
                      : map_section<macho_traits_32>(image, segname, sectname, object);
}

bool klcrash_async_macho_uuid(const klcrash_async_macho* image, uint8_t uuid[16]) {
    const auto* command = static_cast<const unsigned char*>(klcrash_async_macho_find_command(image, lc_uuid));
    if (command == nullptr ||
        !klcrash_async_mobject_verify(&image->load_commands, reinterpret_cast<uintptr_t>(command), 0, 24)) {
        return false;
    }
    klcrash_async_copy_bytes(uuid, command + sizeof(load_command), 16);
    return true;
}
