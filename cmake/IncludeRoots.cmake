# A library sees only the source folders it may know. Its include root is a folder of links
# to those folders alone, so an include of any other folder ("processor/...") does not
# resolve and the build stops there. Sets ${target}_INCLUDE_ROOT.
function(kelvane_include_root target)
    set(root "${PROJECT_BINARY_DIR}/include_roots/${target}")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}")
    foreach(folder IN LISTS ARGN)
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endforeach()
    set(${target}_INCLUDE_ROOT "${root}" PARENT_SCOPE)
endfunction()

# A folder's own sources, sub-folders included, grouped by sub-folder in IDEs.
function(kelvane_folder_sources out_var)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    source_group(TREE ${CMAKE_CURRENT_SOURCE_DIR} FILES ${sources})
    set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
