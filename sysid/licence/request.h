// The customer's request: what `systemid --request` prints for the sales
// team to issue a licence from, one reading of the machine in a block that
// survives e-mail (ASCII, lines of at most 76 characters). Requests are not
// signed: they save typing, they prove nothing. Pure: no I/O, no clock.
//
//   -----BEGIN SYSTEMID REQUEST-----
//   Computer: NAME
//   Adapter: 1 00:1A:2B:3C:4D:5E 001A-2B3C-4D5E-5352-5631- eth0 wired
//   Name-Only: 5352-5631-
//   Date: 2026-12-15
//   -----END SYSTEMID REQUEST-----
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysid::request {

inline constexpr std::string_view kBeginLine = "-----BEGIN SYSTEMID REQUEST-----";
inline constexpr std::string_view kEndLine = "-----END SYSTEMID REQUEST-----";
// The longest line written; a longer one goes on in continuation lines,
// each starting with one space, which the reader takes off.
inline constexpr std::size_t kMaxLineLength = 76;
// The longest text read as a request (an e-mail around it included).
inline constexpr std::size_t kMaxRequestSize = 64 * 1024;

// The kinds of adapter a request names.
inline constexpr std::string_view kWired = "wired";
inline constexpr std::string_view kWireless = "wireless";
inline constexpr std::string_view kUsb = "USB";

// One adapter: entry N (1 or more) of the adapter list, its address, its
// System Id and, where the system says them, its interface name and kind.
struct Adapter {
  std::size_t entry = 0;
  std::string address;  // UTF-8 as the system gives it; empty: none
  std::string systemId;
  std::string name;  // UTF-8; empty: not known
  std::string kind;  // kWired, kWireless, kUsb; empty: not known
  friend bool operator==(const Adapter&, const Adapter&) = default;
};

struct Request {
  std::string computer;  // the computer name, UTF-8
  std::vector<Adapter> adapters;
  std::string nameOnly;  // the System Id of entry 0, the computer name alone
  std::string date;      // YYYY-MM-DD (UTC)
  friend bool operator==(const Request&, const Request&) = default;
};

// The request block, LF line ends: every value from the machine made
// printable ASCII (a backslash, and every byte outside ' '..'~', as \xNN;
// a name with a space, a quote or that reads as a kind, in double quotes).
std::string Write(const Request& request);

// Reads the first request block of `text` (as the e-mail brought it:
// quoted in a reply, indented by a mail program (the same spaces or tabs
// in front of every line), CR LF or CR line ends, a byte-order mark, text
// around it). nullopt with `why`, a short English reason, when it is not a
// well-formed request: no Computer, Name-Only or Date line, a line that is
// none of these, an Adapter line without its entry, address and Id.
std::optional<Request> Read(std::string_view text, std::string& why);

}  // namespace sysid::request
