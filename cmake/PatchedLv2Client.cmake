# The LV2 plug-in is built from a patched copy of the framework's LV2 client (see the patch's
# own header for what it changes and why). The system's copy stays untouched: the patch is
# applied in the build tree, and the LV2 wrapper target compiles that copy instead.
include(${CMAKE_CURRENT_LIST_DIR}/PatchFramework.cmake)

get_target_property(_kelvane_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_kelvane_lv2_original "${_kelvane_juce_modules}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
set(_kelvane_lv2_patched "${CMAKE_BINARY_DIR}/juce_patched/juce_LV2_Client.cpp")

kelvane_patched_framework_file("${_kelvane_lv2_original}"
    7cbca4accdbd9401b686ef063ce8cf7ef3315d8de2d948a4071ad03ef85e64d0
    "${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-lv2-client.patch"
    "${_kelvane_lv2_patched}"
    "Patching the framework's LV2 client")

get_target_property(_kelvane_lv2_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(FILTER _kelvane_lv2_sources EXCLUDE REGEX "/juce_audio_plugin_client_LV2\\.(cpp|mm)$")
list(APPEND _kelvane_lv2_sources "${_kelvane_lv2_patched}")
set_target_properties(juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${_kelvane_lv2_sources}")
