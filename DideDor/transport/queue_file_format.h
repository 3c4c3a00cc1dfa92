// What one file of a queue folder holds. A file written by itself holds one record, its bytes as
// they are: the form every version of the SDK writes and reads. The queue's worker writes a burst
// of records as files of several records each, so that a batch costs one file to flush and one to
// delete instead of one per record:
//
//   didedor-records 1\n
//   <decimal byte count>\n<record bytes>\n      (once per record, oldest first)
//
// Such a file is named by a version-7 UUID, a dot and its record count ("<uuid>.50"), so that a
// folder's depth is known from its names alone. A file whose first records were sent and then
// replaced by the rest keeps its name: the count in a name may exceed what the file holds, never
// fall short of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace didedor {

// The bytes of a file holding `records`: the record itself when there is one (unless its bytes
// could be read as several), else the header and the framed records.
std::string encodeQueueFile(const std::vector<std::string_view>& records);

// The records of a file, oldest first; nothing when the framing is damaged.
std::optional<std::vector<std::string>> decodeQueueFile(std::string bytes);

// A new file name for `count` records.
std::string queueFileName(std::string_view uuid, size_t count);

// Records `first` to `first + count - 1` of a write, as the file that holds them.
struct QueueFile {
    size_t first;
    size_t count;
    std::string name;
    std::string bytes;
};

// Consecutive records grouped into new files: a file is closed once it holds `recordsPerFile`
// records (the first one `firstFileRoom`), or before a record would take it past `bytesTarget`.
std::vector<QueueFile> planQueueFiles(const std::vector<std::string_view>& records, size_t recordsPerFile,
                                      size_t firstFileRoom, size_t bytesTarget);
// The record count a name announces: 1 unless it carries one.
size_t recordCountInName(std::string_view name);

}  // namespace didedor
