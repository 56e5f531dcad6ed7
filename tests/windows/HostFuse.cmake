# The tests' own FUSE file system (tests/fuse), built for the machine that runs
# Wine, not for Windows: the Windows tests mount it to meet mount points, slow
# shares and hung ones under Wine's drives. Sets TRELVIK_HOST_TEST_FUSE to the
# program, or leaves it empty where no host compiler or libfuse3 is found.
set(TRELVIK_HOST_TEST_FUSE "")
find_program(TRELVIK_HOST_CXX NAMES g++ c++)
find_program(TRELVIK_HOST_PKG_CONFIG NAMES pkg-config)
if(TRELVIK_HOST_CXX AND TRELVIK_HOST_PKG_CONFIG)
  execute_process(COMMAND ${TRELVIK_HOST_PKG_CONFIG} --cflags --libs fuse3
                  OUTPUT_VARIABLE fuse_flags OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE fuse_found ERROR_QUIET)
  if(fuse_found EQUAL 0)
    separate_arguments(fuse_flags UNIX_COMMAND "${fuse_flags}")
    set(source ${CMAKE_SOURCE_DIR}/tests/fuse/trelvik_test_fuse.cpp)
    set(TRELVIK_HOST_TEST_FUSE ${CMAKE_CURRENT_BINARY_DIR}/host/trelvik_test_fuse)
    add_custom_command(OUTPUT ${TRELVIK_HOST_TEST_FUSE}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/host
                       COMMAND ${TRELVIK_HOST_CXX} -std=c++20 -O2 -pthread ${source}
                               -o ${TRELVIK_HOST_TEST_FUSE} ${fuse_flags}
                       DEPENDS ${source} VERBATIM
                       COMMENT "Building the tests' FUSE file system for the host")
    add_custom_target(trelvik_host_test_fuse ALL DEPENDS ${TRELVIK_HOST_TEST_FUSE})
  endif()
endif()
if(NOT TRELVIK_HOST_TEST_FUSE)
  message(STATUS "no host compiler or libfuse3: the Windows tests that mount a FUSE file system skip")
endif()
