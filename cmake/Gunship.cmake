# Shared build settings for every target of the project.

add_library(gunship_options INTERFACE)
target_compile_options(gunship_options INTERFACE -Wall -Wextra)
# Float results feed the simulation in places: no fused multiply-adds, the same rounding
# on every machine and with both compilers.
target_compile_options(gunship_options INTERFACE -ffp-contract=off)
target_include_directories(gunship_options INTERFACE ${GUNSHIP_ROOT}/code)
if(GUNSHIP_SANITIZE)
  target_compile_options(gunship_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(gunship_options INTERFACE -fsanitize=address,undefined)
endif()

# gunship_subsystem(NAME [EXCLUDE file...] [DEPENDS library...]): a static library of every
# source file in this folder but the excluded ones, linking the libraries it calls. The
# layers link in order (platform, core, ghw, then the game's subsystems), so a call from a
# lower layer into a higher one fails to link instead of being found by a rescan.
function(gunship_subsystem name)
  cmake_parse_arguments(S "" "" "EXCLUDE;DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(x ${S_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(NOT srcs)
    # A subsystem not written yet still gives a library, so the link line stays the same.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC gunship_options ${S_DEPENDS})
endfunction()

# gunship_link_map(TARGET): the program's link map beside it, as the crash report reads
# it (scripts/linkmap.py), from the program's symbols and the linker's own map.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(gunship_link_map target)
  set(ld_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.ldmap)
  target_link_options(${target} PRIVATE "LINKER:-Map=${ld_map}")
  # The map is written after each link: a change to the script relinks the program.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${GUNSHIP_ROOT}/scripts/linkmap.py)
  set(nm ${CMAKE_NM})
  if(NOT nm)
    set(nm nm)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${GUNSHIP_ROOT}/scripts/linkmap.py $<TARGET_FILE:${target}>
            --ld-map ${ld_map} --nm ${nm}
    COMMENT "Link map of ${target}"
    VERBATIM)
endfunction()
