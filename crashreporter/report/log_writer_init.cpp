// The writer's preparation half: normal context, so it reads files and allocates freely.

#include "crashreporter/platform/host_info.h"
#include "crashreporter/platform/process_info.h"
#include "crashreporter/platform/system_facts.h"
#include "crashreporter/report/frame_sources.h"
#include "crashreporter/report/log_writer.h"

#include <sched.h>
#include <sys/random.h>
#include <unistd.h>
#include <cassert>
#include <new>

namespace {

// A random (version 4) UUID.
void generate_uuid(uint8_t (&uuid)[16]) {
    size_t filled = 0;
    // getrandom may return fewer bytes than asked for, or be interrupted, so each turn asks only
    // for what is still missing.
    while (filled < sizeof uuid) {
        const ssize_t got = getrandom(uuid + filled, sizeof uuid - filled, 0);
        if (got > 0)
            filled += static_cast<size_t>(got);
    }
    // The high half of byte 6 holds the version and the top two bits of byte 8 the variant; the
    // other bits stay random. A byte of 0xff becomes 0x4f in the first place and 0xbf in the
    // second.
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0f) | 0x40);
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3f) | 0x80);
}

std::string os_version_text() {
    const std::optional<KLCrashHostInfo> host = KLCrashHostInfo::currentHostInfo();
    const KLCrashHostInfoVersion version = host ? host->kernelVersion() : KLCrashHostInfoVersion{};
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor);
    // A revision of zero is left out: 6.1.0 is written as 6.1, while 6.1.4 keeps all three parts.
    if (version.revision >= 1)
        text += "." + std::to_string(version.revision);
    return text;
}

void read_host_facts(klcrash_log_writer* writer) {
    writer->machine_model = klcrash_system_fact_text("hw.model").value_or("");
    writer->os_build = klcrash_system_fact_text("kern.osversion").value_or("");
    writer->os_version = os_version_text();
    klcrash_system_fact_int32("hw.cputype", &writer->cpu_type);
    klcrash_system_fact_int32("hw.cpusubtype", &writer->cpu_subtype);
    // The counts pass through a signed local because the lookup fills an int32_t and the fields
    // are unsigned. A field is assigned only when its lookup succeeds, and otherwise keeps the
    // value it had.
    int32_t count = 0;
    if (klcrash_system_fact_int32("hw.physicalcpu_max", &count))
        writer->processor_count = static_cast<uint32_t>(count);
    if (klcrash_system_fact_int32("hw.logicalcpu_max", &count))
        writer->logical_processor_count = static_cast<uint32_t>(count);
}

}  // namespace

klcrash_error_t klcrash_log_writer_init(klcrash_log_writer* writer, const char* application_identifier,
                                        const char* application_version, const char* marketing_version,
                                        uint32_t symbol_strategy, bool user_requested) {
    // A writer may be prepared again, so what an earlier preparation left is released before the
    // fields are filled. Like the free itself, this needs a moment when no write is running.
    klcrash_log_writer_free(writer);
    writer->frame_cache = new (std::nothrow) klcrash_frame_source_cache;
    writer->symbol_strategy = symbol_strategy;
    writer->user_requested = user_requested;
    generate_uuid(writer->report_uuid);
    writer->application_identifier = application_identifier;
    writer->application_version = application_version;
    // Only the marketing version may be null. The two strings assigned before it must not be,
    // since a std::string cannot be assigned from a null pointer.
    writer->application_marketing_version = marketing_version != nullptr ? marketing_version : "";

    const std::optional<KLCrashProcessInfo> process = KLCrashProcessInfo::currentProcessInfo();
    // The host facts are read further down, so this return leaves the machine model and the system
    // version texts empty as well.
    if (!process)
        return KLCRASH_EINVAL;
    writer->process_id = static_cast<uint32_t>(process->processID());
    writer->process_name = process->processName().value_or("");
    // Only whole seconds are kept.
    writer->start_time = static_cast<uint64_t>(process->startTime().tv_sec);
    writer->process_path = KLCrashProcessInfo::executablePath();
    writer->parent_process_id = static_cast<uint32_t>(process->parentProcessID());
    // The parent may already have exited; its name then stays empty, as the free above left it.
    if (const auto parent = KLCrashProcessInfo::forProcessID(process->parentProcessID()))
        writer->parent_process_name = parent->processName().value_or("");
    // Every process here runs its host's own instruction set.
    writer->native = true;
    read_host_facts(writer);
    return KLCRASH_ESUCCESS;
}

void klcrash_log_writer_set_exception(klcrash_log_writer* writer, const std::string& name,
                                      const std::string& reason,
                                      const std::vector<uint64_t>& return_addresses) {
    assert(writer->has_exception == false);
    writer->exception = {name, reason, return_addresses};
    // Set after the record is complete, because write_exception looks at the record only when this
    // flag is true.
    writer->has_exception = true;
}

void klcrash_log_writer_set_custom_data(klcrash_log_writer* writer, const uint8_t* data, size_t length) {
    // With a length of zero the data pointer is never read, so it may be null.
    auto* replacement =
        length > 0 ? new klcrash_log_writer_custom_data{std::vector<uint8_t>(data, data + length)} : nullptr;
    // The swap must come before the wait; the other way round, a write could start in between and
    // load the pointer about to be deleted. Both sides use the default sequentially consistent
    // order: either this thread sees the write's count, or the write sees the replacement.
    // Concurrent callers each get a different old buffer, so none is deleted twice.
    klcrash_log_writer_custom_data* old = writer->custom_data.exchange(replacement);
    // A write that loaded the old pointer announced itself first; once the count drops to zero
    // no write can still hold it, and later writes see the replacement.
    while (writer->custom_data_readers.load() != 0)
        sched_yield();
    delete old;
}

void klcrash_log_writer_free(klcrash_log_writer* writer) {
    // Going through the setter keeps its wait for readers. It and the delete of the cache below
    // both accept null, so a writer that was never prepared can be freed, and so can one already
    // freed.
    klcrash_log_writer_set_custom_data(writer, nullptr, 0);
    writer->has_exception = false;
    writer->exception = {};
    writer->os_version.clear();
    writer->os_build.clear();
    writer->machine_model.clear();
    writer->application_identifier.clear();
    writer->application_version.clear();
    writer->application_marketing_version.clear();
    writer->process_name.clear();
    writer->process_path.clear();
    writer->parent_process_name.clear();
    delete writer->frame_cache;
    writer->frame_cache = nullptr;
}
