# Libraries of the browser and the plugin are found with pkg-config. In a
# cross build with a sysroot, pkg-config reads the sysroot's files and puts
# the sysroot before the paths they give, unless the build's environment
# has set that up already (as an image build's does).
if(CMAKE_SYSROOT AND NOT DEFINED ENV{PKG_CONFIG_SYSROOT_DIR})
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
  if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
    set(libdirs)
    foreach(dir lib/${CMAKE_LIBRARY_ARCHITECTURE} ${CMAKE_INSTALL_LIBDIR} lib share)
      list(APPEND libdirs ${CMAKE_SYSROOT}/usr/${dir}/pkgconfig)
    endforeach()
    list(REMOVE_DUPLICATES libdirs)
    string(REPLACE ";" ":" libdirs "${libdirs}")
    set(ENV{PKG_CONFIG_LIBDIR} ${libdirs})
  endif()
endif()
find_package(PkgConfig REQUIRED)

# zyn_require_modules(PREFIX SWITCH PROGRAM module...): pkg_check_modules with
# an imported target PkgConfig::PREFIX, which stops the configuration with
# the modules that are missing and the switch that leaves their program out.
function(zyn_require_modules prefix switch program)
  set(missing)
  foreach(module ${ARGN})
    string(MAKE_C_IDENTIFIER "ZYN_PROBE_${module}" probe)
    pkg_check_modules(${probe} QUIET ${module})
    if(NOT ${probe}_FOUND)
      list(APPEND missing "${module}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "${program} needs the pkg-config module(s) ${missing}, not found. "
                        "Install their development files, or configure with -D${switch}=OFF "
                        "to leave ${program} out.")
  endif()
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
endfunction()

# zyn_pkg_variable(OUT module variable): a path variable of a module, without
# the sysroot that pkg-config may have put before it.
function(zyn_pkg_variable out module variable)
  pkg_get_variable(value ${module} ${variable})
  if(DEFINED ENV{PKG_CONFIG_SYSROOT_DIR} AND NOT "$ENV{PKG_CONFIG_SYSROOT_DIR}" STREQUAL "")
    string(REGEX REPLACE "/+$" "" sysroot "$ENV{PKG_CONFIG_SYSROOT_DIR}")
    string(FIND "${value}" "${sysroot}/" at)
    if(at EQUAL 0)
      string(LENGTH "${sysroot}" length)
      string(SUBSTRING "${value}" ${length} -1 value)
    endif()
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
