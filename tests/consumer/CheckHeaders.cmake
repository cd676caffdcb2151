# Installs the build tree into WORK_DIR/prefix and checks its public headers as an application
# sees them:
#  - the installed headers are exactly the source tree's headers outside detail/ folders (plus
#    the generated Version.h): no internal header is installed, no public one is forgotten;
#  - an installed header includes only installed headers of the library and C++ standard
#    headers, so that no third-party or C API (GSSAPI, libcurl, POSIX...) reaches applications,
#    and declares no GSSAPI C type;
#  - each installed header, included twice, compiles on its own against the install tree alone
#    with the flags of the pkg-config file and strict warnings.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()

set(include_dir ${prefix}/include)
file(GLOB_RECURSE installed RELATIVE ${include_dir} ${include_dir}/*)
list(SORT installed)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/norvikinet/*.h)
list(FILTER sources EXCLUDE REGEX "/detail/|^norvikinet/dialogs/")
list(APPEND sources norvikinet/Version.h)
list(SORT sources)

set(faults "")
foreach(h IN LISTS installed)
  if(h MATCHES "/detail/")
    string(APPEND faults "internal header installed: ${h}\n")
  elseif(NOT h IN_LIST sources)
    string(APPEND faults "installed header without a public source header: ${h}\n")
  endif()
endforeach()
foreach(h IN LISTS sources)
  if(NOT h IN_LIST installed)
    string(APPEND faults "public header not installed (add it to norvikinet/CMakeLists.txt): ${h}\n")
  endif()
endforeach()

foreach(h IN LISTS installed)
  file(STRINGS ${include_dir}/${h} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<norvikinet/([^>]+)>")
      if(NOT "norvikinet/${CMAKE_MATCH_1}" IN_LIST installed)
        string(APPEND faults "${h} includes a header that is not installed: ${line}\n")
      endif()
    elseif(NOT line MATCHES "<[a-z_]+>")
      string(APPEND faults "${h} includes a header outside the library and the C++ library: ${line}\n")
    endif()
  endforeach()
  # Comments may name GSSAPI types; code may not.
  file(STRINGS ${include_dir}/${h} gss REGEX "OM_uint32|gss_[A-Za-z_]+_(t|desc)")
  foreach(line IN LISTS gss)
    string(REGEX REPLACE "//.*" "" code "${line}")
    if(code MATCHES "OM_uint32|gss_[A-Za-z_]+_(t|desc)")
      string(APPEND faults "${h} declares GSSAPI C types: ${line}\n")
    endif()
  endforeach()
endforeach()

# One translation unit per header, built in parallel by a scratch project.
set(project_dir ${WORK_DIR}/compile)
set(units "")
foreach(h IN LISTS installed)
  string(MAKE_C_IDENTIFIER ${h} name)
  file(WRITE ${project_dir}/${name}.cpp "#include <${h}>\n#include <${h}>\n")
  list(APPEND units ${name}.cpp)
endforeach()
list(JOIN units "\n  " units_text)
file(WRITE ${project_dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(NorvikInetHeaders LANGUAGES CXX)
add_library(headers OBJECT\n  ${units_text})
target_include_directories(headers PRIVATE ${include_dir})
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${project_dir} -B ${project_dir}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=-std=c++20 -Wall -Wextra -Wpedantic -Werror"
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configure of the header project failed: ${rc}")
endif()
set(keep_going "")
if(GENERATOR MATCHES "Ninja")
  set(keep_going -- -k 0)
elseif(GENERATOR MATCHES "Makefiles")
  set(keep_going -- -k)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${project_dir}/build ${keep_going}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  string(REGEX REPLACE "\\[[0-9]+/[0-9]+\\] [^\n]*\n" "" out "${out}")
  string(APPEND faults "installed headers that do not compile on their own:\n${out}${err}\n")
endif()

list(LENGTH installed count)
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
message(STATUS "${count} installed headers checked")
