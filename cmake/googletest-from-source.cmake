# GoogleTest built from the source that Debian ships (package googletest), for a cross build:
# Debian's prebuilt libgtest-dev is for the build machine only. Provides the same GTest::
# targets as find_package(GTest).
set(AVERLIN_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${AVERLIN_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest source in ${AVERLIN_GOOGLETEST_SOURCE_DIR} "
                        "(install Debian's package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# GoogleTest uses the Win32 thread API on Windows, not pthreads.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)

# SYSTEM: its headers are system headers to the tests, so our warnings do not apply to them.
add_subdirectory(${AVERLIN_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
foreach(gtest_target gtest gtest_main gmock gmock_main)
    # Built with GoogleTest's own flags, not with the project's warning set.
    set_target_properties(${gtest_target} PROPERTIES COMPILE_OPTIONS "")
    if(NOT TARGET GTest::${gtest_target})  # recent GoogleTest defines them itself
        add_library(GTest::${gtest_target} ALIAS ${gtest_target})
    endif()
endforeach()
