#include "sysid/crypto/secret.h"

#include <cstring>
#include <new>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <string.h>  // explicit_bzero
#endif

namespace sysid {

void Wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
#ifdef _WIN32
  SecureZeroMemory(data, size);
#else
  explicit_bzero(data, size);
#endif
}

void WipeString(std::string& text) noexcept {
  // Growing to the capacity never moves the characters: the whole buffer,
  // what was written beyond the end before included, is wiped in place.
  text.resize(text.capacity());
  Wipe(text.data(), text.size());
  text.clear();
}

SecretString::SecretString(SecretString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecretString SecretString::Taking(std::string& text) {
  SecretString secret;
  try {
    secret.Append(text);
  } catch (...) {
    WipeString(text);
    throw;
  }
  WipeString(text);
  return secret;
}

void SecretString::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  char* const grown = new char[capacity];
  const std::size_t size = size_;
  if (size > 0) std::memcpy(grown, data_, size);
  Release();
  data_ = grown;
  size_ = size;
  capacity_ = capacity;
}

void SecretString::Append(std::string_view text) {
  std::memcpy(Room(text.size()), text.data(), text.size());
  size_ += text.size();
}

char* SecretString::Room(std::size_t count) {
  if (capacity_ - size_ < count) {
    std::size_t capacity = capacity_ < 64 ? 64 : capacity_;
    while (capacity - size_ < count) capacity *= 2;
    Reserve(capacity);
  }
  return data_ + size_;
}

void SecretString::Truncate(std::size_t size) noexcept {
  if (size >= size_) return;
  Wipe(data_ + size, size_ - size);
  size_ = size;
}

void SecretString::Release() noexcept {
  Wipe(data_, capacity_);
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace sysid
