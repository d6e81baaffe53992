# Installs the cli component into PREFIX and runs the installed averlin-cli: it must be in
# BINDIR and print the project's version.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component cli
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
execute_process(COMMAND ${PREFIX}/${BINDIR}/averlin-cli --version RESULT_VARIABLE result
    OUTPUT_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out MATCHES "${VERSION}")
    message(FATAL_ERROR "installed averlin-cli --version: status ${result}, '${out}'")
endif()
