/*
 * Turns an exception or an error code into the list of entries an exception event carries, and
 * adds that list with its debug images to the event's properties. The stack is walked once per
 * call, on the calling thread; the exception path copies it into each entry, following the nesting
 * links and rethrowing each one to learn its type and text. Names and messages are repaired to
 * valid UTF-8 because serialising the JSON would otherwise throw.
 */
#include "DideDor/errors/handled_errors.h"

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "DideDor/errors/report_text.h"
#include "DideDor/errors/stack_walker.h"

namespace didedor {
namespace {

// std::throw_with_nested wraps the thrown type in a library class of this name; the report
// names the type the application threw.
constexpr std::string_view kNestedWrapperPrefix = "std::_Nested_exception<";

// Peels the wrapper off by position: std::_Nested_exception<app::SyncError> loses its prefix and
// the closing bracket and becomes app::SyncError.
std::string thrownTypeName(const std::type_info& type) {
    std::string name = demangledName(type.name());
    if (name.starts_with(kNestedWrapperPrefix) && name.ends_with('>')) {
        name = name.substr(kNestedWrapperPrefix.size(), name.size() - kNestedWrapperPrefix.size() - 1);
    }
    return repairedUtf8(name);
}

// The text before the last "." of a category name such as "com.example.sync"; nothing when
// the name has no ".".
std::optional<std::string> moduleOfCategory(std::string_view category) {
    const size_t dot = category.rfind('.');
    // A leading dot has no text before it, so .sync yields nothing, just as generic does.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return std::string(category.substr(0, dot));
}

// Collects the links by rethrowing the last one found and asking whether it is also a
// std::nested_exception. The walk ends at one that is not, or whose nested_ptr() is null because
// no exception was being handled when it was made. The outermost pointer must not be null:
// std::rethrow_exception has undefined behaviour on a null pointer.
std::vector<std::exception_ptr> nestedChain(const std::exception_ptr& outermost) {
    std::vector<std::exception_ptr> chain{outermost};
    for (;;) {
        try {
            std::rethrow_exception(chain.back());
        } catch (const std::nested_exception& nested) {
            if (const std::exception_ptr inner = nested.nested_ptr()) {
                chain.push_back(inner);
                continue;
            }
        } catch (...) {
        }
        return chain;
    }
}

// The frames of the calling thread below the SDK, outermost call first.
std::optional<nlohmann::json> callerStacktrace(uint64_t firstCallerAddress,
                                               const DideDorErrorTrackingConfig& config) {
    const std::vector<DideDorStackFrame> frames =
        stackFramesFromReturnAddresses(currentReturnAddresses(), config, firstCallerAddress);
    if (frames.empty()) {
        return std::nullopt;
    }
    nlohmann::json dictionaries = nlohmann::json::array();
    // backtrace lists the innermost call first, so the frames are read backwards to put the
    // outermost call at the front.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        dictionaries.push_back(frame->toDictionary());
    }
    return nlohmann::json{{"frames", std::move(dictionaries)}, {"type", "raw"}};
}

nlohmann::json baseEntry(bool handled, std::string_view mechanismType,
                         const std::optional<nlohmann::json>& stacktrace) {
    nlohmann::json entry = {
        {"thread_id", static_cast<int64_t>(gettid())},
        {"mechanism", {{"type", std::string(mechanismType)}, {"handled", handled}, {"synthetic", true}}}};
    if (stacktrace) {
        entry["stacktrace"] = *stacktrace;
    }
    return entry;
}

// Rethrows the exception so that the handlers can sort it by type. std::system_error derives from
// std::exception, so its handler must come first or the error's category would not be read. typeid
// on the caught reference gives the dynamic type, not the handler's.
void describeException(const std::exception_ptr& exception, nlohmann::json& entry) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::system_error& error) {
        entry["type"] = thrownTypeName(typeid(error));
        entry["value"] = repairedUtf8(error.what());
        if (std::optional<std::string> module = moduleOfCategory(error.code().category().name())) {
            entry["module"] = repairedUtf8(*module);
        }
    } catch (const std::exception& error) {
        entry["type"] = thrownTypeName(typeid(error));
        if (const std::string value = repairedUtf8(error.what()); !value.empty()) {
            entry["value"] = value;
        }
    } catch (...) {
        // Reached by thrown values outside std::exception: throw 42 gives the type int and no
        // value.
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            entry["type"] = thrownTypeName(*type);
        }
    }
}

}  // namespace

nlohmann::json buildExceptionList(const std::exception_ptr& exception, bool handled,
                                  std::string_view mechanismType, const DideDorErrorTrackingConfig& config,
                                  uint64_t firstCallerAddress) {
    nlohmann::json entries = nlohmann::json::array();
    if (!exception) {
        return entries;
    }
    const std::optional<nlohmann::json> stacktrace = callerStacktrace(firstCallerAddress, config);
    for (const std::exception_ptr& link : nestedChain(exception)) {
        nlohmann::json entry = baseEntry(handled, mechanismType, stacktrace);
        describeException(link, entry);
        entries.push_back(std::move(entry));
    }
    return entries;
}

nlohmann::json buildExceptionList(const std::error_code& error, bool handled, std::string_view mechanismType,
                                  const DideDorErrorTrackingConfig& config, uint64_t firstCallerAddress) {
    nlohmann::json entry = baseEntry(handled, mechanismType, callerStacktrace(firstCallerAddress, config));
    const std::string category = error.category().name();
    std::string message = repairedUtf8(error.message());
    entry["type"] = repairedUtf8(category);
    // Code 2 with the message "No such file or directory" gives "No such file or directory (Code:
    // 2)"; with an empty message it gives "Error (Code: 2)".
    entry["value"] =
        (message.empty() ? std::string("Error") : message) + " (Code: " + std::to_string(error.value()) + ")";
    if (std::optional<std::string> module = moduleOfCategory(category)) {
        entry["module"] = repairedUtf8(*module);
    }
    return nlohmann::json::array({std::move(entry)});
}

void attachExceptionList(const nlohmann::json& exceptionList, nlohmann::json& properties) {
    // An empty list leaves the properties untouched, including a list set earlier.
    if (!exceptionList.is_array() || exceptionList.empty()) {
        return;
    }
    properties["$exception_list"] = exceptionList;
    if (nlohmann::json images = debugImages(exceptionList); !images.empty()) {
        properties["$debug_images"] = std::move(images);
    }
}

}  // namespace didedor
