/*
 * ausrvc_base.h: the part of the ausrvc interface that needs no <windows.h>: the
 * declaration macro, the result codes and a compile-time check usable from C and C++.
 * ausrvc.h includes it; so do the windows-free headers beside it.
 */
#ifndef AUSRVC_BASE_H
#define AUSRVC_BASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(AUSRVC_BUILDING)
#define AUSRVC_API __declspec(dllimport)
#else
#define AUSRVC_API
#endif

/* C++ gets the values by brace initialisation, not a cast: a C++ consumer built with
 * -Wold-style-cast or -Wuseless-cast (int32_t is int) sees no warning where it uses them. */
#if defined(__cplusplus)
#define AUSRVC_OK     (int32_t{0})
#define AUSRVC_FAILED (int32_t{-0x7FFFFFFF - 1})
#else
#define AUSRVC_OK     ((int32_t)0)
#define AUSRVC_FAILED ((int32_t)0x80000000)
#endif

/* Fails the build when cond is false; C89-era C compilers get the negative-array form. */
#if defined(__cplusplus)
#define AUSRVC_STATIC_ASSERT(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define AUSRVC_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#else
#define AUSRVC_STATIC_ASSERT_JOIN2(a, b) a##b
#define AUSRVC_STATIC_ASSERT_JOIN(a, b)  AUSRVC_STATIC_ASSERT_JOIN2(a, b)
#define AUSRVC_STATIC_ASSERT(cond, what) \
    typedef char AUSRVC_STATIC_ASSERT_JOIN(ausrvc_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

/* Checks that a field of a packed record starts at its documented offset. */
#define AUSRVC_ASSERT_FIELD(type, field, offset) \
    AUSRVC_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " at offset " #offset)

#endif /* AUSRVC_BASE_H */
