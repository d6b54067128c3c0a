# cmake -DPROGRAM=<file> -DFORBIDDEN=<lib;lib...> -P CheckLinkedLibraries.cmake
# Fails when the program loads one of the forbidden shared libraries.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAM} failed")
endif()
foreach(lib IN LISTS FORBIDDEN)
  if(out MATCHES "${lib}[.-]")
    message(FATAL_ERROR "${PROGRAM} loads ${lib}:\n${out}")
  endif()
endforeach()
message(STATUS "${PROGRAM} loads none of: ${FORBIDDEN}")
