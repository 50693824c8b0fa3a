# javaTQ640.dll: exports exactly what the module-definition file lists (made from the JNI
# header), imports the reader library from QORV32.dll by name, and carries its own copy of the
# compiler's runtime so that no MinGW DLL is needed beside it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(BRIDGE_DECORATED ON CACHE INTERNAL "")
else()
  set(BRIDGE_DECORATED OFF CACHE INTERNAL "")
endif()
set(BRIDGE_DEF ${CMAKE_BINARY_DIR}/generated/javaTQ640.def CACHE INTERNAL "")
add_custom_command(
  OUTPUT ${BRIDGE_DEF}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${GENERATED_DIR}/qorv_JavaTQ640.h -DOUTPUT=${BRIDGE_DEF}
          -DDECORATED=${BRIDGE_DECORATED} -P ${CMAKE_SOURCE_DIR}/tools/jni-exports.cmake
  DEPENDS ${GENERATED_DIR}/qorv_JavaTQ640.h ${CMAKE_SOURCE_DIR}/tools/jni-exports.cmake
  COMMENT "Listing the bridge's exports")
add_custom_target(bridge_def DEPENDS ${BRIDGE_DEF})
add_dependencies(bridge_def jni_header)
add_dependencies(javaTQ640 bridge_def)

set_target_properties(javaTQ640 PROPERTIES PREFIX "" OUTPUT_NAME javaTQ640 LINK_DEPENDS ${BRIDGE_DEF})
target_link_options(javaTQ640 PRIVATE ${BRIDGE_DEF} -static -Wl,--no-undefined)
# The bridge links against the import library of the reader library's definition, not against
# any particular build of it: the real QORV32.dll is the user's.
target_link_libraries(javaTQ640 PRIVATE qorv32_import)

# The version resource that Windows shows in the DLL's properties.
enable_language(RC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/javaTQ640.rc.in ${GENERATED_DIR}/javaTQ640.rc @ONLY)
target_sources(javaTQ640 PRIVATE ${GENERATED_DIR}/javaTQ640.rc)
