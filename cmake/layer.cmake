# Makes `#include "<folder>/..."` work for whoever links `target`, and for nobody else: the include path is
# a directory that holds only a link to the current folder.
function(nbtav_expose_folder target)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(view ${PROJECT_BINARY_DIR}/views/${target})
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${view}/${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${view}/${folder} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${view})
endfunction()

# nbtav_layer(<target> USES <layers and libraries>...)
#
# Turns the current folder into one layer of the library. Including a header of a layer that is not among
# USES fails to compile.
function(nbtav_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" USES)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
    add_library(${target} STATIC ${sources})
    nbtav_expose_folder(${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${arg_USES})
    set_property(GLOBAL APPEND PROPERTY NBTAV_LAYERS ${target})
endfunction()

# nbtav_shared_library(<target>)
#
# Links every layer, whole, into a shared library that exports what exports.map names.
function(nbtav_shared_library target)
    get_property(layers GLOBAL PROPERTY NBTAV_LAYERS)
    set(exports ${PROJECT_SOURCE_DIR}/cmake/exports.map)
    add_library(${target} SHARED)
    foreach(layer IN LISTS layers)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:${layer}>)
    endforeach()
    target_link_libraries(${target} PRIVATE ${layers})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
    target_link_options(${target} PRIVATE LINKER:-Bsymbolic LINKER:--version-script=${exports})
    if(NOT NBTAV_SANITIZERS)
        target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${exports})
endfunction()
