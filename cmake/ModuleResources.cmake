# Resources of the module library. rcc's output registers itself from a global constructor; the
# module must run no code when it is loaded, so that constructor is cut out and the load export
# registers the resources with Q_INIT_RESOURCE(name) instead. Qt 6.4's rcc has no option to leave
# the constructor out (its plain and its --pass 1 output both carry it), hence this step; the
# script fails the build if a later rcc writes the initializer differently.
function(tarvel_add_module_resources target name qrc)
    get_filename_component(qrc_path ${qrc} ABSOLUTE)
    get_filename_component(qrc_dir ${qrc_path} DIRECTORY)
    set(raw ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}_raw.cpp)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}.cpp)
    get_target_property(rcc_exe Qt6::rcc IMPORTED_LOCATION)
    execute_process(COMMAND ${rcc_exe} --list ${qrc_path}
                    OUTPUT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" depends "${listed}")
    add_custom_command(
        OUTPUT ${out}
        COMMAND ${rcc_exe} --name ${name} --output ${raw} ${qrc_path}
        COMMAND ${CMAKE_COMMAND} -DIN=${raw} -DOUT=${out}
                -P ${PROJECT_SOURCE_DIR}/cmake/StripRccInitializer.cmake
        DEPENDS ${qrc_path} ${depends} ${PROJECT_SOURCE_DIR}/cmake/StripRccInitializer.cmake
        WORKING_DIRECTORY ${qrc_dir}
        VERBATIM)
    # The rule lives in this folder, the target may be declared in another: a target of this
    # folder carries the rule, and the target waits for it.
    add_custom_target(${name}Resources DEPENDS ${out})
    add_dependencies(${target} ${name}Resources)
    target_sources(${target} PRIVATE ${out})
endfunction()
