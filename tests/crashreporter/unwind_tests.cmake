# Tests of stack unwinding: thread states, DWARF call-frame information and expressions, compact
# unwind on the Mach-O fixtures, and the frame cursor walking our own stack.

# The self-capture walks optimised code without frame pointers, in the test and in a library.
set(unwind_optimised_flags -O2 -fomit-frame-pointer)
add_library(crashreporter_unwind_chain SHARED unwind/fixtures/unwind_chain.c)
target_compile_options(crashreporter_unwind_chain PRIVATE ${unwind_optimised_flags})

tavlen_add_test(crashreporter_unwind_test
  SOURCES
    unwind/dwarf_apply_test.cpp
    unwind/dwarf_cfa_test.cpp
    unwind/dwarf_cfi_test.cpp
    unwind/dwarf_expression_test.cpp
    unwind/eh_frame_index_test.cpp
    unwind/self_capture_test.cpp
    unwind/thread_state_test.cpp
  LIBRARIES crashreporter crashreporter_unwind_chain)
set_source_files_properties(unwind/self_capture_test.cpp PROPERTIES COMPILE_OPTIONS "${unwind_optimised_flags}")
