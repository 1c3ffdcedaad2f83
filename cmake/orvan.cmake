# Project-wide target settings: warnings on for our code, Qt/OpenCV headers as
# system headers so their warnings stay out of our build output.
function(orvan_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default)
endfunction()

# orvan_library(name SOURCES a.cpp ... LINKS lib ...)
function(orvan_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  orvan_defaults(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION lib)
endfunction()

# orvan_test(name SOURCES a.cpp ... LINKS lib ...): one GoogleTest executable,
# started with the shared test main (QApplication, offscreen, private USER_DIR).
function(orvan_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orvan_defaults(${name})
  target_link_libraries(${name} PRIVATE testmain ${ARG_LINKS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

