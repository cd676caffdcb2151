# Installs the build tree into WORK_DIR/prefix, runs the installed tool, then configures,
# builds and runs the consumer project against it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
if(EXISTS ${prefix}/bin/norvik-inet)
  execute_process(COMMAND ${prefix}/bin/norvik-inet --version RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc OR NOT out MATCHES "^norvik-inet ")
    message(FATAL_ERROR "installed norvik-inet --version failed: ${rc} ${out} ${err}")
  endif()
endif()
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=address,undefined")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_EXE_LINKER_FLAGS=${flags}
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "build failed: ${rc}")
endif()
foreach(exe consumer consumer_pc consumer_dialogs consumer_dialogs_pc)
  if(EXISTS ${WORK_DIR}/build/${exe})
    execute_process(COMMAND ${WORK_DIR}/build/${exe} RESULT_VARIABLE rc)
    if(rc)
      message(FATAL_ERROR "${exe} failed: ${rc}")
    endif()
  endif()
endforeach()
