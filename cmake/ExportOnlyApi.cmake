# A shared library exports only what its headers mark with its macro: everything else is
# compiled hidden. tarvel_export_api(<target> <MACRO>) generates <target>Export.h beside the
# target's binaries (the macro and <MACRO>_NO_EXPORT) and puts it on the include path.
include(GenerateExportHeader)

function(tarvel_hide_symbols target)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(tarvel_export_api target macro)
    tarvel_hide_symbols(${target})
    generate_export_header(${target}
        EXPORT_MACRO_NAME ${macro}
        EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${target}Export.h)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
