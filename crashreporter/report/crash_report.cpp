/*
 * Turns the bytes of a report file into a report object: the decoder checks and copies the
 * sections, then the constructor takes them over and indexes their images, so an address is looked
 * up through the index and not by scanning the list.
 */
#include "crashreporter/report/crash_report.h"

#include "crashreporter/report/report_decoder.h"

std::unique_ptr<KLCrashReport> KLCrashReport::fromData(std::span<const uint8_t> data, KLCrashError* error,
                                                       klcrash::report::DecodeLimits limits) {
    std::string message;
    std::optional<Sections> sections = klcrash::report::decodeReport(data, limits, &message);
    if (!sections) {
        if (error != nullptr)
            *error =
                KLCrashError{KLCrashReporterErrorDomain, KLCrashReporterErrorCrashReportInvalid, message};
        return nullptr;
    }
    return std::make_unique<KLCrashReport>(std::move(*sections));
}

// sections_ is declared before imageIndex_ and so is initialised first; the index is built from
// the images the report keeps, not from the moved-from parameter.
KLCrashReport::KLCrashReport(Sections sections)
    : sections_(std::move(sections)), imageIndex_(sections_.images) {}

const KLCrashReportBinaryImageInfo* KLCrashReport::imageForAddress(uint64_t address) const {
    const std::size_t index = imageIndex_.find(address);
    return index == klcrash::report::ImageAddressIndex::npos ? nullptr : &sections_.images[index];
}
