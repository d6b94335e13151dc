/* A program that drops the answers that decide a licence: compiled by
 * unused_result.cmake, which expects the compiler to warn about each call
 * below (systemid.h marks these functions SYSTEMID_CHECK_RESULT). */
#include <systemid.h>

int main(void) {
  systemid_licence *licence = NULL;
  systemid_licence_check("licence", "key", "Product", SYSTEMID_NOW, 0u);
  systemid_licence_open("licence", "key", NULL, &licence);
  systemid_licence_load("app.licence", NULL, "key", NULL, &licence);
  systemid_licence_outcome(licence);
  systemid_find("0000-5352-5631-");
  systemid_reading_find(NULL, "0000-5352-5631-");
  systemid_licence_close(licence);
  return 0;
}
