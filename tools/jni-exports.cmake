# Writes a JNI library's module-definition file (the bridge's, by default) from the JNI header
# that javac generated, so the export list always follows the Java class.
#   cmake -DHEADER=qorv_JavaTQ640.h -DOUTPUT=javaTQ640.def -DDECORATED=ON|OFF [-DIMPORTS=ON]
#         [-DLIBRARY=javaTQ640.dll] -P jni-exports.cmake
# DECORATED (32-bit Windows): each function is exported only as _name@bytes, bytes being 4 per
# argument (the environment, the class and every Java parameter take 4 bytes there) and 8 for a
# jlong or jdouble.
# IMPORTS: a definition for dlltool instead, so that programs calling the functions by their C
# names import the exported ones.
file(READ "${HEADER}" header)
string(REGEX MATCHALL "JNICALL[ \t\r\n]+Java_[A-Za-z0-9_]+[ \t\r\n]*\\([^)]*\\)" declarations
       "${header}")
if(NOT LIBRARY)
  set(LIBRARY javaTQ640.dll)
endif()
set(lines "LIBRARY ${LIBRARY}\nEXPORTS\n")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "^JNICALL[ \t\r\n]+(Java_[A-Za-z0-9_]+).*$" "\\1" name "${declaration}")
  string(REGEX REPLACE "^[^(]*\\(([^)]*)\\)$" "\\1" parameters "${declaration}")
  string(REPLACE "," ";" parameter_list "${parameters}")
  set(bytes 0)
  foreach(parameter IN LISTS parameter_list)
    if(parameter MATCHES "^[ \t\r\n]*(jlong|jdouble)[ \t\r\n]*$")
      math(EXPR bytes "${bytes} + 8")
    else()
      math(EXPR bytes "${bytes} + 4")
    endif()
  endforeach()
  if(DECORATED AND IMPORTS)
    string(APPEND lines "  ${name}@${bytes} == _${name}@${bytes}\n")
  elseif(DECORATED)
    string(APPEND lines "  _${name}@${bytes} = ${name}@${bytes}\n")
  else()
    string(APPEND lines "  ${name}\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${lines}")
