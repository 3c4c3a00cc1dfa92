#include "crashreporter/report/report_image.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/report/crash_report.h"
#include "tests/crashreporter/report/report_samples.h"
#include "tests/crashreporter/support/readelf_build_id.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace klcrash::test {
namespace {

// The images of this program and of the C library, as the report lists them.
TEST(ReportImages, BuildIdsKeepTheirRealLengthAndEqualWhatReadelfSays) {
    SampleReport sample;
    sample.images.clear();
    klcrash_async_image_list* list = klcrash_loaded_images();
    uint8_t ids[2][klcrash_async_elf_build_id_max];
    Dl_info libc{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dladdr), &libc), 0);
    klcrash_async_image_list_set_reading(list, true);
    const uint64_t addresses[] = {reinterpret_cast<uint64_t>(&klcrash_loaded_images),
                                  reinterpret_cast<uint64_t>(&dladdr)};
    for (size_t i = 0; i < 2; ++i) {
        const klcrash_async_image* image =
            klcrash_async_image_list_image_containing_address(list, addresses[i]);
        ASSERT_NE(image, nullptr);
        sample.images.push_back(klcrash_report_image_of(image, ids[i]));
    }
    const auto report = KLCrashReport::fromData(encodedReport(sample), nullptr);
    klcrash_async_image_list_set_reading(list, false);
    ASSERT_NE(report, nullptr);

    ASSERT_EQ(report->images().size(), 2u);
    for (const KLCrashReportBinaryImageInfo& image : report->images()) {
        const std::string expected = readelf_build_id(image.imageName());
        ASSERT_FALSE(expected.empty()) << image.imageName();
        EXPECT_EQ(image.imageUUID(), expected) << image.imageName();
        EXPECT_EQ(expected.size(), 40u) << "GNU build ids are 20 bytes";
        EXPECT_TRUE(image.contains(image.imageBaseAddress()));
        ASSERT_TRUE(image.codeType());
        EXPECT_NE(image.codeType()->type(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(report->imageForAddress(addresses[0]), &report->images()[0]);
}

}  // namespace
}  // namespace klcrash::test
