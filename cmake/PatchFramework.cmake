# Patched copies of the framework's files, made in the build tree: the system's copy stays
# untouched. A patch is written against one exact file, so another framework build stops the
# configuration until the patch is redone.
find_program(KELVANE_PATCH_EXECUTABLE patch REQUIRED)

# kelvane_check_framework_file(FILE SHA256): FILE must be the one the patches were written for.
function(kelvane_check_framework_file file expected_sha256)
    file(SHA256 "${file}" actual)
    if(NOT actual STREQUAL expected_sha256)
        message(FATAL_ERROR "${file} is not the JUCE 7.0.5 file that the patches in cmake/patches were written for.")
    endif()
endfunction()

# kelvane_patched_framework_file(ORIGINAL SHA256 PATCH OUTPUT COMMENT): OUTPUT is made at build time.
function(kelvane_patched_framework_file original expected_sha256 patch_file output comment)
    kelvane_check_framework_file("${original}" ${expected_sha256})
    get_filename_component(output_dir "${output}" DIRECTORY)
    add_custom_command(OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
        COMMAND "${KELVANE_PATCH_EXECUTABLE}" --quiet --fuzz=0 --force
                --output "${output}" "${original}" "${patch_file}"
        DEPENDS "${original}" "${patch_file}"
        COMMENT "${comment}"
        VERBATIM)
endfunction()
