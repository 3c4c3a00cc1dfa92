// The names of Mach exception types and codes that exception reports carry.
#include <array>
#include <map>
#include <string_view>

#include "DideDor/errors/crash_report_properties.h"
#include "DideDor/errors/exception_properties.h"

namespace didedor {
namespace {

// Indexed by exception type minus one, since the types start at 1. The position is the lookup, so
// an entry inserted in the middle would rename every type after it.
constexpr std::array<std::string_view, 13> kExceptionTypeNames = {
    "EXC_BAD_ACCESS", "EXC_BAD_INSTRUCTION", "EXC_ARITHMETIC",   "EXC_EMULATION", "EXC_SOFTWARE",
    "EXC_BREAKPOINT", "EXC_SYSCALL",         "EXC_MACH_SYSCALL", "EXC_RPC_ALERT", "EXC_CRASH",
    "EXC_RESOURCE",   "EXC_GUARD",           "EXC_CORPSE_NOTIFY"};

// Here the position is the code itself, starting at 0: KERN_INVALID_ADDRESS is 1 and
// KERN_CODESIGN_ERROR is 50. badAccessCodeNames turns each index into a map key, so the order must
// be kept.
constexpr std::array<std::string_view, 51> kKernReturnNames = {"KERN_SUCCESS",
                                                               "KERN_INVALID_ADDRESS",
                                                               "KERN_PROTECTION_FAILURE",
                                                               "KERN_NO_SPACE",
                                                               "KERN_INVALID_ARGUMENT",
                                                               "KERN_FAILURE",
                                                               "KERN_RESOURCE_SHORTAGE",
                                                               "KERN_NOT_RECEIVER",
                                                               "KERN_NO_ACCESS",
                                                               "KERN_MEMORY_FAILURE",
                                                               "KERN_MEMORY_ERROR",
                                                               "KERN_ALREADY_IN_SET",
                                                               "KERN_NOT_IN_SET",
                                                               "KERN_NAME_EXISTS",
                                                               "KERN_ABORTED",
                                                               "KERN_INVALID_NAME",
                                                               "KERN_INVALID_TASK",
                                                               "KERN_INVALID_RIGHT",
                                                               "KERN_INVALID_VALUE",
                                                               "KERN_UREFS_OVERFLOW",
                                                               "KERN_INVALID_CAPABILITY",
                                                               "KERN_RIGHT_EXISTS",
                                                               "KERN_INVALID_HOST",
                                                               "KERN_MEMORY_PRESENT",
                                                               "KERN_MEMORY_DATA_MOVED",
                                                               "KERN_MEMORY_RESTART_COPY",
                                                               "KERN_INVALID_PROCESSOR_SET",
                                                               "KERN_POLICY_LIMIT",
                                                               "KERN_INVALID_POLICY",
                                                               "KERN_INVALID_OBJECT",
                                                               "KERN_ALREADY_WAITING",
                                                               "KERN_DEFAULT_SET",
                                                               "KERN_EXCEPTION_PROTECTED",
                                                               "KERN_INVALID_LEDGER",
                                                               "KERN_INVALID_MEMORY_CONTROL",
                                                               "KERN_INVALID_SECURITY",
                                                               "KERN_NOT_DEPRESSED",
                                                               "KERN_TERMINATED",
                                                               "KERN_LOCK_SET_DESTROYED",
                                                               "KERN_LOCK_UNSTABLE",
                                                               "KERN_LOCK_OWNED",
                                                               "KERN_LOCK_OWNED_SELF",
                                                               "KERN_SEMAPHORE_DESTROYED",
                                                               "KERN_RPC_SERVER_TERMINATED",
                                                               "KERN_RPC_TERMINATE_ORPHAN",
                                                               "KERN_RPC_CONTINUE_ORPHAN",
                                                               "KERN_NOT_SUPPORTED",
                                                               "KERN_NODE_DOWN",
                                                               "KERN_NOT_WAITING",
                                                               "KERN_OPERATION_TIMED_OUT",
                                                               "KERN_CODESIGN_ERROR"};

using CodeNames = std::map<int64_t, std::string_view>;

// Joins the positional kernel names and the ARM codes into one table. It is built on the first
// call, which C++ makes thread-safe for a local static, and the returned reference stays good for
// later calls.
const CodeNames& badAccessCodeNames() {
    static const CodeNames names = [] {
        CodeNames table;
        for (size_t code = 0; code < kKernReturnNames.size(); ++code) {
            table.emplace(static_cast<int64_t>(code), kKernReturnNames[code]);
        }
        // These keys, 257 to 261, lie above the 0 to 50 filled by the loop. insert leaves existing
        // keys as they are, so an overlap would keep the kernel name. Codes 51 to 256 have no name
        // and are printed as bare numbers.
        table.insert({{0x101, "EXC_ARM_DA_ALIGN"},
                      {0x102, "EXC_ARM_DA_DEBUG"},
                      {0x103, "EXC_ARM_SP_ALIGN"},
                      {0x104, "EXC_ARM_SWP"},
                      {0x105, "EXC_ARM_PAC_FAIL"}});
        return table;
    }();
    return names;
}

// Picks the table by exception type, because the same number means different things: code 1 is
// KERN_INVALID_ADDRESS for type 1, EXC_ARM_UNDEFINED for type 2, EXC_ARM_FP_IO for type 3 and
// EXC_ARM_BREAKPOINT for type 6. Null means that the type has no named codes, which the caller
// must check. The pointers lead to static tables and are not to be freed.
const CodeNames* codeNamesOf(uint64_t type) {
    static const CodeNames undefined = {{1, "EXC_ARM_UNDEFINED"}, {2, "EXC_ARM_SME_DISALLOWED"}};
    static const CodeNames arithmetic = {
        {0, "EXC_ARM_FP_UNDEFINED"}, {1, "EXC_ARM_FP_IO"}, {2, "EXC_ARM_FP_DZ"}, {3, "EXC_ARM_FP_OF"},
        {4, "EXC_ARM_FP_UF"},        {5, "EXC_ARM_FP_IX"}, {6, "EXC_ARM_FP_ID"}};
    static const CodeNames breakpoint = {{1, "EXC_ARM_BREAKPOINT"}};
    switch (type) {
        case 1:
            return &badAccessCodeNames();
        case 2:
            return &undefined;
        case 3:
            return &arithmetic;
        case 6:
            return &breakpoint;
        default:
            return nullptr;
    }
}

}  // namespace

// Type 1 reads index 0 and type 13 the last entry. Zero and values from 14 up keep their number,
// as in EXC_UNKNOWN_14; the lower bound also stops 0 - 1 from wrapping to a huge index.
std::string machExceptionName(uint64_t type) {
    if (type >= 1 && type <= kExceptionTypeNames.size()) {
        return std::string(kExceptionTypeNames[type - 1]);
    }
    return "EXC_UNKNOWN_" + std::to_string(type);
}

// Appends the first code, by name where one is known, and the second as an address. Type 1 with
// codes 1 and 0x10 gives "EXC_BAD_ACCESS, Code KERN_INVALID_ADDRESS (1), Subcode
// 0x0000000000000010"; type 10 with the single code 0 gives "EXC_CRASH, Code 0". Without codes the
// type's name stands alone, and codes after the second are not shown.
std::string machExceptionDescription(uint64_t type, const std::vector<uint64_t>& codes) {
    std::string description = machExceptionName(type);
    if (codes.empty()) {
        return description;
    }
    // The tables have signed keys. A code above the signed range turns negative and is printed
    // that way.
    const auto code = static_cast<int64_t>(codes[0]);
    description += ", Code ";
    const CodeNames* names = codeNamesOf(type);
    // Without a table, the other map's end() only gives name a value of the right type. The test
    // below checks names first, so that iterator is not compared or dereferenced.
    const auto name = names != nullptr ? names->find(code) : badAccessCodeNames().end();
    if (names != nullptr && name != names->end()) {
        description += std::string(name->second) + " (" + std::to_string(code) + ")";
    } else {
        description += std::to_string(code);
    }
    if (codes.size() >= 2) {
        description += ", Subcode " + addressText(codes[1]);
    }
    return description;
}

}  // namespace didedor
