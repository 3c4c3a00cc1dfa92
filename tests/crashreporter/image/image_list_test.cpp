/*
 * Runs the crash reporter's image list over the headers of ELF objects that really are loaded in
 * the test process. The fixture collects those headers, sets up an empty list and frees it again,
 * while the tests append, remove and walk images by index into the headers. Walks are made between
 * setting and clearing the reading mark, which decides whether a removed image must stay usable
 * for a reader standing on it. The other tests cover the ends of the list, the search by address
 * and headers that cannot be read as an image.
 */
#include "crashreporter/image/image_list.h"

#include <gtest/gtest.h>

#include <link.h>
#include <sys/mman.h>
#include <string>
#include <vector>

namespace {

// Header addresses of ELF objects already loaded into the test process.
std::vector<uint64_t> loaded_headers() {
    // The callback gets this vector through its context pointer, as a lambda without captures is
    // needed to pass as a C function pointer.
    std::vector<uint64_t> headers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                // The segment mapped from file offset 0 begins with the ELF header, so load base
                // plus p_vaddr is the header's address. A program linked at a fixed address, with
                // base 0 and p_vaddr 0x400000, gives 0x400000; a library with p_vaddr 0 gives its
                // base.
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_offset == 0) {
                    static_cast<std::vector<uint64_t>*>(context)->push_back(info->dlpi_addr +
                                                                            info->dlpi_phdr[i].p_vaddr);
                    break;
                }
            }
            // Zero lets dl_iterate_phdr go on to the next object; another value would end it after
            // the first.
            return 0;
        },
        &headers);
    return headers;
}

// Gives each test an empty list and the headers to fill it with. An image's index in headers is
// also the number in its name.
class ImageList : public ::testing::Test {
protected:
    void SetUp() override {
        headers = loaded_headers();
        // The tests use indexes up to 4, so five objects have to be loaded.
        ASSERT_GE(headers.size(), 5u);
        klcrash_async_image_list_init(&list, klcrash_async_task_self());
    }
    void TearDown() override { klcrash_async_image_list_free(&list); }

    void append(int index) {
        // The name is a temporary that ends with this statement, while the walks read it later, so
        // they also depend on the list keeping its own copy.
        klcrash_async_image_list_append(&list, headers[index], ("image " + std::to_string(index)).c_str());
    }

    // Collects names from start, itself included, to the end of the list. A null start gives an
    // empty result.
    std::vector<std::string> walk_from(klcrash_async_image* start) {
        std::vector<std::string> names;
        for (klcrash_async_image* image = start; image != nullptr;
             image = klcrash_async_image_list_next(&list, image)) {
            names.emplace_back(klcrash_async_image_name(image));
        }
        return names;
    }

    std::vector<uint64_t> headers;
    klcrash_async_image_list list{};
};

TEST_F(ImageList, AReaderOnARemovedImageWalksOnIntoTheList) {
    for (int i = 0; i < 3; ++i) {
        append(i);
    }
    // From here on a reader counts as present, so removal may unlink an image but must leave its
    // node intact.
    klcrash_async_image_list_set_reading(&list, true);
    klcrash_async_image* first = klcrash_async_image_list_next(&list, nullptr);
    klcrash_async_image* second = klcrash_async_image_list_next(&list, first);
    ASSERT_NE(second, nullptr);

    // The reader still holds second, the very image taken out here.
    klcrash_async_image_list_remove(&list, headers[1]);
    append(3);  // must not take over the node the reader stands on
    EXPECT_STREQ(klcrash_async_image_name(second), "image 1");
    EXPECT_EQ(klcrash_async_image_header_address(second), headers[1]);
    // The removed node still leads to image 2, and from there to image 3, which was appended after
    // the removal.
    EXPECT_EQ(walk_from(second), (std::vector<std::string>{"image 1", "image 2", "image 3"}));
    klcrash_async_image_list_set_reading(&list, false);

    append(4);  // no reader now: the removed image is released and its node reused
    klcrash_async_image_list_set_reading(&list, true);
    EXPECT_EQ(walk_from(klcrash_async_image_list_next(&list, nullptr)),
              (std::vector<std::string>{"image 0", "image 2", "image 3", "image 4"}));
    klcrash_async_image_list_set_reading(&list, false);
}

