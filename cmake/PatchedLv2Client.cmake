# The LV2 plug-in is built from a patched copy of the framework's LV2 client (see the patch's
# own header for what it changes and why). The system's copy stays untouched: the patch is
# applied in the build tree, and the LV2 wrapper target compiles that copy instead.
find_program(KELVANE_PATCH_EXECUTABLE patch REQUIRED)

get_target_property(_kelvane_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_kelvane_lv2_original "${_kelvane_juce_modules}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
set(_kelvane_lv2_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-lv2-client.patch")
set(_kelvane_lv2_patched "${CMAKE_BINARY_DIR}/juce_patched/juce_LV2_Client.cpp")

# The patch is written against one exact file: another framework build needs the patch redone.
set(_kelvane_lv2_expected 7cbca4accdbd9401b686ef063ce8cf7ef3315d8de2d948a4071ad03ef85e64d0)
file(SHA256 "${_kelvane_lv2_original}" _kelvane_lv2_actual)
if(NOT _kelvane_lv2_actual STREQUAL _kelvane_lv2_expected)
    message(FATAL_ERROR "${_kelvane_lv2_original} is not the JUCE 7.0.5 LV2 client that "
                        "${_kelvane_lv2_patch} was written for.")
endif()

add_custom_command(OUTPUT "${_kelvane_lv2_patched}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/juce_patched"
    COMMAND "${KELVANE_PATCH_EXECUTABLE}" --quiet --fuzz=0 --force
            --output "${_kelvane_lv2_patched}" "${_kelvane_lv2_original}" "${_kelvane_lv2_patch}"
    DEPENDS "${_kelvane_lv2_original}" "${_kelvane_lv2_patch}"
    COMMENT "Patching the framework's LV2 client"
    VERBATIM)

get_target_property(_kelvane_lv2_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(FILTER _kelvane_lv2_sources EXCLUDE REGEX "/juce_audio_plugin_client_LV2\\.(cpp|mm)$")
list(APPEND _kelvane_lv2_sources "${_kelvane_lv2_patched}")
set_target_properties(juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${_kelvane_lv2_sources}")
