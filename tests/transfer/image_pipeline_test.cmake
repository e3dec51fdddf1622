# Builds the image pipeline once with another payload, the way the README
# tells an operator to swap it: replace data/countermeasure_image.bin, get
# its checksum from scripts/make-placeholder-image.py --checksum, set
# IMAGE_CHECKSUM in transfer/image_store.h, build. Then shows that the build
# stops when IMAGE_CHECKSUM is left at the old value or the payload has
# another size, and that nothing using the store is built then.
#
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -DGENERATOR=<generator>
#         -DMAKE_PROGRAM=<tool> -DCXX=<compiler> [-DLAUNCHER=<launcher>]
#         -DPYTHON=<python3> -P image_pipeline_test.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR WORK_DIR GENERATOR CXX PYTHON)
  if(NOT ${var})
    message(FATAL_ERROR "image_pipeline_test.cmake needs -D${var}=...")
  endif()
endforeach()

set(tree ${WORK_DIR}/src)
set(build ${WORK_DIR}/build)
set(payload ${tree}/data/countermeasure_image.bin)
set(header ${tree}/transfer/image_store.h)
set(test_program ${build}/image_store_test)
# The placeholder's checksum: left in the header, it no longer fits.
set(old_checksum 0x8630)

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

# Runs a command; sets <prefix>_rc and <prefix>_out (stdout and stderr).
function(run prefix)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${prefix}_rc "${rc}" PARENT_SCOPE)
  set(${prefix}_out "${out}" PARENT_SCOPE)
endfunction()

# CMake wraps the lines of its error messages: whitespace runs compare as one
# space.
function(expect_output prefix text)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${${prefix}_out}")
  string(REGEX REPLACE "[ \t\r\n]+" " " wanted "${text}")
  string(FIND "${flat}" "${wanted}" at)
  if(at EQUAL -1)
    fail("expected \"${text}\" in the output of ${prefix}:\n${${prefix}_out}")
  endif()
endfunction()

function(set_image_checksum value)
  file(READ ${header} text)
  string(REGEX MATCHALL "IMAGE_CHECKSUM = 0x[0-9A-Fa-f]+" found "${text}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    fail("transfer/image_store.h: ${count} definitions of IMAGE_CHECKSUM, expected one")
  endif()
  string(REGEX REPLACE "IMAGE_CHECKSUM = 0x[0-9A-Fa-f]+" "IMAGE_CHECKSUM = ${value}" text "${text}")
  file(WRITE ${header} "${text}")
endfunction()

# --- A checkout of the pipeline with another payload ---------------------------
file(REMOVE_RECURSE ${WORK_DIR})
foreach(f
    transfer/checksum.cpp transfer/checksum.h transfer/data_block.h
    transfer/embed_image.cmake transfer/image_pipeline.cmake
    transfer/image_store.cpp transfer/image_store.h transfer/verify_image.cpp
    tests/transfer/image_store_test.cpp)
  configure_file(${SOURCE_DIR}/${f} ${tree}/${f} COPYONLY)
endforeach()
configure_file(${SOURCE_DIR}/tests/transfer/image_pipeline/CMakeLists.txt ${tree}/CMakeLists.txt COPYONLY)

# 131072 bytes of every value, nothing like the placeholder.
file(MAKE_DIRECTORY ${tree}/data)
run(payload ${PYTHON} -c
    "import hashlib, sys\nopen(sys.argv[1], 'wb').write(b''.join(hashlib.sha256(i.to_bytes(4, 'big')).digest() for i in range(4096)))"
    ${payload})
if(NOT payload_rc EQUAL 0)
  fail("writing the payload failed:\n${payload_out}")
endif()

run(checksum ${PYTHON} ${SOURCE_DIR}/scripts/make-placeholder-image.py --checksum ${payload})
string(STRIP "${checksum_out}" checksum)
if(NOT checksum_rc EQUAL 0 OR NOT checksum MATCHES "^0x[0-9A-F][0-9A-F][0-9A-F][0-9A-F]$")
  fail("make-placeholder-image.py --checksum gave:\n${checksum_out}")
endif()
if(checksum STREQUAL old_checksum)
  fail("the other payload has the placeholder's checksum; pick another one")
endif()
message(STATUS "other payload: checksum ${checksum}")

set(configure_args -S ${tree} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
if(MAKE_PROGRAM)
  list(APPEND configure_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
if(LAUNCHER)
  list(APPEND configure_args -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
run(configure ${CMAKE_COMMAND} ${configure_args})
if(NOT configure_rc EQUAL 0)
  fail("configuring the pipeline failed:\n${configure_out}")
endif()

# --- The payload with its checksum builds, and the store tests pass on it -------
set_image_checksum(${checksum})
run(build ${CMAKE_COMMAND} --build ${build} --parallel 2)
if(NOT build_rc EQUAL 0)
  fail("the build with the other payload and its checksum failed:\n${build_out}")
endif()
expect_output(build "data/countermeasure_image.bin: checksum ${checksum} matches IMAGE_CHECKSUM")

run(store_tests ${test_program})
if(NOT store_tests_rc EQUAL 0)
  fail("the image store tests fail with the other payload:\n${store_tests_out}")
endif()
expect_output(store_tests "[  PASSED  ]")
expect_output(store_tests "[  SKIPPED ] ImageStoreTest.PlaceholderHasItsChecksum")
message(STATUS "built with the other payload; image store tests passed")

# --- IMAGE_CHECKSUM left at the placeholder's value stops the build -------------
file(REMOVE ${test_program})
set_image_checksum(${old_checksum})
run(wrong_checksum ${CMAKE_COMMAND} --build ${build} --parallel 2)
if(wrong_checksum_rc EQUAL 0)
  fail("the build with a wrong IMAGE_CHECKSUM succeeded:\n${wrong_checksum_out}")
endif()
expect_output(wrong_checksum "checksum ${checksum} differs from IMAGE_CHECKSUM ${old_checksum}")
expect_output(wrong_checksum "Set IMAGE_CHECKSUM to ${checksum}")
if(EXISTS ${test_program})
  fail("a program using the store was built although the checksum check failed")
endif()
message(STATUS "a wrong IMAGE_CHECKSUM stops the build")

# --- A payload of another size stops the build ----------------------------------
set_image_checksum(${checksum})
file(APPEND ${payload} "x")
run(wrong_size ${CMAKE_COMMAND} --build ${build} --parallel 2)
if(wrong_size_rc EQUAL 0)
  fail("the build with a 131073-byte payload succeeded:\n${wrong_size_out}")
endif()
expect_output(wrong_size "131073 bytes; the countermeasure image must be exactly 131072")
if(EXISTS ${test_program})
  fail("a program using the store was built from a payload of the wrong size")
endif()
message(STATUS "a payload of another size stops the build")
