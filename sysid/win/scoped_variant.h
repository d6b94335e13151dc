// Owner of one VARIANT: cleared (releasing any BSTR or interface it holds)
// when the owner goes out of scope or takes a new value.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <cstdint>
#include <string_view>

namespace sysid::win {

class ScopedVariant {
 public:
  ScopedVariant() noexcept { VariantInit(&var_); }
  ~ScopedVariant() { VariantClear(&var_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  // A VT_BSTR holding a copy of `text`; VT_EMPTY when out of memory.
  static ScopedVariant Text(std::wstring_view text) noexcept {
    ScopedVariant v;
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy != nullptr) {
      v.var_.vt = VT_BSTR;
      v.var_.bstrVal = copy;
    }
    return v;
  }

  static ScopedVariant Int32(std::int32_t value) noexcept {
    ScopedVariant v;
    v.var_.vt = VT_I4;
    v.var_.lVal = value;
    return v;
  }

  ScopedVariant(ScopedVariant&& other) noexcept : var_(other.var_) { VariantInit(&other.var_); }
  ScopedVariant& operator=(ScopedVariant&& other) noexcept {
    if (this != &other) {
      VariantClear(&var_);
      var_ = other.var_;
      VariantInit(&other.var_);
    }
    return *this;
  }

  // Clears the current value and hands out the storage for a new one.
  VARIANT* Receive() noexcept {
    Reset();
    return &var_;
  }

  void Reset() noexcept {
    VariantClear(&var_);
    VariantInit(&var_);
  }

  VARTYPE type() const noexcept { return var_.vt; }
  const VARIANT& get() const noexcept { return var_; }
  // For an argument that an API declares as VARIANT* but only reads.
  VARIANT* AsInput() const noexcept { return const_cast<VARIANT*>(&var_); }
  VARIANT* ptr() noexcept { return &var_; }

 private:
  VARIANT var_;
};

}  // namespace sysid::win
