# Helpers that keep each directory's CMakeLists.txt to the facts that matter:
# the target's name and what it depends on. Sources are found by glob, so adding
# a file needs no edit here.

# qm_library(<name> [DEPS <targets...>])
#   A static library of every .cpp below the calling directory.
#   Headers are included as "<top>/<path>.h" relative to src/.
function(qm_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# qm_test(<name> [QT] [DEPS <targets...>])
#   One test program of every *.cpp in the calling directory, registered with CTest.
#   QT: the program runs a QApplication (offscreen unless QT_QPA_PLATFORM is set);
#   otherwise gtest's own main is used.
function(qm_test name)
  cmake_parse_arguments(A "QT" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  if(A_QT)
    target_link_libraries(${name} PRIVATE qm_test_support_qt ${A_DEPS})
  else()
    target_link_libraries(${name} PRIVATE qm_test_support ${A_DEPS})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_SOURCE_DIR=${PROJECT_SOURCE_DIR};QM_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
    TIMEOUT 600)
  # A build may leave out cases that cannot hold there (cmake/Windows.cmake).
  if(DEFINED QM_GTEST_FILTER_${name})
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=${QM_GTEST_FILTER_${name}}")
  endif()
endfunction()

# qm_add_subdirectories()
#   add_subdirectory() for every child directory that has a CMakeLists.txt.
function(qm_add_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
