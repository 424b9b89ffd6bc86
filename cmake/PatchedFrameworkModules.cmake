# Every target that compiles the framework's interface or event module (the shared code, and the
# plug-in host of the tests) compiles it with patched copies of a few of its files: the Linux
# window code, the tooltip window and the desktop of the interface module, and the timers of the
# event module (see each patch's own header for what it changes and why). The system's copies
# stay untouched.
#
# A module's unity source includes its files by paths relative to itself, so the build tree gets
# a copy of it in which every quoted include names the system module's file by its full path,
# except the patched files, which name their patched copies. All are made when the project is
# configured (a changed patch configures it again), so they exist before any target compiles;
# each is replaced only when its text changed, so a new configuration recompiles nothing.
include(${CMAKE_CURRENT_LIST_DIR}/PatchFramework.cmake)

# kelvane_patch_module(MODULE UNITY_SHA256 FILE SHA256 PATCH [FILE SHA256 PATCH]...): the
# framework module MODULE is compiled with each FILE (a path inside it) taken from a copy patched
# with its PATCH (a file of cmake/patches).
function(kelvane_patch_module module unity_sha256)
    get_target_property(modules juce::${module} INTERFACE_JUCE_MODULE_PATH)
    set(module_dir "${modules}/${module}")
    set(patched_dir "${CMAKE_BINARY_DIR}/juce_patched/${module}")
    kelvane_check_framework_file("${module_dir}/${module}.cpp" ${unity_sha256})
    file(MAKE_DIRECTORY "${patched_dir}")
    file(READ "${module_dir}/${module}.cpp" unity)
    string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${module_dir}/\\1\"" unity "${unity}")

    set(files ${ARGN})
    while(files)
        list(POP_FRONT files file expected_sha256 patch_name)
        set(original "${module_dir}/${file}")
        set(patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/${patch_name}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
        kelvane_check_framework_file("${original}" ${expected_sha256})

        get_filename_component(name "${file}" NAME)
        set(patched "${patched_dir}/${name}")
        execute_process(
            COMMAND "${KELVANE_PATCH_EXECUTABLE}" --quiet --fuzz=0 --force --output "${patched}.new"
                    "${original}" "${patch_file}"
            RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch_file} does not apply")
        endif()
        file(COPY_FILE "${patched}.new" "${patched}" ONLY_IF_DIFFERENT)
        file(REMOVE "${patched}.new")

        string(FIND "${unity}" "#include \"${original}\"" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "the framework's unity source of ${module} no longer includes ${file}")
        endif()
        string(REPLACE "#include \"${original}\"" "#include \"${patched}\"" unity "${unity}")
    endwhile()

    file(WRITE "${patched_dir}/${module}.cpp.new" "${unity}")
    file(COPY_FILE "${patched_dir}/${module}.cpp.new" "${patched_dir}/${module}.cpp" ONLY_IF_DIFFERENT)
    file(REMOVE "${patched_dir}/${module}.cpp.new")

    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/${module}/${module}\\.(cpp|mm)$")
    list(APPEND sources "${patched_dir}/${module}.cpp")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

kelvane_patch_module(juce_gui_basics c75a116dd99316638ab3e24b352aea1bb5b1f0d409acc5f657b21338a1dcadd6
    native/juce_linux_Windowing.cpp 20c9f9c5ca1276c63fff0ee6013ae73bb77ce47b82f3282e8bd2c358d0c3fd5c
        juce-7.0.5-linux-window-repaints.patch
    windows/juce_TooltipWindow.cpp d9bfa3821d9c38aca3b7aca351558c3279b0cead64bd45836f88051ea9339e98
        juce-7.0.5-tooltip-polls.patch
    desktop/juce_Desktop.cpp 2d18b046313b5302cfc1c49167a453852bad2a197056b3185b84978427dda9c6
        juce-7.0.5-desktop-mouse-polls.patch)
kelvane_patch_module(juce_events c6724c30aa61abce771becf890a47656997d2367e96ffd75f8aa46a989f8bd10
    timers/juce_Timer.cpp 41eb22f6ce94f8fab27f00c371b3e3c7fbd8a4d64fd10b8fdbfa330b48d0fcf5
        juce-7.0.5-linux-timers.patch)
