// The C interface as a vendor's program calls it, on whatever machine the
// test runs: its buffer contract, its matching, and calls from many threads.
#include "libsystemid/systemid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr char kInvalid[] = "SystemIdInvalid";
// sizeof counts the closing NUL, so one is taken off: 16 - 1 = 15 characters.
constexpr std::size_t kInvalidLength = sizeof kInvalid - 1;

// Returns an entry's text by way of a buffer filled with '#', so a missing terminator is not
// hidden by zeroed memory. The returned length is that of the whole text even when it was cut; a
// length below the buffer's size therefore shows that nothing was lost.
std::string Compose(std::int64_t index) {
  std::vector<char> buffer(1024, '#');
  const std::int64_t length = systemid_compose(index, buffer.data(), buffer.size());
  EXPECT_GE(length, 0);
  EXPECT_LT(static_cast<std::size_t>(length), buffer.size());
  return std::string(buffer.data());
}

// Buffer sizes relative to the length of the text.
enum class Size { kZero, kOne, kExact, kExactPlusOne, kLarge };

struct BufferCase {
  const char* label;
  Size size;
};

class ComposeBufferTest : public ::testing::TestWithParam<BufferCase> {};

// Entry -1 never exists, so its text is known on every machine.
TEST_P(ComposeBufferTest, WritesWhatFitsAndReturnsTheWholeLength) {
  std::size_t size = 0;
  switch (GetParam().size) {
    case Size::kZero: size = 0; break;
    case Size::kOne: size = 1; break;
    // Exactly the text's length is one byte too small: 15 bytes hold 14 characters and the NUL.
    // The next size, 16, is the smallest that holds it all.
    case Size::kExact: size = kInvalidLength; break;
    case Size::kExactPlusOne: size = kInvalidLength + 1; break;
    case Size::kLarge: size = 40; break;
  }
  // Larger than the biggest size passed, 40, so at least eight bytes remain to show a write past
  // the end.
  char buffer[48];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(systemid_compose(-1, buffer, size), static_cast<std::int64_t>(kInvalidLength));
  // One byte goes to the NUL: size 16 gives all 15 characters, size 1 gives none. Size 0 is
  // handled apart because size - 1 would wrap round to a huge unsigned number.
  const std::size_t written = size == 0 ? 0 : std::min(size - 1, kInvalidLength);
  EXPECT_EQ(std::string(buffer, written), std::string(kInvalid, written));
  if (size > 0) EXPECT_EQ(buffer[written], '\0');
  for (std::size_t i = size; i < sizeof buffer; ++i) {
    ASSERT_EQ(buffer[i], '#') << "byte " << i << " lies past the buffer's size";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ComposeBufferTest,
    ::testing::Values(BufferCase{"Zero", Size::kZero}, BufferCase{"One", Size::kOne},
                      BufferCase{"Exact", Size::kExact},
                      BufferCase{"ExactPlusOne", Size::kExactPlusOne},
                      BufferCase{"Large", Size::kLarge}),
    [](const auto& info) { return std::string(info.param.label); });

// Lets a caller ask for the length first and then allocate one byte more for the NUL.
TEST(ComposeBufferTest, ANullBufferAsksForTheLengthOnly) {
  EXPECT_EQ(systemid_compose(-1, nullptr, 0), static_cast<std::int64_t>(kInvalidLength));
  // A null buffer with a size is not written either.
  EXPECT_EQ(systemid_compose(-1, nullptr, 16), static_cast<std::int64_t>(kInvalidLength));
  // Entry 0 exists whenever the adapters can be listed.
  EXPECT_EQ(systemid_compose(0, nullptr, 0), static_cast<std::int64_t>(Compose(0).size()));
}

// Told apart without reading the adapters: -1 even where they cannot be
// listed.
TEST(FindTest, TextsThatNeverMatch) {
  for (const char* id : {static_cast<const char*>(nullptr), "", " \t\n", kInvalid, " SystemIdInvalid\n"}) {
    EXPECT_EQ(systemid_find(id), SYSTEMID_NO_MATCH) << (id == nullptr ? "NULL" : id);
    // Also in no reading at all: such a text is told apart first.
    EXPECT_EQ(systemid_reading_find(nullptr, id), SYSTEMID_NO_MATCH) << (id == nullptr ? "NULL" : id);
  }
  // A text that could match, and no reading to look in.
  EXPECT_EQ(systemid_reading_find(nullptr, "5352-5631-"), SYSTEMID_UNREADABLE);
}

TEST(FindTest, FindsTheFirstEntryOfEachSystemId) {
  const std::int64_t count = systemid_count();
  if (count == 0) {
    EXPECT_EQ(systemid_find("5352-5631-"), SYSTEMID_UNREADABLE);
    EXPECT_EQ(Compose(0), kInvalid);
    return;
  }
  for (std::int64_t entry = 0; entry < count; ++entry) {
    const std::string id = Compose(entry);
    ASSERT_NE(id, kInvalid) << "entry " << entry;
    const std::int64_t found = systemid_find(id.c_str());
    EXPECT_GE(found, 0);
    EXPECT_LE(found, entry);
    EXPECT_EQ(Compose(found), id);
    EXPECT_EQ(systemid_find((" \t" + id + "\r\n").c_str()), found);
    EXPECT_EQ(systemid_find((id + "0").c_str()), SYSTEMID_NO_MATCH);
  }
  EXPECT_EQ(Compose(count), kInvalid);
}

// An Id looked for in a reading is found where a fresh reading finds it, in
// each form a customer may copy it, and another machine's nowhere.
TEST(ReadingFindTest, AgreesWithFindOnEveryEntry) {
  systemid_reading* reading = nullptr;
  if (systemid_read(&reading) != SYSTEMID_READ_OK) {
    EXPECT_EQ(systemid_reading_find(reading, "5352-5631-"), SYSTEMID_UNREADABLE);
    return;
  }
  ASSERT_NE(reading, nullptr);
  for (std::int64_t entry = 0; entry < reading->count; ++entry) {
    std::string id = reading->ids[entry];
    const std::int64_t found = systemid_reading_find(reading, id.c_str());
    EXPECT_EQ(found, systemid_find(id.c_str())) << id;
    EXPECT_GE(found, 0) << id;
    EXPECT_LE(found, entry) << id;
    EXPECT_STREQ(reading->ids[found], id.c_str());
    std::string loose = id;
    for (char& c : loose) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!loose.empty() && loose.back() == '-') loose.pop_back();
    for (const std::string& form : {loose, " \t" + id + "\r\n", "\v" + loose + "\f"}) {
      EXPECT_EQ(systemid_reading_find(reading, form.c_str()), found) << "\"" << form << "\"";
    }
    for (const std::string& other : {id + "0", id + " 0", id.substr(0, id.size() / 2)}) {
      EXPECT_EQ(systemid_reading_find(reading, other.c_str()), SYSTEMID_NO_MATCH)
          << "\"" << other << "\"";
    }
  }
  EXPECT_EQ(systemid_reading_find(reading, "0000-0000-0000-5A5A-5A5A"), SYSTEMID_NO_MATCH);
  systemid_free(reading);
}

