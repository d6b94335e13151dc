/* The vendor's public key, built into the example: the licence check
 * accepts only licences signed with its private half.
 *
 * This one is a placeholder, made with openssl for the example; its private
 * key was thrown away at once and is kept nowhere, so no licence will ever
 * verify with it. Put your own here: make your key pair with
 * "systemid-licence keygen PRIVATE.pem PUBLIC.pem" and replace the #define
 * below with what "systemid-licence pubkey --format c PUBLIC.pem" prints (a
 * file of several public keys, a key ring, gives them all in one
 * definition). */
#ifndef VENDOR_KEY_H
#define VENDOR_KEY_H

#define VENDOR_PUBLIC_KEY \
  "-----BEGIN PUBLIC KEY-----\n" \
  "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE5Dh2DvRcw19lbGwX15qJCvWudQ6j\n" \
  "6pWJ5vIkpGibPbJ3Q+Ib5DkRlexUIYaDcS+HZzrI23QegxMnMoeFafSIyg==\n" \
  "-----END PUBLIC KEY-----\n"

#endif
