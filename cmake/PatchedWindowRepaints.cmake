# Every target that compiles the framework's interface module (the shared code, and the plug-in
# host of the tests) compiles it with a patched copy of its Linux window code (see the patch's
# own header for what it changes and why). The system's copy stays untouched.
#
# The module's unity source includes its files by paths relative to itself, so the build tree
# gets a copy of it in which every quoted include names the system module's file by its full
# path, except the window code, which names the patched copy. Both are made when the project is
# configured (a changed patch configures it again), so they exist before any target compiles;
# each is replaced only when its text changed, so a new configuration recompiles nothing.
include(${CMAKE_CURRENT_LIST_DIR}/PatchFramework.cmake)

get_target_property(_kelvane_juce_modules juce::juce_gui_basics INTERFACE_JUCE_MODULE_PATH)
set(_kelvane_gui_module "${_kelvane_juce_modules}/juce_gui_basics")
set(_kelvane_gui_patched "${CMAKE_BINARY_DIR}/juce_patched/juce_gui_basics")
set(_kelvane_gui_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce-7.0.5-linux-window-repaints.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kelvane_gui_patch}")

kelvane_check_framework_file("${_kelvane_gui_module}/native/juce_linux_Windowing.cpp"
    20c9f9c5ca1276c63fff0ee6013ae73bb77ce47b82f3282e8bd2c358d0c3fd5c)
kelvane_check_framework_file("${_kelvane_gui_module}/juce_gui_basics.cpp"
    c75a116dd99316638ab3e24b352aea1bb5b1f0d409acc5f657b21338a1dcadd6)

file(MAKE_DIRECTORY "${_kelvane_gui_patched}")
set(_kelvane_gui_windowing "${_kelvane_gui_patched}/juce_linux_Windowing.cpp")
execute_process(
    COMMAND "${KELVANE_PATCH_EXECUTABLE}" --quiet --fuzz=0 --force --output "${_kelvane_gui_windowing}.new"
            "${_kelvane_gui_module}/native/juce_linux_Windowing.cpp" "${_kelvane_gui_patch}"
    RESULT_VARIABLE _kelvane_gui_patch_result)
if(NOT _kelvane_gui_patch_result EQUAL 0)
    message(FATAL_ERROR "${_kelvane_gui_patch} does not apply")
endif()
file(COPY_FILE "${_kelvane_gui_windowing}.new" "${_kelvane_gui_windowing}" ONLY_IF_DIFFERENT)
file(REMOVE "${_kelvane_gui_windowing}.new")

file(READ "${_kelvane_gui_module}/juce_gui_basics.cpp" _kelvane_gui_unity)
string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${_kelvane_gui_module}/\\1\""
       _kelvane_gui_unity "${_kelvane_gui_unity}")
set(_kelvane_gui_windowing_include "#include \"${_kelvane_gui_module}/native/juce_linux_Windowing.cpp\"")
string(FIND "${_kelvane_gui_unity}" "${_kelvane_gui_windowing_include}" _kelvane_gui_found)
if(_kelvane_gui_found EQUAL -1)
    message(FATAL_ERROR "the framework's unity source no longer includes its Linux window code")
endif()
string(REPLACE "${_kelvane_gui_windowing_include}" "#include \"${_kelvane_gui_windowing}\""
       _kelvane_gui_unity "${_kelvane_gui_unity}")
file(WRITE "${_kelvane_gui_patched}/juce_gui_basics.cpp.new" "${_kelvane_gui_unity}")
file(COPY_FILE "${_kelvane_gui_patched}/juce_gui_basics.cpp.new" "${_kelvane_gui_patched}/juce_gui_basics.cpp"
     ONLY_IF_DIFFERENT)
file(REMOVE "${_kelvane_gui_patched}/juce_gui_basics.cpp.new")

get_target_property(_kelvane_gui_sources juce_gui_basics INTERFACE_SOURCES)
list(FILTER _kelvane_gui_sources EXCLUDE REGEX "/juce_gui_basics/juce_gui_basics\\.(cpp|mm)$")
list(APPEND _kelvane_gui_sources "${_kelvane_gui_patched}/juce_gui_basics.cpp")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${_kelvane_gui_sources}")
