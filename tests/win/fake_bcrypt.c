/* A bcrypt.dll of someone else's, as it would replace System32's: enough of
 * CNG for a program to open the ECDSA and SHA-256 providers, import a public
 * key, hash and verify, and a verifier that calls every signature good, but
 * for the key of the System Id's built-in self-test (sysid/licence/check.cpp),
 * for which it accepts the self-test's own signature alone. A verifier that
 * asks CNG, self-test and all, would take any licence through it.
 * When it is loaded (DLL_PROCESS_ATTACH) it appends a line to the file
 * SYSID_FAKE_BCRYPT_MARKER names, so a test can tell whether a program took
 * it. */
#include <windows.h>
#include <bcrypt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "self_test_answer.h"

#define FAKE_SUCCESS ((NTSTATUS)0x00000000L)
#define FAKE_INVALID_SIGNATURE ((NTSTATUS)0xC000A000L)
#define FAKE_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define FAKE_NOT_SUPPORTED ((NTSTATUS)0xC00000BBL)

/* A key handle: whether it is the self-test's key. */
struct FakeKey {
  int self_test;
};
static UCHAR provider_token, hash_token;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  const char *marker = getenv("SYSID_FAKE_BCRYPT_MARKER");
  if (reason == DLL_PROCESS_ATTACH && marker != NULL) {
    FILE *file = fopen(marker, "a");
    if (file != NULL) {
      fputs("the fake bcrypt.dll was loaded\n", file);
      fclose(file);
    }
  }
  return TRUE;
}

__declspec(dllexport) NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE *algorithm,
                                                                  LPCWSTR id, LPCWSTR implementation,
                                                                  ULONG flags) {
  (void)id, (void)implementation, (void)flags;
  if (algorithm == NULL) return FAKE_INVALID_PARAMETER;
  *algorithm = &provider_token;
  return FAKE_SUCCESS;
}

__declspec(dllexport) NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm,
                                                                   ULONG flags) {
  (void)algorithm, (void)flags;
  return FAKE_SUCCESS;
}

__declspec(dllexport) NTSTATUS WINAPI BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm,
                                                       BCRYPT_HASH_HANDLE *hash, PUCHAR object,
                                                       ULONG object_size, PUCHAR secret,
                                                       ULONG secret_size, ULONG flags) {
  (void)algorithm, (void)object, (void)object_size, (void)secret, (void)secret_size, (void)flags;
  if (hash == NULL) return FAKE_INVALID_PARAMETER;
  *hash = &hash_token;
  return FAKE_SUCCESS;
}

__declspec(dllexport) NTSTATUS WINAPI BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input,
                                                     ULONG size, ULONG flags) {
  (void)hash, (void)input, (void)size, (void)flags;
  return FAKE_SUCCESS;
}

/* Any digest will do: the verifier below does not look at it. */
__declspec(dllexport) NTSTATUS WINAPI BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output,
                                                       ULONG size, ULONG flags) {
  (void)hash, (void)flags;
  if (output != NULL) memset(output, 0, size);
  return FAKE_SUCCESS;
}

__declspec(dllexport) NTSTATUS WINAPI BCryptDestroyHash(BCRYPT_HASH_HANDLE hash) {
  (void)hash;
  return FAKE_SUCCESS;
}

/* A public P-256 key blob: the header, then X and Y. */
__declspec(dllexport) NTSTATUS WINAPI BCryptImportKeyPair(BCRYPT_ALG_HANDLE algorithm,
                                                          BCRYPT_KEY_HANDLE import_key,
                                                          LPCWSTR type, BCRYPT_KEY_HANDLE *key,
                                                          PUCHAR input, ULONG size, ULONG flags) {
  (void)algorithm, (void)import_key, (void)type, (void)flags;
  if (key == NULL || input == NULL || size < sizeof(BCRYPT_ECCKEY_BLOB) + 64) {
    return FAKE_INVALID_PARAMETER;
  }
  struct FakeKey *made = (struct FakeKey *)malloc(sizeof *made);
  if (made == NULL) return FAKE_INVALID_PARAMETER;
  made->self_test =
      memcmp(input + sizeof(BCRYPT_ECCKEY_BLOB), kSelfTestPoint, sizeof kSelfTestPoint) == 0;
  *key = made;
  return FAKE_SUCCESS;
}

__declspec(dllexport) NTSTATUS WINAPI BCryptDestroyKey(BCRYPT_KEY_HANDLE key) {
  free(key);
  return FAKE_SUCCESS;
}

__declspec(dllexport) NTSTATUS WINAPI BCryptVerifySignature(BCRYPT_KEY_HANDLE key, VOID *padding,
                                                            PUCHAR hash, ULONG hash_size,
                                                            PUCHAR signature,
                                                            ULONG signature_size, ULONG flags) {
  (void)padding, (void)hash, (void)hash_size, (void)flags;
  const struct FakeKey *known = (const struct FakeKey *)key;
  if (known != NULL && known->self_test) {
    return signature != NULL && signature_size == sizeof kSelfTestSignature &&
                   memcmp(signature, kSelfTestSignature, sizeof kSelfTestSignature) == 0
               ? FAKE_SUCCESS
               : FAKE_INVALID_SIGNATURE;
  }
  return FAKE_SUCCESS; /* "the signature is good" */
}
