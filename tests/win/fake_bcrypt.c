/* A bcrypt.dll of someone else's, as it would lie beside a program: it calls
 * every signature good. When it is loaded (DLL_PROCESS_ATTACH) it appends a
 * line to the file SYSID_FAKE_BCRYPT_MARKER names, so a test can tell
 * whether a program took it. */
#include <windows.h>
#include <bcrypt.h>
#include <stdio.h>
#include <stdlib.h>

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

__declspec(dllexport) NTSTATUS WINAPI BCryptVerifySignature(BCRYPT_KEY_HANDLE key, VOID *padding,
                                                            PUCHAR hash, ULONG hash_size,
                                                            PUCHAR signature,
                                                            ULONG signature_size, ULONG flags) {
  (void)key, (void)padding, (void)hash, (void)hash_size, (void)signature, (void)signature_size,
      (void)flags;
  return 0; /* STATUS_SUCCESS: "the signature is good" */
}
