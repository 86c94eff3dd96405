// SPDX-License-Identifier: MIT
// The iconv interface of POSIX, for the Windows build of libmdb (see iconv.c).
#ifndef VARNOLET_WINDOWS_ICONV_H
#define VARNOLET_WINDOWS_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

// (iconv_t)-1 with errno EINVAL when either name is not known.
iconv_t iconv_open(const char* to_code, const char* from_code);
// Converts whole characters, advancing the pointers and counts past what it converted;
// (size_t)-1 with errno E2BIG (output full), EILSEQ (invalid input, left in place) or EINVAL
// (a character cut off at the end). A null input resets the state and returns 0.
size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
