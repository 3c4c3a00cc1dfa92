/*
 * Checks the list of images loaded in the running process against independent sources: readelf's
 * build ids, the dynamic linker's answers and the addresses of known functions. Most tests go
 * through look_up, which finds the image holding an address and then the symbol there, all under
 * the reading mark. Others load and unload plugins and check that the list has followed by the
 * time dlopen or dlclose returns, even with a second thread walking it. The last test reads
 * glibc's assertion message through the list from inside a signal handler.
 */
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/image/elf_crash_info.h"
#include "tests/crashreporter/support/found_symbol.h"
#include "tests/crashreporter/support/readelf_build_id.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

// The C library's assertion entry point is declared only while NDEBUG is not defined.
#undef NDEBUG
#include <assert.h>

extern "C" {
void symbol_sizes_label(void);
int symbol_sizes_exported(int x);
// Hands out the address of a function by a call, so that the function needs no exported name of
// its own.
int (*symbol_sizes_internal_function(void))(int);
}

namespace {

using klcrash::test::readelf_build_id;

// Kept out of line so that it has an address and a symbol of its own. Being local to this file, it
// can be named only from the full symbol table and not from the dynamic one.
__attribute__((noinline)) int lonely_static_function(int x) {
    return x * 7 + 3;
}

// Writes the build id as two lowercase hex digits per byte, the form the expected ids are compared
// in. A 20-byte id gives 40 characters.
std::string hex_uuid(const klcrash_async_image* image) {
    uint8_t uuid[klcrash_async_elf_build_id_max];
    const uint32_t length = klcrash_async_image_uuid(image, uuid);
    std::string text;
    char digits[3];
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", uuid[i]);
        text += digits;
    }
    return text;
}

// Looks an address up the way crash-time code does: under the reading mark.
struct Lookup {
    // Kept after the reading mark is cleared, so it may be used only while the image stays loaded.
    const klcrash_async_image* image = nullptr;
    std::string image_name;
    FoundSymbol symbol;
    // Stays at this value when no image holds the address, so status alone does not tell that case
    // from an image without a fitting symbol. Tests that care check image first.
    klcrash_error_t status = KLCRASH_ENOTFOUND;
};

Lookup look_up(uint64_t address) {
    klcrash_async_image_list* list = klcrash_loaded_images();
    Lookup lookup;
    klcrash_async_image_list_set_reading(list, true);
    lookup.image = klcrash_async_image_list_image_containing_address(list, address);
    if (lookup.image != nullptr) {
        // Copied as a string while the mark is set, so the name outlives the image, unlike the
        // pointer.
        lookup.image_name = klcrash_async_image_name(lookup.image);
        lookup.status =
            klcrash_async_image_find_symbol_by_pc(lookup.image, address, record_found_symbol, &lookup.symbol);
    }
    klcrash_async_image_list_set_reading(list, false);
    return lookup;
}

// The C library's own abort: a sanitizer runtime may put an interceptor of that name first.
uint64_t libc_abort() {
    // RTLD_NOLOAD returns a handle only if the library is already loaded. It still takes a
    // reference, which dlclose gives back; the address found stays valid because the process
    // itself keeps the C library loaded.
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* function = libc != nullptr ? dlsym(libc, "abort") : nullptr;
    if (libc != nullptr) {
        dlclose(libc);
    }
    return reinterpret_cast<uint64_t>(function);
}