// What a program loading the library at run time asks of it.
TEST(InterfaceTest, TheLibraryTellsItsInterfaceAndLimit) {
  EXPECT_EQ(systemid_interface_version(), SYSTEMID_INTERFACE_VERSION);
  EXPECT_EQ(systemid_interface_version(),
            SYSTEMID_INTERFACE_MAJOR * 1000 + SYSTEMID_INTERFACE_MINOR);
  EXPECT_EQ(systemid_licence_size_limit(), static_cast<std::size_t>(SYSTEMID_LICENCE_MAX_SIZE));
}

// One reading gives what the per-entry calls give, entry by entry.
TEST(ReadTest, AReadingHoldsEveryEntryAsComposeGivesIt) {
  // Begins as a non-null value, so the null expected after a failure must have been written by the
  // call.
  systemid_reading* reading = reinterpret_cast<systemid_reading*>(&reading);  // overwritten
  const int cause = systemid_read(&reading);
  const std::int64_t count = systemid_count();
  if (cause != SYSTEMID_READ_OK) {
    EXPECT_EQ(reading, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_STRNE(systemid_read_failure_text(cause), "");
    return;
  }
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->count, count);
  EXPECT_STREQ(reading->addresses[0], "");
  for (std::int64_t entry = 0; entry < reading->count; ++entry) {
    EXPECT_EQ(reading->ids[entry], Compose(entry)) << "entry " << entry;
    EXPECT_EQ(systemid_find(reading->ids[entry]) <= entry, true) << "entry " << entry;
  }
  systemid_free(reading);
}

