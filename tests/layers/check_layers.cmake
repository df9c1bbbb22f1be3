# cmake -DBUILD_DIR=<build> -P check_layers.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_probe_downward
                RESULT_VARIABLE down_rc OUTPUT_VARIABLE down_out ERROR_VARIABLE down_out)
if(NOT down_rc EQUAL 0)
  message(FATAL_ERROR "a downward include failed to build:\n${down_out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_probe_upward
                RESULT_VARIABLE up_rc OUTPUT_VARIABLE up_out ERROR_VARIABLE up_out)
if(up_rc EQUAL 0)
  message(FATAL_ERROR "an upward include (registers -> app) built; the layer rule is not enforced")
endif()
if(NOT up_out MATCHES "app/lending.h")
  message(FATAL_ERROR "the upward probe failed for another reason:\n${up_out}")
endif()
message(STATUS "upward include refused:\n${up_out}")
