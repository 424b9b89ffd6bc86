# Checked builds, each in a build folder of its own (the default build uses none of this):
#   -DKELVANE_SANITIZE=address   AddressSanitizer with UndefinedBehaviorSanitizer
#   -DKELVANE_SANITIZE=thread    ThreadSanitizer
#   -DKELVANE_FUZZ=ON            the libFuzzer targets of tests/fuzz (clang), with address checks
# Everything is compiled with the checks, the framework's modules too, so that a fault is
# caught wherever the plug-in's data takes it.
set(KELVANE_SANITIZE "" CACHE STRING "Build with sanitizers: address (with undefined) or thread")
option(KELVANE_FUZZ "Build the libFuzzer targets in tests/fuzz (clang only)" OFF)

set(_kelvane_checks "")
if(KELVANE_SANITIZE STREQUAL "address")
    set(_kelvane_checks "address,undefined")
elseif(KELVANE_SANITIZE STREQUAL "thread")
    set(_kelvane_checks "thread")
elseif(NOT KELVANE_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KELVANE_SANITIZE must be address or thread, not '${KELVANE_SANITIZE}'")
endif()

if(KELVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KELVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
    endif()
    if(_kelvane_checks STREQUAL "thread")
        message(FATAL_ERROR "KELVANE_FUZZ runs with address checks, not with KELVANE_SANITIZE=thread")
    endif()
    set(_kelvane_checks "address,undefined")
    # Coverage for the fuzzer in every object; the fuzz targets link libFuzzer itself.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(_kelvane_checks)
    add_compile_options(-fsanitize=${_kelvane_checks} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${_kelvane_checks})
    if(_kelvane_checks MATCHES "undefined")
        # Undefined behaviour is a fault like any other: stop at the first.
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
