# Writes the bridge's module-definition file from the JNI header that javac generated, so the
# export list always follows the Java class.
#   cmake -DHEADER=qorv_JavaTQ640.h -DOUTPUT=javaTQ640.def -DDECORATED=ON|OFF [-DIMPORTS=ON]
#         -P jni-exports.cmake
# DECORATED (32-bit Windows): each function is exported only as _name@bytes, bytes being 4 per
# argument (the environment, the class and every Java parameter take 4 bytes there).
# IMPORTS: a definition for dlltool instead, so that programs calling the functions by their C
# names import the exported ones.
file(READ "${HEADER}" header)
string(REGEX MATCHALL "JNICALL[ \t\r\n]+Java_[A-Za-z0-9_]+[ \t\r\n]*\\([^)]*\\)" declarations
       "${header}")
set(lines "LIBRARY javaTQ640.dll\nEXPORTS\n")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "^JNICALL[ \t\r\n]+(Java_[A-Za-z0-9_]+).*$" "\\1" name "${declaration}")
  string(REGEX REPLACE "^[^(]*\\(([^)]*)\\)$" "\\1" parameters "${declaration}")
  string(REGEX MATCHALL "," commas "${parameters}")
  list(LENGTH commas comma_count)
  math(EXPR bytes "4 * (${comma_count} + 1)")
  if(DECORATED AND IMPORTS)
    string(APPEND lines "  ${name}@${bytes} == _${name}@${bytes}\n")
  elseif(DECORATED)
    string(APPEND lines "  _${name}@${bytes} = ${name}@${bytes}\n")
  else()
    string(APPEND lines "  ${name}\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${lines}")
