# Installs the udev component of the build in BUILD_DIR under PREFIX and checks that the rule
# lands in lib/udev/rules.d unchanged; with PROGRAM set, installs the window component too and
# checks that the program lands in BINDIR, executable.
file(REMOVE_RECURSE "${PREFIX}")
set(components udev)
if(PROGRAM)
    list(APPEND components window)
endif()
foreach(component ${components})
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component ${component}
                            --prefix "${PREFIX}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install --component ${component} failed: ${result}")
    endif()
endforeach()

set(rule "${PREFIX}/lib/udev/rules.d/60-averlin.rules")
if(NOT EXISTS "${rule}")
    message(FATAL_ERROR "not installed: ${rule}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${EXPECTED}" "${rule}"
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${rule} differs from ${EXPECTED}")
endif()
message(STATUS "installed ${rule}")

if(PROGRAM)
    set(program "${PREFIX}/${BINDIR}/${PROGRAM}")
    execute_process(COMMAND test -x "${program}" RESULT_VARIABLE not_executable)
    if(NOT not_executable EQUAL 0)
        message(FATAL_ERROR "not installed as a program: ${program}")
    endif()
    message(STATUS "installed ${program}")
endif()
