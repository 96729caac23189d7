# cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... -DSUMMARY=... -DVERSION=... -DPAGE=<x.1.gz> -P man_page.cmake
# A man page from the program's --help, compressed as Debian wants it. The
# version is given rather than asked for, so only --help has to work here.
get_filename_component(name ${PROGRAM} NAME)
string(REGEX REPLACE "\\.gz$" "" plain ${PAGE})
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --version-string=${VERSION}
          --name=${SUMMARY} --output=${plain} ${PROGRAM}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${name} --help did not answer (help2man: ${result})")
endif()
execute_process(COMMAND ${GZIP} -9nf ${plain} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip ${plain}: ${result}")
endif()
