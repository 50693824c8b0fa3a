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
# An interface library `name` that links the import library of QORV32.dll's functions a
# definition lists.
function(javatq640_qorv32_import name definition library what)
  add_custom_command(
    OUTPUT ${library}
    COMMAND ${CMAKE_DLLTOOL} ${_dlltool_flags} --input-def ${definition} --output-lib ${library}
            --dllname QORV32.dll
    DEPENDS ${definition}
    COMMENT "Making the import library of ${what}")
  add_custom_target(${name}_lib DEPENDS ${library})
  add_library(${name} INTERFACE)
  add_dependencies(${name} ${name}_lib)
  target_link_libraries(${name} INTERFACE ${library})
endfunction()
javatq640_qorv32_import(qorv32_import ${READER_DEF} ${READER_IMPORT_LIB} "QORV32.dll")

# The simulated reader's definition: the 33 functions and its control surface
# (simulator/control.def), decorated as READER_DEF is; and the import library through which
# javaTQ640sim calls the control surface in QORV32.dll.
file(READ ${CMAKE_SOURCE_DIR}/simulator/control.def _control)
string(REGEX REPLACE ";[^\n]*\n" "" _control "${_control}")
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  string(REGEX REPLACE "@[0-9]+" "" _control "${_control}")
endif()
file(READ ${READER_DEF} _reader_exports)
set(SIMULATOR_DEF ${CMAKE_BINARY_DIR}/generated/QORV32-simulator.def CACHE INTERNAL "")
file(WRITE ${SIMULATOR_DEF} "${_reader_exports}${_control}")
set(CONTROL_DEF ${CMAKE_BINARY_DIR}/generated/QORV32-control.def)
file(WRITE ${CONTROL_DEF} "LIBRARY QORV32.dll\nEXPORTS\n${_control}")
javatq640_qorv32_import(qorvsim_import ${CONTROL_DEF} ${CMAKE_BINARY_DIR}/generated/libQORV32-control.dll.a
  "the simulated reader's control surface")

# A reader library built here (the default one, or the tests' scripted one) as QORV32.dll,
# exporting the 33 functions by their plain names, and whatever else a definition given after
# the target lists (the simulated reader's SIMULATOR_DEF).
function(javatq640_windows_reader target)
  set(definition ${READER_DEF})
  if(ARGC GREATER 1)
    set(definition ${ARGV1})
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME QORV32 LINK_DEPENDS ${definition})
  target_link_options(${target} PRIVATE ${definition} -static -Wl,--kill-at)
endfunction()

# A JNI library other than the bridge (javaTQ640sim), exporting exactly the native methods its
# generated header declares, with no dependency on MinGW runtime DLLs.
function(javatq640_windows_jni_library target header)
  set(definition ${CMAKE_BINARY_DIR}/generated/${target}.def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(decorated ON)
  else()
    set(decorated OFF)
  endif()
  add_custom_command(
    OUTPUT ${definition}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DOUTPUT=${definition} -DDECORATED=${decorated}
            -DLIBRARY=${target}.dll -P ${CMAKE_SOURCE_DIR}/tools/jni-exports.cmake
    DEPENDS ${header} ${CMAKE_SOURCE_DIR}/tools/jni-exports.cmake
    COMMENT "Listing ${target}'s exports")
  add_custom_target(${target}_def DEPENDS ${definition})
  add_dependencies(${target}_def jni_header)
  add_dependencies(${target} ${target}_def)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target} LINK_DEPENDS ${definition})
  target_link_options(${target} PRIVATE ${definition} -static -Wl,--no-undefined)
endfunction()
