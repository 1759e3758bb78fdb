# kelvarin_layer(<name> [EXCLUDE <base names...>] LIBS <deps...>)
# One static library per folder under src/; every .cpp, .h and .ui there is part
# of it, so adding a file needs no edit here. EXCLUDE leaves out the files of
# those base names (for a library of their own, such as the network module's).
function(kelvarin_layer name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(base ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${base}\\.[^/]+$")
  endforeach()
  if(NOT sources MATCHES "\\.cpp")
    # A layer with no code yet still links, so the layers above it build.
    add_library(kelvarin_${name} INTERFACE)
    target_link_libraries(kelvarin_${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(kelvarin_${name} STATIC ${sources})
  target_include_directories(kelvarin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kelvarin_${name} PUBLIC ${ARG_LIBS} PRIVATE kelvarin_flags)
endfunction()
