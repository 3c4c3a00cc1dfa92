#pragma once

#include "crashreporter/image/image.h"
#include "crashreporter/report/report_encoder.h"

#include <cstdint>

/// The report entry of a loaded image: its range, name, identifier at its real length (an ELF
/// build id is usually 20 bytes) and CPU type. uuid receives the identifier and must outlive
/// the entry. Async-signal-safe.
klcrash_report_image klcrash_report_image_of(const klcrash_async_image* image,
                                             uint8_t (&uuid)[klcrash_async_elf_build_id_max]);
