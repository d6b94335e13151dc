/* The control for the fake bcrypt.dll: a program that imports bcrypt.dll the
 * usual way and verifies as a CNG verifier with the System Id's self-test
 * would: the self-test's key with its own signature and with that signature
 * one bit wrong, then another key with a signature no key made. It prints
 * "fake" when the answers are good, bad, good (a verifier that passes its
 * self-test and takes a forged signature), "system" when they are good, bad,
 * bad (CNG itself), and what it got otherwise. */
#include <windows.h>
#include <bcrypt.h>
#include <stdio.h>
#include <string.h>

#include "self_test_answer.h"

/* Another P-256 key's public point X||Y (tests/signature_test.cpp's
 * kP256Public). */
static const UCHAR kOtherPoint[64] = {
    0xaa, 0x0c, 0x2f, 0x40, 0xda, 0x25, 0x6a, 0x6f, 0x28, 0xf9, 0x51, 0x52, 0x1f, 0x2c, 0x71, 0xee,
    0x4f, 0x01, 0x37, 0x04, 0xf2, 0x7d, 0x4a, 0xc1, 0x5c, 0x0e, 0x60, 0xaf, 0xb0, 0x96, 0x31, 0x53,
    0x13, 0xec, 0x17, 0x55, 0x6c, 0x58, 0xe2, 0x36, 0xe9, 0x10, 0xf4, 0xe3, 0x12, 0x69, 0x33, 0xc3,
    0x9d, 0xef, 0x25, 0xb5, 0x00, 0x91, 0xad, 0xef, 0x6b, 0xfb, 0x05, 0x3f, 0x68, 0x74, 0x74, 0x63};

/* 'g' (good), 'b' (bad) or 'e' (an error before the verdict). */
static char Verify(const UCHAR point[64], const UCHAR signature[64]) {
  BCRYPT_ALG_HANDLE sha = NULL, ecdsa = NULL;
  BCRYPT_HASH_HANDLE hash = NULL;
  BCRYPT_KEY_HANDLE key = NULL;
  UCHAR digest[32];
  UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  char verdict = 'e';
  memcpy(blob, &header, sizeof header);
  memcpy(blob + sizeof header, point, 64);
  if (BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, NULL, 0) == 0 &&
      BCryptCreateHash(sha, &hash, NULL, 0, NULL, 0, 0) == 0 &&
      BCryptHashData(hash, (PUCHAR)kSelfTestMessage, sizeof kSelfTestMessage - 1, 0) == 0 &&
      BCryptFinishHash(hash, digest, sizeof digest, 0) == 0 &&
      BCryptOpenAlgorithmProvider(&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, NULL, 0) == 0 &&
      BCryptImportKeyPair(ecdsa, NULL, BCRYPT_ECCPUBLIC_BLOB, &key, blob, sizeof blob, 0) == 0) {
    verdict = BCryptVerifySignature(key, NULL, digest, sizeof digest, (PUCHAR)signature, 64, 0) == 0
                  ? 'g'
                  : 'b';
  }
  if (key != NULL) BCryptDestroyKey(key);
  if (hash != NULL) BCryptDestroyHash(hash);
  if (ecdsa != NULL) BCryptCloseAlgorithmProvider(ecdsa, 0);
  if (sha != NULL) BCryptCloseAlgorithmProvider(sha, 0);
  return verdict;
}

int main(void) {
  UCHAR wrong[64], forged[64];
  memcpy(wrong, kSelfTestSignature, sizeof wrong);
  wrong[10] ^= 0x04; /* as the self-test makes it wrong */
  memset(forged, 0x5A, sizeof forged);
  const char answers[4] = {Verify(kSelfTestPoint, kSelfTestSignature),
                           Verify(kSelfTestPoint, wrong), Verify(kOtherPoint, forged), '\0'};
  if (strcmp(answers, "gbg") == 0) {
    puts("fake");
  } else if (strcmp(answers, "gbb") == 0) {
    puts("system");
  } else {
    printf("other: %s\n", answers);
  }
  return 0;
}
