// A SystemSource whose adapters and computer name a test sets.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sysid/machine/reading.h"

namespace sysid::fakes {

struct FakeSystemSource final : SystemSource {
  std::vector<std::optional<std::u16string>> adapters;
  bool openFails = false;              // the query cannot be made
  std::optional<std::size_t> failAt;   // the query fails when fetching this adapter
  bool throwAtOpen = false;            // the query raises instead of failing
  std::u16string name;
  bool nameThrows = false;
  bool nameFails = false;              // the name cannot be read
  bool failReported = false;           // with failAt: Next reports the failure instead of raising
  bool failShort = false;              // the failures raise ShortOfResources
  int queries = 0;
  // What the source says of each adapter when asked to describe them.
  std::vector<AdapterDescription> descriptions;
  bool describe = false;
  // The adapters of the second, third, ... query: a machine whose adapters
  // come and go. Once used up, the last set stays.
  std::vector<std::vector<std::optional<std::u16string>>> laterAdapters;

  std::unique_ptr<AdapterEnumeration> OpenAdapters() override {
    if (++queries > 1 && static_cast<std::size_t>(queries - 2) < laterAdapters.size()) {
      adapters = laterAdapters[static_cast<std::size_t>(queries - 2)];
    }
    if (throwAtOpen) Raise("query raised");
    if (openFails) return nullptr;
    return std::make_unique<Enumeration>(*this);
  }

  void DescribeAdapters(bool on) override { describe = on; }
  std::vector<AdapterDescription> AdapterDescriptions() const override {
    return describe ? descriptions : std::vector<AdapterDescription>();
  }

  std::optional<std::u16string> ComputerName() override {
    if (nameThrows) Raise("name raised");
    if (nameFails) return std::nullopt;
    return name;
  }

 private:
  [[noreturn]] void Raise(const char* what) const {
    if (failShort) throw ShortOfResources();
    throw std::runtime_error(what);
  }

  struct Enumeration final : AdapterEnumeration {
    explicit Enumeration(const FakeSystemSource& s) : source(s) {}
    NextAdapter Next(std::optional<std::u16string>& address) override {
      if (source.failAt && *source.failAt == next) {
        if (source.failReported) return NextAdapter::kFailed;
        source.Raise("enumeration raised");
      }
      if (next >= source.adapters.size()) return NextAdapter::kEnd;
      address = source.adapters[next++];
      return NextAdapter::kFound;
    }
    const FakeSystemSource& source;
    std::size_t next = 0;
  };
};

}  // namespace sysid::fakes

