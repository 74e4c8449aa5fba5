# Each source folder is a static library (its CMakeLists adds it), linked only
# to the folders below it.
# A file that includes a header of a folder that is not among its library's
# dependencies stops the configuration, so a wrong-way include never builds.
#
#   add_library(<target> STATIC)
#   vortalis_layer(TARGET <target> LAYER <core|gui> FOLDER <folder>
#                  DEPENDS <targets below it...> [LIBS <outside libraries...>])
#
# A target's allowed folders are its own and those of every target it
# depends on, directly or through them.
function(vortalis_layer)
  cmake_parse_arguments(L "" "TARGET;LAYER;FOLDER" "DEPENDS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  target_sources(${L_TARGET} PRIVATE ${sources})
  target_include_directories(${L_TARGET} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${L_TARGET} PUBLIC ${L_DEPENDS} ${L_LIBS})

  set(allowed "${L_LAYER}/${L_FOLDER}")
  foreach(dep ${L_DEPENDS})
    get_property(dep_allowed GLOBAL PROPERTY VORTALIS_ALLOWED_${dep})
    list(APPEND allowed ${dep_allowed})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY VORTALIS_ALLOWED_${L_TARGET} "${allowed}")

  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(core|gui)/")
    foreach(line ${includes})
      string(REGEX MATCH "\"((core|gui)/[^/\"]+)/" _ "${line}")
      set(folder "${CMAKE_MATCH_1}")
      if(folder AND NOT folder IN_LIST allowed)
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
        message(FATAL_ERROR "${rel} includes ${folder}, which ${L_LAYER}/${L_FOLDER} "
                            "must not depend on (it may use: ${allowed})")
      endif()
    endforeach()
  endforeach()
endfunction()

# The soname of a shared library file, for a library the program opens when
# first used (TSharedLibrary) rather than links: sets <var> to it, e.g.
# "libcurl.so.4".
function(vortalis_soname var library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^ \n]+)" _ "${dump}")
  if(failed OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "Cannot read the soname of ${library}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
