#ifndef NBTAV_PUBLIC_KEY_H
#define NBTAV_PUBLIC_KEY_H

#include "nbtav/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The RSA key under which the desktop-client configuration file must be signed: the big-endian modulus and
 * the public exponent. A library built without a key has a modulus of zero, under which nothing verifies. */
NBTAV_EXPORT extern const unsigned char N[384];
NBTAV_EXPORT extern const unsigned char E[1];

#ifdef __cplusplus
}
#endif

#endif
