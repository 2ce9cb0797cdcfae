# Compiler settings shared by every target of the tree.
#
# Texts: sources are UTF-8; every double-quoted system text is stored in code
# page 1251 in both builds, so the Linux build produces the same report bytes
# as the Windows program. Clang accepts only UTF-8 as execution character set,
# so the clang builds (the fuzzers) keep UTF-8 literals; they check memory
# safety, not texts.
#
# Floating point: both builds compute with SSE2 doubles and floats (see the
# mingw toolchain file), never with x87 extended intermediates, and never
# contract a*b+c into a fused operation, so every sample, latch and time is
# bit-identical on Linux and Windows.

set(TELV_WARNINGS -Wall -Wextra -Wno-unused-parameter)

function(telv_target_flags target)
    target_compile_options(${target} PRIVATE ${TELV_WARNINGS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE
            -finput-charset=UTF-8 -fexec-charset=CP1251 -ffp-contract=off)
    else()
        target_compile_options(${target} PRIVATE -ffp-contract=off)
    endif()
    if(WIN32)
        # GCC 12's -Wrestrict gives false alarms inside libstdc++'s string
        # code in the mingw build.
        target_compile_options(${target} PRIVATE -Wno-restrict)
        # Formatting and scanning from mingw's own C99 implementation, the
        # same on every Windows; msvcrt's differs from glibc in corner cases.
        target_compile_definitions(${target} PRIVATE __USE_MINGW_ANSI_STDIO=1)
    endif()
endfunction()

if(TELV_SANITIZE STREQUAL "asan")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TELV_SANITIZE STREQUAL "tsan")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(TELV_FUZZ)
    # The whole tree is instrumented for coverage and memory errors; the
    # fuzz targets link libFuzzer's main (fuzz/CMakeLists.txt).
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
