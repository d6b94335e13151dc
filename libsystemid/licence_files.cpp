#include "libsystemid/licence_files.h"

namespace sysid::capi {

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

std::vector<Place> LicencePlaces(const char* fileName, const char* environmentVariable) {
  std::vector<Place> places;
  // A name with a folder is the program's mistake, which no variable set
  // on one computer may hide: no place at all.
  if (fileName == nullptr || !IsPlainFileName(fileName)) return places;
  if (environmentVariable != nullptr) {
    std::string named = EnvironmentValue(environmentVariable);
    if (!named.empty()) {
      places.push_back({std::move(named),
                        std::string("named by the environment variable ") + environmentVariable});
    }
  }
  const auto in = [&](std::string folder, const char* what) {
    if (folder.empty()) return;
    if (folder.back() != kFolderSeparator) folder += kFolderSeparator;
    places.push_back({folder + fileName, what});
  };
  in(ProgramFolder(), "the program's folder");
  in(UserLicenceFolder(), "this user's licence folder");
  in(MachineLicenceFolder(), "this computer's licence folder");
  return places;
}

}  // namespace sysid::capi
