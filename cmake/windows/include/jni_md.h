/* The machine-dependent part of jni.h for Windows builds. JNICALL is __stdcall, which 32-bit
 * Windows decorates (_name@bytes); JNIEXPORT is left empty because the exports are listed in a
 * module-definition file, so each function is exported once, under the name the JVM looks up. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* _JAVASOFT_JNI_MD_H_ */