// The path under which the dynamic linker knows the object holding the address, or an empty string
// if it knows none.
std::string file_of(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST(LoadedImages, HoldTheProgramTheCLibraryAndTheVdsoWithTheirBuildIds) {
    const Lookup program = look_up(reinterpret_cast<uint64_t>(&lonely_static_function));
    ASSERT_NE(program.image, nullptr);
    // readlink adds no terminating zero. The zeroed buffer, with its last byte held back, supplies
    // it.
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(program.image_name, exe);

    const Lookup libc = look_up(libc_abort());
    ASSERT_NE(libc.image, nullptr);
    EXPECT_NE(libc.image_name.find("libc.so"), std::string::npos) << libc.image_name;

    // Both images have a file on disk from which readelf can give the expected id. The vDSO has
    // none, so further down only the length of its id is checked.
    for (const Lookup* image : {&program, &libc}) {
        const std::string expected = readelf_build_id(image->image_name);
        ASSERT_FALSE(expected.empty()) << image->image_name;
        EXPECT_EQ(hex_uuid(image->image), expected) << image->image_name;
    }

    // The kernel passes the address of the vDSO's ELF header here, so it serves both as an address
    // to look up and as the expected header address.
    const uint64_t vdso = getauxval(AT_SYSINFO_EHDR);
    ASSERT_NE(vdso, 0u);
    const Lookup vdso_image = look_up(vdso);
    ASSERT_NE(vdso_image.image, nullptr);
    EXPECT_EQ(klcrash_async_image_header_address(vdso_image.image), vdso);
    EXPECT_NE(vdso_image.image_name.find("vdso"), std::string::npos);
    // 40 hex digits stand for a build id of 20 bytes.
    EXPECT_EQ(hex_uuid(vdso_image.image).size(), 40u);
}

TEST(LoadedImages, NameStaticFunctionsAndExportedOnesByAddress) {
    const uint64_t static_function = reinterpret_cast<uint64_t>(&lonely_static_function);
    const uint64_t abort_function = libc_abort();
    ASSERT_NE(abort_function, 0u);
    struct Case {
        uint64_t pc;
        uint64_t start;
        const char* name;
    };
    // Each pc, whether at the start of the function or a few bytes in, must give the function's
    // start. Names are expected as the symbol table stores them, so the C++ one is mangled: 22 is
    // the length of lonely_static_function and the final i its int parameter.
    const Case cases[] = {
        {static_function, static_function, "_ZN12_GLOBAL__N_122lonely_static_functionEi"},
        {static_function + 3, static_function, "_ZN12_GLOBAL__N_122lonely_static_functionEi"},
        {abort_function + 1, abort_function, "abort"},
    };
    for (const Case& c : cases) {
        const Lookup lookup = look_up(c.pc);
        ASSERT_EQ(lookup.status, KLCRASH_ESUCCESS) << c.name;
        EXPECT_EQ(lookup.symbol.name, c.name);
        EXPECT_EQ(lookup.symbol.address, c.start) << c.name;
    }
}

TEST(LoadedImages, NameOnlyCodeInsideASymbolOfAStrippedLibrary) {
    const auto label = reinterpret_cast<uint64_t>(&symbol_sizes_label);
    const auto exported = reinterpret_cast<uint64_t>(&symbol_sizes_exported);
    // Asked for through the exported helper, since the library's symbols do not name this
    // function.
    const auto internal = reinterpret_cast<uint64_t>(symbol_sizes_internal_function());
    struct Case {
        uint64_t pc;
        const char* name;  // null: no symbol holds the pc
    };
    const Case cases[] = {
        {exported + 2, "symbol_sizes_exported"},
        // The function after an exported one is beyond that one's size.
        {internal + 1, nullptr},
        // A label of size 0 names what follows it up to the next symbol.
        {label + 1, "symbol_sizes_label"},
    };
    for (const Case& c : cases) {
        const Lookup lookup = look_up(c.pc);
        // The image must be found even where no name is expected, so that "not found" below speaks
        // of the symbol alone.
        ASSERT_NE(lookup.image, nullptr);
        if (c.name == nullptr) {
            EXPECT_EQ(lookup.status, KLCRASH_ENOTFOUND) << "named " << lookup.symbol.name;
            continue;
        }
        ASSERT_EQ(lookup.status, KLCRASH_ESUCCESS) << c.name;
        EXPECT_EQ(lookup.symbol.name, c.name);
    }
}

TEST(LoadedImages, LocateTheUnwindIndexOfEachImage) {
    const Lookup program = look_up(reinterpret_cast<uint64_t>(&lonely_static_function));
    ASSERT_NE(program.image, nullptr);
    ASSERT_EQ(program.image->format, KLCRASH_ASYNC_IMAGE_ELF);
    // The index lies in this process's own memory, so its header bytes can be read straight
    // through the address.
    const auto* index = reinterpret_cast<const uint8_t*>(program.image->elf.eh_frame_hdr_address);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index[0], 1);     // version
    EXPECT_EQ(index[3], 0x3B);  // the binary-search table: data-relative signed 4-byte entries
}

// Tells whether an image with this header address is in the list. It takes a plain address because
// an image pointer must not be used once its library is closed.
bool is_listed(uint64_t header) {
    klcrash_async_image_list* list = klcrash_loaded_images();
    bool listed = false;
    klcrash_async_image_list_set_reading(list, true);
    for (klcrash_async_image* image = klcrash_async_image_list_next(list, nullptr); image != nullptr;
         image = klcrash_async_image_list_next(list, image)) {
        listed = listed || klcrash_async_image_header_address(image) == header;
    }
    klcrash_async_image_list_set_reading(list, false);
    return listed;
}

