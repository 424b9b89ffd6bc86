# Lets an executable (tests, tools, benchmarks) run the very code the plug-in runs:
# it links the shared-code library `Kelvane` and takes its include directories and
# compile definitions, instead of compiling the framework's modules a second time.
function(kelvane_use_shared_code target)
    target_link_libraries(${target} PRIVATE Kelvane)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Kelvane,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Kelvane,COMPILE_DEFINITIONS>)
endfunction()