TEST(ReadTest, ArgumentsAndTexts) {
  EXPECT_EQ(systemid_read(nullptr), SYSTEMID_READ_NO_OUTPUT);
  systemid_free(nullptr);  // ignored
  EXPECT_STREQ(systemid_read_failure_text(SYSTEMID_READ_OK), "");
  // 99 and -1 show that codes besides the named ones get a text too, so a caller can print the
  // result without checking the code first.
  for (int cause : {SYSTEMID_READ_QUERY_FAILED, SYSTEMID_READ_FAILED_PART_WAY,
                    SYSTEMID_READ_NAME_UNREADABLE, SYSTEMID_READ_SHORT_OF_RESOURCES,
                    SYSTEMID_READ_NO_OUTPUT, 99, -1}) {
    const char* text = systemid_read_failure_text(cause);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::strlen(text), 10u) << cause;
  }
}

TEST(ThreadsTest, CallsFromManyThreadsAtOnceAgree) {
  // Taken before the threads start, so that they compare with answers from undisturbed calls.
  const std::int64_t count = systemid_count();
  const std::string first = Compose(0);
  std::vector<std::thread> threads;
  std::vector<int> disagreements(4, 0);
  for (std::size_t t = 0; t < disagreements.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below. A thread writes to its own
    // element of disagreements, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        char id[256];
        systemid_compose(0, id, sizeof id);
        // Entry 0 is the first that can carry its own System Id, so the search must return 0. With
        // a count of 0 the text is the marker, and the search is skipped.
        if (id != first || systemid_count() != count ||
            (count > 0 && systemid_find(first.c_str()) != 0)) {
          ++disagreements[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(disagreements, std::vector<int>(disagreements.size(), 0));
}

// The reason of a load that found no file names each place looked in as its
// user types it: a backslash (a folder separator on Windows, part of a file
// name elsewhere) once, not doubled.
TEST(LicenceLoadTest, TheReasonShowsEachPlaceAsTyped) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "systemid absent\\folder\\app.licence").string();
  constexpr char kVariable[] = "SYSTEMID_CAPI_TEST_LICENCE";
#ifdef _WIN32
  ASSERT_TRUE(SetEnvironmentVariableA(kVariable, path.c_str()));
#else
  ASSERT_EQ(setenv(kVariable, path.c_str(), 1), 0);
#endif
  systemid_licence* licence = nullptr;
  EXPECT_EQ(systemid_licence_load("systemid-capi-test-absent.licence", kVariable, nullptr, nullptr,
                                  &licence),
            SYSTEMID_LICENCE_NOT_FOUND);
  ASSERT_NE(licence, nullptr);
  std::string reason(static_cast<std::size_t>(systemid_licence_reason(licence, nullptr, 0)), '#');
  systemid_licence_reason(licence, reason.data(), reason.size() + 1);
  systemid_licence_close(licence);
#ifdef _WIN32
  SetEnvironmentVariableA(kVariable, nullptr);
#else
  unsetenv(kVariable);
#endif
  EXPECT_NE(reason.find("\n  " + path + " (named by the environment variable " + kVariable +
                        "): no such file\n"),
            std::string::npos)
      << reason;
  EXPECT_EQ(reason.find("\\\\"), std::string::npos) << reason;
}

#ifndef _WIN32
// What load found, through a licence file named by an environment variable.
struct Loaded {
  int outcome = -1;
  std::string reason;
  std::string path;
};
Loaded LoadNamed(const std::string& path) {
  constexpr char kVariable[] = "SYSTEMID_CAPI_TEST_LICENCE";
  EXPECT_EQ(setenv(kVariable, path.c_str(), 1), 0);
  systemid_licence* licence = nullptr;
  Loaded loaded;
  loaded.outcome = systemid_licence_load("systemid-capi-test-absent.licence", kVariable, nullptr,
                                         nullptr, &licence);
  unsetenv(kVariable);
  EXPECT_NE(licence, nullptr);
  if (licence == nullptr) return loaded;
  loaded.reason.assign(static_cast<std::size_t>(systemid_licence_reason(licence, nullptr, 0)), '#');
  systemid_licence_reason(licence, loaded.reason.data(), loaded.reason.size() + 1);
  loaded.path.assign(static_cast<std::size_t>(systemid_licence_path(licence, nullptr, 0)), '#');
  systemid_licence_path(licence, loaded.path.data(), loaded.path.size() + 1);
  systemid_licence_close(licence);
  return loaded;
}

// A file that is there but cannot be opened (a symbolic link to itself, which
// even root cannot open) is not "no licence file": the reason says it could
// not be read.
TEST(LicenceLoadTest, AFileThatCannotBeReadIsNotCalledMissing) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("systemid-capi-loop-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path loop = folder / "app.licence";
  std::filesystem::create_symlink(loop, loop);
  const Loaded loaded = LoadNamed(loop.string());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(loaded.outcome, SYSTEMID_LICENCE_NOT_FOUND);
  EXPECT_EQ(loaded.reason.substr(0, loaded.reason.find('\n')),
            "A licence file was found, but it could not be read.")
      << loaded.reason;
  EXPECT_NE(loaded.reason.find(loop.string() + " (named by the environment variable "
                               "SYSTEMID_CAPI_TEST_LICENCE): could not be read\n"),
            std::string::npos)
      << loaded.reason;
  EXPECT_EQ(loaded.path, "");
}

// The path of the file used is UTF-8 a program can show: bytes that are not
// UTF-8, ESC, a newline and other control characters in the name come back
// escaped, and the reason names the place so too, whole, looked in or used:
// escaping lengthens a path, which must not cut it short.
TEST(LicenceLoadTest, ThePathUsedIsSafeUtf8) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("systemid-capi-path-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string name =
      std::string("app\xFF\xFE\xFD\xFC\x1B[2J\nline\xC3\xA9\x01\x02\x03\x04.licence");
  const std::string shown = folder.string() + "/app\\xff\\xfe\\xfd\\xfc\\x1b[2J\\x0aline\xC3\xA9" +
                            "\\x01\\x02\\x03\\x04.licence";
  const std::filesystem::path file = folder / name;
  const Loaded missing = LoadNamed(file.string());
  EXPECT_EQ(missing.outcome, SYSTEMID_LICENCE_NOT_FOUND);
  EXPECT_NE(missing.reason.find("\n  " + shown + " (named by the environment variable "
                                "SYSTEMID_CAPI_TEST_LICENCE): no such file\n"),
            std::string::npos)
      << missing.reason;
  { std::ofstream(file) << "not a licence\n"; }
  const Loaded loaded = LoadNamed(file.string());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(loaded.outcome, SYSTEMID_LICENCE_BAD_KEY);
  EXPECT_EQ(loaded.path, shown);
  EXPECT_NE(loaded.reason.find("\nThe licence file: " + shown + " (named by the environment "
                               "variable SYSTEMID_CAPI_TEST_LICENCE).\n"),
            std::string::npos)
      << loaded.reason;
}

// The variable's name is shown escaped too, and whole, however long, in the
// places looked in as in the files found: a program may take it from a
// setting of its own.
TEST(LicenceLoadTest, TheVariablesNameIsShownEscaped) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("systemid-capi-name-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "app.licence").string();
  const std::string name = "SYSTEMID_CAPI_" + std::string(100, 'V');
  const std::string variable = name + "\x1B[2J";
  const char* const kVariable = variable.c_str();
  ASSERT_EQ(setenv(kVariable, file.c_str(), 1), 0);
  for (const bool there : {false, true}) {
    if (there) std::ofstream(file) << "not a licence\n";
    systemid_licence* licence = nullptr;
    systemid_licence_load("systemid-capi-test-absent.licence", kVariable, nullptr, nullptr,
                          &licence);
    ASSERT_NE(licence, nullptr);
    std::string reason(static_cast<std::size_t>(systemid_licence_reason(licence, nullptr, 0)),
                       '#');
    systemid_licence_reason(licence, reason.data(), reason.size() + 1);
    systemid_licence_close(licence);
    EXPECT_NE(reason.find(file + " (named by the environment variable " + name + "\\x1b[2J)"),
              std::string::npos)
        << there << "\n" << reason;
    EXPECT_EQ(reason.find('\x1B'), std::string::npos) << there;
  }
  unsetenv(kVariable);
  std::filesystem::remove_all(folder);
}
#endif

// Where load looks, with the options' folder and program_folder: a fixture
// of its own per-user and (on Windows) per-machine folders, a temporary
// folder set as XDG_CONFIG_HOME and HOME (Windows: APPDATA and
// PROGRAMDATA), and a licence file (any text: found, it is BAD_KEY without
// a key) put where each case says.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  ASSERT_TRUE(SetEnvironmentVariableA(name, value.c_str()));
#else
  ASSERT_EQ(setenv(name, value.c_str(), 1), 0);
#endif
}

