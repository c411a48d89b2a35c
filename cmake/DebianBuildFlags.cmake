# The package's programs and libraries are built with Debian's own hardening: the flags of
# `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` (fortify through CPPFLAGS, bindnow
# through LDFLAGS). The build type keeps choosing the optimisation and the debugging level, and
# source paths stay absolute for the debugger and the tests.
option(TARVEL_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
find_program(TARVEL_DPKG_BUILDFLAGS dpkg-buildflags)

function(tarvel_dpkg_buildflags kind out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${TARVEL_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O).*|^-f(file|debug|macro)-prefix-map=")
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(TARVEL_HARDENING AND TARVEL_DPKG_BUILDFLAGS)
    tarvel_dpkg_buildflags(CPPFLAGS cppflags)
    tarvel_dpkg_buildflags(CXXFLAGS cxxflags)
    tarvel_dpkg_buildflags(LDFLAGS ldflags)
    add_compile_options(${cppflags} ${cxxflags})
    add_link_options(${ldflags})
    string(JOIN " " shown ${cppflags} ${cxxflags} ${ldflags})
    message(STATUS "Hardening from dpkg-buildflags: ${shown}")
elseif(TARVEL_HARDENING)
    message(STATUS "No dpkg-buildflags: built without Debian's hardening flags")
endif()
