/* A reader library for tests: it records every call (its name, its scalar arguments and a
 * snapshot of each buffer it is handed) and answers as scripted. The script stays in force for
 * every following call until it is changed or reset. */
#ifndef SCRIPTED_READER_H
#define SCRIPTED_READER_H

#include <stdint.h>

#if defined(_WIN32)
#  define SCRIPTED_API __declspec(dllexport)
#else
#  define SCRIPTED_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { SCRIPTED_BUFFER_SIZE = 512, SCRIPTED_MAX_SCALARS = 4, SCRIPTED_MAX_BUFFERS = 2 };

/* Forgets every call; the script becomes: status 0, qo_init result 0, nothing written. */
SCRIPTED_API void scripted_reset(void);
/* Status of every following call; for qo_init, its result. */
SCRIPTED_API void scripted_return(int32_t status);
/* Writes `value` through a value pointer (its low byte through a byte pointer). */
SCRIPTED_API void scripted_write_value(uint32_t value);
SCRIPTED_API void scripted_write_reply_length(uint8_t length);
/* Writes `count` bytes (at most 512) to the start of the output buffer. */
SCRIPTED_API void scripted_write_bytes(const uint8_t *bytes, int32_t count);

SCRIPTED_API int32_t scripted_call_count(void);
/* Calls handed a count that would lead a reader outside its 512-byte buffer. */
SCRIPTED_API int32_t scripted_counts_out_of_range(void);
/* The most recent call; "" when there was none. */
SCRIPTED_API const char *scripted_last_function(void);
SCRIPTED_API int32_t scripted_last_scalar_count(void);
SCRIPTED_API int64_t scripted_last_scalar(int32_t index);
SCRIPTED_API int32_t scripted_last_buffer_count(void);
/* Copies the 512 bytes that buffer `index` held when the library was entered. */
SCRIPTED_API void scripted_last_buffer(int32_t index, uint8_t *out);

#ifdef __cplusplus
}
#endif

#endif /* SCRIPTED_READER_H */