void UnsetVariable(const char* name) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, nullptr);
#else
  unsetenv(name);
#endif
}

#ifdef _WIN32
constexpr char kUserVariable[] = "APPDATA";
constexpr char kMachineVariable[] = "PROGRAMDATA";
constexpr char kDefaultFolder[] = "SystemId";
#else
constexpr char kUserVariable[] = "XDG_CONFIG_HOME";
constexpr char kDefaultFolder[] = "systemid";
#endif
constexpr char kFileName[] = "systemid-capi-folders.licence";

// A pointer field of the options given or not: `kUnset` leaves it NULL.
constexpr const char* kUnset = nullptr;

struct FoldersCase {
  const char* label;
  const char* folder;         // the options' folder (kUnset: NULL)
  const char* programFolder;  // one name: a folder under the root; else as it is (kUnset: NULL)
  const char* fileIn;         // where the file is, under the fixture's root ("" nowhere)
  std::size_t size;           // the options' size (0: the whole struct)
  int outcome;
  const char* pathUnder;      // the file used, under the root ("" none)
  const char* reasonHas;      // a line the reason holds, {ROOT} for the root ("" none)
};

class LicenceFoldersTest : public ::testing::TestWithParam<FoldersCase> {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("systemid-capi-folders-" + std::to_string(
#ifdef _WIN32
                                            GetCurrentProcessId()
#else
                                            getpid()
#endif
                                                ));
    // A folder a process of the same id left (Wine reuses ids) is not this
    // test's: start empty.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    std::filesystem::create_directories(root_ / "config");
    std::filesystem::create_directories(root_ / "home");
    SetVariable(kUserVariable, (root_ / "config").string());
#ifdef _WIN32
    std::filesystem::create_directories(root_ / "machine");
    SetVariable(kMachineVariable, (root_ / "machine").string());
#else
    SetVariable("HOME", (root_ / "home").string());
#endif
  }
  void TearDown() override {
    UnsetVariable(kUserVariable);
#ifdef _WIN32
    UnsetVariable(kMachineVariable);
#else
    UnsetVariable("HOME");
#endif
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // `relative` (UTF-8, '/' between its folders) under the root, as a path
  // and as the UTF-8 text the library gives.
  std::filesystem::path PathUnder(const std::string& relative) const {
    return (root_ / std::filesystem::path(std::u8string(relative.begin(), relative.end())))
        .make_preferred();
  }
  std::string Under(const std::string& relative) const {
    const std::u8string text = PathUnder(relative).u8string();
    return std::string(text.begin(), text.end());
  }
  std::filesystem::path root_;
};

