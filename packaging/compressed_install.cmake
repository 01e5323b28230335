# Manual pages, and the documentation's changelog, are installed compressed with gzip -9n, as
# Debian wants them (-n: no name or time stamp, so the package builds reproducibly); man
# finds them so on every system.
function(console_install_gzipped source destination component)
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_BINARY_DIR}/gzipped/${destination}/${name}.gz)
    get_filename_component(output_dir ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${source} ${output}
        DEPENDS ${source} VERBATIM)
    string(MAKE_C_IDENTIFIER ${destination}/${name} target)
    add_custom_target(gzip_${target} ALL DEPENDS ${output})
    install(FILES ${output} DESTINATION ${destination} COMPONENT ${component})
endfunction()
