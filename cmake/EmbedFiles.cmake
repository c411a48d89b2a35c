# Embeds each file in target as a byte array named <prefix><file name without extension> (see
# EmbedBytes.cmake): a Qt-free target's pictures, which rcc would need Qt to carry.
function(tarvel_embed_files target prefix)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedBytes.cmake)
    foreach(file IN LISTS ARGN)
        get_filename_component(path ${file} ABSOLUTE)
        get_filename_component(stem ${file} NAME_WE)
        set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${prefix}${stem}.cpp)
        add_custom_command(
            OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -DIN=${path} -DOUT=${out} -DNAME=${prefix}${stem} -P ${script}
            DEPENDS ${path} ${script}
            VERBATIM)
        target_sources(${target} PRIVATE ${out})
    endforeach()
endfunction()