TEST_P(LicenceFoldersTest, LooksWhereTheOptionsSay) {
  const FoldersCase& c = GetParam();
  if (*c.fileIn != '\0') {
    std::filesystem::create_directories(PathUnder(c.fileIn));
    std::ofstream(PathUnder(std::string(c.fileIn) + "/" + kFileName)) << "not a licence\n";
  }
  // A struct of an older header is passed with its later bytes not zero:
  // they must not be read.
  union {
    systemid_licence_options options;
    unsigned char bytes[sizeof(systemid_licence_options)];
  } room;
  std::memset(room.bytes, 0, sizeof room.bytes);
  std::string programFolder;
  if (c.programFolder != kUnset) {
    const std::string given = c.programFolder;
    programFolder = given.empty() || given.find('/') != std::string::npos ? given : Under(given);
  }
  room.options.size = c.size == 0 ? sizeof room.options : c.size;
  room.options.product = "Test Product";
  room.options.now = SYSTEMID_NOW;
  room.options.folder = c.folder;
  room.options.program_folder = c.programFolder == kUnset ? nullptr : programFolder.c_str();
  if (c.size != 0) {
    std::memset(room.bytes + c.size, 0xFF, sizeof room.bytes - c.size);
    if (c.folder != kUnset) room.options.folder = c.folder;
  }
  systemid_licence* licence = nullptr;
  const int outcome = systemid_licence_load(kFileName, nullptr, nullptr, &room.options, &licence);
  ASSERT_NE(licence, nullptr);
  std::string reason(static_cast<std::size_t>(systemid_licence_reason(licence, nullptr, 0)), '#');
  systemid_licence_reason(licence, reason.data(), reason.size() + 1);
  std::string path(static_cast<std::size_t>(systemid_licence_path(licence, nullptr, 0)), '#');
  systemid_licence_path(licence, path.data(), path.size() + 1);
  systemid_licence_close(licence);
  EXPECT_EQ(outcome, c.outcome) << reason;
  EXPECT_EQ(path, *c.pathUnder == '\0' ? "" : Under(std::string(c.pathUnder) + "/" + kFileName))
      << reason;
  if (*c.reasonHas != '\0') {
    std::string line = c.reasonHas;
    const std::size_t at = line.find("{ROOT}");
    if (at != std::string::npos) {
      const std::size_t end = line.find(' ', at);
      line.replace(at, end - at, Under(line.substr(at + 7, end - at - 7)));
    }
    EXPECT_NE(reason.find("\n" + line + "\n"), std::string::npos) << line << "\n" << reason;
  }
}

