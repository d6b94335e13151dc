// Issuing a licence, step by step, so that every command that signs one
// (issue, and those built on it) checks, signs and writes it the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "licence_tool/cli/options.h"
#include "sysid/licence/licence.h"
#include "sysid/licence/request.h"
#include "sysid/crypto/signature.h"

namespace sysid::licence_tool {

// What a licence is to say, as the sales team gave it: dates as typed
// (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ), Ids as typed.
struct Terms {
  std::string product;
  std::optional<std::string> licensee;
  std::optional<std::string> licence;  // the licence number
  std::optional<std::string> supersedes;  // the number of the licence it renews
  std::optional<std::string> notBefore;
  std::optional<std::string> expires;
  std::optional<std::string> updatesUntil;
  std::vector<std::string> features;
  std::vector<std::string> ids;
  // The signing key's fingerprint, written as the Key-Id field (set when
  // the licence is signed).
  std::optional<std::string> keyId;
  // An Expires already past is let through (issue --allow-past: a licence
  // for the vendor's own tests).
  bool allowPast = false;
};

// The option each term came from, for the messages that refuse one.
struct TermOptions {
  std::string_view notBefore = "--not-before";
  std::string_view expires = "--expires";
  std::string_view updatesUntil = "--updates-until";
  std::string_view id = "--id";
  // What to do about an Expires already past, when the date was not typed
  // (a renewal's, from the old licence): "give --expires".
  std::string_view expiresPastHint;
  // The option that lets an Expires already past through, named when one
  // is refused (issue's --allow-past); empty: none.
  std::string_view allowPast;
};

// Whether the licence of `terms` has expired already at `issuedAt` (its
// Expires, a date FieldsOf accepts, is past).
bool ExpiredAt(const Terms& terms, std::int64_t issuedAt);

// "Note: WHICH has already expired (Expires DATE), as --allow-past lets it:
// for tests; ..." on `err` when it has; nothing otherwise.
void TellExpired(const Terms& terms, std::int64_t issuedAt, std::string_view which,
                 std::ostream& err);

// The fields of a licence with `terms`, issued at `issuedAt` (seconds since
// 1970 UTC), in the order a licence gives them (Key-Id last, just before the
// Signature), with the Ids in their canonical form. nullopt, with a message naming the option at fault and
// kExitRefused in `code`, when a term is refused: a date that is none, a
// licence over before it starts or already past, an Id that is none, or
// fields that would not read back as given.
std::optional<std::vector<licence::Field>> FieldsOf(const Terms& terms, std::int64_t issuedAt,
                                                   std::ostream& err, int& code,
                                                   const TermOptions& names = {});

// The licence text of `fields` signed by `key`, checked to read back as
// these fields, to verify with the key's own public key and, when it has a
// Key-Id, for that to be the key's fingerprint as the library makes it. nullopt, with
// a message and the exit status in `code`, when it could not be made.
std::optional<std::string> SignLicence(const std::vector<licence::Field>& fields,
                                       const signature::PrivateKey& key, std::ostream& err,
                                       int& code);

// The features of --feature, each one word (no comma or space); nullopt,
// with the message, otherwise.
std::optional<std::vector<std::string>> FeaturesOf(const Options& options, std::ostream& err);
// The same for features given as a list.
std::optional<std::vector<std::string>> CheckedFeatures(const std::vector<std::string>& features,
                                                        std::ostream& err);

// Reads the request of --request, when one is given, into `request`, and
// makes `terms`' Ids those to issue for: the typed ones (--id) and the
// request's (its name-only Id too with --allow-name-only). The exit status.
int JoinRequest(const Options& options, Terms& terms, std::optional<request::Request>& request,
                std::ostream& err);

// The private key of --key (and --passphrase-file), refused unless it is
// the pair of --public-key when that is given. nullopt, with the message
// and `code`, otherwise.
std::optional<signature::PrivateKey> SigningKey(const Options& options, std::ostream& err,
                                                int& code);

// Writes the licence `text` to the new file `file` (never overwritten), or
// to `out` when no file is named; the exit status.
int WriteLicence(std::string_view text, std::optional<std::string_view> file, std::ostream& out,
                 std::ostream& err);

}  // namespace sysid::licence_tool
