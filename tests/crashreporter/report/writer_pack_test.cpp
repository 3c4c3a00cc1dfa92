/*
 * Checks the bytes klcrash_writer_pack puts out for a table of field types and values, and what it
 * leaves behind at a file's byte limit. Each table entry is packed into an in-memory file, then
 * its contents and the returned size are compared with the expected encoding. The limit test packs
 * two fields in a row and looks at where the output stops.
 */
#include "crashreporter/report/writer_pack.h"
#include "tests/crashreporter/report/report_samples.h"

#include <gtest/gtest.h>

#include <limits>

namespace klcrash::test {
namespace {

using Bytes = std::vector<uint8_t>;

// What value points to depends on type: the characters themselves for a string, a
// klcrash_writer_bytes for bytes, the body's uint32_t size for a message, and otherwise a variable
// of matching width.
struct PackCase {
    const char* name;
    uint32_t field;
    klcrash_writer_field_type type;
    const void* value;
    Bytes expected;
};

TEST(WriterPack, EncodesEachFieldTypeAsProtobufWireFormat) {
    const int32_t minusOne = -1, minusTwo = -2, sfixed = -3;
    const int64_t int64Value = -1, sint64Value = 1;
    const uint32_t uint32Value = 300, fixed32Value = 0x01020304, enumValue = 5, messageSize = 200;
    const uint64_t uint64Value = 0xFFFFFFFFFFFFFFFFull, fixed64Value = 0x0102030405060708ull;
    const float floatValue = 1.0f;
    const double doubleValue = 1.0;
    const bool boolValue = true;
    const char* text = "hi";
    const uint8_t raw[] = {0x00, 0xff};
    const klcrash_writer_bytes bytesValue{sizeof(raw), raw};

    // A tag is the field number times 8 plus the wire type, as a varint: message field 16 gives 16
    // * 8 + 2 = 130, thus 0x82 0x01. The value 300 splits into the 7-bit groups 0x2c and 2, low
    // group first with its top bit set: 0xac 0x02. Field 2^29 gives 2^32, which 32 bits cannot
    // hold.
    const PackCase cases[] = {
        {"negative int32 is ten bytes",
         1,
         KLCRASH_FIELD_INT32,
         &minusOne,
         {0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"sint32 zigzag", 1, KLCRASH_FIELD_SINT32, &minusTwo, {0x08, 0x03}},
        {"sfixed32", 1, KLCRASH_FIELD_SFIXED32, &sfixed, {0x0d, 0xfd, 0xff, 0xff, 0xff}},
        {"int64",
         2,
         KLCRASH_FIELD_INT64,
         &int64Value,
         {0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"sint64 zigzag", 2, KLCRASH_FIELD_SINT64, &sint64Value, {0x10, 0x02}},
        {"sfixed64", 2, KLCRASH_FIELD_SFIXED64, &fixed64Value, {0x11, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"uint32", 3, KLCRASH_FIELD_UINT32, &uint32Value, {0x18, 0xac, 0x02}},
        {"fixed32", 3, KLCRASH_FIELD_FIXED32, &fixed32Value, {0x1d, 4, 3, 2, 1}},
        {"uint64 max",
         3,
         KLCRASH_FIELD_UINT64,
         &uint64Value,
         {0x18, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"fixed64", 3, KLCRASH_FIELD_FIXED64, &fixed64Value, {0x19, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"float", 4, KLCRASH_FIELD_FLOAT, &floatValue, {0x25, 0x00, 0x00, 0x80, 0x3f}},
        {"double", 4, KLCRASH_FIELD_DOUBLE, &doubleValue, {0x21, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {"bool", 5, KLCRASH_FIELD_BOOL, &boolValue, {0x28, 0x01}},
        {"enum", 5, KLCRASH_FIELD_ENUM, &enumValue, {0x28, 0x05}},
        {"string without its NUL", 6, KLCRASH_FIELD_STRING, text, {0x32, 0x02, 'h', 'i'}},
        {"bytes", 6, KLCRASH_FIELD_BYTES, &bytesValue, {0x32, 0x02, 0x00, 0xff}},
        {"message header only", 16, KLCRASH_FIELD_MESSAGE, &messageSize, {0x82, 0x01, 0xc8, 0x01}},
        {"field number 2^29 needs a 64-bit tag",
         1u << 29,
         KLCRASH_FIELD_BOOL,
         &boolValue,
         {0x80, 0x80, 0x80, 0x80, 0x10, 0x01}},
        {"largest field number",
         std::numeric_limits<uint32_t>::max(),
         KLCRASH_FIELD_BOOL,
         &boolValue,
         {0xf8, 0xff, 0xff, 0xff, 0x7f, 0x01}},
    };
    for (const PackCase& c : cases) {
        size_t reported = 0;
        const Bytes written = writtenBytes([&](klcrash_async_file* file) {
            reported = klcrash_writer_pack(file, c.field, c.type, c.value);
        });
        EXPECT_EQ(written, c.expected) << c.name;
        EXPECT_EQ(reported, c.expected.size()) << c.name;
        // With a null file nothing is written but the size is still returned, so a length can be
        // known before its bytes go out.
        EXPECT_EQ(klcrash_writer_pack(nullptr, c.field, c.type, c.value), c.expected.size()) << c.name;
    }
}

TEST(WriterPack, WritesBeyondTheFileLimitAreRefusedWhole) {
    const std::string text(60, 'x');
    const Bytes written = writtenBytes(
        [&](klcrash_async_file* file) {
            klcrash_writer_pack(file, 1, KLCRASH_FIELD_STRING, text.c_str());
            klcrash_writer_pack(file, 2, KLCRASH_FIELD_STRING, text.c_str());
        },
        100);
    // Tag and length (2 bytes) plus 60 bytes fit; the second field's text would pass 100.
    ASSERT_EQ(written.size(), 64u);
    // The limit applies to each write, not to the whole field: the second tag and length still
    // fit, while the text would reach 124 and none of it is stored, though 36 bytes were free.
    EXPECT_EQ(written[62], 0x12);
    EXPECT_EQ(written[63], 60);
}

}  // namespace
}  // namespace klcrash::test