// The places as this platform names them, under the root.
#ifdef _WIN32
#define SYSID_DEFAULT "SystemId"
#define SYSID_MACHINE_PLACE "  {ROOT}/machine/vendor-a/"
#else
#define SYSID_DEFAULT "systemid"
#define SYSID_MACHINE_PLACE "  /etc/vendor-a/"
#endif

// The struct of the 1.5 header, which ended with revocations.
struct OptionsOf1_5 {
  std::size_t size;
  const char* product;
  std::int64_t now;
  std::int64_t release_date;
  unsigned flags;
  unsigned padding;
  const char* revocations;
};
constexpr std::size_t kSizeOf1_5 = sizeof(OptionsOf1_5);
constexpr std::size_t kSizeInsideFolder = offsetof(systemid_licence_options, folder) + 1;

INSTANTIATE_TEST_SUITE_P(
    Options, LicenceFoldersTest,
    ::testing::Values(
        FoldersCase{"FolderSetFindsItsOwn", "vendor-a", kUnset, "config/vendor-a", 0,
                    SYSTEMID_LICENCE_BAD_KEY, "config/vendor-a", ""},
        FoldersCase{"FolderSetLooksNotInTheShared", "vendor-a", kUnset, "config/" SYSID_DEFAULT, 0,
                    SYSTEMID_LICENCE_NOT_FOUND, "",
                    "  {ROOT}/config/vendor-a/systemid-capi-folders.licence (this user's licence "
                    "folder): no such file"},
        FoldersCase{"FolderSetNamesTheMachineFolder", "vendor-a", kUnset, "", 0,
                    SYSTEMID_LICENCE_NOT_FOUND, "",
                    SYSID_MACHINE_PLACE "systemid-capi-folders.licence (this computer's licence "
                    "folder): no such file"},
        FoldersCase{"FolderUnsetKeepsTheShared", kUnset, kUnset, "config/" SYSID_DEFAULT, 0,
                    SYSTEMID_LICENCE_BAD_KEY, "config/" SYSID_DEFAULT, ""},
        FoldersCase{"AFolderOfUtf8", "Vendor \xC3\xA9", kUnset, "config/Vendor \xC3\xA9", 0,
                    SYSTEMID_LICENCE_BAD_KEY, "config/Vendor \xC3\xA9", ""},
        FoldersCase{"AnOlderStructIgnoresTheFolder", "vendor-a", kUnset, "config/" SYSID_DEFAULT,
                    kSizeOf1_5, SYSTEMID_LICENCE_BAD_KEY, "config/" SYSID_DEFAULT, ""},
        FoldersCase{"AStructEndingInsideTheFolder", "vendor-a", kUnset, "config/" SYSID_DEFAULT,
                    kSizeInsideFolder, SYSTEMID_LICENCE_UNKNOWN_FLAGS, "config/" SYSID_DEFAULT, ""},
        FoldersCase{"TheProgramFolderSet", "vendor-a", "program", "program", 0,
                    SYSTEMID_LICENCE_BAD_KEY, "program", ""},
        FoldersCase{"TheProgramFolderNamedInTheReason", kUnset, "program", "", 0,
                    SYSTEMID_LICENCE_NOT_FOUND, "",
                    "  {ROOT}/program/systemid-capi-folders.licence (the program's folder): no "
                    "such file"},
        FoldersCase{"ARelativeProgramFolderIsRefused", kUnset, "program/relative", "config/" SYSID_DEFAULT, 0,
                    SYSTEMID_LICENCE_NOT_FOUND, "",
                    "The program's folder (the option program_folder) must be an absolute path "
                    "in UTF-8, without control characters."},
        FoldersCase{"AnEmptyProgramFolderIsRefused", kUnset, "", "config/" SYSID_DEFAULT, 0,
                    SYSTEMID_LICENCE_NOT_FOUND, "",
                    "The program's folder (the option program_folder) must be an absolute path "
                    "in UTF-8, without control characters."}),
    [](const ::testing::TestParamInfo<FoldersCase>& info) { return info.param.label; });

