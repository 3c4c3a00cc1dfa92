/*
 * Fills the encoder's image entry from a loaded image. The entry copies numbers only: it borrows
 * the name's text and points into the caller's uuid buffer.
 */
#include "crashreporter/report/report_image.h"

#include "crashreporter/memory/async_bytes.h"

klcrash_report_image klcrash_report_image_of(const klcrash_async_image* image,
                                             uint8_t (&uuid)[klcrash_async_elf_build_id_max]) {
    // A null name becomes length 0 with a null pointer, the encoder's empty text, and never
    // reaches the length call.
    const char* name = klcrash_async_image_name(image);
    const uint32_t uuid_length = klcrash_async_image_uuid(image, uuid);
    // The report keeps CPU type and subtype as unsigned 32-bit values.
    return {klcrash_async_image_header_address(image),
            klcrash_async_image_text_size(image),
            {name != nullptr ? klcrash_async_string_length(name) : 0, name},
            uuid_length != 0 ? uuid : nullptr,
            uuid_length,
            static_cast<uint32_t>(klcrash_async_image_cpu_type(image)),
            static_cast<uint32_t>(klcrash_async_image_cpu_subtype(image))};
}
