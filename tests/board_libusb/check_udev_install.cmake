# Installs the udev component of the build in BUILD_DIR under PREFIX and checks that the rule
# lands in lib/udev/rules.d unchanged.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component udev
                        --prefix "${PREFIX}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(installed "${PREFIX}/lib/udev/rules.d/60-averlin.rules")
if(NOT EXISTS "${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${installed}"
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${installed} differs from ${EXPECTED}")
endif()
message(STATUS "installed ${installed}")
