// Secrets in memory (passphrases, private key text and what is made from
// them), wiped when they go: the one wiping helper of the licence tool and of
// the signers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sysid {

// Overwrites `size` bytes at `data` with zeros, in a way the compiler keeps
// (explicit_bzero on Linux, SecureZeroMemory on Windows).
void Wipe(void* data, std::size_t size) noexcept;

// Wipes every character `text` holds, up to its capacity, and empties it.
void WipeString(std::string& text) noexcept;

// Text that is wiped when it goes. It never leaves a copy behind: it grows
// by taking a larger buffer, copying and wiping the old one, and it is moved,
// never copied. Reserve what is to come before reading into it.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) { Append(text); }
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { Release(); }

  // The text of `text`, which is wiped and emptied.
  static SecretString Taking(std::string& text);

  // Room for `capacity` characters. Throws std::bad_alloc.
  void Reserve(std::size_t capacity);
  void Append(std::string_view text);
  void PushBack(char c) { Append(std::string_view(&c, 1)); }
  // Keeps the first `size` characters and wipes the rest.
  void Truncate(std::size_t size) noexcept;

  // `count` characters of room at the end (Reserve as needed), to read into;
  // Commit then makes the `count` read part of the text.
  char* Room(std::size_t count);
  void Commit(std::size_t count) noexcept { size_ += count; }

  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

 private:
  void Release() noexcept;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sysid
