/* The control for the fake bcrypt.dll: a program that imports bcrypt.dll
 * the usual way, asks it to verify a signature with no key, and prints
 * "fake" when the answer is success (which only the fake gives) and "system"
 * otherwise. */
#include <windows.h>
#include <bcrypt.h>
#include <stdio.h>

int main(void) {
  UCHAR hash[32] = {0}, signature[64] = {0};
  NTSTATUS status = BCryptVerifySignature(NULL, NULL, hash, sizeof hash, signature,
                                          sizeof signature, 0);
  puts(status == 0 ? "fake" : "system");
  return 0;
}
