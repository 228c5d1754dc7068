# Install rules shared by the programs. Each program installs into a component
# of its own, named like its package, so that an image build can put each
# into its own package: cmake --install <tree> --component zyn-blindscan.

# Nothing of the build machine goes into what is installed: the programs
# find their libraries through the target's own search path.
set(CMAKE_SKIP_INSTALL_RPATH ON)

# Manual pages are written for scdoc, which the build runs on this machine.
find_program(ZYN_SCDOC scdoc NO_CMAKE_FIND_ROOT_PATH)

# zyn_install_program(component TARGETS program... PAGES page.1.scd...):
# the programs into bin, and their manual pages, made from the scdoc sources
# beside the calling CMakeLists.txt, into their section's folder.
function(zyn_install_program component)
  cmake_parse_arguments(ARG "" "" "TARGETS;PAGES" ${ARGN})
  install(TARGETS ${ARG_TARGETS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  foreach(page ${ARG_PAGES})
    zyn_manual_page(${component} ${page})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZYN_COMPONENTS ${component})
endfunction()

function(zyn_manual_page component source)
  if(NOT ZYN_SCDOC)
    message(FATAL_ERROR "The manual pages are made with scdoc, which was not found: install it "
                        "(Debian's package scdoc) or point ZYN_SCDOC at it.")
  endif()
  get_filename_component(page ${source} NAME_WLE)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${page})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${ZYN_SCDOC} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/${source}
            -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/scdoc.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/scdoc.cmake
    COMMENT "Manual page ${page}" VERBATIM)
  add_custom_target(manual-${page} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# The README and the licence go with every program's component.
function(zyn_install_documents)
  get_property(components GLOBAL PROPERTY ZYN_COMPONENTS)
  list(REMOVE_DUPLICATES components)
  foreach(component ${components})
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/COPYING
            DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ${component})
  endforeach()
endfunction()
