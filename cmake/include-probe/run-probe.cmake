# cmake -DLIBRARY=<target> -DHEADER=<spelling> -DEXPECT=<compiles|fails> -DBUILD=<main build folder>
#       -DCOMPILER=<c++ compiler> -P run-probe.cmake
# Configures and builds the probe: a file that includes HEADER and links
# nothing but LIBRARY. "fails" asks that the compiler does not find HEADER.
# One folder per probe: cases of one library and one outcome run at once.
string(MAKE_C_IDENTIFIER "${HEADER}" header_name)
set(dir ${BUILD}/include-probe/${LIBRARY}-${EXPECT}-${header_name})
file(REMOVE_RECURSE ${dir})
file(WRITE ${dir}/probe.cpp "#include \"${HEADER}\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${dir}/build -G Ninja
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DPROBE_SOURCE=${dir}/probe.cpp
                        -DPROBE_INCLUDES_FILE=${BUILD}/include-probe/${LIBRARY}.cmake
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the probe does not configure:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}/build RESULT_VARIABLE built OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
string(FIND "${out}" "${HEADER}: No such file or directory" missing)
if(EXPECT STREQUAL "compiles" AND NOT built EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} links the library of ${HEADER}, yet the probe does not compile:\n${out}")
elseif(EXPECT STREQUAL "fails" AND (built EQUAL 0 OR missing EQUAL -1))
  message(FATAL_ERROR "${LIBRARY} does not link the library of ${HEADER}, yet the probe found it:\n${out}")
endif()
file(REMOVE_RECURSE ${dir})
message(STATUS "${LIBRARY} including ${HEADER}: ${EXPECT}, as expected")
