// SPDX-License-Identifier: MIT
// iconv for the Windows build of libmdb, over the code page conversions of Windows itself.
//
// Debian has no iconv for MinGW, and without one libmdb converts Jet 4 text through a UTF-8
// C locale that msvcrt does not have: every text with a character outside ASCII would come
// back empty. This gives libmdb the three functions it calls, for the encodings it names:
// UTF-8, UCS-2LE and the names of the code pages a Jet 3 file may declare.
//
// Each call converts one character at a time (decoded into UTF-16, encoded again), so that
// it stops exactly where iconv must: before a character that is invalid or does not fit, or
// at one cut off at the end. UTF-7 carries state from one character to the next; it is
// converted a whole input at a time, all or nothing.
#include "iconv.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum kind { CODE_PAGE, UTF16LE, UTF16BE, UTF32LE, UTF32BE };

struct encoding {
    enum kind kind;
    UINT code_page;
    BOOL double_byte;
};

struct converter {
    struct encoding from;
    struct encoding to;
};

enum { UTF8 = 65001, UTF7 = 65000 };

// The number after `prefix` at the start of `name`, or 0.
static UINT number_after(const char* name, const char* prefix) {
    const size_t length = strlen(prefix);
    if (strncmp(name, prefix, length) != 0 || name[length] == '\0') return 0;
    UINT value = 0;
    for (const char* c = name + length; *c; ++c) {
        if (*c < '0' || *c > '9' || value > 100000) return 0;
        value = value * 10 + (UINT)(*c - '0');
    }
    return value;
}

