// The outcomes of a licence check, written once: each one's enumerator, its
// fixed value (the licence tool's exit status and the C library's
// SYSTEMID_LICENCE_* constant), its name (VALID, ..., the text of the name) and the sentence a
// person is told. The enum, the names and the sentences (licence.h), the C
// library's constants (checked against this table at compile time) and the
// bindings' tests all come from here. Plain C preprocessor text, so that
// the tests of every language can read it too: one X(...) a line.
#pragma once

// clang-format off
#define SYSID_LICENCE_OUTCOMES(X) \
  X(kValid,              0,  VALID,                  "The licence is valid on this computer.") \
  X(kNotThisComputer,    1,  NOT_THIS_COMPUTER,      "The licence was issued for another computer.") \
  X(kExpired,            2,  EXPIRED,                "The licence has expired.") \
  X(kNotYetValid,        3,  NOT_YET_VALID,          "The licence is not valid yet.") \
  X(kOtherProduct,       4,  OTHER_PRODUCT,          "The licence is for another product.") \
  X(kBadSignature,       5,  BAD_SIGNATURE,          "The licence's signature does not match: it was altered, is unsigned, or was signed with another key.") \
  X(kMalformed,          6,  MALFORMED,              "The text is not a well-formed licence.") \
  X(kBadKey,             7,  BAD_KEY,                "The public key for checking licences could not be read.") \
  X(kAdaptersUnreadable, 8,  ADAPTERS_UNREADABLE,    "The network adapters of this computer could not be listed.") \
  X(kUntrustedMachine,   9,  UNTRUSTED_MACHINE,      "This computer's System Id cannot be trusted for a licence.") \
  X(kClockBehind,        10, CLOCK_BEHIND,           "The computer's clock is more than a day before the licence's issue date.") \
  X(kTampered,           11, TAMPERED,               "The program's surroundings interfere with the licence check.") \
  X(kUpdatesEnded,       12, UPDATES_ENDED,          "This version of the program was released after the licence's updates ended; versions released until then stay licensed.") \
  X(kNotFound,           13, NOT_FOUND,              "No licence file was found.") \
  X(kUnknownFlags,       14, UNKNOWN_FLAGS,          "The program asked for a check this library does not know (unknown flags).") \
  X(kRevoked,            15, REVOKED,                "The licence was revoked by its vendor.")
// clang-format on
