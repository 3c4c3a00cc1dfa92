/*
 * Describes the loaded ELF images from what dl_iterate_phdr reports and keeps the descriptions in
 * one process-wide cache. Both public lookups lock the cache, let refresh compare the loader's add
 * and remove counters with the stored ones, and rescan if they differ. A scan turns program
 * headers into an address range and a path, and the build-id note into a debug id. Results are
 * handed out as copies, so callers hold nothing that a later rescan could change.
 */
#include "crashreporter/image/image_identity.h"

#include "crashreporter/platform/process_info.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <mutex>

namespace {

// `lock` guards the other fields. `filled` tells a cache that was never read from one whose
// counters happen to equal the initial zeros.
struct ImageCache {
    std::mutex lock;
    unsigned long long adds = 0;
    unsigned long long subs = 0;
    bool filled = false;
    std::vector<klcrash_image_identity> images;
};

ImageCache& cache() {
    static ImageCache instance;
    return instance;
}

// The GNU build-id note among the image's loaded notes; empty when there is none.
std::string build_id_debug_id(const dl_phdr_info& info) {
    for (ElfW(Half) index = 0; index < info.dlpi_phnum; ++index) {
        const ElfW(Phdr)& header = info.dlpi_phdr[index];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        // Program headers hold link-time addresses; adding dlpi_addr gives the place in memory.
        const auto* cursor = reinterpret_cast<const uint8_t*>(info.dlpi_addr + header.p_vaddr);
        const uint8_t* end = cursor + header.p_memsz;
        while (cursor + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(cursor);
            const uint8_t* name = cursor + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to 4 bytes, so a 5-byte name takes 8 and a
            // 20-byte descriptor stays at 20. The recorded sizes, without padding, are what the
            // test below and the debug id use.
            const uint8_t* desc = name + ((note->n_namesz + 3) & ~3U);
            const uint8_t* next = desc + ((note->n_descsz + 3) & ~3U);
            if (next > end) {
                break;
            }
            // The length 4 counts the terminating NUL, which the comparison covers as well. Note
            // types are numbered per owner name, so the type alone would not identify a build id.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::equal(name, name + 4, reinterpret_cast<const uint8_t*>("GNU"))) {
                return klcrash_debug_id_from_build_id(desc, note->n_descsz);
            }
            cursor = next;
        }
    }
    return {};
}

klcrash_image_identity identity_of(const dl_phdr_info& info, bool is_main_program) {
    klcrash_image_identity identity;
    uint64_t lowest = UINT64_MAX;
    uint64_t highest = 0;
    for (ElfW(Half) index = 0; index < info.dlpi_phnum; ++index) {
        const ElfW(Phdr)& header = info.dlpi_phdr[index];
        if (header.p_type == PT_LOAD) {
            lowest = std::min<uint64_t>(lowest, header.p_vaddr);
            highest = std::max<uint64_t>(highest, header.p_vaddr + header.p_memsz);
        }
    }
    // With segments at 0x0-0x1000 and 0x2000-0x2500, size is 0x2500, gap included. An image
    // without PT_LOAD keeps zeros, and its size of 0 means no address lookup can match it.
    if (lowest != UINT64_MAX) {
        identity.link_address = lowest;
        identity.load_address = info.dlpi_addr + lowest;
        identity.size = highest - lowest;
    }
    const bool named = info.dlpi_name != nullptr && info.dlpi_name[0] != '\0';
    identity.path =
        named ? std::string(info.dlpi_name) : (is_main_program ? KLCrashProcessInfo::executablePath() : "");
    identity.debug_id = build_id_debug_id(info);
    return identity;
}

// `images` may be null for read_counters, which does not touch it; collect_image needs a real
// vector.
struct ScanState {
    std::vector<klcrash_image_identity>* images;
    unsigned long long adds = 0;
    unsigned long long subs = 0;
};

// Reads only the loader's counters: the first call of the callback carries them.
int read_counters(dl_phdr_info* info, size_t size, void* context) {
    auto* state = static_cast<ScanState*>(context);
    // The loader passes the size of the structure it filled, so the counters are read only if that
    // size reaches past dlpi_subs.
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
        state->adds = info->dlpi_adds;
        state->subs = info->dlpi_subs;
    }
    // Nonzero ends the iteration; collect_image ignores this result and returns 0 to go on.
    return 1;
}

int collect_image(dl_phdr_info* info, size_t size, void* context) {
    auto* state = static_cast<ScanState*>(context);
    read_counters(info, size, context);
    // The loader reports the main program first, so an empty list marks it. This must be evaluated
    // before the push below.
    const bool is_main_program = state->images->empty();
    if (info->dlpi_phnum > 0) {
        state->images->push_back(identity_of(*info, is_main_program));
    }
    return 0;
}

// Brings the cache up to date; the caller holds its lock.
void refresh(ImageCache& images) {
    ScanState counters{nullptr};
    dl_iterate_phdr(read_counters, &counters);
    if (images.filled && counters.adds == images.adds && counters.subs == images.subs) {
        return;
    }
    std::vector<klcrash_image_identity> fresh;
    ScanState scan{&fresh};
    dl_iterate_phdr(collect_image, &scan);
    images.images = std::move(fresh);
    // The counters come from the same pass as the list. Those of the first pass could already be
    // out of date if a library was loaded between the two.
    images.adds = scan.adds;
    images.subs = scan.subs;
    images.filled = true;
}

}  // namespace

std::string klcrash_debug_id_from_build_id(const uint8_t* build_id, size_t length) {
    if (length == 0) {
        return {};
    }
    std::array<uint8_t, 16> bytes{};
    // Padding comes before the byte swaps: the id AB CD becomes AB CD 00 00 and then prints as
    // 0000CDAB in the first group. A full id starting 01 02 03 04 05 06 07 08 prints as
    // 04030201-0605-0807.
    std::copy_n(build_id, std::min(length, bytes.size()), bytes.begin());
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    // 32 digits, 4 hyphens and the NUL that snprintf writes.
    std::array<char, 37> text{};
    std::snprintf(text.data(), text.size(),
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text.data(), 36);
}

std::vector<klcrash_image_identity> klcrash_loaded_image_identities() {
    ImageCache& images = cache();
    std::lock_guard guard(images.lock);
    refresh(images);
    return images.images;
}

std::optional<klcrash_image_identity> klcrash_image_identity_of_address(uint64_t address) {
    ImageCache& images = cache();
    std::lock_guard guard(images.lock);
    refresh(images);
    for (const klcrash_image_identity& image : images.images) {
        // Subtracting after the lower-bound check avoids forming load_address + size, which could
        // wrap. The end is exclusive.
        if (address >= image.load_address && address - image.load_address < image.size) {
            return image;
        }
    }
    return std::nullopt;
}
