# ombrix_test_folder(<prefix> LIBS <lib...>)
# Registers one test executable per *_test.cpp of the calling folder, named
# <prefix>_<file stem>. Files named *_isolated_test.cpp run in a network
# namespace of their own (they start something that may join a multicast group);
# files named *_pair_test.cpp run in a namespace pair (they send to a group).
function(ombrix_test_folder prefix)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(f ${files})
    get_filename_component(stem ${f} NAME_WE)
    if(stem MATCHES "_isolated_test$")
      ombrix_add_gtest(NAME ${prefix}_${stem} SOURCES ${f} LIBS ${F_LIBS} ISOLATED)
    elseif(stem MATCHES "_pair_test$")
      ombrix_add_gtest(NAME ${prefix}_${stem} SOURCES ${f} LIBS ${F_LIBS} PAIR)
    else()
      ombrix_add_gtest(NAME ${prefix}_${stem} SOURCES ${f} LIBS ${F_LIBS})
    endif()
  endforeach()
endfunction()
