# averlin_windows_resources(TARGET DESCRIPTION): gives a Windows executable its resources: the
# icon, made from ui/qt/desktop/averlin.svg at build time (rsvg-convert, icotool), the version
# information from project()'s version, and the manifest (system DPI aware, common controls 6).
find_program(AVERLIN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(AVERLIN_ICOTOOL icotool REQUIRED)

set(AVERLIN_ICON_FILE ${PROJECT_BINARY_DIR}/resources/averlin.ico)
set(icon_svg ${PROJECT_SOURCE_DIR}/ui/qt/desktop/averlin.svg)
set(icon_pngs)
set(icon_commands)
foreach(size 16 24 32 48 256)
    set(png ${PROJECT_BINARY_DIR}/resources/averlin-${size}.png)
    list(APPEND icon_pngs ${png})
    list(APPEND icon_commands COMMAND ${AVERLIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
        ${icon_svg})
endforeach()
add_custom_command(OUTPUT ${AVERLIN_ICON_FILE}
    ${icon_commands}
    COMMAND ${AVERLIN_ICOTOOL} -c -o ${AVERLIN_ICON_FILE} ${icon_pngs}
    DEPENDS ${icon_svg}
    COMMENT "Icon averlin.ico from averlin.svg")
add_custom_target(averlin_icon DEPENDS ${AVERLIN_ICON_FILE})

function(averlin_windows_resources target description)
    set(AVERLIN_RESOURCE_NAME ${target})
    set(AVERLIN_RESOURCE_DESCRIPTION ${description})
    set(AVERLIN_VERSION_QUAD
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(AVERLIN_VERSION_QUAD_DOTS
        "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(dir ${PROJECT_BINARY_DIR}/resources/${target})
    set(AVERLIN_MANIFEST_FILE ${dir}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/averlin.manifest ${AVERLIN_MANIFEST_FILE}
        @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/averlin.rc.in ${dir}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${dir}/${target}.rc)
    set_source_files_properties(${dir}/${target}.rc PROPERTIES
        OBJECT_DEPENDS "${AVERLIN_ICON_FILE};${AVERLIN_MANIFEST_FILE}")
    add_dependencies(${target} averlin_icon)
endfunction()
