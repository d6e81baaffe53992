# Runs PROGRAM without a display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset): it must
# end with status 1 and one line on standard error that names the two ways to run headless,
# never with Qt's abort.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            --unset=QT_QPA_PLATFORM ${PROGRAM}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT status STREQUAL "1")
    message(FATAL_ERROR "${PROGRAM} without a display: status ${status}, not 1\n${err}")
endif()
if(NOT out STREQUAL "")
    message(FATAL_ERROR "standard output is not empty: ${out}")
endif()
get_filename_component(name ${PROGRAM} NAME)
string(REGEX MATCHALL "\n" line_ends "${err}")
list(LENGTH line_ends lines)
if(NOT lines EQUAL 1 OR NOT err MATCHES "^${name}: no display"
   OR NOT err MATCHES "QT_QPA_PLATFORM=offscreen" OR NOT err MATCHES "xvfb-run")
    message(FATAL_ERROR "not the one line on the missing display: '${err}'")
endif()
