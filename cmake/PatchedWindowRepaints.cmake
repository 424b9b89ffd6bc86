# Every target that compiles the framework's interface module (the shared code, and the plug-in
# host of the tests) compiles it with patched copies of a few of its files: its Linux window code,
# the tooltip window and the desktop (see each patch's own header for what it changes and why).
# The system's copies stay untouched.
#
# The module's unity source includes its files by paths relative to itself, so the build tree
# gets a copy of it in which every quoted include names the system module's file by its full
# path, except the patched files, which name their patched copies. All are made when the project
# is configured (a changed patch configures it again), so they exist before any target compiles;
# each is replaced only when its text changed, so a new configuration recompiles nothing.
include(${CMAKE_CURRENT_LIST_DIR}/PatchFramework.cmake)

get_target_property(_kelvane_juce_modules juce::juce_gui_basics INTERFACE_JUCE_MODULE_PATH)
set(_kelvane_gui_module "${_kelvane_juce_modules}/juce_gui_basics")
set(_kelvane_gui_patched "${CMAKE_BINARY_DIR}/juce_patched/juce_gui_basics")

kelvane_check_framework_file("${_kelvane_gui_module}/juce_gui_basics.cpp"
    c75a116dd99316638ab3e24b352aea1bb5b1f0d409acc5f657b21338a1dcadd6)
file(MAKE_DIRECTORY "${_kelvane_gui_patched}")
file(READ "${_kelvane_gui_module}/juce_gui_basics.cpp" _kelvane_gui_unity)
string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${_kelvane_gui_module}/\\1\""
       _kelvane_gui_unity "${_kelvane_gui_unity}")

# kelvane_patch_gui_file(FILE SHA256 PATCH): the module's FILE (a path inside it) is compiled from
# a copy patched with PATCH (a file of cmake/patches).
function(kelvane_patch_gui_file file expected_sha256 patch_name)
    set(original "${_kelvane_gui_module}/${file}")
    set(patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/${patch_name}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
    kelvane_check_framework_file("${original}" ${expected_sha256})

    get_filename_component(name "${file}" NAME)
    set(patched "${_kelvane_gui_patched}/${name}")
    execute_process(
        COMMAND "${KELVANE_PATCH_EXECUTABLE}" --quiet --fuzz=0 --force --output "${patched}.new"
                "${original}" "${patch_file}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${patch_file} does not apply")
    endif()
    file(COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
    file(REMOVE "${patched}.new")

    set(include "#include \"${original}\"")
    string(FIND "${_kelvane_gui_unity}" "${include}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the framework's unity source no longer includes ${file}")
    endif()
    string(REPLACE "${include}" "#include \"${patched}\"" unity "${_kelvane_gui_unity}")
    set(_kelvane_gui_unity "${unity}" PARENT_SCOPE)
endfunction()

kelvane_patch_gui_file(native/juce_linux_Windowing.cpp
    20c9f9c5ca1276c63fff0ee6013ae73bb77ce47b82f3282e8bd2c358d0c3fd5c juce-7.0.5-linux-window-repaints.patch)
kelvane_patch_gui_file(windows/juce_TooltipWindow.cpp
    d9bfa3821d9c38aca3b7aca351558c3279b0cead64bd45836f88051ea9339e98 juce-7.0.5-tooltip-polls.patch)
kelvane_patch_gui_file(desktop/juce_Desktop.cpp
    2d18b046313b5302cfc1c49167a453852bad2a197056b3185b84978427dda9c6 juce-7.0.5-desktop-mouse-polls.patch)

file(WRITE "${_kelvane_gui_patched}/juce_gui_basics.cpp.new" "${_kelvane_gui_unity}")
file(COPY_FILE "${_kelvane_gui_patched}/juce_gui_basics.cpp.new" "${_kelvane_gui_patched}/juce_gui_basics.cpp"
     ONLY_IF_DIFFERENT)
file(REMOVE "${_kelvane_gui_patched}/juce_gui_basics.cpp.new")

get_target_property(_kelvane_gui_sources juce_gui_basics INTERFACE_SOURCES)
list(FILTER _kelvane_gui_sources EXCLUDE REGEX "/juce_gui_basics/juce_gui_basics\\.(cpp|mm)$")
list(APPEND _kelvane_gui_sources "${_kelvane_gui_patched}/juce_gui_basics.cpp")
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${_kelvane_gui_sources}")
