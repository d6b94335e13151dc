// Owners of VARIANTs: each is cleared (releasing any BSTR or interface it
// holds) when its owner goes out of scope or it takes a new value.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sysid::win {

class ScopedVariant {
 public:
  ScopedVariant() noexcept { VariantInit(&var_); }
  ~ScopedVariant() { VariantClear(&var_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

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

// The N arguments of one late-bound call, owned together in one VARIANT
// array laid out as DISPPARAMS takes it: the last argument first. Arguments
// are set by their place in the call (0 = first).
template <std::size_t N>
class DispatchArguments {
  static_assert(N > 0, "a call without arguments passes no array");

 public:
  DispatchArguments() noexcept {
    for (VARIANT& var : vars_) VariantInit(&var);
  }
  ~DispatchArguments() {
    for (VARIANT& var : vars_) VariantClear(&var);
  }
  DispatchArguments(const DispatchArguments&) = delete;
  DispatchArguments& operator=(const DispatchArguments&) = delete;

  // Argument `place` becomes a VT_BSTR holding a copy of `text`; false, with
  // the argument left VT_EMPTY, when out of memory.
  bool SetText(std::size_t place, std::wstring_view text) noexcept {
    VARIANT& var = Clear(place);
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy == nullptr) return false;
    var.vt = VT_BSTR;
    var.bstrVal = copy;
    return true;
  }

  void SetInt32(std::size_t place, std::int32_t value) noexcept {
    VARIANT& var = Clear(place);
    var.vt = VT_I4;
    var.lVal = value;
  }

  // The array for DISPPARAMS::rgvarg; DISPPARAMS::cArgs is count().
  VARIANT* data() noexcept { return vars_.data(); }
  static constexpr UINT count() noexcept { return static_cast<UINT>(N); }

 private:
  VARIANT& Clear(std::size_t place) noexcept {
    VARIANT& var = vars_[N - 1 - place];
    VariantClear(&var);
    VariantInit(&var);
    return var;
  }

  std::array<VARIANT, N> vars_;
};

}  // namespace sysid::win
