#include "licence_tool/ledger/recording.h"

#include <filesystem>
#include <set>

#include "licence_tool/cli/commands.h"
#include "licence_tool/cli/files.h"
#include "licence_tool/cli/tool.h"
#include "licence_tool/keys/keys.h"
#include "licence_tool/ledger/database.h"
#include "licence_tool/ledger/ledger.h"
#include "sysid/licence/calendar.h"
#include "sysid/licence/check.h"
#include "sysid/id/text.h"

namespace sysid::licence_tool {

namespace {

std::string TwoDigits(std::int64_t n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// The ledger's record of the licence `text`, signed from `fields` for
// `toSign`.
LedgerRecord RecordOf(const std::vector<licence::Field>& fields, const std::string& text,
                      std::int64_t issuedAt, const std::string& fingerprint,
                      const LicenceToSign& toSign) {
  LedgerRecord record;
  record.issuedAt = MomentOf(issuedAt);
  record.fingerprint = fingerprint;
  record.request = toSign.request;
  record.text = text;
  record.issuer = toSign.issuer;
  record.orderKey = toSign.orderKey;
  record.kind = toSign.kind;
  for (const licence::Field& field : fields) {
    if (field.name == "Product") record.product = field.value;
    if (field.name == "Licensee") record.licensee = field.value;
    if (field.name == "Licence") record.number = field.value;
    if (field.name == "Supersedes") record.supersedes = field.value;
    if (field.name == "Not-Before") record.notBefore = field.value;
    if (field.name == "Expires") record.expires = field.value;
    if (field.name == "Updates-Until") record.updatesUntil = field.value;
    if (field.name == "Feature") record.features.push_back(field.value);
    if (field.name == "System-Id") record.ids.push_back(field.value);
  }
  return record;
}

}  // namespace

std::string MomentOf(std::int64_t time) {
  const std::int64_t second = time - calendar::DayOfSecond(time) * calendar::kSecondsPerDay;
  return calendar::DayText(time) + "T" + TwoDigits(second / 3600) + ":" +
         TwoDigits(second / 60 % 60) + ":" + TwoDigits(second % 60) + "Z";
}

std::optional<LedgerChoice> LedgerChoiceOf(const Options& options, std::ostream& err) {
  LedgerChoice choice;
  if (const auto file = options.One("--ledger")) choice.file = std::string(*file);
  const auto flag = options.flags.find("--no-ledger");
  choice.none = flag != options.flags.end() && flag->second;
  if (choice.none && choice.file) {
    err << "--ledger and --no-ledger exclude each other.\n";
    return std::nullopt;
  }
  return choice;
}

namespace {

// The file of -o; none (standard output) for "-", as "-" is standard input
// for the files read.
std::optional<std::string_view> OutputFile(std::optional<std::string_view> file) {
  if (file && *file == "-") return std::nullopt;
  return file;
}

}  // namespace

Deliver DeliverOne(std::optional<std::string_view> given, std::ostream& out, std::ostream& err) {
  const std::optional<std::string_view> file = OutputFile(given);
  return [file, &out, &err](const std::vector<SignedLicence>& licences) {
    if (!file) {
      out << licences.front().text;
      out.flush();
      if (!out) {
        err << "The licence could not be written to standard output.\n";
        return static_cast<int>(kExitOutput);
      }
      return static_cast<int>(kExitOk);
    }
    return WriteLicence(licences.front().text, file, out, err);
  };
}

TakeBack TakeBackOne(std::optional<std::string_view> given) {
  const std::optional<std::string_view> file = OutputFile(given);
  // What was printed cannot be taken back.
  if (!file) return {};
  return [file](const std::vector<SignedLicence>&) {
    std::error_code ignored;
    std::filesystem::remove(PathOf(*file), ignored);
  };
}

int LedgerFailed(std::ostream& err, const std::string& why) {
  return Refuse(err, kExitOutput, "The ledger could not be written: " + why);
}

std::unique_ptr<Ledger> OpenToWrite(const LedgerChoice& choice, std::string_view what,
                                    std::ostream& err, int& code, bool existing) {
  code = kExitOk;
  std::string why;
  const bool postgres = choice.file && db::IsPostgresUrl(*choice.file);
  if (!postgres && !Ledger::Available(why)) {
    // Licences alone may be issued unrecorded.
    err << "No ledger to record " << what << " in: " << why
        << (what.starts_with("the licence") ? "; give --no-ledger to issue it unrecorded" : "")
        << ".\n";
    code = kExitUnavailable;
    return nullptr;
  }
  std::optional<std::string> file = choice.file;
  if (!file) file = DefaultLedgerFile(why);
  if (!file) {
    err << "No ledger to record " << what << " in: " << why << ".\n";
    code = kExitOutput;
    return nullptr;
  }
  if (existing && !postgres && !Exists(*file)) {
    err << "The ledger " << Quoted(*file) << " does not exist: no licence was recorded there.\n";
    code = kExitNoInput;
    return nullptr;
  }
  Ledger::OpenError error = Ledger::OpenError::kNone;
  std::unique_ptr<Ledger> ledger =
      Ledger::Open(*file, Ledger::Mode::kWrite, !choice.file, why, &error);
  // A folder, a FIFO or a device in the ledger's place is an input that
  // cannot be read; anything else, an output that could not be written.
  if (!ledger) {
    code = Refuse(err, error == Ledger::OpenError::kNotRegular ? kExitNoInput : kExitOutput, why);
  }
  return ledger;
}

std::unique_ptr<Ledger> OpenToRead(const std::optional<std::string>& given, std::ostream& err,
                                   int& code) {
  std::string why;
  if (!(given && db::IsPostgresUrl(*given)) && !Ledger::Available(why)) {
    err << "No ledger: " << why << ".\n";
    code = kExitUnavailable;
    return nullptr;
  }
  code = kExitNoInput;
  std::optional<std::string> file = given;
  if (!file) file = DefaultLedgerFile(why);
  if (!file) {
    err << "No ledger: " << why << ".\n";
    return nullptr;
  }
  // Open refuses what is not a regular file, and says so in `why`.
  std::unique_ptr<Ledger> ledger = Ledger::Open(*file, Ledger::Mode::kRead, false, why);
  if (!ledger) {
    err << why << ".\n";
    return nullptr;
  }
  code = kExitOk;
  return ledger;
}

namespace {

// Refuses a licence number given twice, given to the licence it renews, or
// recorded in `ledger` (when there is one) already; the exit status.
// `taken` gets the numbers given.
int CheckNumbersGiven(const std::vector<LicenceToSign>& allToSign, Ledger* ledger,
                      std::set<std::string>& taken, std::ostream& err) {
  std::string why;
  for (const LicenceToSign& toSign : allToSign) {
    if (!toSign.terms.licence) continue;
    const std::string& number = *toSign.terms.licence;
    const std::string named = "The licence number " + Quoted(number);
    if (!taken.insert(number).second) return Refuse(err, kExitRefused, named + " is given twice");
    if (toSign.terms.supersedes == number) {
      return Refuse(err, kExitRefused,
                    named + " is that of the licence it renews: a licence cannot supersede itself");
    }
    if (ledger == nullptr) continue;
    const std::optional<bool> recorded = ledger->Has(number, why);
    if (!recorded) return LedgerFailed(err, why);
    if (*recorded) return Refuse(err, kExitRefused, named + " is in the ledger already");
  }
  return kExitOk;
}

// The number of each licence: the one given, each once and not yet recorded;
// for the others the ledger's next ones (none without a ledger). nullopt,
// with the message and `code`, otherwise.
std::optional<std::vector<std::optional<std::string>>> NumbersOf(
    const std::vector<LicenceToSign>& allToSign, Ledger* ledger, std::ostream& err, int& code) {
  std::set<std::string> taken;
  code = CheckNumbersGiven(allToSign, ledger, taken, err);
  if (code != kExitOk) return std::nullopt;
  std::vector<std::optional<std::string>> numbers;
  for (const LicenceToSign& toSign : allToSign) numbers.push_back(toSign.terms.licence);
  if (ledger == nullptr) return numbers;
  // Nor does the ledger give a renewal the number it supersedes (an old
  // licence recorded in another ledger).
  for (const LicenceToSign& toSign : allToSign) {
    if (toSign.terms.supersedes) taken.insert(*toSign.terms.supersedes);
  }
  std::string why;
  std::optional<std::int64_t> next = ledger->NextSequence(why);
  if (!next) {
    code = LedgerFailed(err, why);
    return std::nullopt;
  }
  for (std::optional<std::string>& number : numbers) {
    if (number) continue;
    while (taken.contains(LedgerNumber(*next))) ++*next;
    number = LedgerNumber((*next)++);
    taken.insert(*number);
  }
  return numbers;
}

// Each licence signed under its number, and recorded in `ledger` when there
// is one. nullopt, with the message and `code`, otherwise.
std::optional<std::vector<SignedLicence>> SignAndRecord(
    const std::vector<LicenceToSign>& allToSign,
    const std::vector<std::optional<std::string>>& numbers, std::int64_t issuedAt,
    const signature::PrivateKey& key, const std::string& fingerprint, Ledger* ledger,
    std::ostream& err, int& code) {
  std::vector<SignedLicence> licences;
  std::string why;
  for (std::size_t i = 0; i < allToSign.size(); ++i) {
    Terms terms = allToSign[i].terms;
    terms.licence = numbers[i];
    terms.keyId = fingerprint;
    const std::optional<std::vector<licence::Field>> fields =
        FieldsOf(terms, issuedAt, err, code, allToSign[i].names);
    if (!fields) return std::nullopt;
    const std::optional<std::string> text = SignLicence(*fields, key, err, code);
    if (!text) return std::nullopt;
    if (ledger != nullptr &&
        !ledger->Record(RecordOf(*fields, *text, issuedAt, fingerprint, allToSign[i]), why)) {
      code = LedgerFailed(err, why);
      return std::nullopt;
    }
    licences.push_back({numbers[i], *text});
  }
  code = kExitOk;
  return licences;
}

// Printed licences cannot be taken back: committed first, so that a
// licence is never given out unrecorded. The exit status.
int CommitThenDeliver(Ledger& ledger, const std::vector<SignedLicence>& licences,
                      const Deliver& deliver, std::ostream& err) {
  std::string why;
  if (!ledger.Commit(why)) return LedgerFailed(err, why);
  const int delivered = deliver(licences);
  if (delivered != kExitOk) {
    err << "It is recorded in the ledger all the same";
    if (licences.size() == 1 && licences.front().number) {
      err << " as " << Quoted(*licences.front().number) << " ('ledger --licence "
          << EscapedForTerminal(*licences.front().number) << " --json' gives its text)";
    }
    err << ".\n";
  }
  return delivered;
}

// Delivered first, then committed: a licence that could not be delivered
// is rolled back out of the ledger (when the ledger goes), and one that
// could not be recorded is taken back. The exit status.
int DeliverThenCommit(Ledger& ledger, const std::vector<SignedLicence>& licences,
                      const Deliver& deliver, const TakeBack& takeBack, std::ostream& err) {
  const int delivered = deliver(licences);
  if (delivered != kExitOk) return delivered;
  std::string why;
  if (!ledger.Commit(why)) {
    takeBack(licences);
    err << "The ledger could not be written: " << why
        << (licences.size() == 1 ? "; the licence was not recorded, and its file was removed.\n"
                                 : "; the licences were not recorded, and their files were "
                                   "removed.\n");
    return kExitOutput;
  }
  return kExitOk;
}

}  // namespace

namespace {

// `admit` asked inside the transaction of `ledger`, which may complete
// `allToSign`; with a licence to give again, that is delivered (the
// transaction rolled back: nothing new is recorded), and its exit status
// is in `code`. Whether to go on signing.
bool Admitted(const Admit& admit, Ledger& ledger, std::vector<LicenceToSign>& allToSign,
              const Deliver& deliver, std::ostream& err, int& code) {
  std::optional<SignedLicence> again;
  code = admit(ledger, allToSign, again, err);
  if (code != kExitOk) return false;
  if (!again) return true;
  ledger.Rollback();
  code = deliver({*again});
  return false;
}

}  // namespace

int SignRecordAndDeliver(const std::vector<LicenceToSign>& requested, std::int64_t issuedAt,
                         const signature::PrivateKey& key, const LedgerChoice& choice,
                         const Deliver& deliver, const TakeBack& takeBack, std::ostream& err,
                         const Admit& admit) {
  int code = kExitOk;
  const std::unique_ptr<Ledger> ledger =
      choice.none
          ? nullptr
          : OpenToWrite(choice, requested.size() == 1 ? "the licence" : "the licences", err, code);
  if (code != kExitOk) return code;
  std::vector<LicenceToSign> allToSign = requested;
  if (ledger && admit && !Admitted(admit, *ledger, allToSign, deliver, err, code)) return code;
  const std::optional<std::string> fingerprint = Fingerprint(key.PublicKeyPem());
  if (!fingerprint) return Refuse(err, kExitSoftware,
                                    "The key's fingerprint could not be made: the program ran "
                                    "short of memory or the platform's library failed");
  const std::optional<std::vector<std::optional<std::string>>> numbers =
      NumbersOf(allToSign, ledger.get(), err, code);
  if (!numbers) return code;
  const std::optional<std::vector<SignedLicence>> licences =
      SignAndRecord(allToSign, *numbers, issuedAt, key, *fingerprint, ledger.get(), err, code);
  if (!licences) return code;
  if (!ledger) return deliver(*licences);
  if (!takeBack) return CommitThenDeliver(*ledger, *licences, deliver, err);
  return DeliverThenCommit(*ledger, *licences, deliver, takeBack, err);
}

std::optional<int> RefuseMissingFolder(std::optional<std::string_view> file, std::ostream& err) {
  const std::optional<std::string_view> written = OutputFile(file);
  if (!written) return std::nullopt;
  if (written->empty()) {
    return Refuse(err, kExitOutput,
                  "-o \"\" names no file: give the licence's file, or - for standard output");
  }
  const std::optional<std::string> missing = FolderOfFileProblem(*written, "-o");
  if (!missing) return std::nullopt;
  return Refuse(err, kExitOutput, *missing);
}

int SignRecordAndDeliverOne(const LicenceToSign& toSign, std::int64_t issuedAt,
                            const signature::PrivateKey& key, const LedgerChoice& ledger,
                            std::optional<std::string_view> file, std::ostream& out,
                            std::ostream& err, const Admit& admit) {
  if (const auto missing = RefuseMissingFolder(file, err)) return *missing;
  std::string note;
  const Deliver deliver = NotedDeliver(DeliverOne(file, out, err), toSign, file, !ledger.none, note);
  const int code =
      SignRecordAndDeliver({toSign}, issuedAt, key, ledger, deliver, TakeBackOne(file), err, admit);
  if (code == kExitOk) err << note;
  return code;
}

std::string IssuedNote(const LicenceToSign& toSign, const std::optional<std::string>& number,
                       std::optional<std::string_view> file, bool recorded) {
  std::string note = number ? "Issued licence " + EscapedForTerminal(*number)
                            : std::string("Issued a licence without a number");
  if (toSign.terms.supersedes) {
    note += toSign.kind == LicenceKind::kTransfer ? " (moving " : " (renewing ";
    note += EscapedForTerminal(*toSign.terms.supersedes);
    note += toSign.kind == LicenceKind::kTransfer ? " to the new computer)" : ")";
  }
  const std::optional<std::string_view> written = OutputFile(file);
  note += written ? " to " + EscapedPathForTerminal(*written) : std::string(" on standard output");
  note += recorded ? ".\n" : ", not recorded in a ledger.\n";
  return note;
}

Deliver NotedDeliver(Deliver deliver, const LicenceToSign& toSign,
                     std::optional<std::string_view> file, bool recorded, std::string& note) {
  return [deliver = std::move(deliver), &toSign, file, recorded,
          &note](const std::vector<SignedLicence>& licences) {
    note = IssuedNote(toSign, licences.front().number, file, recorded);
    return deliver(licences);
  };
}

}  // namespace sysid::licence_tool