TEST_F(ImageList, RemovalFixesHeadAndTail) {
    for (int i = 0; i < 3; ++i) {
        append(i);
    }
    // Takes out the head, then the tail, leaving image 1 as both.
    klcrash_async_image_list_remove(&list, headers[0]);
    klcrash_async_image_list_remove(&list, headers[2]);
    klcrash_async_image_list_remove(&list, headers[4]);  // not listed: nothing happens
    // Shows that the tail moved back to image 1: hung on the removed image 2, image 3 would be
    // missing from the walk.
    append(3);
    klcrash_async_image_list_set_reading(&list, true);
    EXPECT_EQ(walk_from(klcrash_async_image_list_next(&list, nullptr)),
              (std::vector<std::string>{"image 1", "image 3"}));
    klcrash_async_image_list_set_reading(&list, false);
    // Emptying the list from both remaining ends must leave no head behind.
    klcrash_async_image_list_remove(&list, headers[1]);
    klcrash_async_image_list_remove(&list, headers[3]);
    EXPECT_EQ(klcrash_async_image_list_next(&list, nullptr), nullptr);
}

TEST_F(ImageList, FindsTheImageHoldingAnAddress) {
    append(0);
    append(1);
    klcrash_async_image_list_set_reading(&list, true);
    klcrash_async_image* second =
        klcrash_async_image_list_next(&list, klcrash_async_image_list_next(&list, nullptr));
    // The first address after the image's text. The range is half open: end - 1 still belongs to
    // the image, end does not.
    const uint64_t end = headers[1] + klcrash_async_image_text_size(second);
    EXPECT_EQ(klcrash_async_image_list_image_containing_address(&list, headers[1]), second);
    EXPECT_EQ(klcrash_async_image_list_image_containing_address(&list, end - 1), second);
    klcrash_async_image* at_end = klcrash_async_image_list_image_containing_address(&list, end);
    // Image 0 may happen to be mapped right there, so a hit is allowed as long as it is not image
    // 1.
    EXPECT_TRUE(at_end == nullptr || klcrash_async_image_header_address(at_end) != headers[1]);
    EXPECT_EQ(klcrash_async_image_list_image_containing_address(&list, 0), nullptr);
    // The walk continues from the image found.
    klcrash_async_image* first = klcrash_async_image_list_image_containing_address(&list, headers[0]);
    EXPECT_EQ(klcrash_async_image_list_next(&list, first), second);
    klcrash_async_image_list_set_reading(&list, false);
}

TEST_F(ImageList, ImagesThatCannotBeReadAreNotAdded) {
    // Three pages make three bad headers: the first is unmapped, the second starts with a fat
    // magic and the third with a 32-bit ELF identification.
    const size_t page = klcrash_async_page_size();
    auto* pages = static_cast<unsigned char*>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    const unsigned char fat[] = {0xCA, 0xFE, 0xBA, 0xBE};
    std::copy(std::begin(fat), std::end(fat), pages + page);
    const unsigned char broken_elf[] = {0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 1, 1};
    std::copy(std::begin(broken_elf), std::end(broken_elf), pages + 2 * page);
    // Unmapping a page that was just mapped gives an address known to be unreadable. The other two
    // pages stay until the end of the test.
    munmap(pages + 0, page);

    const struct {
        uint64_t header;
        klcrash_error_t status;
    } cases[] = {
        {reinterpret_cast<uint64_t>(pages), KLCRASH_EINTERNAL},
        {reinterpret_cast<uint64_t>(pages + page), KLCRASH_EINVAL},
        {reinterpret_cast<uint64_t>(pages + 2 * page), KLCRASH_EINVAL},
    };
    for (const auto& c : cases) {
        klcrash_async_image image;
        EXPECT_EQ(klcrash_async_image_init(&image, klcrash_async_task_self(), "bad", c.header), c.status);
        // The append reports nothing here; that it added no image shows in the empty list after
        // the loop.
        klcrash_async_image_list_append(&list, c.header, "bad");
    }
    EXPECT_EQ(klcrash_async_image_list_next(&list, nullptr), nullptr);
    munmap(pages + page, 2 * page);
}

}  // namespace