// Names that are no plain folder name: refused before any file is read,
// though the shared folder holds the file, with the reason saying why.
TEST_F(LicenceFoldersTest, NamesThatAreNoPlainFolderNameAreRefused) {
  std::filesystem::create_directories(PathUnder(std::string("config/") + kDefaultFolder));
  std::ofstream(PathUnder(std::string("config/") + kDefaultFolder + "/" + kFileName)) << "x\n";
  const std::string names[] = {"",      ".",      "..",     "a/b",   "a\\b",      "a\x01z",
                               "a\x7fz", "a:b",    "a*b",    "a?b",   "a\"b",      "a<b",
                               "a>b",   "a|b",    "end.",   "end ",  "a\xFFz",    "\xC3",
                               std::string(256, 'v'), "CON", "nul.txt", "Com1 .d",
                               "lpt\xC2\xB3"};
  for (const std::string& name : names) {
    systemid_licence_options options = {sizeof options, "Test Product", SYSTEMID_NOW};
    options.folder = name.c_str();
    systemid_licence* licence = nullptr;
    EXPECT_EQ(systemid_licence_load(kFileName, nullptr, nullptr, &options, &licence),
              SYSTEMID_LICENCE_NOT_FOUND)
        << name;
    ASSERT_NE(licence, nullptr);
    std::string reason(static_cast<std::size_t>(systemid_licence_reason(licence, nullptr, 0)),
                       '#');
    systemid_licence_reason(licence, reason.data(), reason.size() + 1);
    systemid_licence_close(licence);
    EXPECT_NE(reason.find("\nThe licence folder's name (the option folder) must be a plain "
                          "folder name: "),
              std::string::npos)
        << name << "\n" << reason;
    EXPECT_EQ(reason.find("places looked in"), std::string::npos) << name << "\n" << reason;
  }
  // The longest name that is still one is looked in (no file is made
  // there: a Windows path that long is over MAX_PATH).
  const std::string longest(255, 'v');
  systemid_licence_options options = {sizeof options, "Test Product", SYSTEMID_NOW};
  options.folder = longest.c_str();
  systemid_licence* licence = nullptr;
  EXPECT_EQ(systemid_licence_load(kFileName, nullptr, nullptr, &options, &licence),
            SYSTEMID_LICENCE_NOT_FOUND);
  ASSERT_NE(licence, nullptr);
  std::string reason(static_cast<std::size_t>(systemid_licence_reason(licence, nullptr, 0)), '#');
  systemid_licence_reason(licence, reason.data(), reason.size() + 1);
  systemid_licence_close(licence);
  EXPECT_NE(reason.find("\n  " + Under("config/" + longest + "/" + kFileName) +
                        " (this user's licence folder): no such file\n"),
            std::string::npos)
      << reason;
}

}  // namespace
