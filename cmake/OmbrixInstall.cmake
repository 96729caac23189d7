# Install rules shared by the deliverables, so that installing and packaging
# one more library or program is one line in packaging/CMakeLists.txt.
include(GNUInstallDirs)

# The binary interface of both SDKs: the soname changes only when an
# application built against an older library could break, never with the
# kit's own version.
set(OMBRIX_SO_VERSION 1.0.0)
set(OMBRIX_SO_MAJOR 1)
set(OMBRIX_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ombrix)
set(OMBRIX_INSTALL_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/install)

find_program(OMBRIX_HELP2MAN help2man)
find_program(OMBRIX_GZIP gzip)
if(NOT OMBRIX_HELP2MAN OR NOT OMBRIX_GZIP)
  message(STATUS "help2man or gzip missing: the programs are installed without man pages")
endif()

# ombrix_declare_package(<component> NAME <debian name> SECTION <s> SUMMARY <line>
#                        [DESCRIPTION <text>] [DEPENDS <dep...>] [ARCHITECTURE all]
#                        [SHARED_LIBRARY])
# One Debian package made of an install component; packaging/ turns the
# declarations into CPack's settings once every deliverable is known.
# SHARED_LIBRARY: the package ships a runtime library in the linker's path.
function(ombrix_declare_package component)
  cmake_parse_arguments(P "SHARED_LIBRARY" "NAME;SECTION;SUMMARY;DESCRIPTION;ARCHITECTURE" "DEPENDS" ${ARGN})
  foreach(field NAME SECTION SUMMARY DESCRIPTION ARCHITECTURE DEPENDS SHARED_LIBRARY)
    set_property(GLOBAL PROPERTY OMBRIX_PACKAGE_${component}_${field} "${P_${field}}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY OMBRIX_PACKAGES ${component})
endfunction()

# An installed SDK offers its header and its library and nothing of the build
# tree: include folders, definitions and the static layers linked into it stay
# with the build.
function(_ombrix_keep_interface_in_build target)
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES)
    get_target_property(values ${target} ${property})
    if(values)
      set(wrapped "")
      foreach(value IN LISTS values)
        list(APPEND wrapped "$<BUILD_INTERFACE:${value}>")
      endforeach()
      set_target_properties(${target} PROPERTIES ${property} "${wrapped}")
    endif()
  endforeach()
endfunction()

# ombrix_install_library(<target> HEADER <file> PKGCONFIG <name> SUMMARY <line>)
# A shared SDK: soname lib<target>.so.1 with the full version behind it; the
# library in package lib<target>1, and its header, pkg-config file, dev link
# and CMake targets (Ombrix::<target>) in lib<target>-dev.
function(ombrix_install_library target)
  cmake_parse_arguments(L "" "HEADER;PKGCONFIG;SUMMARY" "" ${ARGN})
  set_target_properties(${target} PROPERTIES VERSION ${OMBRIX_SO_VERSION} SOVERSION ${OMBRIX_SO_MAJOR})
  _ombrix_keep_interface_in_build(${target})
  install(TARGETS ${target} EXPORT ${target}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${target} NAMELINK_COMPONENT ${target}-dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${L_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${target}-dev)
  install(EXPORT ${target}Targets NAMESPACE Ombrix:: DESTINATION ${OMBRIX_CMAKE_INSTALL_DIR}
    COMPONENT ${target}-dev)

  # The .pc file finds the prefix from its own place, so an installation can
  # be moved or unpacked anywhere.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH pc_to_prefix /prefix/${pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(pc_name ${L_PKGCONFIG})
  set(pc_summary "${L_SUMMARY}")
  configure_file(${OMBRIX_INSTALL_TEMPLATES}/library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc DESTINATION ${pc_dir} COMPONENT ${target}-dev)

  string(TOLOWER ${target} lower)
  ombrix_declare_package(${target} NAME lib${lower}${OMBRIX_SO_MAJOR} SECTION libs SHARED_LIBRARY
    SUMMARY "${L_SUMMARY}" DESCRIPTION "The shared library lib${target}.so.${OMBRIX_SO_MAJOR}.")
  ombrix_declare_package(${target}-dev NAME lib${lower}-dev SECTION libdevel
    SUMMARY "${L_SUMMARY} (development files)"
    DESCRIPTION "The header, the pkg-config file ${pc_name}.pc and the CMake targets\nOmbrix::${target}: find_package(Ombrix CONFIG COMPONENTS ${target})."
    DEPENDS "lib${lower}${OMBRIX_SO_MAJOR} (= ${PROJECT_VERSION})" "ombrix-sdk-dev (= ${PROJECT_VERSION})")
  set_property(GLOBAL APPEND PROPERTY OMBRIX_LIBRARIES ${target})
endfunction()

# ombrix_install_program(<target> COMPONENT <component> SUMMARY <line>)
# A program in bin/ with a man page made from its --help.
function(ombrix_install_program target)
  cmake_parse_arguments(P "" "COMPONENT;SUMMARY" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${P_COMPONENT})
  if(NOT OMBRIX_HELP2MAN OR NOT OMBRIX_GZIP)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${OMBRIX_HELP2MAN} -DGZIP=${OMBRIX_GZIP}
            -DPROGRAM=$<TARGET_FILE:${target}> -DSUMMARY=${P_SUMMARY} -DVERSION=${PROJECT_VERSION}
            -DPAGE=${page} -P ${OMBRIX_INSTALL_TEMPLATES}/man_page.cmake
    DEPENDS ${target} ${OMBRIX_INSTALL_TEMPLATES}/man_page.cmake
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${P_COMPONENT})
endfunction()