// dlopen and dlclose keep the list current while another thread keeps walking it.
TEST(LoadedImages, FollowDlopenAndDlcloseWhileAReaderWalks) {
    klcrash_async_image_list* list = klcrash_loaded_images();
    std::atomic<uint64_t> walks{0};
    // A failed assertion below leaves the test early; the reader then stops and is joined too.
    std::jthread reader([&](const std::stop_token& stop) {
        // The mark is set and cleared for each walk and not once for the thread's life, so there
        // are moments without a reader in which removed images can be released.
        while (!stop.stop_requested()) {
            klcrash_async_image_list_set_reading(list, true);
            for (klcrash_async_image* image = klcrash_async_image_list_next(list, nullptr); image != nullptr;
                 image = klcrash_async_image_list_next(list, image)) {
                // The results are dropped: what counts is that each entry's id, range and name can
                // be read while images come and go.
                uint8_t uuid[klcrash_async_elf_build_id_max];
                klcrash_async_image_uuid(image, uuid);
                (void)klcrash_async_image_contains_address(image, klcrash_async_image_header_address(image));
                (void)std::string(klcrash_async_image_name(image));
            }
            klcrash_async_image_list_set_reading(list, false);
            walks.fetch_add(1);
        }
    });

    const std::string plugin_path = TAVLEN_TEST_PLUGIN;
    const std::string expected_id = readelf_build_id(plugin_path);
    ASSERT_FALSE(expected_id.empty());
    // Loading and unloading over and over gives the changes many chances to meet the reader in the
    // middle of a walk.
    for (int round = 0; round < 20; ++round) {
        void* plugin = dlopen(plugin_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr) << dlerror();
        const auto answer = reinterpret_cast<uint64_t>(dlsym(plugin, "plugin_answer"));
        const Lookup loaded = look_up(answer);
        ASSERT_NE(loaded.image, nullptr);
        // Compared with the dynamic linker's own name for the file, which need not be spelled like
        // the path given to dlopen.
        EXPECT_EQ(loaded.image_name, file_of(reinterpret_cast<void*>(answer)));
        EXPECT_EQ(loaded.symbol.name, "plugin_answer");
        EXPECT_EQ(loaded.symbol.address, answer);
        EXPECT_EQ(hex_uuid(loaded.image), expected_id);
        // Read while the plugin is still loaded; after dlclose only this number may be used, not
        // loaded.image.
        const uint64_t header = klcrash_async_image_header_address(loaded.image);

        ASSERT_EQ(dlclose(plugin), 0);
        EXPECT_FALSE(is_listed(header)) << "round " << round;
    }
    // Waits for two more walks because the first may have begun before the last dlclose. With 10
    // walks counted, the 11th may be under way already, but the 12th runs wholly on the final
    // list. It also shows that the reader still gets through.
    const uint64_t before = walks.load();
    while (walks.load() < before + 2) {
        std::this_thread::yield();
    }
}

// A library's own dlopen and dlclose reach the tracking too, not only the program's.
TEST(LoadedImages, FollowLibrariesThatLoadLibraries) {
    // Asked for before the plugin is loaded, so both loads below happen with the list already in
    // place.
    klcrash_loaded_images();
    void* plugin = dlopen(TAVLEN_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    // Both functions live in the plugin, so the calls through them come from a library and not
    // from the test program.
    const auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(plugin, "plugin_open"));
    const auto close = reinterpret_cast<int (*)(void*)>(dlsym(plugin, "plugin_close"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(close, nullptr);

    void* inner = open(TAVLEN_TEST_INNER_PLUGIN);
    ASSERT_NE(inner, nullptr) << dlerror();
    const auto value = reinterpret_cast<uint64_t>(dlsym(inner, "inner_value"));
    const Lookup loaded = look_up(value);
    ASSERT_NE(loaded.image, nullptr);
    EXPECT_EQ(loaded.symbol.name, "inner_value");
    // Kept as a number for the check after the inner library is closed, when its image is gone.
    const uint64_t header = klcrash_async_image_header_address(loaded.image);

    ASSERT_EQ(close(inner), 0);
    EXPECT_FALSE(is_listed(header));
    // The plugin goes last because the function that closes the inner library is part of its code.
    ASSERT_EQ(dlclose(plugin), 0);
}

// glibc's assertion message is readable from a signal handler through the image list.
void report_abort_message(int) {
    klcrash_async_image_list* list = klcrash_loaded_images();
    // On the stack, since a signal handler must not allocate.
    char message[256];
    size_t length = 0;
    klcrash_async_image_list_set_reading(list, true);
    for (klcrash_async_image* image = klcrash_async_image_list_next(list, nullptr); image != nullptr;
         image = klcrash_async_image_list_next(list, image)) {
        // The format is checked first because the elf member is meaningful only for an ELF image.
        if (image->format == KLCRASH_ASYNC_IMAGE_ELF &&
            klcrash_async_elf_abort_message(&image->elf, message, sizeof message, &length) ==
                KLCRASH_ESUCCESS) {
            // Written with write, which is allowed in a signal handler where printf is not. The
            // size less one leaves out the terminating zero.
            const char prefix[] = "crash info <";
            (void)!write(STDERR_FILENO, prefix, sizeof prefix - 1);
            (void)!write(STDERR_FILENO, message, length);
            (void)!write(STDERR_FILENO, ">\n", 2);
            // Ends at once without running exit handlers, which are not allowed here. The reading
            // mark can stay set as the process is over.
            _exit(0);
        }
    }
    _exit(3);
}

TEST(LoadedImagesDeathTest, AbortMessageOfAFailedAssertionIsReadable) {
    // This style starts the test program anew for the child instead of only forking, so the child
    // does not depend on threads or locks of the tests run before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The list is set up before the assertion fails, so the handler only has to read it. The
    // pattern leaves room for the program name glibc puts in front of the file, and is matched
    // against what the child wrote to stderr.
    EXPECT_EXIT(
        {
            klcrash_loaded_images();
            std::signal(SIGABRT, report_abort_message);
            __assert_fail("the sky is green", "weather.c", 42, "forecast");
        },
        ::testing::ExitedWithCode(0),
        "crash info <.*weather.c:42: forecast: Assertion `the sky is green' failed");
}

}  // namespace
