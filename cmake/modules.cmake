# Helpers shared by every module's CMakeLists.txt.

# Adds the top-most folders holding a CMakeLists.txt below each root (relative to the
# current source folder). A module's own CMakeLists calls it to add its nested modules.
function(brimlet_add_module_tree)
  foreach(root IN LISTS ARGN)
    set(root_dir ${CMAKE_CURRENT_SOURCE_DIR}/${root})
    if(NOT IS_DIRECTORY ${root_dir})
      continue()
    endif()
    if(NOT root STREQUAL "." AND EXISTS ${root_dir}/CMakeLists.txt)
      add_subdirectory(${root_dir})
      continue()
    endif()
    file(GLOB_RECURSE lists RELATIVE ${root_dir} ${root_dir}/*/CMakeLists.txt)
    list(FILTER lists EXCLUDE REGEX "(^|/)(tests|src|bench|build|node_modules)/")
    set(dirs "")
    foreach(file IN LISTS lists)
      get_filename_component(dir ${file} DIRECTORY)
      list(APPEND dirs ${dir})
    endforeach()
    list(SORT dirs)
    foreach(dir IN LISTS dirs)
      # Skip a folder whose ancestor is a module: that module adds it.
      set(nested FALSE)
      foreach(other IN LISTS dirs)
        string(FIND "${dir}/" "${other}/" pos)
        if(pos EQUAL 0 AND NOT other STREQUAL dir)
          set(nested TRUE)
        endif()
      endforeach()
      if(NOT nested)
        add_subdirectory(${root_dir}/${dir})
      endif()
    endforeach()
  endforeach()
endfunction()

# brimlet_module(<name> [SOURCES ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One library per module folder; the folder's parent is on the include path so that
# includes read "module/header.h".
function(brimlet_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(M_SOURCES)
    add_library(${name} STATIC ${M_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} INTERFACE ${M_PUBLIC_DEPS})
  endif()
endfunction()

# brimlet_tests(<module> SOURCES ... [DEPS ...] [EVERY_INSTRUCTION_SET]): <module>_tests, run
# by CTest. With EVERY_INSTRUCTION_SET every test runs a second time (suffix "/sse2") with the
# signal kernels held at the x86-64 baseline, so that both kernel sets pass on a newer CPU.
function(brimlet_tests name)
  if(NOT BRIMLET_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "EVERY_INSTRUCTION_SET" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_tests ${T_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${name} ${T_DEPS} GTest::gtest GTest::gmock
                        GTest::gtest_main)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests
                       PROPERTIES TIMEOUT 300)
  if(T_EVERY_INSTRUCTION_SET)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST TEST_SUFFIX /sse2
                         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests
                         PROPERTIES TIMEOUT 300 ENVIRONMENT QUORVANE_INSTRUCTION_SET=sse2)
  endif()
endfunction()

# brimlet_benchmark(<name> [OWN_MAIN] SOURCES ... DEPS ...): a Google Benchmark binary, built, not
# run by CTest. OWN_MAIN: a plain program with its own main, for a measurement that repeated
# timed iterations cannot express.
function(brimlet_benchmark name)
  if(NOT BRIMLET_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "OWN_MAIN" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  if(B_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${B_DEPS})
  else()
    target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
  endif()
endfunction()