// Names compare without case and without '-' and '_': "UTF-8" is "utf8", "SHIFT-JIS" is
// "Shift_JIS".
static BOOL encoding_named(const char* name, struct encoding* encoding) {
    char key[32];
    size_t length = 0;
    for (const char* c = name; *c; ++c) {
        if (*c == '-' || *c == '_') continue;
        if (length + 1 == sizeof key) return FALSE;
        key[length++] = (char)(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
    }
    key[length] = '\0';

    static const struct {
        const char* name;
        enum kind kind;
    } unicode[] = {{"UCS2LE", UTF16LE},  {"UTF16LE", UTF16LE}, {"UCS2BE", UTF16BE},
                   {"UTF16BE", UTF16BE}, {"UTF32LE", UTF32LE}, {"UCS4LE", UTF32LE},
                   {"UTF32BE", UTF32BE}, {"UCS4BE", UTF32BE}};
    for (size_t i = 0; i < sizeof unicode / sizeof unicode[0]; ++i) {
        if (strcmp(key, unicode[i].name) == 0) {
            encoding->kind = unicode[i].kind;
            encoding->code_page = 0;
            encoding->double_byte = FALSE;
            return TRUE;
        }
    }
    // Where Windows has no code page of that name, the one that holds the whole encoding.
    static const struct {
        const char* name;
        UINT code_page;
    } named[] = {{"UTF8", UTF8},     {"UTF7", UTF7},     {"SHIFTJIS", 932}, {"SJIS", 932},
                 {"BIG5", 950},      {"BIG5HKSCS", 950}, {"KOI8R", 20866},  {"KOI8U", 21866},
                 {"EUCJP", 20932},   {"EUCCN", 936},     {"EUCKR", 949},    {"ASCII", 20127},
                 {"USASCII", 20127}, {"LATIN1", 28591}};
    UINT code_page = 0;
    for (size_t i = 0; i < sizeof named / sizeof named[0] && !code_page; ++i)
        if (strcmp(key, named[i].name) == 0) code_page = named[i].code_page;
    if (!code_page) {
        const UINT part = number_after(key, "ISO8859");
        if (part >= 1 && part <= 16) code_page = 28590 + part;
    }
    if (!code_page) code_page = number_after(key, "WINDOWS");
    if (!code_page) code_page = number_after(key, "CP");
    if (!code_page) code_page = number_after(key, "IBM");

    CPINFO info;
    if (!code_page || !IsValidCodePage(code_page) || !GetCPInfo(code_page, &info)) return FALSE;
    // Other encodings of more than two bytes a character (GB18030, ISO-2022) would need
    // rules of their own for where a character ends.
    if (info.MaxCharSize > 2 && code_page != UTF8 && code_page != UTF7) return FALSE;
    encoding->kind = CODE_PAGE;
    encoding->code_page = code_page;
    encoding->double_byte = info.MaxCharSize == 2;
    return TRUE;
}

// The UTF-8 sequence length a lead byte announces; 0 when it cannot start one.
static size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Reads the character at `in` into one or two UTF-16 units; 0, EILSEQ or EINVAL.
static int decode(const struct encoding* encoding, const unsigned char* in, size_t left,
                  WCHAR wide[2], int* units, size_t* used) {
    switch (encoding->kind) {
        case UTF16LE:
        case UTF16BE: {
            const BOOL little = encoding->kind == UTF16LE;
            if (left < 2) return EINVAL;
            const WCHAR first = little ? (WCHAR)(in[0] | in[1] << 8) : (WCHAR)(in[0] << 8 | in[1]);
            if (first >= 0xDC00 && first <= 0xDFFF) return EILSEQ;
            wide[0] = first;
            *units = 1;
            *used = 2;
            if (first < 0xD800 || first > 0xDBFF) return 0;
            // A surrogate pair is one character.
            if (left < 4) return EINVAL;
            const WCHAR second = little ? (WCHAR)(in[2] | in[3] << 8) : (WCHAR)(in[2] << 8 | in[3]);
            if (second < 0xDC00 || second > 0xDFFF) return EILSEQ;
            wide[1] = second;
            *units = 2;
            *used = 4;
            return 0;
        }
        case UTF32LE:
        case UTF32BE: {
            if (left < 4) return EINVAL;
            const uint32_t point = encoding->kind == UTF32LE
                                       ? (uint32_t)in[0] | (uint32_t)in[1] << 8 |
                                             (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24
                                       : (uint32_t)in[0] << 24 | (uint32_t)in[1] << 16 |
                                             (uint32_t)in[2] << 8 | (uint32_t)in[3];
            if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return EILSEQ;
            if (point < 0x10000) {
                wide[0] = (WCHAR)point;
                *units = 1;
            } else {
                wide[0] = (WCHAR)(0xD800 + ((point - 0x10000) >> 10));
                wide[1] = (WCHAR)(0xDC00 + ((point - 0x10000) & 0x3FF));
                *units = 2;
            }
            *used = 4;
            return 0;
        }
        case CODE_PAGE:
            break;
    }
    size_t length = 1;
    if (encoding->code_page == UTF8) {
        length = utf8_length(in[0]);
        if (!length) return EILSEQ;
        if (left < length) {
            // Cut off only if what is there could still become the character.
            for (size_t i = 1; i < left; ++i)
                if ((in[i] & 0xC0) != 0x80) return EILSEQ;
            return EINVAL;
        }
    } else if (encoding->double_byte && IsDBCSLeadByteEx(encoding->code_page, in[0])) {
        length = 2;
        if (left < 2) return EINVAL;
    }
    *units = MultiByteToWideChar(encoding->code_page, MB_ERR_INVALID_CHARS, (LPCCH)in, (int)length,
                                 wide, 2);
    if (*units <= 0) return EILSEQ;
    *used = length;
    return 0;
}

// Writes one character, given as UTF-16 units, into `out` (room for 8 bytes); 0 or EILSEQ.
static int encode(const struct encoding* encoding, const WCHAR* wide, int units, unsigned char* out,
                  size_t* written) {
    switch (encoding->kind) {
        case UTF16LE:
        case UTF16BE:
            for (int i = 0; i < units; ++i) {
                const unsigned char high = (unsigned char)(wide[i] >> 8);
                const unsigned char low = (unsigned char)(wide[i] & 0xFF);
                out[2 * i] = encoding->kind == UTF16LE ? low : high;
                out[2 * i + 1] = encoding->kind == UTF16LE ? high : low;
            }
            *written = 2 * (size_t)units;
            return 0;
        case UTF32LE:
        case UTF32BE: {
            const uint32_t point =
                units == 2 ? 0x10000 + (((uint32_t)wide[0] - 0xD800) << 10) + (wide[1] - 0xDC00)
                           : wide[0];
            for (int i = 0; i < 4; ++i) {
                const int shift = encoding->kind == UTF32LE ? 8 * i : 8 * (3 - i);
                out[i] = (unsigned char)(point >> shift);
            }
            *written = 4;
            return 0;
        }
        case CODE_PAGE:
            break;
    }
    // A character the code page lacks is an error, never a look-alike or a '?'.
    BOOL lacking = FALSE;
    const BOOL utf8 = encoding->code_page == UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int bytes = WideCharToMultiByte(encoding->code_page, flags, wide, units, (LPSTR)out, 8,
                                          NULL, utf8 ? NULL : &lacking);
    if (bytes <= 0 || lacking) return EILSEQ;
    *written = (size_t)bytes;
    return 0;
}

static size_t fail(int error) {
    errno = error;
    return (size_t)-1;
}

// Decodes all of `in` into `wide` (of `in_left` + 1 units at least); the units, or -1 with
// errno set.
static int decode_all(const struct encoding* from, const unsigned char* in, size_t in_left,
                      WCHAR* wide) {
    if (from->kind == CODE_PAGE && from->code_page == UTF7)
        return MultiByteToWideChar(UTF7, 0, (LPCCH)in, (int)in_left, wide, (int)in_left + 1);
    int total = 0;
    while (in_left > 0) {
        int units = 0;
        size_t used = 0;
        const int error = decode(from, in, in_left, wide + total, &units, &used);
        if (error) {
            errno = error;
            return -1;
        }
        total += units;
        in += used;
        in_left -= used;
    }
    return total;
}

// UTF-7 on either side: the whole input in one step, or nothing.
static size_t convert_whole(const struct converter* converter, char** in, size_t* in_left,
                            char** out, size_t* out_left) {
    if (*in_left >= INT_MAX / 8) return fail(E2BIG);
    WCHAR* wide = malloc((*in_left + 1) * sizeof(WCHAR));
    if (!wide) return fail(ENOMEM);
    unsigned char* bytes = NULL;
    size_t length = 0;
    int error = 0;
    const int units = decode_all(&converter->from, (const unsigned char*)*in, *in_left, wide);
    if (units < 0) {
        error = errno;
    } else if (converter->to.kind == CODE_PAGE && converter->to.code_page == UTF7) {
        const int size = WideCharToMultiByte(UTF7, 0, wide, units, NULL, 0, NULL, NULL);
        bytes = malloc((size_t)size + 1);
        if (bytes)
            length =
                (size_t)WideCharToMultiByte(UTF7, 0, wide, units, (LPSTR)bytes, size, NULL, NULL);
        else
            error = ENOMEM;
    } else {
        // No encoding here takes more than four bytes for one UTF-16 unit.
        bytes = malloc(4 * (size_t)units + 1);
        if (!bytes) error = ENOMEM;
        for (int i = 0; i < units && !error;) {
            const int width = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < units ? 2 : 1;
            size_t written = 0;
            error = encode(&converter->to, wide + i, width, bytes + length, &written);
            length += written;
            i += width;
        }
    }
    if (!error && length > *out_left) error = E2BIG;
    if (!error) {
        memcpy(*out, bytes, length);
        *out += length;
        *out_left -= length;
        *in += *in_left;
        *in_left = 0;
    }
    free(wide);
    free(bytes);
    return error ? fail(error) : 0;
}

iconv_t iconv_open(const char* to_code, const char* from_code) {
    struct converter* converter = malloc(sizeof *converter);
    if (!converter) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    if (!to_code || !from_code || !encoding_named(to_code, &converter->to) ||
        !encoding_named(from_code, &converter->from)) {
        free(converter);
        errno = EINVAL;
        return (iconv_t)-1;
    }
    return converter;
}

size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left) {
    if (!cd || cd == (iconv_t)-1) return fail(EBADF);
    // No encoding here keeps a state between calls: nothing to reset or write out.
    if (!in || !*in) return 0;
    const struct converter* converter = cd;
    if ((converter->from.kind == CODE_PAGE && converter->from.code_page == UTF7) ||
        (converter->to.kind == CODE_PAGE && converter->to.code_page == UTF7))
        return convert_whole(converter, in, in_left, out, out_left);
    while (*in_left > 0) {
        WCHAR wide[2];
        int units = 0;
        size_t used = 0;
        unsigned char bytes[8];
        size_t written = 0;
        int error =
            decode(&converter->from, (const unsigned char*)*in, *in_left, wide, &units, &used);
        if (!error) error = encode(&converter->to, wide, units, bytes, &written);
        if (!error && written > *out_left) error = E2BIG;
        if (error) return fail(error);
        memcpy(*out, bytes, written);
        *out += written;
        *out_left -= written;
        *in += used;
        *in_left -= used;
    }
    return 0;
}

int iconv_close(iconv_t cd) {
    if (!cd || cd == (iconv_t)-1) {
        errno = EBADF;
        return -1;
    }
    free(cd);
    return 0;
}
