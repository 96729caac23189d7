# The declared packages (ombrix_declare_package) as CPack's DEB settings:
# one binary package per install component, with its dependencies on shared
# libraries found by dpkg-shlibdeps, and the copyright and changelog files
# Debian asks of every package.
get_property(components GLOBAL PROPERTY OMBRIX_PACKAGES)

set(OMBRIX_MAINTAINER "Ombrix kit developers <packages@ombrix.dev>")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
execute_process(COMMAND ${OMBRIX_GZIP} -9n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog
  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip of the Debian changelog failed: ${gzip_result}")
endif()

foreach(component IN LISTS components)
  string(TOUPPER ${component} C)
  foreach(field NAME SECTION SUMMARY DESCRIPTION ARCHITECTURE DEPENDS SHARED_LIBRARY)
    get_property(${field} GLOBAL PROPERTY OMBRIX_PACKAGE_${component}_${field})
  endforeach()
  if(SHARED_LIBRARY)
    # dpkg runs ldconfig once after all packages are in, through its trigger.
    set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/triggers)
  endif()
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${NAME})
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION ${SECTION})
  set(CPACK_COMPONENT_${C}_DESCRIPTION "${SUMMARY}\n${DESCRIPTION}")
  if(ARCHITECTURE)
    set(CPACK_DEBIAN_${C}_PACKAGE_ARCHITECTURE ${ARCHITECTURE})
  endif()
  if(DEPENDS)
    list(JOIN DEPENDS ", " CPACK_DEBIAN_${C}_PACKAGE_DEPENDS)
  endif()
  install(FILES copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${NAME}
    COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrix)
set(CPACK_PACKAGE_VENDOR "Ombrix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${OMBRIX_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OMBRIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
include(CPack)
