// The vendor's public key, built into the example: the licence check
// accepts only licences signed with its private half.
//
// This one is a placeholder (the C example's), made with openssl for the
// example; its private key was thrown away at once and is kept nowhere, so
// no licence will ever verify with it. Put your own here: make your key
// pair with "systemid-licence keygen PRIVATE.pem PUBLIC.pem" and replace
// the definition below with what "systemid-licence pubkey --format cpp
// PUBLIC.pem" prints (a file of several public keys, a key ring, gives
// them all in one constant).
#ifndef VENDOR_KEY_HPP
#define VENDOR_KEY_HPP

inline constexpr char kVendorPublicKey[] = R"(-----BEGIN PUBLIC KEY-----
MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE5Dh2DvRcw19lbGwX15qJCvWudQ6j
6pWJ5vIkpGibPbJ3Q+Ib5DkRlexUIYaDcS+HZzrI23QegxMnMoeFafSIyg==
-----END PUBLIC KEY-----
)";

#endif
