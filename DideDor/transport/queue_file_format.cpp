/*
 * Groups records into files, names the files and converts between records and file bytes.
 * planQueueFiles() first settles which records share a file, then fills in each name and content
 * through queueFileName() and encodeQueueFile(). decodeQueueFile() reverses the encoding, using
 * the header to tell framed files from a bare record, and recordCountInName() reads the count back
 * from a name.
 */
#include "DideDor/transport/queue_file_format.h"

#include <charconv>

#include "DideDor/core/time_based_epoch_generator.h"

namespace didedor {

namespace {

constexpr std::string_view kHeader = "didedor-records 1\n";
// A canonical UUID's length: names longer than that carry a count after a dot.
constexpr size_t kUuidLength = 36;

// The decimal number at the start of `text` up to `terminator`, consumed with it.
std::optional<size_t> takeNumber(std::string_view& text, char terminator) {
    size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Fails on no digits, overflow, or a number not followed by the terminator, and then leaves
    // the text unconsumed. The end check comes before the dereference.
    if (error != std::errc() || end == text.data() || end == text.data() + text.size() ||
        *end != terminator) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<size_t>(end - text.data()) + 1);
    return value;
}

}  // namespace

std::string encodeQueueFile(const std::vector<std::string_view>& records) {
    // A lone record that starts with the header is framed, or decoding would take its own bytes
    // for framing. No records at all give just the header, which decodes to an empty list.
    if (records.size() == 1 && !records.front().starts_with(kHeader)) {
        return std::string(records.front());
    }
    std::string bytes(kHeader);
    for (const std::string_view record : records) {
        bytes += std::to_string(record.size());
        bytes += '\n';
        bytes += record;
        bytes += '\n';
    }
    return bytes;
}

std::optional<std::vector<std::string>> decodeQueueFile(std::string bytes) {
    if (!std::string_view(bytes).starts_with(kHeader)) {
        std::vector<std::string> single;
        single.push_back(std::move(bytes));
        return single;
    }
    std::vector<std::string> records;
    std::string_view rest = std::string_view(bytes).substr(kHeader.size());
    while (!rest.empty()) {
        const auto size = takeNumber(rest, '\n');
        // "abc" is stored as "3\nabc\n": past the number 4 bytes remain, so size 3 is below 4 and
        // byte 3 is the closing newline. The size test keeps that index in bounds. Going by length
        // lets records contain newlines.
        if (!size || *size >= rest.size() || rest[*size] != '\n') {
            return std::nullopt;
        }
        records.emplace_back(rest.substr(0, *size));
        rest.remove_prefix(*size + 1);
    }
    return records;
}

std::string queueFileName(std::string_view uuid, size_t count) {
    std::string name(uuid);
    if (count != 1) {
        name += '.';
        name += std::to_string(count);
    }
    return name;
}

std::vector<QueueFile> planQueueFiles(const std::vector<std::string_view>& records, size_t recordsPerFile,
                                      size_t firstFileRoom, size_t bytesTarget) {
    std::vector<QueueFile> files;
    size_t fileBytes = 0;
    for (size_t index = 0; index < records.size(); ++index) {
        // While only one file exists, it is the one being filled. With 50 per file and room for 20
        // in the first, 100 records split into 20, 50 and 30.
        const size_t room = files.size() == 1 ? firstFileRoom : recordsPerFile;
        // Each new file takes its record unconditionally, so one above the target still gets
        // stored. With a target of 100, sizes 60, 50 and 150 land in three files. Only record
        // bytes count, not framing.
        if (files.empty() || files.back().count >= room || fileBytes + records[index].size() > bytesTarget) {
            files.push_back({index, 0, {}, {}});
            fileBytes = 0;
        }
        ++files.back().count;
        fileBytes += records[index].size();
    }
    for (QueueFile& file : files) {
        const auto first = records.begin() + static_cast<std::ptrdiff_t>(file.first);
        file.name = queueFileName(TimeBasedEpochGenerator::shared().v7().toString(), file.count);
        file.bytes = encodeQueueFile({first, first + static_cast<std::ptrdiff_t>(file.count)});
    }
    return files;
}

size_t recordCountInName(std::string_view name) {
    // A count needs the dot at index 36 and at least one character after it, so 38 characters or
    // more.
    if (name.size() <= kUuidLength + 1 || name[kUuidLength] != '.') {
        return 1;
    }
    const std::string_view digits = name.substr(kUuidLength + 1);
    size_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // Trailing characters, overflow or a count of 0 fall back to 1.
    return error == std::errc() && end == digits.data() + digits.size() && count > 0 ? count : 1;
}

}  // namespace didedor
