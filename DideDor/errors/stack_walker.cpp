#include "DideDor/errors/stack_walker.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>

#include "DideDor/errors/in_app_rules.h"
#include "DideDor/errors/report_text.h"
#include "crashreporter/image/image_identity.h"

namespace didedor {
namespace {

// Return addresses are used as they are on x86-64: masking them would move library addresses
// out of their images. On arm64 the top bits may carry a pointer signature, which the 48-bit
// user address space leaves room to clear.
#if defined(__aarch64__)
constexpr uint64_t kReturnAddressMask = 0x0000FFFFFFFFFFFFULL;
#else
constexpr uint64_t kReturnAddressMask = ~0ULL;
#endif

constexpr int kMaximumDepth = 256;

std::string lastPathComponent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<DideDorStackFrame> frameAt(uint64_t address, const DideDorErrorTrackingConfig& config) {
    DideDorStackFrame frame;
    frame.instructionAddress = address;
    const std::optional<klcrash_image_identity> image = klcrash_image_identity_of_address(address);
    if (image && !image->path.empty()) {
        // A folder's name need not be UTF-8; the event would lose its whole list for it.
        frame.package = repairedUtf8(image->path);
        frame.module = lastPathComponent(*frame.package);
        frame.imageAddress = image->load_address;
        frame.inApp = isInAppFrame(*frame.module, frame.package, config);
    }
    Dl_info symbol{};
    if (dladdr(reinterpret_cast<void*>(address), &symbol) != 0 && symbol.dli_sname != nullptr) {
        frame.function = repairedUtf8(demangledName(symbol.dli_sname));
        frame.symbolAddress = reinterpret_cast<uintptr_t>(symbol.dli_saddr);
    }
    if (!image && !frame.function) {
        return std::nullopt;
    }
    return frame;
}

}  // namespace

uint64_t strippedReturnAddress(uint64_t address) {
    return address & kReturnAddressMask;
}

std::vector<uint64_t> currentReturnAddresses() {
    std::array<void*, kMaximumDepth> buffer{};
    const int depth = backtrace(buffer.data(), kMaximumDepth);
    std::vector<uint64_t> addresses;
    addresses.reserve(static_cast<size_t>(depth));
    for (int index = 0; index < depth; ++index) {
        addresses.push_back(reinterpret_cast<uintptr_t>(buffer[static_cast<size_t>(index)]));
    }
    return addresses;
}

std::vector<DideDorStackFrame> stackFramesFromReturnAddresses(const std::vector<uint64_t>& addresses,
                                                              const DideDorErrorTrackingConfig& config,
                                                              std::optional<uint64_t> firstCallerAddress) {
    auto first = addresses.begin();
    if (firstCallerAddress) {
        const auto caller = std::find(addresses.begin(), addresses.end(), *firstCallerAddress);
        // Without the caller among them the walk cannot tell SDK frames apart; all are kept.
        first = caller == addresses.end() ? addresses.begin() : caller;
    }
    std::vector<DideDorStackFrame> frames;
    frames.reserve(static_cast<size_t>(addresses.end() - first));
    for (auto address = first; address != addresses.end(); ++address) {
        if (std::optional<DideDorStackFrame> frame = frameAt(strippedReturnAddress(*address), config)) {
            frames.push_back(std::move(*frame));
        }
    }
    return frames;
}

}  // namespace didedor
