// A growable array whose growth says when memory ran out instead of
// throwing. What the library reads the machine into: a C++ exception needs
// memory of its own to be thrown, and in a process that is short of it
// (its address space limited, the C++ runtime's emergency reserve never
// made) a throw ends the program. Each growth is one realloc, checked.
// It stands in id/, the first room, because the Id's composition and every
// room after it use it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace sysid {

template <class T>
class CheckedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  CheckedArray() noexcept = default;
  ~CheckedArray() { std::free(data_); }
  CheckedArray(CheckedArray&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  CheckedArray& operator=(CheckedArray&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  CheckedArray(const CheckedArray&) = delete;
  CheckedArray& operator=(const CheckedArray&) = delete;

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }

  // Room for `count` items in all; false when memory ran out (nothing
  // changes then).
  bool Reserve(std::size_t count) noexcept {
    if (count <= capacity_) return true;
    if (count > kMaxCount) return false;
    std::size_t grown = capacity_ < 8 ? 8 : capacity_;
    while (grown < count) grown = grown > kMaxCount / 2 ? kMaxCount : grown * 2;
    void* moved = std::realloc(data_, grown * sizeof(T));
    if (moved == nullptr) {
      // Exactly what was asked, before giving up.
      moved = std::realloc(data_, count * sizeof(T));
      if (moved == nullptr) return false;
      grown = count;
    }
    data_ = static_cast<T*>(moved);
    capacity_ = grown;
    return true;
  }

  // Appends `count` items; false when memory ran out (nothing is appended).
  bool Append(const T* items, std::size_t count) noexcept {
    if (count > kMaxCount - size_ || !Reserve(size_ + count)) return false;
    if (count > 0) std::memcpy(data_ + size_, items, count * sizeof(T));
    size_ += count;
    return true;
  }
  bool Push(const T& item) noexcept { return Append(&item, 1); }

  // Grows by `count` items left as they are, for the caller to fill; nullptr
  // when memory ran out (never for a count of 0).
  T* Extend(std::size_t count) noexcept {
    if (count >= kMaxCount - size_ || !Reserve(size_ + (count == 0 ? 1 : count))) return nullptr;
    T* const start = data_ + size_;
    size_ += count;
    return start;
  }

  // Keeps the first `count` items (`count` at most size()).
  void Truncate(std::size_t count) noexcept {
    if (count < size_) size_ = count;
  }
  void Clear() noexcept { size_ = 0; }

 private:
  static constexpr std::size_t kMaxCount = static_cast<std::size_t>(-1) / 2 / sizeof(T);

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sysid
