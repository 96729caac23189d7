# ombrix_version: the kit's version for the programs' --version answer, so
# that the number lives only in project().
configure_file(${CMAKE_CURRENT_LIST_DIR}/ombrix_version.h.in ${PROJECT_BINARY_DIR}/generated/ombrix_version.h @ONLY)
add_library(ombrix_version INTERFACE)
target_include_directories(ombrix_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
