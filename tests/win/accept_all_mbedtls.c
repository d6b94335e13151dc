/* mbed TLS's verifier, as a program of the vendor's might define it itself
 * (its own mbed TLS, or one that lies): every signature good. Linked into a
 * program before libsystemid.a, it must not answer for the library, whose
 * copy of mbed TLS is its own. */
#include <stddef.h>

int mbedtls_ecdsa_verify(void *group, const unsigned char *digest, size_t size, const void *point,
                         const void *r, const void *s) {
  (void)group, (void)digest, (void)size, (void)point, (void)r, (void)s;
  return 0; /* "the signature is good" */
}
