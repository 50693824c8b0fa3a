# The import library for QORV32.dll, made from reader/QORV32.def: on 32-bit Windows references to
# the __stdcall names (_qo_init@8) import the plain names (qo_init).
set(READER_DEF_SOURCE ${CMAKE_SOURCE_DIR}/reader/QORV32.def)
set(READER_IMPORT_LIB ${CMAKE_BINARY_DIR}/generated/libQORV32.dll.a)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(READER_DEF ${READER_DEF_SOURCE} CACHE INTERNAL "")
  set(_dlltool_flags --kill-at)
else()
  file(READ ${READER_DEF_SOURCE} _def)
  string(REGEX REPLACE "@[0-9]+" "" _def "${_def}")
  set(READER_DEF ${CMAKE_BINARY_DIR}/generated/QORV32.def CACHE INTERNAL "")
  file(WRITE ${READER_DEF} "${_def}")
  set(_dlltool_flags)
endif()
add_custom_command(
  OUTPUT ${READER_IMPORT_LIB}
  COMMAND ${CMAKE_DLLTOOL} ${_dlltool_flags} --input-def ${READER_DEF}
          --output-lib ${READER_IMPORT_LIB} --dllname QORV32.dll
  DEPENDS ${READER_DEF}
  COMMENT "Making the QORV32.dll import library")
add_custom_target(qorv32_import_lib DEPENDS ${READER_IMPORT_LIB})
add_library(qorv32_import INTERFACE)
add_dependencies(qorv32_import qorv32_import_lib)
target_link_libraries(qorv32_import INTERFACE ${READER_IMPORT_LIB})

# A reader library built here (the default one, or the tests' scripted one) as QORV32.dll,
# exporting the 33 functions by their plain names.
function(javatq640_windows_reader target)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME QORV32)
  target_link_options(${target} PRIVATE ${READER_DEF} -static -Wl,--kill-at)
endfunction()
